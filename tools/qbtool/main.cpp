// qbtool: calls the engine's functions from the shell, without the window.
#include "Command.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstring>
#include <memory>

#include <map>
#include <string>

namespace qbtool {
namespace {
struct Entry {
    std::string usage;
    CommandFn fn;
};
std::map<std::string, Entry> &Commands() {
    static std::map<std::string, Entry> commands;
    return commands;
}
} // namespace

Registrar::Registrar(const char *name, const char *usage, CommandFn fn) {
    Commands()[name] = Entry{usage, fn};
}

QTextStream &out() {
    static QTextStream s(stdout);
    return s;
}

QTextStream &err() {
    static QTextStream s(stderr);
    return s;
}

} // namespace qbtool

int main(int argc, char **argv) {
    // The theme commands draw widgets; without a display they draw offscreen.
    const bool gui = argc > 1 && std::strcmp(argv[1], "theme") == 0;
    if (gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app = gui ? std::make_unique<QApplication>(argc, argv)
                                                : std::make_unique<QCoreApplication>(argc, argv);
    QStringList args = app->arguments();
    args.removeFirst();
    auto &commands = qbtool::Commands();
    if (args.isEmpty() || args[0] == "help" || args[0] == "--help") {
        qbtool::out() << "usage: qbtool COMMAND [ARG...]\n";
        for (const auto &[name, entry] : commands)
            qbtool::out() << "  " << QString::fromStdString(entry.usage) << '\n';
        return args.isEmpty() ? 2 : 0;
    }
    const auto it = commands.find(args[0].toStdString());
    if (it == commands.end()) {
        qbtool::err() << "qbtool: unknown command '" << args[0] << "'\n";
        return 2;
    }
    args.removeFirst();
    const int rc = it->second.fn(args);
    qbtool::out().flush();
    qbtool::err().flush();
    return rc;
}
