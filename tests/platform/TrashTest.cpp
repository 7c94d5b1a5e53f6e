// The Trash on exact name bytes: the file named is the file trashed (never a twin whose name
// decodes alike), its .trashinfo gives the original bytes back, names never collide, a planted
// or foreign Trash folder is refused, and a file on another file system goes to that file
// system's own Trash.
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/Trash.h"
#include "support/TestEnv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// B turns a QString path back into its exact name bytes, so every POSIX call below sees the same
// bytes the test created.
QByteArray B(const QString &path) {
    return platform::NameToBytes(path);
}

// Creates or truncates with mode 0644. The ASSERTs inside this void helper only return from the
// helper, so the calling test keeps running after a failed write.
void WriteBytes(const QByteArray &path, const QByteArray &data) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::close(fd);
}

// A failed open returns "<missing>" rather than an empty array, so an absent file never equals
// expected content, and the failure message names the problem.
QByteArray ReadBytes(const QByteArray &path) {
    QByteArray out;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return QByteArrayLiteral("<missing>");
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, n);
    ::close(fd);
    return out;
}

// lstat judges a link by its own entry and not by its target, so a moved or dangling link is found
// or missed as itself.
bool ExistsNoFollow(const QByteArray &path) {
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// The original path a .trashinfo names, decoded as a file manager decodes it.
QByteArray InfoPath(const QByteArray &infoFile) {
    // The key is searched with its leading newline, so it must begin a line; 6 is the length of
    // "\nPath=". If no newline follows, end is -1, the length passed to mid is negative, and mid
    // then takes the rest of the text.
    const QByteArray text = ReadBytes(infoFile);
    const qsizetype at = text.indexOf("\nPath=");
    // No Path line gives an empty result, which fails any comparison with a real path.
    if (at < 0) return QByteArray();
    const qsizetype end = text.indexOf('\n', at + 6);
    return QByteArray::fromPercentEncoding(text.mid(at + 6, end - at - 6));
}

// The home Trash in bytes, used to build the info/ paths of entries.
QByteArray HomeTrash() {
    return B(platform::HomeTrashFolder());
}

} // namespace

