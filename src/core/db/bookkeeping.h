#pragma once
// The program's own tables in the head-office database (ERPLog, ERP_Item)
// and the two upgrades applied to the POS schema at every start. All run on
// the session's head office; the dialect chooses the statements. The builders return the
// statements as text, so both dialects can be checked without a server.
#include <string>
#include <utility>
#include <vector>

#include "core/app/session.h"
#include "core/db/connection.h"

namespace kestro {

// One ERPLog row as AddERPLog inserts it. Dates are texts; an empty or
// unreadable date is written as NULL.
struct ERPLogRecord {
    long RNo = 0;  // filled in after the insert
    std::string StoreID;
    std::string OPDate;
    std::string LastDate;
    double ExportCount = 0;
    double RecCount = 0;
    double CheckAmt = 0;
    std::string LastTxnTime;
    std::string Remark;
};

// Whether ERPLog is there: no rows, but an error when it is not.
std::string erpLogProbeSql();
std::string erpLogCreateSql(bool pg);
std::vector<std::string> erpLogIndexSql();
std::string erpItemCreateSql(bool pg);
std::vector<std::string> erpItemIndexSql();
// Widening xxcode.code to 20: PostgreSQL's statement; on SQL Server one per
// type and nullability, each doing nothing unless the column is narrower.
std::vector<std::string> updateDbSql(bool pg);
std::pair<std::string, std::string> matIoFieldSql(bool pg);
// The insert, with QuotDate and NowFunc of the current dialect.
std::string erpLogInsertSql(Session& session, const ERPLogRecord& rec);

// True only when it created the table; every failure is silent.
bool CreateTable_ERPLog(Session& session);
// True when it created the table. A failure is acknowledged through the
// operator and written to the operation log with the statement.
bool AddTable_ERP_Item(Session& session);
// Widens xxcode.code to 20; a failure is one "系統錯誤" row.
void UpdateDB(Session& session);
// Adds SendFlag and SendTime to PO_H; failures (the columns exist) are ignored.
void AddField_MatIO(Session& session);
// Inserts the row and reads back its key into rec.RNo. Failures are shown
// under ADD_M_CHECK and the next step still runs; true when the row was
// inserted and its key read.
bool AddERPLog(Session& session, ERPLogRecord& rec, const ConnPtr& conn);

// What a store-day's generation ends with: 'OK', or '轉檔錯誤' for a retry.
// qDate is the business date as an SQL literal.
std::string erpLogResultSql(Session& session, bool ok, const std::string& qDate, const std::string& storeId);

// The PaymentLog condition of one bank account. Rows without an account
// are filed under the account 9999; emptyToo takes them with it.
std::string paymentAccountCond(const std::string& account, bool emptyToo);

}  // namespace kestro
