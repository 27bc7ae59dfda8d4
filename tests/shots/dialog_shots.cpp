// dialog-shots FOLDER: pictures of the modal dialogs with demo data.
#include <QApplication>
#include <cstdio>

#include "gui/dialogs/screenshots.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kestro::Session session;
    if (argc != 2) {
        std::fprintf(stderr, "usage: dialog-shots FOLDER\n");
        return 2;
    }
    return kestro::gui::saveDialogScreenshots(session, QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
