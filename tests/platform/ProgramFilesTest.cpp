// The program's own files (settings store, log file, language tables, single-instance lock) with
// something else in their place: a FIFO or a device is refused at once instead of waited on, and
// a symbolic link is never followed, so its target is neither read as ours nor overwritten.
// Each case runs in a child process with a time limit, so a hang fails instead of stalling.
#include "platform/FileNames.h"
#include "platform/FileRead.h"
#include "platform/InstanceLock.h"
#include "platform/Registry.h"
#include "platform/WriteFile.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

QByteArray B(const QString &path) {
    return platform::NameToBytes(path);
}

bool IsFifo(const QString &path) {
    struct stat st;
    return ::lstat(B(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// What stands in place of a program file in each case.
enum class Planted { Fifo, LinkToPrecious, Device };

// Plants it; false (and a skip reason) where this machine does not allow it.
bool Plant(Planted kind, const QString &path, const QString &precious, std::string &why) {
    switch (kind) {
    case Planted::Fifo: return ::mkfifo(B(path).constData(), 0600) == 0;
    case Planted::LinkToPrecious:
        return ::symlink(B(precious).constData(), B(path).constData()) == 0;
    case Planted::Device:
        if (::mknod(B(path).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0) return true;
        why = "no device nodes here";
        return false;
    }
    return false;
}

const char *Name(Planted kind) {
    return kind == Planted::Fifo ? "FIFO" : kind == Planted::Device ? "device" : "link";
}

TEST(ProgramFiles, FifoDeviceOrLinkInPlaceIsRefusedWithoutWaitingOrWritingThrough) {
    for (const Planted kind : {Planted::Fifo, Planted::LinkToPrecious, Planted::Device}) {
        SCOPED_TRACE(Name(kind));
        qbtest::TempDir dir;
        const QString precious = dir.file("precious.txt");
        qbtest::WriteFile(precious, "precious user text");
        std::string why;

        // The log file: never emptied or written through, refused (5).
        const QString log = dir.file("Logs.dat");
        if (!Plant(kind, log, precious, why)) {
            std::cout << "skipped: " << why << '\n';
            continue;
        }
        EXPECT_EQ(qbtest::RunInChild([&] {
                      platform::TWriteFile f;
                      const uint32_t code = f.CreateReplace(log);
                      if (code == 0) f.WriteAll("log", 3);
                      return int(code);
                  }),
                  5);

        // The settings store: read as unreadable, never replaced by a save.
        const QString reg = dir.file("settings.reg");
        ASSERT_TRUE(Plant(kind, reg, precious, why));
        EXPECT_EQ(qbtest::RunInChild([&] {
                      platform::TRegistryStore store(reg);
                      if (store.LoadProblems().isEmpty()) return 1;
                      platform::TRegistry r(platform::KEY_ALL_ACCESS, store);
                      if (!r.OpenKey("Software\\Quellbrook", true)) return 2;
                      r.WriteInteger("x", 1);
                      try {
                          store.Flush();
                          return 3;
                      } catch (const platform::ERegistryException &) {
                      }
                      return 0;
                  }),
                  0);

        // A language table (or any file read as the program's own).
        const QString table = dir.file("LangENx32.lang");
        ASSERT_TRUE(Plant(kind, table, precious, why));
        EXPECT_EQ(qbtest::RunInChild([&] {
                      platform::TReadFile f;
                      return f.Open(table, false, false) ? 1 : 0;
                  }),
                  0);

        // The single-instance lock: refused, never "another instance".
        const QString lock = dir.file("run/app.lock");
        ::mkdir(B(dir.file("run")).constData(), 0700);
        ASSERT_TRUE(Plant(kind, lock, precious, why));
        EXPECT_EQ(qbtest::RunInChild([&] {
                      platform::InstanceLock l;
                      return int(l.Acquire(lock));
                  }),
                  5);

        EXPECT_EQ(qbtest::ReadFile(precious), QByteArray("precious user text"));
        if (kind == Planted::Fifo) {
            EXPECT_TRUE(IsFifo(log));
            EXPECT_TRUE(IsFifo(reg));
        }
    }
}

TEST(ProgramFiles, LogFileIsReplacedWhenItIsARegularFile) {
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("Logs.dat"), "an older log that is longer");
    platform::TWriteFile f;
    ASSERT_EQ(f.CreateReplace(dir.file("Logs.dat")), 0u);
    ASSERT_TRUE(f.WriteAll("new", 3));
    f.Close();
    EXPECT_EQ(qbtest::ReadFile(dir.file("Logs.dat")), QByteArray("new"));
}

// The lock lives in the run-time folder only when that folder is this user's and closed to
// others; else in the private folder the program gives.
TEST(ProgramFiles, LockFolderIsPrivateOrNotUsed) {
    qbtest::TempDir dir;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const QString open = dir.file("open"), closed = dir.file("closed");
    ::mkdir(B(open).constData(), 0700);
    ::chmod(B(open).constData(), 0777);
    ::mkdir(B(closed).constData(), 0700);
    const QString own = dir.file("own");
    qputenv("XDG_RUNTIME_DIR", B(closed));
    EXPECT_EQ(platform::InstanceLock::PathForName("n", own), closed + "/n.lock");
    qputenv("XDG_RUNTIME_DIR", B(open));
    EXPECT_EQ(platform::InstanceLock::PathForName("n", own), own + "/n.lock");
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(platform::InstanceLock::PathForName("n", own + "/"), own + "/n.lock");
    qputenv("XDG_RUNTIME_DIR", saved);

    // The private folder is made closed to others; a folder open to others is refused.
    platform::InstanceLock a;
    EXPECT_EQ(a.Acquire(own + "/n.lock"), 0u);
    struct stat st;
    ASSERT_EQ(::stat(B(own).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    platform::InstanceLock b;
    EXPECT_EQ(b.Acquire(own + "/n.lock"), 183u);
    platform::InstanceLock c;
    EXPECT_EQ(c.Acquire(open + "/n.lock"), 5u);
    EXPECT_FALSE(c.IsHeld());
}

} // namespace