TEST(Trash, NameThatIsNotUtf8TrashesThatFileAndNeverItsTwin) {
    qbtest::TempDir dir;
    const QByteArray base = B(dir.path());
    // The two folders hold different bytes, but the test's title treats them as twins whose names
    // can decode alike; only own may ever lose its file.
    const QByteArray own = base + "/photos\xff", twin = base + "/photos\xef\xbf\xbd";
    ASSERT_EQ(::mkdir(own.constData(), 0755), 0);
    ASSERT_EQ(::mkdir(twin.constData(), 0755), 0);
    WriteBytes(own + "/img1.jpg", "original");
    WriteBytes(twin + "/img1.jpg", "other copy");

    QString trashed;
    // The second argument receives the entry's path inside the Trash; 0 is success.
    ASSERT_EQ(platform::MoveToTrash(platform::NameFromBytes(own + "/img1.jpg"), &trashed), 0u);
    EXPECT_FALSE(ExistsNoFollow(own + "/img1.jpg"));
    EXPECT_EQ(ReadBytes(twin + "/img1.jpg"), QByteArray("other copy"));
    EXPECT_EQ(ReadBytes(B(trashed)), QByteArray("original"));
    // The entry's name is the last component of the trashed path, and its .trashinfo under info/
    // carries that name plus the suffix.
    const QByteArray name = B(trashed).mid(B(trashed).lastIndexOf('/') + 1);
    const QByteArray info = HomeTrash() + "/info/" + name + ".trashinfo";
    // The byte that is not UTF-8 is stored percent-encoded in the info file, neither written raw
    // nor replaced.
    EXPECT_TRUE(ReadBytes(info).contains("%FF/img1.jpg")) << ReadBytes(info).toStdString();
    EXPECT_EQ(InfoPath(info), own + "/img1.jpg");

    // A folder and a link are trashed as themselves; the link's target stays.
    const QByteArray target = base + "/target.txt", link = base + "/link\xfe";
    WriteBytes(target, "target");
    // The link points to target by an absolute path.
    ASSERT_EQ(::symlink(target.constData(), link.constData()), 0);
    ASSERT_EQ(platform::MoveToTrash(platform::NameFromBytes(link), &trashed), 0u);
    EXPECT_FALSE(ExistsNoFollow(link));
    EXPECT_EQ(ReadBytes(target), QByteArray("target"));
    struct stat st;
    // lstat on the trashed path shows that the link itself moved, not a copy of its target.
    ASSERT_EQ(::lstat(B(trashed).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The folder own is trashed, this time without the optional out parameter; its file is already
    // gone.
    ASSERT_EQ(platform::MoveToTrash(platform::NameFromBytes(own)), 0u);
    EXPECT_FALSE(ExistsNoFollow(own));
    EXPECT_TRUE(ExistsNoFollow(twin + "/img1.jpg"));

    // Missing things are reported, not looked for elsewhere.
    EXPECT_EQ(platform::MoveToTrash(platform::NameFromBytes(own + "/img1.jpg")), 3u);
    // The two codes differ by what is missing. Above, the folder own is gone, so its file's path
    // yields 3; here the folder exists and only the name is missing, so it yields 2.
    EXPECT_EQ(platform::MoveToTrash(platform::NameFromBytes(base + "/gone\xff")), 2u);
    EXPECT_TRUE(ExistsNoFollow(twin + "/img1.jpg"));
}

TEST(Trash, SameNamesGetTheirOwnEntriesAndRestoreToTheirPlaces) {
    qbtest::TempDir dir;
    const QByteArray base = B(dir.path());
    QStringList trashed;
    // Three folders get a file with the same name, holding a space and '%', and each file's
    // content is its folder's suffix.
    for (const char *folder : {"/a", "/b", "/c d"}) {
        const QByteArray f = base + folder;
        ASSERT_EQ(::mkdir(f.constData(), 0755), 0);
        WriteBytes(f + "/same name%.txt", folder);
        QString where;
        ASSERT_EQ(platform::MoveToTrash(platform::NameFromBytes(f + "/same name%.txt"), &where),
                  0u);
        // Every move must produce a distinct Trash entry, or one would have replaced another.
        EXPECT_FALSE(trashed.contains(where));
        trashed << where;
    }
    for (qsizetype i = 0; i < trashed.size(); ++i) {
        const QByteArray t = B(trashed[i]);
        const QByteArray name = t.mid(t.lastIndexOf('/') + 1);
        const QByteArray original = InfoPath(HomeTrash() + "/info/" + name + ".trashinfo");
        EXPECT_EQ(original,
                  base + QByteArray("/a/b/c d").mid(i * 2, i == 2 ? 4 : 2) + "/same name%.txt");
        EXPECT_EQ(ReadBytes(t), QByteArray("/a/b/c d").mid(i * 2, i == 2 ? 4 : 2));
    }

    // The desktop's restore tool finds the entry and puts the file back where it was.
    QString program;
    // Without trash-restore the rest is skipped; the checks above have already run.
    if (platform::ResolveProgram("trash-restore", &program) != platform::ProcessStatus::Exited)
        GTEST_SKIP() << "trash-cli is not installed";
    platform::ProcessOptions o;
    o.program = program;
    o.args << dir.path() + "/c d";
    o.workingDir = dir.path();
    // Answers the tool's prompt with the first listed entry, the only one this test trashed from
    // that folder.
    o.input = "0\n";
    o.timeoutMs = 60000;
    const platform::ProcessResult r = platform::RunProcess(o);
    EXPECT_TRUE(r.Succeeded()) << r.stdOut.toStdString() << r.stdErr.toStdString();
    EXPECT_EQ(ReadBytes(base + "/c d/same name%.txt"), QByteArray("/c d"));
}

TEST(Trash, NeitherTheTrashNorAFolderHoldingItGoesIntoIt) {
    qbtest::TempDir dir;
    WriteBytes(B(dir.file("first")), "1");
    // Trashing one file first makes the home Trash and its files/ folder exist.
    ASSERT_EQ(platform::MoveToTrash(dir.file("first")), 0u);
    const QString trash = platform::HomeTrashFolder();
    // Each of these is refused with 5: the Trash itself, its files/, an entry already inside it,
    // and the folder that holds the Trash.
    EXPECT_EQ(platform::MoveToTrash(trash), 5u);
    EXPECT_EQ(platform::MoveToTrash(trash + "/files"), 5u);
    EXPECT_EQ(platform::MoveToTrash(trash + "/files/first"), 5u);
    EXPECT_EQ(platform::MoveToTrash(platform::HomeTrashParent()), 5u);
    EXPECT_TRUE(ExistsNoFollow(B(trash) + "/files/first"));
}

// A Trash folder planted by someone else, or one that is a link, is never used: the file stays.
TEST(Trash, PlantedOrOpenTrashFoldersAreRefusedAndTheFileStays) {
    qbtest::TempDir dir;
    const QByteArray data = B(dir.file("data"));
    const QByteArray home = B(dir.file("home"));
    const QByteArray elsewhere = B(dir.file("elsewhere"));
    // data and home are private, while elsewhere is open to all as the target of the planted
    // links.
    ASSERT_EQ(::mkdir(data.constData(), 0700), 0);
    ASSERT_EQ(::mkdir(home.constData(), 0700), 0);
    ASSERT_EQ(::mkdir(elsewhere.constData(), 0777), 0);
    // The home Trash is resolved under data while this test runs; the old value is put back at the
    // end.
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data);
    struct Case {
        const char *what;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"Trash is a link to a folder open to all",
         [&] { ASSERT_EQ(::symlink(elsewhere.constData(), (data + "/Trash").constData()), 0); }},
        {"Trash writable by others",
         [&] {
             // The chmod after mkdir sets 0777 whatever the umask would have removed.
             ASSERT_EQ(::mkdir((data + "/Trash").constData(), 0700), 0);
             ASSERT_EQ(::chmod((data + "/Trash").constData(), 0777), 0);
         }},
        {"files/ is a link",
         [&] {
             ASSERT_EQ(::mkdir((data + "/Trash").constData(), 0700), 0);
             // Trash itself is a correct folder, but its files/ is a link to elsewhere.
             ASSERT_EQ(::symlink(elsewhere.constData(), (data + "/Trash/files").constData()), 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case: a real folder is removed recursively, and the unlink that
        // follows covers a Trash that is a link.
        QDir(QString::fromUtf8(data + "/Trash")).removeRecursively();
        ::unlink((data + "/Trash").constData());
        c.plant();
        WriteBytes(home + "/keep.txt", "keep");
        EXPECT_EQ(platform::MoveToTrash(platform::NameFromBytes(home + "/keep.txt")), 5u);
        EXPECT_EQ(ReadBytes(home + "/keep.txt"), QByteArray("keep"));
        // Nothing may have landed in elsewhere by way of the link.
        EXPECT_TRUE(QDir(QString::fromUtf8(elsewhere)).isEmpty());
    }
    qputenv("XDG_DATA_HOME", savedData);
}

// Runs body in a child process with a private mount namespace; its exit code is the result.
// -1: this machine gives no mount namespace (the test is skipped).
int InPrivateMounts(const std::function<int()> &body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A new mount namespace, with / made recursively private, keeps the child's mounts from
        // reaching the host.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    // Polls every 100 ms, up to 600 times, which is about 60 seconds.
    for (int i = 0; i < 600; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) != 99 ? WEXITSTATUS(status) : -1;
        ::usleep(100000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // A child still running after the wait is killed and reaped.
    return 98; // hung
}

TEST(Trash, FileOnAnotherFileSystemGoesToThatFileSystemsTrash) {
    qbtest::TempDir dir;
    const QByteArray mnt = B(dir.file("mnt"));
    ASSERT_EQ(::mkdir(mnt.constData(), 0755), 0);
    const int rc = InPrivateMounts([&] {
        // A 1 MiB tmpfs on mnt is a separate file system; the codes 10 to 18 below each name the
        // check that failed.
        if (::mount("tmpfs", mnt.constData(), "tmpfs", 0, "size=1m,mode=0755") != 0) return 99;
        const int fd = ::open((mnt + "/pic\xff.jpg").constData(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0 || ::write(fd, "x", 1) != 1) return 10;
        ::close(fd);
        QString where;
        if (platform::MoveToTrash(platform::NameFromBytes(mnt + "/pic\xff.jpg"), &where) != 0)
            return 11;
        // The per-user Trash at the top of that file system: ".Trash-" followed by the effective
        // uid.
        const QByteArray own = mnt + "/.Trash-" + QByteArray::number(uint(::geteuid()));
        if (B(where) != own + "/files/pic\xff.jpg") return 12;
        // The path is relative to the top of its file system.
        if (InfoPath(own + "/info/pic\xff.jpg.trashinfo") != "pic\xff.jpg") return 13;
        if (ExistsNoFollow(mnt + "/pic\xff.jpg")) return 14;
        // A .Trash-uid planted as a link is refused, and nothing moves.
        ::rename(own.constData(), (mnt + "/old").constData());
        // The link leads out of the mounted file system to the test's own folder.
        if (::symlink(B(dir.path()).constData(), own.constData()) != 0) return 15;
        const int fd2 = ::open((mnt + "/second").constData(), O_WRONLY | O_CREAT, 0644);
        ::close(fd2);
        if (platform::MoveToTrash(platform::NameFromBytes(mnt + "/second")) != 5) return 16;
        if (!ExistsNoFollow(mnt + "/second")) return 17;
        // The mount point itself is not a file of its parent.
        ::unlink(own.constData());
        // Trashing mnt would move the top of the mounted file system, so it is refused with 5.
        if (platform::MoveToTrash(platform::NameFromBytes(mnt)) != 5) return 18;
        return 0;
    });
    if (rc == -1) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(rc, 0);
    // Once the child exits, its mount goes with its namespace; the host folder must then hold only
    // mnt, so nothing leaked out through the link.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries) ==
                QStringList{"mnt"});
}
