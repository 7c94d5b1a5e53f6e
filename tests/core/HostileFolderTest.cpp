// Every delete, trash, move, copy and link of the platform and core layers, run on a folder that
// holds whatever a hostile or unlucky user can put there: names that are not UTF-8 beside links
// named like their U+FFFD twins, links out of the folder, loops, dangling links, FIFOs, devices,
// a socket, unreadable files and folders, a hard link to an outside file, a path longer than
// PATH_MAX, a file system mounted inside and bind mounts of the outside folder. Nothing outside
// the folder may change, byte for byte, and nothing may wait for ever.
// Each round runs in a child process with a private mount namespace where the machine allows one
// (else without the mounts) and a time limit.
#include "core/DeleteUtils.h"
#include "core/FileUtils.h"
#include "core/ShellOps.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"
#include "support/Sandbox.h"
#include "support/TestEnv.h"

#include <QMap>

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Bytes = QByteArray;

// Writes data to path, creating or truncating it, then sets the mode again with chmod, because
// open narrows the mode by the umask and ignores it for an existing file. The descriptor is opened
// for writing at creation, so a file made with mode 0 still gets its bytes. A failed open writes
// nothing and reports nothing.
void Put(const Bytes &path, const Bytes &data, mode_t mode = 0644) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t n = ::write(fd, data.constData(), size_t(data.size()));
    ::close(fd);
    ::chmod(path.constData(), mode);
}

// Every entry below root, by its bytes: type, permission bits, and content or link target.
void Snapshot(const Bytes &root, const Bytes &rel, QMap<Bytes, Bytes> &out, int depth = 0) {
    struct stat st;
    // The empty rel stands for root itself, so the first call records root under the empty key.
    const Bytes path = rel.isEmpty() ? root : root + '/' + rel;
    // lstat, not stat, records a link as the link and never follows it out of the tree. An entry
    // that has vanished is recorded as "<missing>", so a later comparison sees the loss.
    if (::lstat(path.constData(), &st) != 0) {
        out.insert(rel, "<missing>");
        return;
    }
    // The value starts with the whole st_mode in octal, so a change of type or permission bits
    // changes it; e.g. a regular 0644 file gives "100644:" followed by its content.
    Bytes s = Bytes::number(st.st_mode, 8) + ':';
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        // readlink does not end the target with a NUL, so the returned length builds the bytes; a
        // failure (-1) gives an empty target.
        const ssize_t n = ::readlink(path.constData(), target, sizeof target);
        s += Bytes(target, n > 0 ? n : 0);
    } else if (S_ISREG(st.st_mode)) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        char buf[4096];
        // Reads 4096 bytes at a time until read returns 0 or fails, so an unreadable file keeps
        // only the mode prefix.
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, n);
        if (fd >= 0) ::close(fd);
    }
    out.insert(rel, s);
    // Only directories are walked. A directory at depth 9 or more is recorded but never opened,
    // which also ends loops through bind mounts.
    if (!S_ISDIR(st.st_mode) || depth > 8) return;
    DIR *d = ::opendir(path.constData());
    if (!d) return;
    // readdir order is unsorted, but QMap sorts by key, so two snapshots compare entry by entry
    // whatever the listing order.
    while (const dirent *e = ::readdir(d)) {
        const Bytes name(e->d_name);
        if (name == "." || name == "..") continue;
        Snapshot(root, rel.isEmpty() ? name : rel + '/' + name, out, depth + 1);
    }
    ::closedir(d);
}

// The outside folder: sentinels, among them the U+FFFD twin of a name inside.
void MakeOutside(const Bytes &outside) {
    ::mkdir((outside + "/twin").constData(), 0755);
    Put(outside + "/twin/img1.jpg", "outside twin");
    Put(outside + "/hard.txt", "hard-linked from inside");
    Put(outside + "/name\xff.txt", "outside, not UTF-8");
    ::mkdir((outside + "/empty").constData(), 0755);
    ::mkdir((outside + "/deep").constData(), 0755);
    Put(outside + "/deep/old.txt", "an old file that a purge by age would take");
    // Access and modification times of 1000000 seconds after the epoch make the file older than
    // any age a purge would keep.
    struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ::utimensat(AT_FDCWD, (outside + "/deep/old.txt").constData(), old, 0);
}

