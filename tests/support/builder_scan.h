#pragma once
// The statement builders of a source tree, found by their names: a function
// returning the text of a statement (std::string, a list or pair of them) or
// a batch (BatchQuery) whose name ends in Sql or Batch.
#include <set>
#include <string>

namespace kestro::test {

std::set<std::string> builderNamesIn(const std::string& folder);

}  // namespace kestro::test
