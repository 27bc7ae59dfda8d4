/*
 * Builds the statements for the program's bookkeeping tables and upgrades in either dialect as
 * plain strings, and runs them on the session's main connection. The table creators run the CREATE
 * first and add indexes afterwards, ignoring index failures. The upgrade routines absorb their
 * errors into logs or ignore them. AddERPLog inserts a row and then reads the new key with the
 * dialect's NewRNoSQL on the same connection.
 */
#include "core/app/session.h"
#include "core/db/bookkeeping.h"

#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/util/text.h"
#include "core/util/numbers.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"

namespace kestro {

namespace {

// Concatenates the pieces with no separator, so each piece carries its own leading blank.
std::string join(std::initializer_list<const char*> pieces) {
    std::string s;
    for (const char* p : pieces) s += p;
    return s;
}

}  // namespace

// pg selects PostgreSQL types (serial, date, timestamp); otherwise T-SQL with IDENTITY, datetime,
// money and a named primary key constraint.
std::string erpLogCreateSql(bool pg) {
    if (pg)
        return join({" CREATE TABLE ERPLog (", " RNo serial PRIMARY KEY ,", " StoreID varchar (12)  NULL  ,",
                     " OPDate date NULL  ,", " LastDate timestamp NULL ,", " ExportCount integer NULL ,",
                     " RecCount integer NULL  ,", " CheckAmt numeric(15,4) NULL ,", " LastTxnTime timestamp NULL  ,",
                     " Remark varchar (40)  NULL  ,", " filedate timestamp NULL )"});
    return join({" CREATE TABLE ERPLog (", " RNo int IDENTITY (1, 1) NOT NULL ,", " StoreID nvarchar (12)  NULL  ,",
                 " OPDate datetime null  , ", " LastDate datetime NULL   ,", " ExportCount int null  ,",
                 " RecCount int null  ,", " CheckAmt money null  ,", " LastTxnTime datetime NULL  ,",
                 " Remark nvarchar (40)  NULL  ,", " FileDate datetime NULL ,",
                 " CONSTRAINT [PKeyUCardLog] PRIMARY KEY ([RNo]) ) "});
}

std::vector<std::string> erpLogIndexSql() {
    return {" CREATE INDEX idx_ERPLog1 ON ERPLog (OPDate) ", " CREATE INDEX idx_ERPLog2 ON ERPLog (StoreID, OPDate) "};
}

std::string erpItemCreateSql(bool pg) {
    // SQL Server knows neither serial nor timestamp as a date type.
    if (!pg)
        return join({"CREATE TABLE ERP_Item (", " RNo int IDENTITY (1, 1) NOT NULL ,",
                     " ItemCode nvarchar (20)  NULL ,", " ItemName nvarchar (40)  NULL ,",
                     " price1  numeric(15,4) NULL,", " price2  numeric(15,4) NULL ,", " price3  numeric(15,4) NULL,",
                     " Remark nvarchar (40)  NULL ,", " StoreID nvarchar (12)  NULL ,", " FileDate datetime NULL ,",
                     " UpdDate datetime NULL ,", " CONSTRAINT [PKeyERP_Item] PRIMARY KEY ([RNo]) ) "});
    return join({"CREATE TABLE ERP_Item (", " RNo serial PRIMARY KEY  ,", " ItemCode varchar (20)  NULL ,",
                 " ItemName varchar (40)  NULL ,", " price1  numeric(15,4) NULL,", " price2  numeric(15,4) NULL ,",
                 " price3  numeric(15,4) NULL,", " Remark varchar (40)  NULL ,", " StoreID varchar (12)  NULL ,",
                 " FileDate timestamp NULL ,", " UpdDate timestamp NULL  ) "});
}

std::vector<std::string> erpItemIndexSql() {
    return {" CREATE INDEX idx_ERP_Item_Code ON ERP_Item (ItemCode) ",
            " CREATE INDEX idx_ERP_Item_Name ON ERP_Item (ItemName) "};
}

// Returns one ALTER for PostgreSQL; for SQL Server it returns four guarded statements, one per
// pairing of varchar/nvarchar with nullable YES/NO.
std::vector<std::string> updateDbSql(bool pg) {
    if (pg) return {"ALTER TABLE xxcode ALTER code TYPE character varying(20)"};
    // T-SQL widens a column by ALTER COLUMN, giving its type and nullability
    // again: only a narrower one, and within its own type family.
    std::vector<std::string> out;
    // Only the statement matching the column's current type and nullability has a true guard: an
    // nvarchar(10) NOT NULL column is widened by the nvarchar/NO statement to nvarchar(20) NOT
    // NULL, and the others do nothing. The range 1 to 19 leaves columns already 20 or wider, and
    // max columns (length -1), alone.
    for (const char* type : {"varchar", "nvarchar"})
        for (const char* nullable : {"YES", "NO"})
            out.push_back(std::string("IF EXISTS (SELECT 1 FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'xxcode' "
                                      "AND COLUMN_NAME = 'code' AND DATA_TYPE = '") +
                          type + "' AND CHARACTER_MAXIMUM_LENGTH BETWEEN 1 AND 19 AND IS_NULLABLE = '" + nullable +
                          "') ALTER TABLE xxcode ALTER COLUMN code " + type + "(20) " +
                          (std::string(nullable) == "YES" ? "NULL" : "NOT NULL"));
    return out;
}

std::pair<std::string, std::string> matIoFieldSql(bool pg) {
    if (pg)
        return {"ALTER TABLE PO_H ADD COLUMN SendFlag timestamp NULL",
                "ALTER TABLE PO_H ADD COLUMN SendTime varchar (150) NULL"};
    return {"ALTER TABLE PO_H ADD SendFlag datetime NULL ", "ALTER TABLE PO_H ADD SendTime nvarchar (150) NULL "};
}

// The column list and the values must stay in the same order. FileDate takes the server's current
// time through NowFunc, not a record field.
std::string erpLogInsertSql(Session& session, const ERPLogRecord& rec) {
    return "INSERT INTO ERPLog ( " + std::string(" StoreID, ") + " OPDate, " + " LastDate, " + " ExportCount, " +
           " RecCount, " + " CheckAmt, " + " LastTxnTime, " + " Remark, " + " FileDate " + " ) VALUES ( " +
           QuotStr(rec.StoreID) + ", " + QuotDate(session, rec.OPDate) + ", " + QuotDate(session, rec.LastDate) + ", " +
           numStr(rec.ExportCount) + ", " + numStr(rec.RecCount) + ", " + numStr(rec.CheckAmt) + ", " +
           QuotDate(session, rec.LastTxnTime) + ", " + QuotStr(rec.Remark) + ", " + dialect(session).NowFunc + ") ";
}

// The condition is never true, so the query returns no rows and fails only when the table is
// missing.
std::string erpLogProbeSql() { return "Select * from ERPLog" + std::string(" Where 1 <> 1 "); }

bool CreateTable_ERPLog(Session& session) {
    const ConnPtr& conn = session.mainConn;
    if (!conn) return false;
    try {
        // A probe that succeeds means the table exists, so nothing is created and false comes
        // back.
        conn->query(erpLogProbeSql());
        return false;  // it is there already
    } catch (const std::exception&) {
    }
    try {
        // A failed CREATE returns false before any index is tried.
        conn->execute(erpLogCreateSql(isPG(session)));
    } catch (const std::exception&) {
        return false;
    }
    // Each index is tried on its own: one that fails does not stop the next, and the result stays
    // true.
    for (const auto& sql : erpLogIndexSql()) {
        try {
            conn->execute(sql);
        } catch (const std::exception&) {
        }
    }
    return true;
}

bool AddTable_ERP_Item(Session& session) {
    std::string sql = erpItemCreateSql(isPG(session));
    try {
        const ConnPtr& conn = session.mainConn;
        // A missing connection is thrown so that it takes the same prompt-and-log path as a
        // failing CREATE.
        if (!conn) throw DbError(kErrObjectNotSet, "Object variable or With block variable not set", sql);
        conn->execute(sql);
    } catch (const std::exception&) {
        std::string msg = "無法建立單品參照表,作業無法執行";
        // The prompt is guarded on its own, so even if it throws, the log is still written and
        // false comes back.
        try {
            session.op().confirm(msg, "訊息視窗", true);
        } catch (...) {
        }
        WriteLog(session, msg + " : " + sql);
        return false;
    }
    for (const auto& idx : erpItemIndexSql()) {
        try {
            session.mainConn->execute(idx);
        } catch (const std::exception&) {
        }
    }
    return true;
}

void UpdateDB(Session& session) {
    try {
        const ConnPtr& conn = session.mainConn;
        // The statements run in order and the first failure stops the rest; any failure ends in a
        // single log row.
        if (!conn) throw Error(kErrObjectNotSet, "Object variable or With block variable not set");
        for (const std::string& sql : updateDbSql(isPG(session))) conn->execute(sql);
    } catch (const std::exception&) {
        WriteFGLog(session, "系統錯誤", "更新xxCode.code長度到20碼失敗");
    }
}

void AddField_MatIO(Session& session) {
    const ConnPtr& conn = session.mainConn;
    auto [first, second] = matIoFieldSql(isPG(session));
    // Each column is added on its own, so an existing first column does not stop the second. With
    // no connection, both are skipped silently.
    for (const auto& sql : {first, second}) {
        try {
            if (conn) conn->execute(sql);
        } catch (const std::exception&) {
        }
    }
    try {
        session.op().yield();
    } catch (...) {
    }
}

bool AddERPLog(Session& session, ERPLogRecord& rec, const ConnPtr& conn) {
    // run wraps each step: a missing connection or an exception is shown under ADD_M_CHECK and
    // becomes false, so the key query still runs after a failed insert.
    auto run = [&](auto&& fn) {
        try {
            if (!conn) throw Error(kErrObjectNotSet, "Object variable or With block variable not set");
            fn();
            return true;
        } catch (const std::exception& e) {
            ShowError(session, "ADD_M_CHECK", e);
            return false;
        }
    };
    bool inserted = run([&] { conn->execute(erpLogInsertSql(session, rec)); });
    bool keyed = run([&] {
        Rowset rs = conn->query(dialect(session).NewRNoSQL);
        // An empty result is raised as error 3021, so it is shown like any other failure of this
        // step.
        if (rs.empty())
            throw DbError(3021, "Either BOF or EOF is True, or the current record has been deleted.",
                          dialect(session).NewRNoSQL);
        // After a failed insert the key is an earlier row's.
        if (inserted) rec.RNo = static_cast<long>(val(rs[0].text(size_t{0})));
    });
    // rec.RNo keeps its old value whenever the insert failed, even if the key query succeeded.
    return inserted && keyed;
}

// Both outcomes stamp LastDate, raise ExportCount by one, zero RecCount and CheckAmt, and clear
// LastTxnTime; only Remark differs. qDate is inserted as given, with no quoting.
std::string erpLogResultSql(Session& session, bool ok, const std::string& qDate, const std::string& storeId) {
    const std::string head = "update ERPLog set LastDate = " + dialect(session).NowFunc +
                             " , ExportCount = ExportCount +1 " + " , RecCount = 0 ";
    const std::string tail = " where opdate = " + qDate + "   and storeid = " + QuotStr(storeId);
    if (ok) return head + " , CheckAmt =0 " + " , LastTxnTime = " + "NULL" + " , Remark = 'OK' " + tail;
    return head + " , CheckAmt = 0" + " , LastTxnTime = null " + " , remark = '轉檔錯誤' " + tail;
}

std::string paymentAccountCond(const std::string& account, bool emptyToo) {
    // Compared trimmed on both sides: a row's account with a blank around it
    // is found by the account as the list names it, and stamped with it.
    const std::string acct = "ltrim(rtrim(acctno))";
    // With emptyToo, blank and NULL accounts match as well: the condition becomes " and
    // (ltrim(rtrim(acctno)) = QuotStr(account) or ltrim(rtrim(acctno)) = '' or acctno is null)".
    if (emptyToo) return " and (" + acct + " = " + QuotStr(account) + " or " + acct + " = '' or acctno is null)";
    return " and " + acct + " = " + QuotStr(account);
}

}  // namespace kestro
