// Damaged media through every decoding route: generated video, sound and pictures, each cut at
// several points, bit-flipped (fixed seeds), its header overwritten and a stretch replaced by
// 0xFF, go through video sampling, the audio fingerprint and WAV paths, and the picture loaders
// of every decoder code. Each call ends with one of its documented answers (the sanitizer runs
// check the memory), and none hangs.
#include "MediaTestUtil.h"
#include "support/TestEnv.h"

#include "media/decode/AVcodec.h"
#include "media/decode/BitmapEx.h"
#include "media/decode/GetImage.h"
#include "media/decode/VideoSampling.h"
#include "media/decode/WaveBuffer.h"
#include "media/metadata/MediaInfo.h"

#include <QImage>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Damaged copies of data: cuts, flips, a stomped header and a 0xFF stretch.
std::vector<QByteArray> Damaged(const QByteArray &data, uint32_t seed) {
    // Ten damaged copies per input: four cuts, three flip counts, one stomped header, one 0xFF
    // stretch and one with spread extreme values.
    std::vector<QByteArray> out;
    // Prefixes of 2%, 30%, 60% and 97%, e.g. 20, 300, 600 and 970 bytes of a 1000-byte file.
    for (double cut : {0.02, 0.3, 0.6, 0.97}) out.push_back(data.left(qsizetype(data.size() * cut)));
    // A fixed seed makes the flips and the header bytes the same on every run, so a failure can be
    // reproduced.
    std::mt19937 rng(seed);
    for (int flips : {1, 16, 256}) {
        QByteArray d = data;
        // Each flip toggles one random bit of one random byte; the same byte can be hit twice and
        // restored.
        for (int i = 0; i < flips; ++i) d[qsizetype(rng() % uint32_t(d.size()))] ^= char(1 << (rng() % 8));
        out.push_back(d);
    }
    QByteArray header = data;
    // The first 64 bytes, or the whole file if shorter, become random.
    for (int i = 0; i < std::min<int>(64, int(header.size())); ++i) header[i] = char(rng());
    out.push_back(header);
    QByteArray stretch = data;
    // From a third of the file, up to 4096 bytes, or to the end if sooner, become 0xFF.
    const qsizetype from = stretch.size() / 3;
    for (qsizetype i = from; i < std::min(stretch.size(), from + 4096); ++i) stretch[i] = char(0xFF);
    out.push_back(stretch);
    QByteArray extremes = data;
    // Starts at offset 16 and steps by a seventh of the size, e.g. 16, 1016, ... 6016 in a
    // 7000-byte file; ff ff ff 7f read as a little-endian int32 is its largest value.
    for (qsizetype i = 16; i + 4 < extremes.size(); i += extremes.size() / 7)
        std::memcpy(extremes.data() + i, "\xff\xff\xff\x7f", 4);
    out.push_back(extremes);
    return out;
}

} // namespace

