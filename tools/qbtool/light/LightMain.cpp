// qbtool's front program. The identical-content search runs here, in a program that links only
// what that search needs (Qt Core, the engine below the media code): a search of a small tree is
// over in less time than loading and relocating the picture, window, sound and device libraries
// would take. Every other command runs in the whole tool beside this one (qbtool-all), which
// takes over this process with the same arguments.
#include "Command.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// The commands this program holds itself.
bool RunsHere(int argc, char **argv) {
    return argc > 1 && std::strcmp(argv[1], "identical") == 0;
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

int main(int argc, char **argv) {
    if (RunsHere(argc, argv)) {
        QCoreApplication app(argc, argv);
        return qbtool::Dispatch(argc, argv);
    }
    const std::string folder = OwnFolder();
    const std::string all = (folder.empty() ? std::string(".") : folder) + "/qbtool-all";
    execv(all.c_str(), argv);
    std::fprintf(stderr, "qbtool: cannot start %s: %s\n", all.c_str(), std::strerror(errno));
    return 127;
}
