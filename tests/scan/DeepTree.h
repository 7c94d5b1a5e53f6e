// Folder chains deeper than PATH_MAX for the walk tests: they are made and removed relative to
// their parent folder, as nothing can reach them by name.
#pragma once

#include <QByteArray>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace deeptree {

// `levels` folders named `name`, each inside the last, below root; with a file name, data is
// written into that file at the bottom. False when something could not be made.
inline bool MakeChain(const QByteArray &root, const QByteArray &name, int levels,
                      const QByteArray &file = QByteArray(), const QByteArray &data = QByteArray()) {
    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    for (int i = 0; i < levels; ++i) {
        if (::mkdirat(fd, name.constData(), 0755) != 0 && errno != EEXIST) break;
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        if (fd < 0) return false;
    }
    bool ok = true;
    if (!file.isEmpty()) {
        const int f = ::openat(fd, file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok = f >= 0 && ::write(f, data.constData(), size_t(data.size())) == data.size();
        if (f >= 0) ::close(f);
    }
    ::close(fd);
    return ok;
}

// Removes name below the open folder parentFd with everything inside, links never followed.
inline void RemoveAllAt(int parentFd, const char *name) {
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(parentFd, name, 0);
        return;
    }
    DIR *d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    for (const std::string &n : names) RemoveAllAt(::dirfd(d), n.c_str());
    ::closedir(d);
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

// Removes root/name and everything below it.
inline void RemoveChain(const QByteArray &root, const QByteArray &name) {
    const int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    RemoveAllAt(fd, name.constData());
    ::close(fd);
}

} // namespace deeptree
