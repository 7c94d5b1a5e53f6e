// qbtool: calls the engine's functions from the shell, without the window.
#include "Command.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstring>
#include <memory>

int main(int argc, char **argv) {
    // The theme commands draw widgets; without a display they draw offscreen.
    // So do the profile commands, which save the controls of a new scan configuration page.
    const bool gui =
        argc > 1 && (std::strcmp(argv[1], "theme") == 0 || std::strcmp(argv[1], "profile") == 0);
    if (gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app = gui ? std::make_unique<QApplication>(argc, argv)
                                                : std::make_unique<QCoreApplication>(argc, argv);
    return qbtool::Dispatch(argc, argv);
}
