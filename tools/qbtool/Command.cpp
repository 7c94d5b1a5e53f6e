// The command registry and the dispatch shared by qbtool's two programs (see main.cpp and
// light/LightMain.cpp).
#include "Command.h"

#include "platform/FileNames.h"
#include "platform/TimeSteps.h"
#include "sources/ZipArchiveAccess.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

QString PathText(const QString &path, bool keepTab) {
    QString out;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (c >= 0xDC80 && c <= 0xDCFF) {
            out += QStringLiteral("\\x%1").arg(uint(c - 0xDC00), 2, 16, QLatin1Char('0'));
        } else if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else if (c == u'\t' && !keepTab) {
            out += QStringLiteral("\\t");
        } else if ((c < 0x20 && c != u'\t') || c == 0x7F) {
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        } else {
            out += path[i];
        }
    }
    return out;
}

QByteArray PathBytesText(const QByteArray &path) {
    for (const char c : path)
        if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F || c == '\\')
            return PathText(platform::NameFromBytes(path)).toUtf8();
    return path;
}

} // namespace qbtool

// Sanitizer builds (GCC names them with macros, clang through __has_feature).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QBTOOL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QBTOOL_SANITIZED 1
#endif
#endif
#ifndef QBTOOL_SANITIZED
#define QBTOOL_SANITIZED 0
#endif

namespace {

// The commands that run a search over a tree.
bool IsSearch(const std::string &command) {
    return command == "scan" || command == "identical";
}

} // namespace

int qbtool::Dispatch(int argc, char **argv) {
    // The arguments as their exact bytes (a name that is not UTF-8 reaches the file it names),
    // from argv as the application object left it.
    QStringList args;
    for (int i = 1; i < argc; ++i) args << platform::NameFromBytes(QByteArray(argv[i]));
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
    // Scans read archive members through the sources' 7zz access, as the program's do.
    InstallZipArchiveAccess();
    const int rc = it->second.fn(args);
    platform::NoteTimeStep("command returned");
    qbtool::out().flush();
    qbtool::err().flush();
    // The searches have closed the database and the log by now; what is left (the process-wide
    // name pool, one entry per file and folder of the tree, and the items of a scan) the system
    // takes back at once, but it takes a noticeable time to free entry by entry.
    if (IsSearch(it->first) && qbtool::SearchEndsProcess()) {
        std::fflush(nullptr);
        platform::NoteTimeStep("exit");
        std::_Exit(rc);
    }
    return rc;
}

bool qbtool::SearchEndsProcess() {
    return !QBTOOL_SANITIZED;
}
