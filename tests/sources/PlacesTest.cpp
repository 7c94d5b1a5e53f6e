/*
 * Checks the place lists taken from the platform: local drives from a parsed mount table, filtered
 * by injected removable and readable facts; the home and the XDG user folders, found through HOME
 * and XDG_CONFIG_HOME; and the cloud rows with their defaults, storage and placeholder expansion.
 * The drives test installs its own gLogs over a temporary folder and reads the records back
 * through LogRecords. The libraries test points the environment at fresh temporary folders for
 * each case and puts the old values back at the end.
 */
#include "sources/Places.h"

#include "core/LogReader.h"
#include "core/Logs.h"
#include "support/TestEnv.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// A mount table as /proc/self/mountinfo gives it.
const char *kMountInfo = "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                         "23 22 0:5 / /proc rw - proc proc rw\n"
                         "24 22 8:17 / /data rw - ext4 /dev/sdb1 rw\n"
                         "25 22 8:33 / /media/usb rw - vfat /dev/sdc1 rw\n"
                         "26 22 0:50 / /mnt/nas rw - cifs //nas/photos rw\n"
                         "27 22 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
                         "28 22 8:49 / /media/dead rw - vfat /dev/sdd1 rw\n"
                         "29 23 0:6 / /proc/sys/fs/binfmt_misc rw - binfmt_misc binfmt_misc rw\n";

// Flushes the global log so the records written so far are in Logs.dat, then parses that file and
// returns each record's text in order. A failed read fails the expectation, but parsing and the
// return still go ahead.
QStringList LogRecords(const QString &folder) {
    gLogs->Flush();
    QByteArray bytes;
    QString error;
    EXPECT_TRUE(ReadLogBytes(folder + "/Logs.dat", bytes, error));
    QStringList list;
    for (const TLogRecordText &r : ParseLog(bytes).Records) list.append(r.Text);
    return list;
}

} // namespace

TEST(Places, DrivesOfAMountTableWithTheirKinds) {
    qbtest::TempDir logDir;
    // LocalDisks writes its steps into gLogs, so gLogs must exist before the call. The test
    // deletes it at the end.
    gLogs = new TLogs(3, false, logDir.path());
    TDriveFacts facts;
    // Removable is decided by mount point alone: /media/usb, /media/cd and /media/dead count as
    // removable, while /data and /mnt/nas do not.
    facts.Removable = [](const platform::MountEntry &m) {
        return m.MountPoint.startsWith("/media/");
    };
    // Two mounts report unreadable. The optical /media/cd still appears in the result, but the
    // removable /media/dead is dropped.
    facts.Readable = [](const QString &p) { return p != "/media/dead" && p != "/media/cd"; };
    // Of the eight table rows, /proc and binfmt_misc never appear. The log's drive count is six,
    // naming the same six mounts in table order.
    const std::vector<TPlace> places =
        LocalDisks(platform::ParseMountInfo(QByteArray(kMountInfo)), facts);
    QStringList got;
    // Each place is flattened to path=kind, so one comparison checks the order and the kinds
    // together.
    for (const TPlace &p : places) got << p.Path + '=' + QString::number(p.Kind);
    // The empty optical drive is shown; the unreadable removable one is not.
    EXPECT_EQ(got, (QStringList{"/=3", "/data=4", "/media/usb=5", "/mnt/nas=6", "/media/cd=7"}));
    // The caption is the folder's last name followed by the full path in parentheses.
    EXPECT_EQ(places[1].Caption, "data (/data)");
    const QString log = LogRecords(logDir.path()).join('\n');
    EXPECT_TRUE(log.contains("Begin Step LocalDisks"));
    EXPECT_TRUE(
        log.contains("# drives=6 Drives=/ /data /media/usb /mnt/nas /media/cd /media/dead "));
    // Both unreadable mounts are recorded, tab-separated, although only one of them leaves the
    // list.
    EXPECT_TRUE(log.contains("\t/media/cd Not monted\t/media/dead Not monted"));
    delete gLogs;
}

