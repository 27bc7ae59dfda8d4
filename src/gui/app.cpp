#include "gui/app.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTranslator>

namespace kestro::gui {

QTranslator* loadChineseTranslations(QCoreApplication& app) {
    auto* t = new QTranslator(&app);
    // The program's own language, whatever the machine's locale says.
    if (!t->load("qtbase_zh_TW", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return nullptr;
    }
    QCoreApplication::installTranslator(t);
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

}  // namespace kestro::gui
