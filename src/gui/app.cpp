#include "gui/app.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTranslator>

namespace kestro::gui {

namespace {

// The few words Qt's zh_TW translations leave in English in the file
// dialogs (the type of a folder, a drive).
class FillInTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override {
        static const struct {
            const char *context, *source, *chinese;
        } words[] = {
            {"QAbstractFileIconProvider", "Folder", "資料夾"},
            {"QAbstractFileIconProvider", "Drive", "磁碟機"},
            {"QAbstractFileIconProvider", "File", "檔案"},
            {"QAbstractFileIconProvider", "Unknown", "未知"},
        };
        for (const auto& w : words)
            if (qstrcmp(context, w.context) == 0 && qstrcmp(source, w.source) == 0) return QString::fromUtf8(w.chinese);
        return {};
    }
};

}  // namespace

QTranslator* loadChineseTranslations(QCoreApplication& app) {
    // Sizes, dates and month names in the file dialogs follow the locale,
    // not the translator: a service started without LANG would show them
    // in English.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan));
    auto* t = new QTranslator(&app);
    // The program's own language, whatever the machine's locale says.
    if (!t->load("qtbase_zh_TW", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return nullptr;
    }
    QCoreApplication::installTranslator(t);
    // Asked first: it answers only what the other leaves in English.
    QCoreApplication::installTranslator(new FillInTranslator(&app));
    return t;
}

std::string windowSocketPath(const std::string& progDir) { return progDir + "/.kestro-window"; }

bool raiseRunningWindow(const std::string& progDir) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(windowSocketPath(progDir)));
    if (!socket.waitForConnected(2000)) return false;
    socket.write("raise\n");
    if (!socket.waitForBytesWritten(2000)) return false;
    // The window says so once it is up front; a socket left by a crash says nothing.
    return socket.waitForReadyRead(2000) && socket.readAll().startsWith("ok");
}

void listenForLaterStarts(const std::string& progDir, QObject* owner, std::function<void()> raise) {
    const QString path = QString::fromStdString(windowSocketPath(progDir));
    // Only the holder of the folder's lock gets here: a socket file left is stale.
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(owner);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        delete server;
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server, raise] {
        while (QLocalSocket* c = server->nextPendingConnection()) {
            QObject::connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
            QObject::connect(c, &QLocalSocket::readyRead, c, [c, raise] {
                if (!c->readAll().startsWith("raise")) return;
                raise();
                c->write("ok\n");
                c->flush();
            });
        }
    });
}

namespace {
int terminationPipe[2] = {-1, -1};
void noteTermination(int) {
    const char b = 1;
    // Nothing but a write is safe in a handler; a full pipe has word enough.
    [[maybe_unused]] ssize_t n = ::write(terminationPipe[1], &b, 1);
}
}  // namespace

void onTermination(QObject* owner, std::function<void()> ends) {
    if (terminationPipe[0] < 0 && ::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [ends = std::move(ends)] {
        char buf[16];
        while (::read(terminationPipe[0], buf, sizeof buf) > 0) {
        }
        ends();
    });
    struct sigaction sa {};
    sa.sa_handler = noteTermination;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
}

}  // namespace kestro::gui
