#pragma once
// What the program sets up around its window: Qt's own Chinese texts, and
// the answer to a second start on the same program folder.
#include <QObject>
#include <functional>
#include <string>

class QCoreApplication;
class QTranslator;

namespace kestro::gui {

// Qt's Traditional Chinese translations (standard buttons 確定/取消, the
// file dialogs), installed on the application. Null when they are not
// installed on this machine.
QTranslator* loadChineseTranslations(QCoreApplication& app);

// The socket a running window listens on, inside the program folder.
std::string windowSocketPath(const std::string& progDir);

// A second start: asks the window running on this program folder to come
// forward. False when none answered (kestro-cli holds the folder, or the
// window cannot be reached).
bool raiseRunningWindow(const std::string& progDir);

// The running window: each later start of the folder calls raise.
void listenForLaterStarts(const std::string& progDir, QObject* owner, std::function<void()> raise);

// SIGTERM and SIGHUP (a shutdown, a log-out without a session manager) call
// ends on the window's thread instead of killing the process where it stands.
void onTermination(QObject* owner, std::function<void()> ends);

}  // namespace kestro::gui
