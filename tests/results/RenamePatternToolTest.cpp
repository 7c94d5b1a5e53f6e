// "qbtool rename-pattern" on MP3 files that ffmpeg tagged: the tags reach the names, and a title
// that reads like a pattern is not expanded again.
#include "support/TestEnv.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace renamepattern_tool_test {

// Synthesizes a one-second 440 Hz sine with ffmpeg, adds each entry of tags as a separate
// -metadata option and encodes it as MP3, overwriting any existing file. Returns true only when
// ffmpeg exits with 0.
bool MakeTaggedMp3(const QString &path, const QStringList &tags) {
    QStringList args{"-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1"};
    for (const QString &tag : tags) args << "-metadata" << tag;
    args << "-c:a" << "libmp3lame" << path;
    return QProcess::execute("ffmpeg", args) == 0;
}

// Puts "rename-pattern" before the given arguments, waits at most 60 s, and returns only standard
// output decoded as UTF-8. The exit code is written only when a pointer is passed.
QString RunTool(const QStringList &args, int *code = nullptr) {
    QProcess p;
    p.start(qbtest::BuiltProgram("qbtool"), QStringList{"rename-pattern"} + args);
    p.waitForFinished(60000);
    if (code) *code = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(RenamePatternTool, TagsOfAnMp3BecomeItsName) {
    // Every file here is made by ffmpeg, so the test is skipped when ffmpeg is not on the path.
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) GTEST_SKIP() << "no ffmpeg";
    qbtest::TempDir dir;
    ASSERT_TRUE(MakeTaggedMp3(dir.file("song.mp3"), {"track=7", "title=Intro", "artist=Band"}));
    // The title itself looks like a pattern. The expected name "12-mTImTI" shows it is inserted as
    // text, without its angle brackets, and never expanded again.
    ASSERT_TRUE(MakeTaggedMp3(dir.file("loop.mp3"), {"track=12", "title=<mTI><mTI>"}));
    qbtest::WriteFile(dir.file("notes.txt"), "text");
    int code = -1;
    // Names come out one per line, in argument order. Track 7 padded to two with "0" gives "07".
    // The text file has no tags, so it gets "00" and an empty title.
    EXPECT_EQ(RunTool({"<mTN(2,\"0\")>-<mTI><e>", dir.file("song.mp3"), dir.file("loop.mp3"),
                   dir.file("notes.txt")},
                  &code),
              "07-Intro.mp3\n12-mTImTI.mp3\n00-.txt\n");
    EXPECT_EQ(code, 0);
    // The counter starts at 5, steps by 5 and is three digits wide: 005, then 010. The missing
    // artist leaves the two underscores adjacent.
    EXPECT_EQ(RunTool({"<q3,5,5>_<mAR>_<f><e>", dir.file("song.mp3"), dir.file("notes.txt")}),
              "005_Band_song.mp3\n010__notes.txt\n");
    // The --group value 4 fills the two-digit group field as "04".
    EXPECT_EQ(RunTool({"<#2>", dir.file("song.mp3"), "--group", "4"}), "04\n");
    // Nothing was renamed.
    EXPECT_TRUE(QFile::exists(dir.file("song.mp3")));
    // A missing file prints nothing and exits with 1. Passing no file exits with 2.
    EXPECT_EQ(RunTool({"<f>", dir.file("missing.mp3")}, &code), "");
    EXPECT_EQ(code, 1);
    RunTool({"<f>"}, &code);
    EXPECT_EQ(code, 2);
}

// A picture's facts from the shell, as the batch rename reads them for the marked files.
TEST(RenamePatternTool, APicturesSizeAndCodecBecomeItsName) {
    qbtest::TempDir dir;
    QImage wide(1024, 768, QImage::Format_RGB32), small(40, 30, QImage::Format_RGB32);
    wide.fill(Qt::darkCyan);
    small.fill(Qt::yellow);
    ASSERT_TRUE(wide.save(dir.file("pic.jpg"), "JPEG"));
    ASSERT_TRUE(small.save(dir.file("small.png"), "PNG"));
    struct Case {
        const char *pattern, *expected;
    } cases[] = {
        {"<iW(6,\"0\")>", "001024\n000040\n"},
        {"<iW>x<iH><e>", "1024x768.jpg\n40x30.png\n"},
        {"<iC>|<iCF>", "MJPEG|MJPEG\nPNG|PNG\n"},
    };
    for (const Case &c : cases) {
        int code = -1;
        EXPECT_EQ(RunTool({c.pattern, dir.file("pic.jpg"), dir.file("small.png")}, &code),
                  c.expected)
            << c.pattern;
        EXPECT_EQ(code, 0);
    }
}

// A video's and a sound's codec and codec family from the shell, as the batch rename reads them
// for the marked files.
TEST(RenamePatternTool, AVideosAndASoundsCodecAndFamilyBecomeTheirNames) {
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) GTEST_SKIP() << "no ffmpeg";
    qbtest::TempDir dir;
    // Encodes a one-second 160x120 test picture with the given encoder.
    auto video = [&](const char *name, const char *codec) {
        return QProcess::execute("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                            "testsrc=size=160x120:rate=10:duration=1", "-c:v",
                                            codec, "-pix_fmt", "yuv420p", dir.file(name)}) == 0;
    };
    ASSERT_TRUE(video("avc.mp4", "libx264"));
    ASSERT_TRUE(video("part2.mp4", "mpeg4"));
    ASSERT_TRUE(MakeTaggedMp3(dir.file("song.mp3"), {}));
    int code = -1;
    // The libx264 encoder is reported as H264, and mpeg4 as MPEG4.
    EXPECT_EQ(RunTool({"<iCF>_<iC><e>", dir.file("avc.mp4"), dir.file("part2.mp4"),
                       dir.file("song.mp3")},
                      &code)
                  .toStdString(),
              "H264_H264.mp4\nMPEG4_MPEG4.mp4\nMP3_MP3.mp3\n");
    EXPECT_EQ(code, 0);
}

} // namespace