TEST(DamagedStreams, VideoSoundAndPicturesEndWithAnAnswer) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    // The stripe cache gets its own folder, apart from the inputs.
    qbtest::TempDir dir, cache;
    const QString mp4 = dir.file("v.mp4"), mkv = dir.file("v.mkv"), mp3 = dir.file("a.mp3"),
                  flac = dir.file("a.flac"), jpg = dir.file("p.jpg"), png = dir.file("p.png");
    // Two videos from different encoders, H264 in MP4 and VP8 in Matroska, so both demuxers and
    // decoders see the damage.
    ASSERT_TRUE(qbmediatest::RunFFmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10",
                                        "-t", "6", "-c:v", "libx264", "-pix_fmt", "yuv420p", mp4}));
    ASSERT_TRUE(qbmediatest::RunFFmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10",
                                        "-t", "6", "-c:v", "libvpx", mkv}));
    ASSERT_TRUE(qbmediatest::RunFFmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=20",
                                        "-b:a", "96k", mp3}));
    ASSERT_TRUE(qbmediatest::RunFFmpeg({"-f", "lavfi", "-i", "sine=frequency=660:duration=20",
                                        flac}));
    // A gradient with an xy pattern gives the JPEG and PNG encoders real detail, so damage lands
    // in compressed data and not only in flat areas.
    QImage picture(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) picture.setPixel(x, y, qRgb(x, y, (x * y) & 255));
    ASSERT_TRUE(picture.save(jpg, "JPG", 80));
    ASSERT_TRUE(picture.save(png, "PNG"));

    // Counts every decoding call, so the total below proves no route was skipped.
    int runs = 0;
    // The seed rises once per source file, so each file is damaged differently but repeatably.
    uint32_t seed = 1;
    const auto started = std::chrono::steady_clock::now();
    for (const QString &video : {mp4, mkv})
        for (const QByteArray &bytes : Damaged(qbtest::ReadFile(video), seed++)) {
            // Each damaged copy overwrites the same file and keeps the source extension, so the
            // readers see the matching format.
            const QString path = dir.file("damaged" + video.mid(video.lastIndexOf('.')));
            qbtest::WriteFile(path, bytes);
            TAVcodec codec(nullptr, nullptr);
            codec.StripeCacheRoot = cache.path();
            TVideoSampleSignature signature;
            TVideoSampleItem item;
            item.Path = path;
            item.LogText = path;
            item.StripeFolder = cache.file("stripes");
            item.Signature = &signature;
            TVideoStreamInfo info;
            // The test accepts only 0 or 3 here.
            const int r = codec.ProcessVideo(item, info, false, false, 0);
            EXPECT_TRUE(r == 0 || r == 3) << r;
            ++runs;
        }
    for (const QString &sound : {mp3, flac})
        for (const QByteArray &bytes : Damaged(qbtest::ReadFile(sound), seed++)) {
            const QString path = dir.file("damaged" + sound.mid(sound.lastIndexOf('.')));
            qbtest::WriteFile(path, bytes);
            TAVcodec codec(nullptr, nullptr);
            TAudioStreamInfo info;
            // Passing the words buffer and no wave buffer takes the fingerprint route; the call
            // below passes a wave buffer and no words.
            uint32_t words[24] = {};
            const int r = codec.ProcessAudio(path, info, false, nullptr, words);
            EXPECT_TRUE(r == 0 || r == 3) << r;
            TAVcodec player(nullptr, nullptr);
            TAudioStreamInfo waveInfo;
            TWaveBuffer wave;
            const int w = player.ProcessAudio(path, waveInfo, false, &wave);
            EXPECT_TRUE(w == 0 || w == 3) << w;
            runs += 2;
        }
    for (const QString &still : {jpg, png})
        for (const QByteArray &bytes : Damaged(qbtest::ReadFile(still), seed++)) {
            const QString path = dir.file("damaged" + still.mid(still.lastIndexOf('.')));
            qbtest::WriteFile(path, bytes);
            // Every loader code gets every damaged picture, each with fresh options and bitmap.
            for (int32_t code : {lcPngAlpha, lcGraphic, lcJpeg, lcWic, lcExifPreview, lcFFmpeg}) {
                TGetImageOptions o;
                o.LoaderCode = code;
                TBitmapEx bitmap;
                const TGetImageResult r = GetImage(path, nullptr, bitmap, &o);
                EXPECT_GE(r.Status, 0) << code;
                EXPECT_LE(r.Status, 3) << code;
                // For each status other than 1, the bitmap base and width must be both set or both
                // empty.
                if (r.Status != 1) {
                    EXPECT_EQ(bitmap.ScanBase == nullptr, bitmap.ScanWidth == 0) << code;
                }
                ++runs;
            }
            TAVcodec codec(nullptr, nullptr);
            TMediaInfo info;
            TBitmapEx bitmap;
            const int r = codec.ProcessImage(path, 0, false, 0, &info, &bitmap);
            EXPECT_TRUE(r == 0 || r == 3) << r;
            ++runs;
        }
    // 2 videos x 10 copies + 2 sounds x 2 routes x 10 + 2 pictures x (6 loaders + 1) x 10 = 20 +
    // 40 + 140 = 200 calls.
    EXPECT_EQ(runs, 2 * 10 + 2 * 2 * 10 + 2 * 7 * 10);
    // The whole run must finish within five minutes, so a call stuck on damaged data fails the
    // test.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(5));
}
