// Process entry of the program. Until the main window exists the program starts its
// application object and ends cleanly.
#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quellbrook"));
    return 0;
}