// The home first, then the user folders that exist, by the names user-dirs.dirs gives them (or
// the usual ones without an entry): none that is missing, the home itself or named twice.
TEST(Places, LibrariesAreTheHomeAndTheUserFoldersThatExist) {
    struct Case {
        const char *what;
        QStringList folders; // made in the home
        QByteArray userDirs; // empty: no user-dirs.dirs
        QStringList want;    // the captions after the home's
    } cases[] = {
        {"usual names, Videos and no Movies", {"Desktop", "Pictures", "Videos", "Movies"}, "",
         {"Desktop", "Pictures", "Videos"}},
        {"names of another language, one folder never made",
         {"Bilder", "Schreibtisch", "Videos"},
         "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
         "XDG_MUSIC_DIR=\"$HOME/Musik\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n",
         {"Schreibtisch", "Bilder", "Videos"}},
        {"a folder set to the home, two keys naming one folder, an absolute path",
         {"Pictures", "Documents", "Disk/Public files"},
         "# comment\nXDG_DESKTOP_DIR=\"$HOME/\"\nXDG_DOCUMENTS_DIR=\"$HOME/Pictures\"\n"
         "XDG_PUBLICSHARE_DIR=\"@HOME@/Disk/Public files\"\n",
         {"Pictures", "Public files"}},
    };
    // Saved so that both variables can be restored once every case has run.
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qbtest::TempDir dir;
        // The home and config folders are made inside this case's own temp folder, so Libraries
        // sees nothing from an earlier case.
        const QString home = dir.file("home");
        QDir().mkpath(home);
        for (const QString &f : c.folders) QDir().mkpath(home + '/' + f);
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.file("config").toUtf8());
        // Without this file, Libraries uses the usual folder names; the first case relies on that.
        if (!c.userDirs.isEmpty())
            qbtest::WriteFile(dir.file("config/user-dirs.dirs"),
                              QByteArray(c.userDirs).replace("@HOME@", home.toUtf8()));
        // Libraries reads HOME and XDG_CONFIG_HOME as set just above. The @HOME@ token in the case
        // data has already been replaced by the real home path.
        const std::vector<TPlace> libs = Libraries();
        ASSERT_FALSE(libs.empty());
        EXPECT_EQ(libs[0].Path, home);
        // Only the home carries a caption id; every later entry has id 0 and a text caption
        // instead.
        EXPECT_EQ(libs[0].CaptionId, 11036);
        QStringList captions;
        for (size_t i = 1; i < libs.size(); ++i) {
            captions << libs[i].Caption;
            // Every listed folder exists on disk. For example, Musik is named in the second case's
            // file but never made, so it is missing from want.
            EXPECT_TRUE(QDir(libs[i].Path).exists()) << libs[i].Path.toStdString();
            EXPECT_EQ(libs[i].CaptionId, 0);
        }
        EXPECT_EQ(captions, c.want);
    }
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(Places, CloudRowsDefaultsStorageAndNodes) {
    QString name, path;
    // Row 2 has built-in defaults, so it is filled without any prior save.
    LoadCloudRow(2, name, path);
    EXPECT_EQ(name, "DropBox");
    EXPECT_EQ(path, "/home/<UserAccount>/Dropbox"); // the placeholder is shown as it stands
    // Row 12 has no default, so both outputs come back empty.
    LoadCloudRow(12, name, path);
    EXPECT_TRUE(name.isEmpty() && path.isEmpty());
    EXPECT_TRUE(GetCloudFolderKey(3).endsWith("\\Cloud\\003"));

    // An emptied row stays empty once saved.
    WriteCloudFolder(3, "", "");
    LoadCloudRow(3, name, path);
    EXPECT_TRUE(name.isEmpty() && path.isEmpty());

    const QString home = QDir::homePath();
    const QString account = QDir(home).dirName();
    // The placeholder becomes the home folder's last name. The match is case-sensitive, so the
    // lower-case spelling below is left untouched.
    EXPECT_EQ(ExpandUserAccount("/home/<UserAccount>/x"), "/home/" + account + "/x");
    EXPECT_EQ(ExpandUserAccount("/home/<useraccount>/x"), "/home/<useraccount>/x");

    qbtest::TempDir a, b;
    // Thirteen rows, indexes 0 to 12. Only five are filled; the rest keep an empty name and path.
    std::vector<std::pair<QString, QString>> rows(13);
    rows[0] = {"OneDrive", a.path()};
    rows[1] = {"Google Drive", "G:"}; // a bare drive: skipped alone, the rows after it go on
    rows[2] = {"DropBox", b.path() + "/missing"};
    rows[5] = {"", b.path()};
    rows[12] = {"Mine", b.path()};
    // Only rows 0 and 12 give places. Row 1 is a bare drive, row 2's folder is missing, and row 5
    // has no name. The two places get different kinds, 19 and 32, in row order.
    const std::vector<TPlace> places = CloudPlaces(rows, true);
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].Kind, 19);
    EXPECT_EQ(places[1].Kind, 32);
    EXPECT_EQ(places[1].Caption, "Mine");
}
