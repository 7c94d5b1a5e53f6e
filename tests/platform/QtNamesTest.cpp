// A path as Qt's file classes give it back (bytes that are not UTF-8 read as U+FFFD) mapped to
// the name of the entry on disk it shows, on a real tree of names that are not UTF-8.
#include "platform/FileNames.h"
#include "platform/QtNames.h"
#include "support/TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::NameForQt;
using platform::NameFromBytes;
using platform::NameFromQt;

namespace {

class QtNames : public ::testing::Test {
protected:
    void SetUp() override {
        root = platform::NameToBytes(dir.path());
        for (const char *folder : {"/unique\xE9", "/unique\xE9/sub\xFF", "/same\xE9", "/same\xE8",
                                   "/same\xE9/in", "/plain", "/lit\xEF\xBF\xBD", "/lit\xE9",
                                   "/own\xEF\xBF\xBD"})
            ASSERT_EQ(::mkdir((root + folder).constData(), 0700), 0) << folder;
        const int fd = ::open((root + "/unique\xE9/sub\xFF/file\xFE.txt").constData(),
                              O_CREAT | O_WRONLY | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // The path of bytes below the tree as our name, and as Qt shows it.
    QString Ours(const QByteArray &below) const { return NameFromBytes(root + below); }
    QString Shown(const QByteArray &below) const { return QFile::decodeName(root + below); }

    qbtest::TempDir dir;
    QByteArray root;
};

TEST_F(QtNames, PathsQtGivesBackNameTheEntriesTheyShow) {
    struct Case {
        const char *what;
        QString fromQt, expected;
    };
    const QString dirPath = dir.path();
    const Case cases[] = {
        {"a folder, one match", Shown("/unique\xE9"), Ours("/unique\xE9")},
        {"nested components down to a file", Shown("/unique\xE9/sub\xFF/file\xFE.txt"),
         Ours("/unique\xE9/sub\xFF/file\xFE.txt")},
        {"a trailing slash", Shown("/unique\xE9/"), Ours("/unique\xE9/")},
        // Entries read alike: the text stands for none of them, nor for anything below.
        {"two names Qt reads alike", Shown("/same\xE9"), QString()},
        {"below an ambiguous folder", Shown("/same\xE9/in"), QString()},
        // An invalid byte beside a real U+FFFD: the text is the second's own name, yet it may
        // have been typed for the first.
        {"beside a real U+FFFD", Shown("/lit\xE9"), QString()},
        // A new name typed in a save dialog names nothing yet; its folder still resolves.
        {"a new file in a resolved folder", Shown("/unique\xE9/new\xE9.csv"),
         Ours("/unique\xE9") + "/new" + QChar(0xFFFD) + ".csv"},
        {"nothing of that name", Shown("/gone\xE9/x"), Shown("/gone\xE9/x")},
        // A real U+FFFD in a valid UTF-8 name with no look-alike is its own entry.
        {"a name that holds U+FFFD itself", Shown("/own\xEF\xBF\xBD"), Ours("/own\xEF\xBF\xBD")},
        {"no U+FFFD", dirPath + "/plain", dirPath + "/plain"},
        {"a name of ours is left alone", Ours("/unique\xE9"), Ours("/unique\xE9")},
        {"empty", QString(), QString()},
    };
    for (const Case &c : cases) EXPECT_EQ(NameFromQt(c.fromQt), c.expected) << c.what;
}

// The entries a text stands for when it stands for several, as our names, for the message that
// refuses it.
TEST_F(QtNames, APathShownAlikeForSeveralEntriesNamesThemAll) {
    QStringList alike;
    EXPECT_EQ(NameFromQt(Shown("/lit\xE9"), &alike), QString());
    QStringList expected{Ours("/lit\xE9"), Ours("/lit\xEF\xBF\xBD")};
    expected.sort();
    EXPECT_EQ(alike, expected);
    EXPECT_EQ(NameFromQt(Shown("/unique\xE9"), &alike), Ours("/unique\xE9"));
    EXPECT_TRUE(alike.isEmpty());
}

TEST_F(QtNames, QtIsHandedTheNameAsItReadsTheBytes) {
    const QString ours = Ours("/unique\xE9/sub\xFF");
    EXPECT_EQ(NameForQt(ours), Shown("/unique\xE9/sub\xFF"));
    EXPECT_EQ(NameFromQt(NameForQt(ours)), ours);
    EXPECT_EQ(NameForQt(dir.path() + "/plain"), dir.path() + "/plain");
    EXPECT_EQ(NameForQt(QString()), QString());
}

} // namespace
