// The invoice list workbook: per store one comma-separated list of every
// invoice of the range in the electronic-invoice layout, loaded into the
// day's workbook of the store's user code.
#include "core/export/invoice/invoice_sql.h"
#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/app/session.h"
#include "core/app/settings.h"
#include "core/db/codes.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"
#include "core/db/lock.h"
#include "core/export/invoice/steps.h"
#include "core/export/invoice/csvtoxls.h"
#include "core/export/invoice/invoice.h"
#include "core/export/record.h"
#include "core/export/staging/staging.h"
#include "core/util/datetime.h"
#include "core/util/fileio.h"
#include "core/util/numbers.h"
#include "core/util/text.h"

namespace kestro {

namespace {

// The first line of every list: CSVToXLS is called with titleLines 1, so this header is dropped
// when the list is appended to an existing workbook.
const char* const kHeader = "送件年月,用戶代號,所屬年月,發票聯式,第冊數,發票號碼,統一編號,銷售額,稅別（TX）,稅額,月日";
const int kBookSize = 50;

std::string listLine(const Row& r, const std::string& submitMonth, const std::string& userCode, int book) {
    const std::string invNo = r.text("InvNo");
    const std::string month = r.text("InvMonth");
    // With one year digit, "202403" gives 2024 − 1911 = 113 and then "03", so the field reads
    // "11303".
    auto roc = rocInvMonth(month, 1);
    // A bad month throws and ends the whole command through the catch in ExportInv2, not just this
    // line.
    if (!roc)
        throw Error(kErrTypeMismatch, "Type mismatch: InvMonth '" + month + "' of invoice " + invNo +
                                          " is not a year and month (YYYYMM)");
    // A void invoice goes out with amount and tax 0 and "+" in place of the buyer's number.
    const bool isVoid = r.text("DelMark") == "X";
    const double amount = isVoid ? 0 : r.num("InvAmt");
    const double tax = taxPart(amount);
    return submitMonth + "," + PadRight(userCode, 8) + "," + *roc + ",7," + ZeroPad(std::to_string(book), 4) + "," +
           invNo + "," + PadRight(isVoid ? "+" : r.text("BNo"), 8) + "," + PadLeft(numStr(amount), 12) + "," +
           PadRight("5", 5) + "," + PadLeft(numStr(tax), 12) + "," + dateField(r.text("InvDate"), "MMDD");
}

}  // namespace

inv::Outcome inv::ExportInv2(Session& session, const std::string& dateB, const std::string& dateE,
                             const std::vector<std::string>& stores) {
    inv::Outcome result;
    std::string lastSql;
    std::vector<std::string> failures;  // workbooks that could not be written
    std::vector<std::string> without;   // stores without invoices in the range
    try {
        inv::Opened run;
        if (!inv::openRun(session, dateB, dateE, stores, run, result.reason)) return result;
        ConnPtr storeConn;
        std::string asideNotes;  // workbooks left as they were, named in the closing box
        for (const std::string& s : stores) {
            std::string userCode;
            // A store without a StoreNo code gets an empty user code, so its list name starts with
            // the date alone.
            if (!getCodeDscp(session, "StoreNo", s, userCode)) userCode.clear();
            // storeConn is reused across stores; openStore reopens it on each store's catalog.
            if (!inv::openStore(session, *run.main, s, storeConn, result.reason)) return result;
            checkPathPart("User code", userCode);
            // For user code "A1" on 2024-03-05 the name is "A120240305.txt" in the run's folder;
            // the .xls made from it takes the same stem.
            const std::string list = run.folder + userCode + formatDate(session.now(), "YYYYMMDD") + ".txt";
            // A list left by an earlier run goes before anything else, so a failure below never
            // leaves stale data under this name.
            removeFile(list);

            // A missing INVHEAD1 row ends the whole command, not just this store; files already
            // written stay listed in result.
            if (!inv::invHead1(*storeConn)) {
                result.reason = s + "-未設定店家統編(xxparam.InvHead1)";
                WriteLog(session, result.reason);
                inv::announceStop(session, result.reason, result.files.size());
                return result;
            }
            lastSql = inv::invoiceListSql(QuotDate(session, run.b), QuotDate(session, run.e));
            Rowset rows = storeConn->query(lastSql);
            // A store with no invoices gets no list and no workbook, and it is named in the
            // closing message.
            if (rows.empty()) {
                without.push_back(s);
                continue;
            }

            const DateTime today = session.now();
            // The submit month comes from today, not from the range; for example, ROC year 113 in
            // March gives "11303".
            const std::string submitMonth = std::to_string(today.rocYear()) + formatDate(today, "MM");
            std::vector<std::string> lines{kHeader};
            int counter = 0, book = 1;
            for (const Row& r : rows) {
                if (++counter > kBookSize) {
                    counter = 1;
                    ++book;
                }
                lines.push_back(listLine(r, submitMonth, userCode, book));
                session.op().status("正在處理" + s + "的發票:" + r.text("InvNo"), false);
                // Yielding per invoice keeps the window responsive; the status line shows the
                // invoice being handled.
                session.op().yield();
            }
            inv::replaceFile(list, lines);

            std::string message, workbook;
            // The list has a header and no title: appended to the day's
            // workbook it loses the header only, never its first invoice.
            std::string keptAside;
            // workbook is passed empty, so CSVToXLS derives it from the list's name and fills in
            // the path it wrote.
            if (CSVToXLS(session, list, message, workbook, 1, "銷項發票", 1, &keptAside)) {
                // The text list is removed only once its workbook is written; after a failure it
                // stays on disk for the operator.
                removeFile(list);
                result.files.push_back(workbook);
                if (!keptAside.empty())
                    asideNotes +=
                        "\r\n" + keptAside + "含有無法保留的內容(曾在試算表中修改),未更動;本次清單另存為" + workbook;
            } else {
                // A failed conversion does not stop the loop; later stores are still exported and
                // every failure is shown together afterwards.
                failures.push_back("無法轉成xls格式:" + list + "/" + message);
                WriteLog(session, failures.back());
                DispElaMsg(session, failures.back());
            }
        }
        // A list that stayed a list is not "exported": the operator is told which.
        if (!failures.empty()) {
            std::string text;
            for (const std::string& f : failures) text += (text.empty() ? "" : "\r\n") + f;
            session.op().confirm(text, "訊息視窗", true);
            // finished stays false, so the report stops with the last failure while still listing
            // the workbooks that were written.
            result.reason = failures.back();
            return result;
        }
        inv::announceOutcome(session, result.files, without, asideNotes);
        result.finished = true;
    } catch (const std::exception& e) {
        const Error err = asError(e);
        ShowError(session, "fmKestro_ExportInv2", e);
        // The last statement run is logged beside the error to show which query was running.
        if (!lastSql.empty()) logErrNear(session, lastSql);
        result.reason = err.description();
    }
    return result;
}

}  // namespace kestro
