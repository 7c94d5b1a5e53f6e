// Path text of the platform: the separator, exact path identity, and the mount table that stands
// in for drive letters. Every path the program keeps is a QString from NameFromBytes; comparisons
// here are exact (no case folding), because Linux names are case-sensitive.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace platform {

constexpr char16_t kPathSeparator = u'/';

// Drops trailing separators, keeping "/" for the root itself.
QString WithoutTrailingSeparator(const QString &path);
// Same path text, exactly, with trailing separators ignored ("/a/b/" equals "/a/b").
bool SamePath(const QString &a, const QString &b);
// True when path is folder or lies below it, matched on whole components: "/mnt/a" holds
// "/mnt/a" and "/mnt/a/x" but not "/mnt/ab".
bool PathIsInFolder(const QString &path, const QString &folder);

// One line of /proc/self/mountinfo:
//   36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue
// (mount id, parent id, major:minor, root within the file system, mount point, mount options,
// optional fields ended by "-", file-system type, source, super-block options). Texts are decoded
// from the kernel's octal escapes (\040 blank, \011 tab, \012 newline, \134 backslash).
struct MountEntry {
    int32_t MountId = 0;
    int32_t ParentId = 0;
    uint32_t Major = 0;
    uint32_t Minor = 0;
    QString Root;
    QString MountPoint;
    QString MountOptions;
    QString FileSystem;
    QString Source;
    QString SuperOptions;
    bool Pseudo = false;    // kernel or run-time file system: never a scan location
    bool Network = false;   // cifs, nfs, sshfs, ...: its server is a device of its own
    bool AutoMount = false; // autofs trigger: touching it may mount (and reach the network)
    bool ReadOnly = false;
};

// Parses mountinfo text. Malformed lines are skipped; the order of the kernel is kept (a later
// line mounted over the same point hides the earlier one).
QList<MountEntry> ParseMountInfo(const QByteArray &text);
// Reads and parses a mountinfo file (default the live table); an unreadable file gives an empty list.
QList<MountEntry> ReadMountInfo(const QString &file = QStringLiteral("/proc/self/mountinfo"));

// Kernel and run-time file systems: proc, sysfs, devtmpfs, devpts, cgroup, ...; also tmpfs
// mounted under /run, /dev or /sys.
bool IsPseudoFileSystem(const QString &fileSystem, const QString &mountPoint);
// File systems whose data lives on another machine.
bool IsNetworkFileSystem(const QString &fileSystem);

// The mount that holds path: the longest mount point that is a whole-component prefix of it
// (the last such line when several mounts share the point). -1 when none (a relative path).
int IndexOfMountForPath(const QList<MountEntry> &mounts, const QString &path);
// The mount point of a path in the live table; "/" when the table cannot be read.
QString MountPointOfPath(const QString &path);

// The server named by a network mount's source: "//nas/photos" and "nas:/export" give "nas",
// "user@host:/dir" gives "host", "[fe80::1]:/x" gives "fe80::1". Empty when there is none.
QString ServerOfNetworkSource(const QString &source);

} // namespace platform