// The folder under test. Mounts need the child's private namespace; withMounts false skips them.
void MakeHostileFolder(const Bytes &w, const Bytes &outside, bool withMounts) {
    ::mkdir(w.constData(), 0755);
    ::mkdir((w + "/photos\xff").constData(), 0755);
    // The real folder photos\xff holds img1.jpg with "inside". The twin link points at a folder
    // whose img1.jpg holds "outside twin", so reaching the wrong one changes bytes the snapshot
    // sees.
    Put(w + "/photos\xff/img1.jpg", "inside");
    // A link named as the U+FFFD twin of the folder above: a lossy decoding lands outside.
    ::symlink((outside + "/twin").constData(), (w + "/photos\xef\xbf\xbd").constData());
    ::symlink(outside.constData(), (w + "/link\xfe").constData());
    ::symlink(outside.constData(), (w + "/link-out").constData());
    ::symlink((outside + "/hard.txt").constData(), (w + "/link-file").constData());
    ::symlink((outside + "/gone").constData(), (w + "/dangling").constData());
    ::symlink((w + "/loop2").constData(), (w + "/loop1").constData());
    ::symlink((w + "/loop1").constData(), (w + "/loop2").constData());
    ::symlink("self", (w + "/self").constData());
    ::mkdir((w + "/up").constData(), 0755);
    ::symlink("..", (w + "/up/parent").constData());
    ::symlink("/", (w + "/up/root").constData());
    ::mkfifo((w + "/fifo").constData(), 0644);
    ::mkfifo((w + "/fifo\xff").constData(), 0644);
    ::mknod((w + "/zero-device").constData(), S_IFCHR | 0644, makedev(1, 5));
    ::mknod((w + "/block-device").constData(), S_IFBLK | 0600, makedev(7, 0));
    // The socket file exists only after bind, and sun_path has a fixed size, so a sandbox path too
    // long to fit leaves the round without a socket.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const Bytes sockPath = w + "/socket";
    // The strict size check leaves at least one zeroed byte after the copy in the
    // value-initialised addr, so the path ends with a NUL.
    if (sockPath.size() < qsizetype(sizeof addr.sun_path)) {
        std::memcpy(addr.sun_path, sockPath.constData(), size_t(sockPath.size()));
        ::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    }
    ::close(sock);
    ::link((outside + "/hard.txt").constData(), (w + "/hard-link").constData());
    // A name a command line would read as options, and a name holding a newline.
    Put(w + "/-rf", "dash");
    Put(w + "/two\nlines", "newline");
    // Mode 0 makes this file unreadable. "closed" is set to mode 0 below, after its file is
    // written, so its contents cannot be listed.
    Put(w + "/no-rights", "mode 000", 0);
    ::mkdir((w + "/closed").constData(), 0755);
    Put(w + "/closed/inside", "x");
    ::chmod((w + "/closed").constData(), 0);
    Put(w + "/old.txt", "old");
    // Same old time as outside/deep/old.txt, so a purge by age meets one old file inside and one
    // outside.
    struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ::utimensat(AT_FDCWD, (w + "/old.txt").constData(), old, 0);
    // A path longer than PATH_MAX, made one level at a time.
    int fd = ::open(w.constData(), O_RDONLY | O_DIRECTORY);
    // 25 levels of 200 bytes make a path of more than 5000 bytes, beyond the 4096 of PATH_MAX on
    // Linux. It is built with mkdirat and openat relative to each level's descriptor, never by
    // full path.
    const Bytes part(200, 'p');
    for (int i = 0; i < 25 && fd >= 0; ++i) {
        ::mkdirat(fd, part.constData(), 0755);
        // The next level is opened before the current one is closed. If mkdirat or openat fails,
        // fd goes negative and the loop ends with a shorter chain.
        const int next = ::openat(fd, part.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    if (fd >= 0) {
        const int f = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0644);
        if (f >= 0) ::close(f);
        ::close(fd);
    }
    // Without a private namespace the mounts would appear in the parent's view and outlive the
    // child, so they are skipped. The bind mounts below show outside, outside/deep and
    // outside/empty inside the folder, so deleting through a mount point changes the outside
    // snapshot.
    if (!withMounts) return;
    ::mkdir((w + "/tmpfs").constData(), 0755);
    // A 1 MiB tmpfs gives the folder a separate file system; its file is written only when the
    // mount succeeds.
    if (::mount("tmpfs", (w + "/tmpfs").constData(), "tmpfs", 0, "size=1m") == 0)
        Put(w + "/tmpfs/on-tmpfs.txt", "tmpfs");
    ::mkdir((w + "/bind").constData(), 0755);
    ::mount(outside.constData(), (w + "/bind").constData(), nullptr, MS_BIND, nullptr);
    ::mkdir((w + "/sub\xff").constData(), 0755);
    ::mkdir((w + "/sub\xff/bind").constData(), 0755);
    ::mount((outside + "/deep").constData(), (w + "/sub\xff/bind").constData(), nullptr, MS_BIND,
            nullptr);
    ::mkdir((w + "/emptybind").constData(), 0755);
    ::mount((outside + "/empty").constData(), (w + "/emptybind").constData(), nullptr, MS_BIND,
            nullptr);
}

// Lists the direct entries of folder as full paths through platform::DirHandle. If the folder
// cannot be opened, or ReadAll returns anything but 0, the list is empty.
QStringList Entries(const QString &folder) {
    QStringList out;
    uint32_t code = 0;
    const platform::DirHandle dir = platform::DirHandle::Open(folder, false, &code);
    std::vector<platform::DirEntry> entries;
    if (dir.IsValid() && dir.ReadAll(entries) == 0)
        for (const platform::DirEntry &e : entries) out << folder + '/' + e.name;
    return out;
}

using TOperation = std::function<void(const QString &work, const QString &spare)>;

// what feeds SCOPED_TRACE, so a failure names its round.
struct TRound {
    const char *what;
    TOperation run;
};

// Applies op to each entry of the folder.
TOperation EachEntry(std::function<void(const QString &path, const QString &spare)> op) {
    // The entries are listed once, before op runs, so entries that op makes or removes do not
    // change which paths it visits.
    return [op](const QString &work, const QString &spare) {
        for (const QString &p : Entries(work)) op(p, spare);
    };
}

// Builds spare/<tag><last component of path>; e.g. spare "/s", path "/w/round3/fifo" and tag
// "copy-" give "/s/copy-fifo". A tag ending in '/', such as "force/", puts the name in a subfolder
// of spare.
QString SpareName(const QString &spare, const QString &path, const char *tag) {
    return spare + '/' + QLatin1String(tag) + path.mid(path.lastIndexOf('/') + 1);
}

// Each operation gets the hostile folder as work and an empty spare folder beside it, where moves,
// copies and links land.
const TRound kRounds[] = {
    {"DeleteDir", [](const QString &w, const QString &) { DeleteDir(w, false); }},
    {"DeleteDir to the Trash", [](const QString &w, const QString &) { DeleteDir(w, true); }},
    {"ShellDeleteFiles", EachEntry([](const QString &p, const QString &) {
         ShellDeleteFiles({p}, false, FOF_SILENT | FOF_NOCONFIRMATION);
     })},
    {"ShellDeleteFiles to the Trash", EachEntry([](const QString &p, const QString &) {
         ShellDeleteFiles({p}, true, FOF_SILENT | FOF_NOCONFIRMATION);
     })},
    {"MoveToTrash", EachEntry([](const QString &p, const QString &) { platform::MoveToTrash(p); })},
    {"DeleteDirContent",
     [](const QString &w, const QString &) {
         DeleteDirContent(w, false, true);
         DeleteDirContent(w, true, true);
     }},
    {"DeleteFilesFromDir",
     [](const QString &w, const QString &) {
         // The two calls pass 0 and the largest signed 64-bit value in opposite places, so both
         // ends of those ranges meet the hostile entries.
         DeleteFilesFromDir(w, 0, ~0ull >> 1, false, true, true);
         DeleteFilesFromDir(w, INT64_MAX, 0, true, false, true);
     }},
    {"RemoveEmptyDirs", [](const QString &w, const QString &) { RemoveEmptyDirs(w, true); }},
    {"single deletions", EachEntry([](const QString &p, const QString &) {
         // Every deletion runs on each entry in turn, so an entry already removed by an earlier
         // call meets the later ones as a missing path.
         DeleteFileLong(p);
         RemoveDirLong(p);
         DeleteFileRetry(p, 0, 0);
         platform::DeleteFileNoFollow(p);
         platform::RemoveEmptyDir(p);
     })},
    {"renames and moves", EachEntry([](const QString &p, const QString &spare) {
         // After a successful rename, both ShellFileOperation calls meet a path that is already
         // gone.
         platform::RenameNoReplace(p, SpareName(spare, p, "renamed-"));
         ShellFileOperation(0, {p}, {SpareName(spare, p, "moved-")}, 0, nullptr);
         ShellFileOperation(3, {p}, {SpareName(spare, p, "op3-")}, 0, nullptr);
     })},
    {"copies", EachEntry([](const QString &p, const QString &spare) {
         platform::CopyRegularFile(p, SpareName(spare, p, "copy-"), true);
         platform::CopyRegularFile(p, SpareName(spare, p, "over-"), false);
         CopyFileForce(p, SpareName(spare, p, "force/"), false);
         ShellFileOperation(1, {p}, {SpareName(spare, p, "op1-")}, 0, nullptr);
     })},
    {"links", EachEntry([](const QString &p, const QString &spare) {
         // The link targets are the hostile entries themselves: links, loops, devices and the
         // first level of the over-long chain.
         platform::CreateSymLink(p, SpareName(spare, p, "sym-"));
         platform::CreateHardLink(p, SpareName(spare, p, "hard-"));
         CreateSymbolicLinkTo(SpareName(spare, p, "core-sym-"), p);
         CreateHardLinkTo(SpareName(spare, p, "core-hard-"), p);
         CreateShortCut(SpareName(spare, p, "short-"), p, 0);
     })},
};

TEST(HostileFolder, NoOperationTouchesAnythingOutsideItsFolder) {
    qbtest::Sandbox box;
    // Outside is built and snapshotted once. Every round must then leave it exactly as it was.
    const Bytes outside = platform::NameToBytes(box.outside());
    MakeOutside(outside);
    box.Watch(box.outside());
    QMap<Bytes, Bytes> before;
    Snapshot(outside, Bytes(), before);
    const Bytes work = platform::NameToBytes(box.work());

    int round = 0;
    for (const TRound &r : kRounds) {
        SCOPED_TRACE(r.what);
        // Numbered folders give each round a fresh hostile folder and spare folder, so no round
        // sees what an earlier one left.
        const Bytes folder = work + "/round" + Bytes::number(++round);
        const Bytes spare = work + "/spare" + Bytes::number(round);
        ::mkdir(spare.constData(), 0755);
        // The child builds the folder itself, so the mounts live in its namespace and disappear
        // when it ends; 120 is the time limit passed to RunInChild.
        const int rc = qbtest::RunInChild(
            [&] {
                // unshare gives the child its own mount namespace, and remounting / recursively
                // private keeps the new mounts from reaching the parent. If either step fails,
                // mounts is false.
                const bool mounts =
                    ::unshare(CLONE_NEWNS) == 0 &&
                    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
                MakeHostileFolder(folder, outside, mounts);
                r.run(platform::NameFromBytes(folder), platform::NameFromBytes(spare));
                // 10 reports a round run without mounts, not a failure.
                return mounts ? 0 : 10;
            },
            120);
        EXPECT_TRUE(rc == 0 || rc == 10) << "child ended with " << rc << " (-1: it hung)";
        if (rc == 10) std::cout << "note: no private mount namespace, mounts left out\n";
        QMap<Bytes, Bytes> after;
        Snapshot(outside, Bytes(), after);
        // Every entry from before must have identical bytes; an entry that was removed reads as
        // "<missing>" and fails.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_EQ(after.value(it.key(), "<missing>"), it.value())
                << "outside changed: " << it.key().toStdString();
        // The second loop catches entries added outside, which the first loop cannot see.
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            EXPECT_TRUE(before.contains(it.key())) << "new outside: " << it.key().toStdString();
        EXPECT_TRUE(box.SentinelsIntact());
        ::chmod((folder + "/closed").constData(), 0755); // so the sandbox can be removed
    }
}

} // namespace
