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
#include <vector>

#include "core/app/env.h"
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
#include "core/util/fileio.h"
#include "core/export/record.h"
#include "core/util/datetime.h"
#include "core/db/connect.h"
#include "core/db/codes.h"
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

}  // namespace

bool GenPayFile(Session& session, PayFileStats* out) {
    PayFileStats stats;
    bool handedOff = true;
    bool ok = false;
    try {
        // What a crash left is finished before anything new is claimed.
        ExportRun run(session);
        Connection& main = run.main();
        const std::string& folder = run.folder();

        main.execute(paymentClaimSql());
        session.op().yield();

        Rowset accountRows = main.query(paymentAccountsSql());
        if (accountRows.empty()) {
            if (out) *out = stats;
            return true;  // nothing to send, nothing to stamp
        }
        // Empty accounts (NULL or '') share the folder of kNoAccount, so they
        // are one account here; otherwise their files would overwrite each
        // other's entries in that folder's archive.
        std::vector<std::string> accounts;
        bool emptyAccount = false;
        for (const Row& r : accountRows) {
            // As the statements compare it: blanks around it are no part of
            // the account, for its folder, its condition and its journal key.
            std::string acct = trim(r.text("AcctNo"));
            if (acct.empty()) {
                acct = kNoAccount;
                emptyAccount = true;
            }
            if (std::find(accounts.begin(), accounts.end(), acct) == accounts.end()) accounts.push_back(acct);
        }

        // In a fixed order, so that a run that stops early stops at the same place.
        std::sort(accounts.begin(), accounts.end());
        // A name that would lead out of the data folder is refused; its
        // payments go back to unsent, so that no stamp passes them off as
        // sent, and they come up again at the next run.
        auto refuse = [&](const Error& why, const std::string& cond) {
            LogError(session, "fmKestro_GenPayFile", why);
            WriteLog(session, why.description());
            main.execute(paymentUnclaimSql(cond));
            ++stats.refused;
        };

        const std::string runDate = formatDate(session.now(), "YYMMDD");
        // One stamp for the run; each account is stamped right after its
        // files are journaled, so a run that ends early re-sends nothing.
        const std::string stamp = QuotStr(formatDate(session.now(), "YY-MM-DD HH:mm"));
        CodeCache codes(session);
        for (const std::string& acct : accounts) {
            try {
                checkPathPart("account", acct);
            } catch (const Error& e) {
                refuse(e, paymentAccountCond(acct, acct == kNoAccount && emptyAccount));
                continue;
            }
            const std::string acctFolder = folder + "SQ/" + acct;
            if (!DirExists(acctFolder)) {
                if (!madeFolder(folder + "SQ") || !madeFolder(acctFolder)) WriteLog(session, "無法建立目錄:" + acctFolder);
            }
            // The rows filed under kNoAccount for want of an account are found
            // with it; the plain comparison would leave them unwritten.
            const bool emptyToo = acct == kNoAccount && emptyAccount;
            const std::string acctCond = paymentAccountCond(acct, emptyToo);
            ++stats.accounts;

            HandOff h;
            h.mark = HandOff::Mark::Payments;
            h.keys = {{"account", acct}, {"empty", emptyToo ? "1" : "0"}};
            h.zipName = session.zipName;
            h.folder = folder;
            Rowset stores =
                main.query(paymentStoresSql(acctCond));
            int written = 0;
            try {
                // Every store's rows in one read, in the order they were filed.
                std::vector<std::string> storeIds = distinctTexts(stores, "storeid");
                std::vector<std::vector<Row>> rowsOf(storeIds.size());
                batchLookup(main, storeIds, paymentRowsBatch(acctCond),
                            [&](size_t i, const Row& r) { rowsOf[i].push_back(r); });
                codes.prefetch("StoreNo", storeIds);
                // Stores without a number share "S510" and so one file: its
                // rows go in store after store, the file is listed once.
                std::map<std::string, std::unique_ptr<AppendFile>> open;
                for (size_t si = 0; si < storeIds.size(); ++si) {
                    const std::string& storeId = storeIds[si];
                    std::string storeNo;
                    try {
                        storeNo = fileStoreNumber(session, main, codes, storeId, "訂金付款", "fmKestro_GenPayFile");
                    } catch (const Refused&) {
                        // Said where the operator looks; back to unsent, not stamped.
                        main.execute(paymentUnclaimSql(" and storeid = " + QuotStr(storeId) + acctCond));
                        ++stats.refused;
                        continue;
                    }
                    const std::string file = folder + "SQ" + storeNo + runDate + ".txt";
                    if (rowsOf[si].empty()) continue;
                    auto& out = open[file];
                    if (!out) {
                        removeFile(file);
                        out = std::make_unique<AppendFile>(session, file, storeId, AppendFile::Open::New);
                        h.files.push_back({GetFileName(file), "SQ/" + acct});
                    }
                    for (const Row& r : rowsOf[si]) {
                        out->writeLine(joinFields({storeNo, r.text("PaymentNo"), dateField(r.text("OPDate")),
                                                   r.text("OrderNo"), num(r.num("Amt")), "", r.text("BankNo"),
                                                   r.text("AcctNo"), r.text("Remark")}));
                        ++written;
                    }
                }
                for (auto& [name, out] : open)
                    if (out) out->close();
                journalAndMark(session, 
                    h,
                    [&] {
                        const std::string sql = paymentStampSql(stamp, acctCond);
                        main.execute(sql);
                        main.loseAnswerAt("answer-lost.payments", sql);
                    },
                    true);
            } catch (const std::exception& e) {
                // Not stamped: this account's files do not go out; its
                // payments stay claimed for the next run. Stamped or not is
                // in doubt when the link dropped: the files stay journaled.
                if (h.id.empty() && !isLinkLost(e))
                    for (const auto& f : h.files) removeFile(folder + f.first);
                throw;
            }
            stats.payments += written;
            // Stamped: a file that cannot be archived now goes with the next
            // sweep. The run stops there, since the next account writes files
            // of the same names.
            if (!completeHandOff(session, h)) {
                handedOff = false;
                break;
            }
            stats.files += static_cast<int>(h.files.size());
        }
        ok = handedOff && stats.refused == 0;
    } catch (const std::exception& e) {
        // Also once a folder was made: a run that ends early must say why.
        LogError(session, "fmKestro_GenPayFile", asError(e));
    }
    if (out) *out = stats;
    return ok;
}

PayCommandResult genPayFileCommand(Session& session, bool serviceRunning) {
    PayCommandResult result;
    if (refuseWhileServiceRuns(session, serviceRunning)) {
        result.outcome = PayCommandResult::Outcome::ServiceRunning;
        return result;
    }
    try {
        session.zipName = newZipName(session);
        if (!GenPayFile(session, &result.stats)) result.outcome = PayCommandResult::Outcome::NotDone;
    } catch (const std::exception& e) {
        LogError(session, "fmKestro_cmdGenPayFile_Click", asError(e));
        result.outcome = PayCommandResult::Outcome::NotDone;
    }
    return result;
}

}  // namespace kestro
