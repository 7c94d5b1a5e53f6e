// A sound's cell shows its cover: the picture embedded in an MP3, a FLAC or an M4A file (made
// here with ffmpeg) becomes the item's cached thumbnail; a sound without one fails its thumbnail
// (the cell shows the file's icon), and so does a file that only claims to be a sound.
#include "results/GridWorkers.h"

#include "media/decode/FFmpegLib.h"
#include "scan/ScanItem.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

bool Ffmpeg(const QStringList &args) {
    int status = -1;
    qbtest::CaptureOutput(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                          QStringList{"-nostdin", "-loglevel", "error", "-y"} + args, &status);
    return status == 0;
}

TEST(GridAudioCovers, EmbeddedCoversOfMp3FlacAndM4aBecomeThumbnails) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    qbtest::TempDir dir;
    qbtest::FixtureCards cards;
    auto f = qbtest::FixtureScan::Load(dir.path(), R"({"pools": [{"slot": 3, "groups": [
      {"items": [{"id": "mp3", "path": "s/a.mp3"}, {"id": "flac", "path": "s/b.flac"},
                 {"id": "m4a", "path": "s/c.m4a"}]},
      {"items": [{"id": "bare", "path": "s/d.mp3"}, {"id": "fake", "path": "s/e.mp3"}]}]}]})");
    ASSERT_TRUE(f);
    const QString cover = dir.file("cover.png");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "color=c=0xC81E1E:s=320x240", "-frames:v", "1",
                        cover}));
    const QStringList sound{"-f", "lavfi", "-i", "sine=frequency=440:duration=1"};
    const QStringList withCover = sound + QStringList{"-i", cover, "-map", "0:a", "-map", "1:v",
                                                      "-c:v", "png", "-disposition:v",
                                                      "attached_pic"};
    ASSERT_TRUE(Ffmpeg(withCover + QStringList{"-c:a", "libmp3lame", "-id3v2_version", "3",
                                               f->Item("mp3")->FullPath()}));
    ASSERT_TRUE(Ffmpeg(withCover + QStringList{"-c:a", "flac", f->Item("flac")->FullPath()}));
    ASSERT_TRUE(Ffmpeg(withCover + QStringList{"-c:a", "aac", f->Item("m4a")->FullPath()}));
    ASSERT_TRUE(Ffmpeg(sound + QStringList{"-c:a", "libmp3lame", f->Item("bare")->FullPath()}));
    qbtest::WriteFile(f->Item("fake")->FullPath(), QByteArray(4096, '\x5A'));

    // The decoders as the program's start-up loads them.
    if (!FFmpegLoaded()) LoadRessources(QString());
    ASSERT_TRUE(FFmpegLoaded());
    std::atomic<bool> stop{false};
    const struct {
        const char *id;
        bool cover;
    } cases[] = {{"mp3", true}, {"flac", true}, {"m4a", true}, {"bare", false}, {"fake", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        TScanItem *item = f->Item(QString::fromLatin1(c.id));
        item->Size = uint64_t(QFileInfo(item->FullPath()).size());
        ExtractThumbnail(item, tsNone, stop);
        if (!c.cover) {
            EXPECT_EQ(ThumbStateOf(item).load(), tsFailed);
            EXPECT_FALSE(item->HasCachedThumbnail());
            continue;
        }
        EXPECT_EQ(ThumbStateOf(item).load(), tsInOwnCache);
        const QImage cached(item->GetThumbnailCachePath());
        ASSERT_FALSE(cached.isNull());
        // The cover's proportions and colour.
        EXPECT_EQ(cached.width() * 3, cached.height() * 4);
        const QColor got(cached.pixel(cached.width() / 2, cached.height() / 2));
        EXPECT_LT(std::abs(got.red() - 0xC8) + std::abs(got.green() - 0x1E) +
                      std::abs(got.blue() - 0x1E),
                  40);
    }
}

// A video's cell shows one of its frames: the decoder writes it into the item's own cache.
TEST(GridVideoFrames, AVideoThumbnailIsAFrameOfTheFile) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    qbtest::TempDir dir;
    qbtest::FixtureCards cards;
    auto f = qbtest::FixtureScan::Load(dir.path(), R"({"pools": [{"slot": 2, "groups": [
      {"items": [{"id": "v", "path": "v/green.mp4"}, {"id": "w", "path": "v/copy.mp4"}]}]}]})");
    ASSERT_TRUE(f);
    TScanItem *item = f->Item("v");
    // A test pattern: a frame of one colour would be passed over as blank.
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=3", "-c:v",
                        "libx264", "-pix_fmt", "yuv420p", item->FullPath()}));
    item->Size = uint64_t(QFileInfo(item->FullPath()).size());
    if (!FFmpegLoaded()) LoadRessources(QString());
    ASSERT_TRUE(FFmpegLoaded());
    std::atomic<bool> stop{false};
    ExtractThumbnail(item, tsNone, stop);
    ASSERT_EQ(ThumbStateOf(item).load(), tsInOwnCache);
    const QImage cached(item->GetThumbnailCachePath());
    ASSERT_FALSE(cached.isNull());
    EXPECT_EQ(cached.width() * 3, cached.height() * 4);
    // The pattern's colour bars: many colours, not a blank picture.
    QSet<QRgb> colours;
    for (int x = 0; x < cached.width(); x += 4) colours.insert(cached.pixel(x, cached.height() / 3) & 0xF0F0F0);
    EXPECT_GT(colours.size(), 5);
}

} // namespace
