#pragma once
// The item and material statements on the head office, one builder each.
#include <string>

#include "core/db/batch.h"

namespace kestro {

// One name's code, material, unit and remark, ordered as the batches are.
std::string itemCodeSql(const std::string& itemName);
std::string materialCodeSql(const std::string& matName);
std::string materialUnitSql(const std::string& unitName);
std::string itemRemarkSql(const std::string& itemName);
// The same for many names at once.
BatchQuery itemCodesBatch();
BatchQuery itemRemarksBatch();
BatchQuery materialUnitsBatch();
BatchQuery materialsBatch();

// Item code maintenance: a line of an imported file, the codes and rows of
// a name, and the operator's new code.
std::string itemCodeImportSql(const std::string& code, const std::string& itemName);
std::string itemCodesOfNameSql(const std::string& itemName);
std::string itemRowsSql(const std::string& itemName);
std::string itemCodeSetSql(const std::string& code, const std::string& itemName);

}  // namespace kestro
