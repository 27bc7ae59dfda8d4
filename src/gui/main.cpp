// kestro: the Kestro engine with its window, for the head office's desktop.
#include <sys/stat.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/app/env.h"
#include "core/app/system.h"
#include "core/util/error.h"
#include "core/export/staging/staging.h"
#include "core/util/fileio.h"
#include "gui/app.h"
#include "gui/fmkestro.h"
#include "gui/screenshots.h"

using namespace kestro;

int main(int argc, char** argv) {
    // Taken before the application or the session starts, and handed to removeLeftoverTemps after
    // startUp.
    const long long runStart = runStartMoment();
    QApplication app(argc, argv);
    Session session;
    app.setApplicationName("Kestro");
    std::string progDir;
    const QStringList args = app.arguments();
    // "--dir X" and "--dir=X" both set the folder. A bare "--dir" as the last argument matches
    // neither and ends as an unknown argument with exit code 2.
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--help" || a == "-h") {
            std::printf(
                "Usage: kestro [--dir PROGDIR]\n"
                "The Kestro window. The program folder holds Kestro.INI, Kestro.LOG,\n"
                "Kestro.ERR and the LOG folder; it is PROGDIR, else the folder of this executable.\n");
            // Help and version exit 0 before the folder is checked or the lock is taken.
            return 0;
        }
        if (a == "--version") {
            std::printf("kestro %s\n", KESTRO_VERSION);
            return 0;
        }
        if (a == "--dir" && i + 1 < args.size()) {
            progDir = args[++i].toStdString();
        } else if (a.startsWith("--dir=")) {
            progDir = a.mid(6).toStdString();
        } else {
            std::fprintf(stderr, "kestro: unknown argument %s (see kestro --help)\n", a.toLocal8Bit().constData());
            return 2;
        }
    }
    // Without --dir the program folder is the executable's own folder.
    if (progDir.empty()) progDir = executableFolder();
    struct stat st {};
    // A folder that cannot be stat'ed or is not a directory ends the run with code 2, before any
    // lock.
    if (::stat(progDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "kestro: program folder %s does not exist\n", progDir.c_str());
        return 2;
    }
    gui::loadChineseTranslations(app);
    // One Kestro per program folder, window or kestro-cli: a second start
    // brings the running window forward, or says that the folder is in use.
    std::unique_ptr<InstanceLock> lock;
    try {
        // A throw means the lock could not be tried: the run shows a warning and exits 1. A null
        // result means another Kestro holds the folder.
        lock = InstanceLock::acquire(progDir);
    } catch (const Error& e) {
        QMessageBox box(
            QMessageBox::Warning, "Kestro",
            QString("無法在程式資料夾取得執行鎖定,本次不啟動:\n%1").arg(QString::fromStdString(e.description())),
            QMessageBox::Ok);
        box.exec();
        return 1;
    }
    if (!lock) {
        // If the running window could be raised, this start ends quietly with 0; otherwise it
        // explains and still exits 0.
        if (gui::raiseRunningWindow(progDir)) return 0;
        QMessageBox box(
            QMessageBox::Information, "Kestro",
            QString("Kestro 已在執行中,本次不再啟動。\n程式資料夾 %1 正由另一個 Kestro 視窗或 kestro-cli 使用。")
                .arg(QString::fromStdString(progDir)),
            QMessageBox::Ok);
        box.exec();
        return 0;
    }

    // The session starts before the window is built. The hooks that capture the window by
    // reference come before Form_Load.
    startUp(session, progDir);
    removeLeftoverTemps(session, runStart);
    gui::fmKestro window(session);
    gui::listenForLaterStarts(progDir, &window, [&window] { window.bringForward(); });
    gui::onTermination(&window, [&window] { window.sessionEnds(); });
    window.Form_Load();
    // A non-empty KESTRO_SCREENSHOT_DIR saves the pictures and returns their status in place of
    // the event loop.
    if (const char* dir = std::getenv("KESTRO_SCREENSHOT_DIR"); dir && *dir) return gui::saveScreenshots(window, dir);
    return app.exec();
}
