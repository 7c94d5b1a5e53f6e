/*
 * Checks conversions between Unix time and file times counted in 100-nanosecond ticks from 1601,
 * clamped at both ends of the range, and how file times are filled from a statx record and from a
 * real file or symbolic link whose times are first set with utimensat.
 */
#include "platform/FileNames.h"
#include "platform/FileTime.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace platform;

TEST(FileTime, UnixConversionsAtTheEdges) {
    struct Case {
        int64_t seconds;
        uint32_t nanoseconds;
        uint64_t fileTime;
    };
    // Nanoseconds become ticks by dropping their last two digits: 1 s and 999999999 ns give
    // 10000000 + 9999999 = 19999999 ticks after the Unix epoch.
    const Case cases[] = {
        {0, 0, 116444736000000000ull},
        {1, 999999999, 116444736000000000ull + 19999999},
        {-11644473600, 0, 0}, // 1601-01-01
        {-11644473601, 0, 0}, // before 1601: clamped
        {1700000000, 123456700, 133444736001234567ull},
        {INT64_MAX, 0, UINT64_MAX}, // past the range: clamped
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileTimeFromUnix(c.seconds, c.nanoseconds), c.fileTime) << c.seconds;

    int64_t s = 0;
    uint32_t ns = 0;
    FileTimeToUnix(133444736001234567ull, s, ns);
    EXPECT_EQ(s, 1700000000);
    EXPECT_EQ(ns, 123456700u);
    FileTimeToUnix(0, s, ns);
    EXPECT_EQ(s, -11644473600);
    // One tick before the Unix epoch yields -1, not 0, so seconds are rounded down rather than
    // toward zero.
    EXPECT_EQ(FileTimeToUnixSeconds(kUnixEpochFileTime - 1), -1);
}

TEST(FileTime, StatxBirthTimeOrLastWrite) {
    // Without the STATX_BTIME bit in the mask, the birth time field is not used and Creation
    // repeats the last write time.
    struct statx st {};
    st.stx_mask = STATX_BASIC_STATS;
    st.stx_mtime.tv_sec = 1000;
    st.stx_atime.tv_sec = 2000;
    FileTimes t = FileTimesFromStatx(st);
    EXPECT_FALSE(t.HasBirthTime);
    EXPECT_EQ(t.Creation, t.LastWrite);
    EXPECT_EQ(t.LastAccess, FileTimeFromUnix(2000));

    st.stx_mask |= STATX_BTIME;
    st.stx_btime.tv_sec = 500;
    t = FileTimesFromStatx(st);
    EXPECT_TRUE(t.HasBirthTime);
    EXPECT_EQ(t.Creation, FileTimeFromUnix(500));
}

TEST(FileTime, ReadsTheTimesOfARealFileAndOfALinkItself) {
    qbtest::TempDir dir;
    const QString file = dir.file(QString::fromUtf8("t\xC3\xA9st"));
    qbtest::WriteFile(file, "x");
    const QByteArray raw = NameToBytes(file);
    // utimensat takes the access time first and the modification time second, which is why the
    // expectations below are crossed; the 500 ns become 5 ticks.
    const struct timespec times[2] = {{1600000000, 0}, {1500000000, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, raw.constData(), times, 0), 0);

    FileTimes t;
    ASSERT_EQ(ReadFileTimes(file, t), 0u);
    EXPECT_EQ(t.LastWrite, FileTimeFromUnix(1500000000, 500));
    EXPECT_EQ(t.LastAccess, FileTimeFromUnix(1600000000));
    if (!t.HasBirthTime)
        EXPECT_EQ(t.Creation, t.LastWrite);
    else
        EXPECT_GT(t.Creation, FileTimeFromUnix(1500000000));

    const QByteArray link = NameToBytes(dir.file("link"));
    ASSERT_EQ(::symlink(raw.constData(), link.constData()), 0);
    FileTimes lt;
    ASSERT_EQ(ReadFileTimes(dir.file("link"), lt), 0u);
    // Without the follow flag the link's own times are read, and those are the moment it was just
    // created.
    EXPECT_NE(lt.LastWrite, t.LastWrite);
    ASSERT_EQ(ReadFileTimes(dir.file("link"), lt, true), 0u);
    EXPECT_EQ(lt.LastWrite, t.LastWrite);

    EXPECT_EQ(ReadFileTimes(dir.file("missing"), lt), 2u);
    EXPECT_EQ(ReadFileTimes(dir.file("missing/deeper"), lt), 3u);
}
