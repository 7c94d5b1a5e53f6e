// qbtool's front program. The identical-content searches run here (qbtool identical, and qbtool
// scan in identical mode when it asks for nothing else), in a program that links only what that
// search needs (Qt Core, the engine below the media code): a search of a small tree is over in
// less time than loading and relocating the picture, window, sound and device libraries would
// take. Every other command runs in the whole tool beside this one (qbtool-all), which takes over
// this process with the same arguments.
#include "Command.h"
#include "WholeScan.h"

#include "platform/FileNames.h"
#include "platform/Thread.h"
#include "platform/TimeSteps.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// The command's arguments after its name, as Dispatch reads them.
QStringList CommandArgs(int argc, char **argv) {
    QStringList args;
    for (int i = 2; i < argc; ++i) args << platform::NameFromBytes(QByteArray(argv[i]));
    return args;
}

// The commands this program holds itself. A scan it cannot serve, or whose arguments are wrong,
// goes to the whole tool, which says what is wrong with them.
bool RunsHere(int argc, char **argv) {
    if (argc < 2) return false;
    if (std::strcmp(argv[1], "identical") == 0) return true;
    if (std::strcmp(argv[1], "scan") != 0) return false;
    qbtool::ScanOptions options;
    return qbtool::ParseScanOptions(CommandArgs(argc, argv), options) &&
           qbtool::NeedsOnlyIdenticalSearch(options);
}

// qbtool scan in identical mode: the whole scan without the whole tool's parts, which
// RunsHere made sure the command does not need.
int RunScan(const QStringList &args) {
    qbtool::ScanOptions options;
    if (!qbtool::ParseScanOptions(args, options) || !qbtool::NeedsOnlyIdenticalSearch(options)) {
        qbtool::err() << "usage: qbtool " << qbtool::kScanUsage << '\n';
        return 2;
    }
    return qbtool::RunWholeScan(options, qbtool::ScanExtras());
}

// The folder of this program's file, from the kernel's link (argv[0] may be a bare name found
// through PATH or any text the caller chose).
std::string OwnFolder() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || size_t(n) >= path.size()) return {};
    path.resize(size_t(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

QB_COMMAND("scan", qbtool::kScanUsage, RunScan);

int main(int argc, char **argv) {
    platform::NoteTimeStep("main");
    if (RunsHere(argc, argv)) {
        // The application keeps GLib's event loop: made without it (QT_NO_GLIB) it is made some
        // 0.2 ms sooner, but the scan's end is then seen up to the wake-up timer's 2 ms later.
        // The identical-content search runs some twenty threads one after another (the walk,
        // the cache's opening, the look-ups, the grouping, the output), none of them deep: with
        // 2 MiB stacks the stacks of the ended ones are all kept for reuse rather than unmapped,
        // and each unmap interrupts every processor the process ran on.
        platform::SetThreadStackSize(size_t(2) << 20);
        QCoreApplication app(argc, argv);
        platform::NoteTimeStep("application made");
        return qbtool::Dispatch(argc, argv);
    }
    const std::string folder = OwnFolder();
    const std::string all = (folder.empty() ? std::string(".") : folder) + "/qbtool-all";
    execv(all.c_str(), argv);
    std::fprintf(stderr, "qbtool: cannot start %s: %s\n", all.c_str(), std::strerror(errno));
    return 127;
}
