// What an invoice run tells the operator at its end: a success message only
// when a file was written.
#include "core/app/operator.h"
#include "core/app/session.h"
#include "core/export/invoice/steps.h"

namespace kestro::inv {

namespace {

std::string joined(const std::vector<std::string>& ids) {
    std::string s;
    for (const std::string& id : ids) s += (s.empty() ? "" : ",") + id;
    return s;
}

}  // namespace

void announceOutcome(Session& session, const std::vector<std::string>& files,
                     const std::vector<std::string>& storesWithout, const std::string& notes,
                     const std::string& leftOut) {
    // Invoices left behind come first: the export did not do all its work.
    std::string text = leftOut.empty() ? "" : "發票未全部轉出!! " + leftOut + "(詳見Kestro.ERR)\r\n";
    text += files.empty() ? "沒有轉出任何發票檔" : leftOut.empty() ? "發票檔已轉出!!" : "其餘發票檔已轉出";
    text += notes;
    if (!storesWithout.empty()) text += "\r\n以下分店在此發票日期區間內沒有發票:" + joined(storesWithout);
    session.op().confirm(text, "訊息視窗", true);
}

void announceStop(Session& session, const std::string& reason, size_t filesWritten) {
    std::string text = reason + "\r\n";
    text += filesWritten > 0 ? "之前的分店已轉出 " + std::to_string(filesWritten) + " 個檔案,其餘分店未轉出"
                             : "沒有轉出任何發票檔";
    session.op().confirm(text, "訊息視窗", true);
}

}  // namespace kestro::inv
