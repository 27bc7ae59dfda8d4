// Deposit payment file: claim the new payments ('' → 'XX'), write them per
// bank account and store, hand each file off into its account's folder, and
// stamp every claimed row with one time.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/app/env.h"
#include "core/app/report.h"
#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/db/connection.h"
#include "core/export/orders/payments.h"
#include "core/export/orders/orders_sql.h"
#include "core/db/batch.h"
#include "core/db/bookkeeping.h"
#include "core/db/lock.h"
#include "core/export/staging/handoff.h"
#include "core/export/staging/run.h"
#include "core/export/staging/staging.h"
#include "core/util/fault.h"
#include "core/util/fileio.h"
#include "core/export/record.h"
#include "core/util/datetime.h"
#include "core/db/connect.h"
#include "core/db/codes.h"
#include "core/db/dialect.h"
#include "core/util/text.h"
#include "core/app/session.h"

namespace kestro {

namespace {

// Payments without an account are filed under this one.
const char* const kNoAccount = "9999";

// An account folder, false when it cannot be made (said in the log by the caller).
bool madeFolder(const std::string& path) {
    try {
        makeFolder(path);
        return true;
    } catch (const Error&) {
        return false;
    }
}

// What one payment run holds.
struct PayRun {
    PayRun(Session& s, ExportRun& frame, std::string zip, Report& r)
        : session(s), main(frame.main()), folder(frame.folder()), zipName(std::move(zip)), report(r), codes(s) {}
    Session& session;
    Connection& main;
    const std::string& folder;
    std::string zipName;
    Report& report;
    CodeCache codes;
    std::string runDate, stamp;
    bool emptyAccount = false;  // rows without an account are filed under kNoAccount
};

// The accounts claimed, as the statements compare them: blanks around one
// are no part of it, for its folder, its condition and its journal key.
// Empty ones (NULL or '') are kNoAccount's, one account here: otherwise their
// files would overwrite each other's entries in that folder's archive. In a
// fixed order, so that a run that stops early stops at the same place.
std::vector<std::string> claimedAccounts(PayRun& run) {
    std::vector<std::string> accounts;
    for (const Row& r : run.main.query(paymentAccountsSql())) {
        std::string acct = trim(r.text("AcctNo"));
        if (acct.empty()) {
            acct = kNoAccount;
            run.emptyAccount = true;
        }
        if (std::find(accounts.begin(), accounts.end(), acct) == accounts.end()) accounts.push_back(acct);
    }
    std::sort(accounts.begin(), accounts.end());
    return accounts;
}

// Refused payments go back to unsent, so that no stamp passes them off as
// sent; they come up again at the next run.
void unclaim(PayRun& run, const std::string& cond, const std::string& store, const std::string& why) {
    run.main.execute(paymentUnclaimSql(cond));
    run.report.refused.push_back({store, "", why});
}

// One store's rows into the account's file of its number; the file made at
// its first row and listed in the hand-off once.
long writeStoreRows(PayRun& run, const std::string& storeId, const std::vector<Row>& rows, const std::string& acct,
                    const std::string& acctCond, HandOff& h, std::map<std::string, std::unique_ptr<AppendFile>>& open) {
    std::string storeNo;
    try {
        storeNo = fileStoreNumber(run.session, run.main, run.codes, storeId, "訂金付款", "fmKestro_GenPayFile");
    } catch (const Refused& e) {
        // Said where the operator looks; back to unsent, not stamped.
        unclaim(run, " and storeid = " + QuotStr(storeId) + acctCond, storeId, e.description());
        return 0;
    }
    if (rows.empty()) return 0;
    const std::string file = run.folder + "SQ" + storeNo + run.runDate + ".txt";
    auto& out = open[file];
    if (!out) {
        refuseIfWaiting(file);
        removeFile(file);
        out = std::make_unique<AppendFile>(run.session, file, storeId, AppendFile::Open::New);
        h.files.push_back({GetFileName(file), "SQ/" + acct});
    }
    for (const Row& r : rows)
        out->writeLine(joinFields({storeNo, r.text("PaymentNo"), dateField(r.text("OPDate")), r.text("OrderNo"),
                                   num(r.num("Amt")), "", r.text("BankNo"), r.text("AcctNo"), r.text("Remark")}));
    return static_cast<long>(rows.size());
}

}  // namespace

bool paymentFileName(const std::string& name, const std::set<std::string>& storeNumbers) {
    constexpr size_t kDate = 6, kExt = 4;
    if (name.size() <= 2 + kDate + kExt || name.compare(0, 2, "SQ") != 0 ||
        name.compare(name.size() - kExt, kExt, ".txt") != 0)
        return false;
    const std::string date = name.substr(name.size() - kExt - kDate, kDate);
    if (date.find_first_not_of("0123456789") != std::string::npos) return false;
    const int month = std::stoi(date.substr(2, 2)), day = std::stoi(date.substr(4, 2));
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    const std::string number = name.substr(2, name.size() - 2 - kDate - kExt);
    if (number == kNoStoreNo) return true;
    // Numbers compare as the ERP's file system compares names.
    std::string key = toUpper(number);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    return storeNumbers.count(key) > 0;
}

namespace {

// A run killed between writing its files and journaling them leaves them
// in the data folder: their payments are claimed, not stamped, and go out
// again under a later run's names, so those files are only in the way.
// Journaled ones wait for their archive and stay. The data folder is shared:
// only a name a payment run gives its files (a store number of the books)
// is taken for ours.
void removeLooseFiles(PayRun& run) {
    std::set<std::string> journaled;
    for (const HandOff& h : pendingHandOffs(run.folder))
        for (const auto& f : h.files) journaled.insert(f.first);
    std::set<std::string> numbers;
    for (const Row& r : run.main.query(storeNoDescriptionsSql(isPG(run.session)))) numbers.insert(r.text("Num"));
    for (const std::string& name : listFolder(run.folder)) {
        if (!paymentFileName(name, numbers) || journaled.count(name) || fileKind(run.folder + name) != FileKind::File)
            continue;
        removeFile(run.folder + name);
        WriteLog(run.session, "刪除上次中斷時未交出的訂金付款檔:" + name + "(其付款於本次重新轉出)");
    }
}

// The account's files written, journaled and its payments stamped; the
// number of payments. Not stamped: its files do not go out and its payments
// stay claimed for the next run. In doubt: the files stay journaled.
long writeAndStamp(PayRun& run, const std::string& acct, const std::string& acctCond, HandOff& h) {
    long written = 0;
    try {
        // Every store's rows in one read, in the order they were filed.
        std::vector<std::string> storeIds = distinctTexts(run.main.query(paymentStoresSql(acctCond)), "storeid");
        std::vector<std::vector<Row>> rowsOf(storeIds.size());
        batchLookup(run.main, storeIds, paymentRowsBatch(acctCond),
                    [&](size_t i, const Row& r) { rowsOf[i].push_back(r); });
        run.codes.prefetch("StoreNo", storeIds);
        run.codes.prefetchNumberOwners(run.main, storeIds);
        // Stores without a number share "S510" and so one file: its rows go
        // in store after store, the file is listed once.
        std::map<std::string, std::unique_ptr<AppendFile>> open;
        for (size_t si = 0; si < storeIds.size(); ++si)
            written += writeStoreRows(run, storeIds[si], rowsOf[si], acct, acctCond, h, open);
        for (auto& [name, out] : open)
            if (out) out->close();
        crashPoint("payments.written");
        journalAndMark(
            run.session, h,
            [&] {
                const std::string sql = paymentStampSql(run.stamp, acctCond);
                run.main.execute(sql);
                run.main.loseAnswerAt("answer-lost.payments", sql);
            },
            Unmarked::DropFiles);
    } catch (const InDoubt&) {
        throw;
    } catch (...) {
        if (h.id.empty())
            for (const auto& f : h.files) removeFile(run.folder + f.first);
        throw;
    }
    return written;
}

// One account; false when the run stops there (its files could not be
// archived, and the next account writes files of the same names).
bool payAccount(PayRun& run, const std::string& acct) {
    // The rows filed under kNoAccount for want of an account are found with
    // it; the plain comparison would leave them unwritten.
    const bool emptyToo = acct == kNoAccount && run.emptyAccount;
    const std::string acctCond = paymentAccountCond(acct, emptyToo);
    try {
        checkPathPart("account", acct);
    } catch (const Error& e) {
        // A name that would lead out of the data folder.
        LogError(run.session, "fmKestro_GenPayFile", e);
        WriteLog(run.session, e.description());
        unclaim(run, acctCond, acct, e.description());
        return true;
    }
    const std::string acctFolder = run.folder + "SQ/" + acct;
    if (!DirExists(acctFolder) && (!madeFolder(run.folder + "SQ") || !madeFolder(acctFolder)))
        WriteLog(run.session, "無法建立目錄:" + acctFolder);
    run.report.add("accounts");
    HandOff h;
    h.mark = HandOff::Mark::Payments;
    h.keys = {{"account", acct}, {"empty", emptyToo ? "1" : "0"}};
    h.zipName = run.zipName;
    h.folder = run.folder;
    const long written = writeAndStamp(run, acct, acctCond, h);
    run.report.add("payments", written);
    // Stamped: a file that cannot be archived now goes with the next sweep.
    std::string why;
    if (!completeHandOff(run.session, h, &why)) {
        run.report.waiting.push_back({acct, "", "已蓋發送戳記,待歸檔: " + why});
        return false;
    }
    run.report.add("files", static_cast<long>(h.files.size()));
    return true;
}

}  // namespace

Report GenPayFile(Session& session, const std::string& zipName) {
    Report report;
    report.command = "payments";
    try {
        // What a crash left is finished before anything new is claimed.
        ExportRun frame(session);
        PayRun run(session, frame, zipName, report);
        removeLooseFiles(run);
        run.main.execute(paymentClaimSql());
        session.op().yield();
        const std::vector<std::string> accounts = claimedAccounts(run);
        // One stamp for the run; each account is stamped right after its
        // files are journaled, so a run that ends early re-sends nothing.
        run.runDate = formatDate(session.now(), "YYMMDD");
        run.stamp = QuotStr(formatDate(session.now(), "YY-MM-DD HH:mm"));
        for (const std::string& acct : accounts)
            if (!payAccount(run, acct)) break;
    } catch (const InDoubt& e) {
        LogError(session, "fmKestro_GenPayFile", e);
        report.waiting.push_back({"", "", "蓋發送戳記時連線中斷,結果不明,下次轉出時依總部記錄確認"});
    } catch (const HeadOfficeBusy& e) {
        LogError(session, "fmKestro_GenPayFile", e);
        report.stopAt(Report::Stop::HeadOfficeBusy, e.description());
    } catch (const std::exception& e) {
        // Also once a folder was made: a run that ends early must say why.
        LogError(session, "fmKestro_GenPayFile", e);
        report.stopAt(stopOf(e), e.what());
    }
    return report;
}

Report genPayFileCommand(Session& session) {
    try {
        return GenPayFile(session, newZipName(session));
    } catch (const std::exception& e) {
        LogError(session, "fmKestro_cmdGenPayFile_Click", e);
        Report r;
        r.command = "payments";
        r.stopAt(stopOf(e), e.what());
        return r;
    }
}

std::string paymentSummary(Session& session, const Report& r) {
    std::string said = r.count("files") == 0 && r.ok()
                           ? std::string("沒有需要轉出的訂金付款")
                           : "訂金付款檔已轉出: 帳戶 " + std::to_string(r.count("accounts")) + " 個, 檔案 " +
                                 std::to_string(r.count("files")) + " 個, 付款 " + std::to_string(r.count("payments")) +
                                 " 筆";
    if (!r.refused.empty())
        said +=
            "; " + std::to_string(r.refused.size()) + " 個帳戶或分店的付款未轉出(見" + session.env.baseName + ".LOG)";
    if (!r.waiting.empty()) said += "; 已蓋戳記的檔案待下次歸檔";
    if (r.stop != Report::Stop::None) said += "; 作業未完成,其餘付款於下次轉出(見" + session.env.baseName + ".ERR)";
    return said;
}

}  // namespace kestro
