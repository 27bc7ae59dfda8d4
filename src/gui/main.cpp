// kestro: the Kestro engine with its window, for the head office's desktop.
#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return 0;
}
