// Invoice range and void files: per store and POS terminal, one record per
// run of consecutive valid invoice numbers of one business day, and one per
// void invoice.
#include <algorithm>
#include <cstdio>

#include "core/export/invoice/invoice_sql.h"
#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/app/session.h"
#include "core/app/settings.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"
#include "core/db/lock.h"
#include "core/export/invoice/steps.h"
#include "core/export/invoice/invoice.h"
#include "core/export/staging/staging.h"
#include "core/util/datetime.h"
#include "core/util/fileio.h"
#include "core/util/numbers.h"
#include "core/util/text.h"

namespace kestro {

namespace {

// A failure already reported where it happened (GetNTAmt): the command ends
// without a second entry.
struct Reported {
    std::string reason;
};

struct Invoice {
    std::string invNo, track, number, opDate, invMonth;
    DateTime day;
    double amt = 0;
    bool isVoid = false;
};

// The POS id is the files' extension: it must name one, inside the data folder.
void checkPosId(const std::string& posId) {
    if (posId.empty()) throw Error(kErrBadFileName, "Bad file name: POS id is empty");
    checkPathPart("POS id", posId);
}

std::string twoDigits(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// A closed range whose NT amount is still to be asked for.
struct PendingRange {
    Invoice first, last;
    double total = 0;
    int seq = 0;
    std::string day;
};

// One POS's files, built whole before anything is written, so that a bad
// row or a failed lookup leaves no half-written file behind.
struct PosFiles {
    std::string rangeFile, voidFile;
    std::vector<std::string> rangeLines, voidLines;
    std::vector<PendingRange> ranges;
};

class FilesRun {
public:
    FilesRun(Session& session, ConnPtr main, std::string folder, std::string b, std::string e)
        : session_(session),
          mainOwner_(std::move(main)),
          main_(*mainOwner_),
          folder_(std::move(folder)),
          b_(std::move(b)),
          e_(std::move(e)) {}

    // False when a store step ended the command (reason set).
    bool store(const std::string& storeId, inv::Outcome& result);
    const std::string& lastSql() const { return lastSql_; }

private:
    void pos(const std::string& posId, inv::Outcome& result);
    void skipWithoutPos(bool isNull, inv::Outcome& result);
    Invoice read(const Row& r) const;
    std::string fileName(const Invoice& cur, const char* kind, const std::string& posId) const;
    void closeRange(PosFiles& out);
    void writeRanges(PosFiles& out, const std::string& posId);

    Session& session_;
    // Held for the whole command: a reconnect during a yield closes it
    // instead of freeing it.
    ConnPtr mainOwner_;
    Connection& main_;
    ConnPtr storeConn_;
    std::string folder_, b_, e_;
    std::string lastSql_;

    std::string storeId_, seller_;
    std::string lastDay_;  // day of month of the store's last range record

    // The open range of the current POS.
    bool open_ = false;
    Invoice first_, last_;
    double total_ = 0;
    int seq_ = 0;
};

Invoice FilesRun::read(const Row& r) const {
    Invoice cur;
    cur.invNo = r.text("invno");
    // Track and number are fixed-width fields; without both there is no record.
    if (charCount(cur.invNo) < 3)
        throw Error(kErrTypeMismatch, "Type mismatch: InvNo '" + cur.invNo + "' of store " + storeId_ +
                                          " is not a track followed by a number");
    cur.track = leftChars(cur.invNo, 2);
    cur.number = cur.invNo.substr(cur.track.size());
    cur.opDate = r.text("opdate");
    auto d = parseDate(cur.opDate);
    if (!d)
        throw Error(kErrTypeMismatch,
                    "Type mismatch: OPDate '" + cur.opDate + "' of invoice " + cur.invNo + " is not a date");
    cur.day = *d;
    cur.invMonth = r.text("InvMonth");
    cur.amt = r.num("invamt");
    cur.isVoid = r.text("delmark") == "X";
    return cur;
}

// Only a void record and a file name use the month: a valid row after the
// first of its POS may hold any.
std::string rocMonthOf(const Invoice& cur) {
    auto roc = rocInvMonth(cur.invMonth, 3);
    if (!roc)
        throw Error(kErrTypeMismatch, "Type mismatch: InvMonth '" + cur.invMonth + "' of invoice " + cur.invNo +
                                          " is not a year and month (YYYYMM)");
    return *roc;
}

std::string FilesRun::fileName(const Invoice& cur, const char* kind, const std::string& posId) const {
    checkPosId(posId);
    // A file of an earlier run goes as soon as its name is known, whatever
    // ends this run later.
    const std::string name = folder_ + rocMonthOf(cur) + "_" + seller_ + kind + posId;
    removeFile(name);
    return name;
}

void FilesRun::closeRange(PosFiles& out) {
    ++seq_;
    const std::string day = twoDigits(first_.day.day);
    if (day != lastDay_) seq_ = 0;
    lastDay_ = day;
    out.ranges.push_back({first_, last_, total_, seq_, day});
    open_ = false;
}

// The NT amounts of all the POS's ranges in a few statements; should a batch
// fail, each range asks alone, so a failure names its own range.
void FilesRun::writeRanges(PosFiles& out, const std::string& posId) {
    std::vector<std::pair<std::string, std::string>> bounds;
    for (const PendingRange& r : out.ranges) bounds.emplace_back(r.first.invNo, r.last.invNo);
    std::optional<std::vector<double>> nts = GetNTAmts(session_, *storeConn_, bounds);
    for (size_t i = 0; i < out.ranges.size(); ++i) {
        const PendingRange& r = out.ranges[i];
        std::optional<double> nt;
        if (nts)
            nt = (*nts)[i];
        else
            nt = GetNTAmt(session_, *storeConn_, r.first.invNo, r.last.invNo);
        if (!nt) throw Reported{"GetNTAmt: " + r.first.invNo + "-" + r.last.invNo};
        out.rangeLines.push_back("00000" + seller_ + PadRight(posId, 10) + std::to_string(r.first.day.rocYear()) +
                                 twoDigits(r.first.day.month) + r.last.track + r.day + twoDigits(r.seq) +
                                 r.first.number + r.last.number + ZeroPad(numStr(r.total - *nt), 12) +
                                 ZeroPad(numStr(*nt), 12));
        DispElaMsg(session_, "正在處理" + storeId_ + "的發票:" + r.first.invNo + "-" + r.last.invNo);
    }
}

void FilesRun::pos(const std::string& posId, inv::Outcome& result) {
    lastSql_ = inv::posInvoicesSql(QuotDate(session_, b_), QuotDate(session_, e_), posId);
    Rowset rows = storeConn_->query(lastSql_);
    if (rows.empty()) return;

    PosFiles out;
    open_ = false;
    total_ = 0;
    seq_ = 0;
    for (const Row& r : rows) {
        const Invoice cur = read(r);
        if (cur.isVoid) {
            if (out.voidFile.empty()) out.voidFile = fileName(cur, "pos5.", posId);
            out.voidLines.push_back("00000" + seller_ + PadRight(posId, 10) + rocMonthOf(cur) + cur.track +
                                    twoDigits(cur.day.day) + cur.number);
        } else {
            if (out.rangeFile.empty()) out.rangeFile = fileName(cur, "pos2.", posId);
            char next[32];
            std::snprintf(next, sizeof next, "%08.0f", val(last_.number) + 1);
            if (open_ && (cur.opDate != first_.opDate || cur.track != last_.track || cur.number != next))
                closeRange(out);
            if (!open_) {
                open_ = true;
                first_ = last_ = cur;
                total_ = cur.amt;
            } else {
                last_ = cur;
                total_ += cur.amt;
            }
        }
        session_.op().yield();
    }
    if (open_) closeRange(out);
    writeRanges(out, posId);

    if (!out.rangeFile.empty()) {
        inv::replaceFile(out.rangeFile, out.rangeLines);
        result.files.push_back(out.rangeFile);
    }
    if (!out.voidFile.empty()) {
        inv::replaceFile(out.voidFile, out.voidLines);
        result.files.push_back(out.voidFile);
    }
}

// Invoices without a POS id have no file to go to: each is logged, so that
// none is left out unseen, and the other POS go on.
void FilesRun::skipWithoutPos(bool isNull, inv::Outcome& result) {
    lastSql_ = inv::invoicesWithoutPosSql(QuotDate(session_, b_), QuotDate(session_, e_), isNull);
    for (const Row& r : storeConn_->query(lastSql_)) {
        LogError(session_, "fmKestro_cmdExportInv_Click",
                 Error(kErrBadFileName, "Bad file name: POS id is " + std::string(isNull ? "NULL" : "empty") +
                                            ": invoice " + r.text("invno") + " of store " + storeId_ + " is left out"));
        if (result.leftOut.empty() || result.leftOut.back().first != storeId_) result.leftOut.push_back({storeId_, {}});
        result.leftOut.back().second.push_back(r.text("invno"));
    }
}

bool FilesRun::store(const std::string& storeId, inv::Outcome& result) {
    storeId_ = storeId;
    if (!inv::openStore(session_, main_, storeId, storeConn_, result.reason)) return false;
    auto head = inv::invHead1(*storeConn_);
    if (!head) {
        result.reason = storeId + "-未設定店家統編(xxparam.InvHead1)";
        WriteLog(session_, result.reason);
        inv::announceStop(session_, result.reason, result.files.size());
        return false;
    }
    seller_ = rightChars(trim(*head), 8);
    if (seller_.empty()) {
        result.reason = storeId + "-店家統編是空白的(xxparam.InvHead1)";
        WriteLog(session_, result.reason);
        inv::announceStop(session_, result.reason, result.files.size());
        return false;
    }
    checkPathPart("Seller ID", seller_);
    lastDay_.clear();

    lastSql_ = inv::invoicePosIdsSql(QuotDate(session_, b_), QuotDate(session_, e_));
    Rowset posIds = storeConn_->query(lastSql_);
    for (const Row& p : posIds) {
        const bool isNull = !p.value(size_t{0});
        const std::string posId = p.text(size_t{0});
        if (isNull || posId.empty()) {
            skipWithoutPos(isNull, result);
            continue;
        }
        pos(posId, result);
    }
    return true;
}

}  // namespace

namespace inv {

size_t Outcome::leftOutCount() const {
    size_t n = 0;
    for (const auto& [store, numbers] : leftOut) n += numbers.size();
    return n;
}

std::string Outcome::leftOutText() const {
    if (leftOut.empty()) return {};
    std::string list;
    for (const auto& [store, numbers] : leftOut) {
        std::string nos;
        for (const auto& n : numbers) nos += (nos.empty() ? "" : ", ") + n;
        list += (list.empty() ? "" : "; ") + store + ": " + nos;
    }
    return std::to_string(leftOutCount()) + " 張發票沒有POS編號,未轉出: " + list;
}

}  // namespace inv

std::optional<std::string> rocInvMonth(const std::string& invMonth, int yearDigits) {
    const std::string m = trim(invMonth);
    if (m.size() != 6) return std::nullopt;
    for (char c : m)
        if (c < '0' || c > '9') return std::nullopt;
    const int year = std::stoi(m.substr(0, 4)) - 1911;
    if (year < 1) return std::nullopt;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", yearDigits, year);
    return buf + m.substr(4);
}

std::optional<double> GetNTAmt(Session& session, Connection& store, const std::string& first, const std::string& last) {
    try {
        Rowset rs = store.query(inv::ntAmountSql(first, last));
        if (rs.empty()) return 0.0;
        return roundHalfUp(rs[0].num("SumAmt"));
    } catch (const std::exception& e) {
        ShowError(session, "fmKestro_GetNTAmt", e);
        return std::nullopt;
    }
}

std::string ntAmtsSql(const std::vector<std::pair<std::string, std::string>>& ranges, size_t first, size_t last) {
    std::string values;
    for (size_t i = first; i < last; ++i) {
        if (i > first) values += ", ";
        values +=
            "(" + std::to_string(i - first) + ", " + QuotStr(ranges[i].first) + ", " + QuotStr(ranges[i].second) + ")";
    }
    // Distinct checks per range, as the single lookup's IN list counts each
    // once; the outer bounds let the scan of invoice drop what no range can
    // hold before the ranges are matched.
    return "with v(n, a, b) as (select * from (values " + values + ") as t(n, a, b)) " +
           "select r.n as BatchArg, sum(o.amt) as SumAmt from (select distinct v.n, i.checkno from v join invoice i "
           "on i.invno >= v.a and i.invno <= v.b where i.invno >= (select min(a) from v) and i.invno <= (select "
           "max(b) from v)) as r join orderi o on o.refcheckno = r.checkno where o.itemtype = 'NT' group by r.n "
           "order by r.n";
}

std::optional<std::vector<double>> GetNTAmts(Session& session, Connection& store,
                                             const std::vector<std::pair<std::string, std::string>>& ranges,
                                             size_t chunk) {
    std::vector<double> nts(ranges.size(), 0.0);
    std::string sql;
    try {
        for (size_t first = 0; first < ranges.size(); first += chunk) {
            const size_t last = std::min(ranges.size(), first + chunk);
            sql = ntAmtsSql(ranges, first, last);
            for (const Row& r : store.query(sql))
                nts[first + static_cast<size_t>(std::stol(r.text(size_t{0})))] = roundHalfUp(r.num("SumAmt"));
        }
        return nts;
    } catch (const std::exception& e) {
        const Error err = asError(e);
        WriteLog(session, "Batch lookup failed (" + err.description() + "): " + sql);
        return std::nullopt;
    }
}

inv::Outcome inv::exportRangeFiles(Session& session, const std::string& dateB, const std::string& dateE,
                                   const std::vector<std::string>& stores) {
    inv::Outcome result;
    std::optional<FilesRun> run;
    try {
        inv::Opened opened;
        if (!inv::openRun(session, dateB, dateE, stores, opened, result.reason)) return result;
        run.emplace(session, opened.main, opened.folder, opened.b, opened.e);
        std::vector<std::string> without;
        for (const std::string& s : stores) {
            const size_t before = result.files.size();
            if (!run->store(s, result)) return result;
            if (result.files.size() == before) without.push_back(s);
        }
        inv::announceOutcome(session, result.files, without, "", result.leftOutText());
        result.finished = true;
    } catch (const Reported& r) {
        result.reason = r.reason;
    } catch (const std::exception& e) {
        const Error err = asError(e);
        ShowError(session, "fmKestro_cmdExportInv_Click", e);
        if (run && !run->lastSql().empty()) logErrNear(session, run->lastSql());
        result.reason = err.description();
    }
    return result;
}

}  // namespace kestro
