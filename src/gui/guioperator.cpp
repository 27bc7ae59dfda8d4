#include "gui/guioperator.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "gui/dialogs/dialoghost.h"
#include "gui/dialogs/frmsure.h"
#include "gui/fmkestro.h"

namespace kestro::gui {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

void GuiOperator::logRow(const std::string& time, const std::string& type, const std::string& message) {
    window_.addLogRow(q(time), q(type), q(message));
}

void GuiOperator::status(const std::string& message, bool flash) { window_.showStatus(q(message), flash); }

bool GuiOperator::confirm(const std::string& message, const std::string& title, bool okOnly) {
    // An acknowledgement asked while the engine works (a pass, an export)
    // must not hold it: it is shown without waiting.
    if (okOnly && window_.engineBusy()) {
        // The same dialog as every other message, only not waited for.
        auto* box = new frmSure(window_.session, &window_);
        box->setObjectName("frmSureNoWait");
        box->prepare(q(message), title.empty() ? "Kestro" : q(title), frmSure::Buttons::OkOnly);
        box->setModal(false);
        box->setWindowModality(Qt::NonModal);
        QObject::connect(box, &QDialog::finished, box, &QObject::deleteLater);
        box->show();
        return true;
    }
    // A question asked inside a command waits for the operator: no hourglass over it.
    const bool busyCursor = QApplication::overrideCursor() != nullptr;
    if (busyCursor) QApplication::restoreOverrideCursor();
    const bool ok = window_.dialogs().sure(q(message), q(title), okOnly);
    if (busyCursor) QApplication::setOverrideCursor(Qt::WaitCursor);
    return ok;
}

void GuiOperator::notice(const std::string& message, int seconds) { window_.dialogs().msg(q(message), seconds); }

void GuiOperator::errorBox(const std::string& text) {
    window_.showErrorBox(q(text));
    QApplication::restoreOverrideCursor();
}

void GuiOperator::progress(int n, int total, const std::string& day) { window_.showProgress(n, total, day); }

void GuiOperator::atWork(int done, int total, const std::vector<std::string>& stores) {
    window_.showAtWork(done, total, stores);
}

void GuiOperator::wait(double seconds) {
    const int ms = static_cast<int>(seconds * 1000);
    if (ms <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void GuiOperator::yield() { QCoreApplication::processEvents(); }

void GuiOperator::beep() {
    ++beeps;
    if (audible) QApplication::beep();
}

}  // namespace kestro::gui
