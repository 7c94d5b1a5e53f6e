// Audio facts through the card's reader: a WMA through the Windows Media reader with the codec
// id of its wave-format tag, the platform reader storing the card's format code, the facts kept
// in the row so a file is read once, failed reads not kept, and two threads on one file.
#include "MediaTestUtil.h"
#include "support/TestEnv.h"

#include "core/ExceptionEx.h"
#include "media/decode/AudioInfoData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Makes a tone of the given length in the given codec with ffmpeg's lavfi sine source, and returns
// its path in dir, or an empty string when ffmpeg fails so that callers can assert on isEmpty().
QString Audio(const qbtest::TempDir &dir, const QString &name, const char *codec, int seconds) {
    const QString path = dir.file(name);
    const bool ok = qbmediatest::RunFFmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=300:beep_factor=2:duration=%1").arg(seconds),
         QStringLiteral("-c:a"), QString::fromLatin1(codec), path});
    return ok ? path : QString();
}

} // namespace

TEST(AudioInfo, ReadersByCardCode) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    const QString wma = Audio(dir, QStringLiteral("a.wma"), "wmav2", 20);
    const QString m4a = Audio(dir, QStringLiteral("a.m4a"), "aac", 20);
    ASSERT_FALSE(wma.isEmpty());
    TAudioInfoData reader(nullptr);
    TAudioStreamInfo info;
    // Zeroed output buffer of 24 words that ReadAudio fills as it reads the file.
    uint32_t words[24] = {};
    // Card code 0x4005 routes the read through the Windows Media reader; OpenedByWindowsMedia
    // counts how many times that reader opened a file.
    reader.ReadAudio(info, wma, 1024, 0x4005, false, words);
    EXPECT_EQ(reader.OpenedByWindowsMedia, 1);
    // 0x15008 is what WaveTagToCodecId gives for the WMA tag 0x0161, as checked below.
    EXPECT_EQ(info.CodecId, 0x15008);
    EXPECT_EQ(info.Status, 0);
    EXPECT_NEAR(info.DurationMs, 20000, 200);
    TAudioStreamInfo platform;
    // With 2048 the platform reader keeps the card code itself (16390) as CodecId instead of a
    // codec id.
    reader.ReadAudio(platform, m4a, 2048, 16390, true);
    EXPECT_EQ(platform.CodecId, 16390);
    EXPECT_EQ(reader.OpenedByPlatform, 1);
    TAudioStreamInfo common;
    // The same file and card code with 8192 instead of 2048 yields FFmpeg's own AAC id.
    reader.ReadAudio(common, m4a, 8192, 16390, true);
    EXPECT_EQ(common.CodecId, AV_CODEC_ID_AAC);
    EXPECT_EQ(WaveTagToCodecId(0x0161), 0x15008);
    EXPECT_EQ(WaveTagToCodecId(0xF1AC), 0x1500C);
    // A tag outside the table maps to 0.
    EXPECT_EQ(WaveTagToCodecId(0x1234), 0);
    // A missing file throws ExceptionEx instead of returning a status.
    EXPECT_THROW(reader.ReadAudio(common, dir.file(QStringLiteral("none.wma")), 1024, 0, true),
                 ExceptionEx);
}

TEST(AudioInfo, FactsKeptInTheRowAndFailuresNot) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    const QString mp3 = Audio(dir, QStringLiteral("a.mp3"), "libmp3lame", 5);
    TAudioInfoMemoryRows rows;
    TAudioInfoData reader(nullptr);
    // The first call reads the file and stores its facts in rows; the second finds them there and
    // returns false, so OpenedByFFmpeg stays 1.
    EXPECT_TRUE(TAudioInfoData::RetrieveInfo(mp3, 8192, 0x4001, reader, rows));
    EXPECT_FALSE(TAudioInfoData::RetrieveInfo(mp3, 8192, 0x4001, reader, rows)); // opens nothing
    EXPECT_EQ(reader.OpenedByFFmpeg, 1);
    const TAudioInfoFields f = rows.Peek(mp3);
    EXPECT_EQ(f.Present, 1);
    EXPECT_EQ(f.SampleRate, 44100u);
    EXPECT_EQ(f.Channels, 1);
    EXPECT_EQ(f.CodecId, AV_CODEC_ID_MP3);
    EXPECT_NEAR(f.DurationMs, 5000, 100);
    EXPECT_EQ(f.AudibleMs, 0);

    const QString broken = dir.file(QStringLiteral("broken.mp3"));
    // 3000 bytes of 'z' cannot be decoded as MP3.
    qbtest::WriteFile(broken, QByteArray(3000, 'z'));
    // The attempt returns true, yet the row stays absent (Present 0), so the next call reads the
    // file again instead of keeping the failure.
    EXPECT_TRUE(TAudioInfoData::RetrieveInfo(broken, 8192, 0x4001, reader, rows));
    EXPECT_EQ(rows.Peek(broken).Present, 0);
    EXPECT_TRUE(TAudioInfoData::RetrieveInfo(broken, 8192, 0x4001, reader, rows)); // tried again
}

TEST(AudioInfoThreaded, SecondThreadWaitsAndReadsNothing) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    const QString flac = Audio(dir, QStringLiteral("a.flac"), "flac", 5);
    TAudioInfoMemoryRows rows;
    // Counts threads whose RetrieveInfo returned true; the row lock lets only one of the two read
    // the file.
    std::atomic<int> reads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            TAudioInfoData reader(nullptr);
            if (TAudioInfoData::RetrieveInfo(flac, 8192, 0x4003, reader, rows)) ++reads;
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(rows.Peek(flac).Present, 1);

    // While another thread holds the row of a new file, a reader waits for it, then takes the
    // facts that thread wrote and opens nothing.
    const QString wav = Audio(dir, QStringLiteral("b.wav"), "pcm_s16le", 5);
    std::atomic<bool> held{false}, release{false}, returned{false};
    std::thread holder([&] {
        // Lock holds the row for wav until Unlock, so any reader of that file blocks meanwhile.
        TAudioInfoFields fields = rows.Lock(wav);
        held = true;
        while (!release.load()) std::this_thread::yield();
        fields.Present = 1;
        fields.DurationMs = 1234;
        rows.Write(wav, fields);
        rows.Unlock(wav);
    });
    while (!held.load()) std::this_thread::yield();
    bool readItself = true;
    int opened = -1;
    std::thread waiter([&] {
        TAudioInfoData reader(nullptr);
        readItself = TAudioInfoData::RetrieveInfo(wav, 8192, 0x4003, reader, rows);
        opened = reader.OpenedByFFmpeg;
        returned = true;
    });
    // After 200 ms the waiter has still not returned, which shows it is blocked on the row.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(returned.load()); // still waiting for the row
    release = true;
    holder.join();
    waiter.join();
    // The waiter returns false, opens nothing and gets the holder's 1234 ms rather than the file's
    // real 5000 ms.
    EXPECT_FALSE(readItself);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(rows.Peek(wav).DurationMs, 1234);
}
