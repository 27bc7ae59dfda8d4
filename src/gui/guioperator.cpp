#include "gui/guioperator.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <thread>

#include "gui/dialogs/dialoghost.h"
#include "gui/dialogs/frmsure.h"
#include "gui/fmkestro.h"

namespace kestro::gui {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

bool GuiOperator::onWindowThread() const { return QThread::currentThread() == window_.thread(); }

void GuiOperator::show(std::function<void()> call) {
    // From the engine's thread: queued to the window's, never waited for.
    if (onWindowThread())
        call();
    else
        QMetaObject::invokeMethod(&window_, std::move(call), Qt::QueuedConnection);
}

void GuiOperator::logRow(const std::string& time, const std::string& type, const std::string& message) {
    show([this, time = q(time), type = q(type), message = q(message)] { window_.addLogRow(time, type, message); });
}

void GuiOperator::status(const std::string& message, bool flash) {
    show([this, message = q(message), flash] { window_.showStatus(message, flash); });
}

void GuiOperator::acknowledge(const QString& message, const QString& title) {
    // The same dialog as every other message, only not waited for.
    auto* box = new frmSure(window_.session, &window_);
    box->setObjectName("frmSureNoWait");
    box->prepare(message, title.isEmpty() ? "Kestro" : title, frmSure::Buttons::OkOnly);
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    QObject::connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->show();
}

bool GuiOperator::ask(const QString& message, const QString& title, bool okOnly) {
    // A question asked inside a command waits for the operator: no hourglass over it.
    const bool busyCursor = QApplication::overrideCursor() != nullptr;
    if (busyCursor) QApplication::restoreOverrideCursor();
    const bool ok = window_.dialogs().sure(message, title, okOnly);
    if (busyCursor) QApplication::setOverrideCursor(Qt::WaitCursor);
    return ok;
}

bool GuiOperator::confirm(const std::string& message, const std::string& title, bool okOnly) {
    // An acknowledgement asked while the engine works (a pass, an export)
    // must not hold it: it is shown without waiting.
    if (okOnly && (!onWindowThread() || window_.engineBusy())) {
        show([this, message = q(message), title = q(title)] { acknowledge(message, title); });
        return true;
    }
    if (onWindowThread()) return ask(q(message), q(title), okOnly);
    // A question crosses to the window's thread and waits there for the answer.
    bool answer = false;
    QMetaObject::invokeMethod(
        &window_, [&] { answer = ask(q(message), q(title), okOnly); }, Qt::BlockingQueuedConnection);
    return answer;
}

void GuiOperator::notice(const std::string& message, int seconds) {
    show([this, message = q(message), seconds] { window_.dialogs().msg(message, seconds); });
}

void GuiOperator::errorBox(const std::string& text) {
    show([this, text = q(text)] {
        window_.showErrorBox(text);
        QApplication::restoreOverrideCursor();
    });
}

void GuiOperator::progress(int n, int total, const std::string& day) {
    show([this, n, total, day] { window_.showProgress(n, total, day); });
}

void GuiOperator::atWork(int done, int total, const std::vector<std::string>& stores) {
    show([this, done, total, stores] { window_.showAtWork(done, total, stores); });
}

void GuiOperator::wait(double seconds) {
    const int ms = static_cast<int>(seconds * 1000);
    if (ms <= 0) return;
    if (!onWindowThread()) {
        // The engine's thread waits alone: the window goes on by itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void GuiOperator::yield() {}

void GuiOperator::beep() {
    ++beeps;
    show([this] {
        if (audible) QApplication::beep();
    });
}

}  // namespace kestro::gui
