// The audio facts of scan items in the signature cache: the scan's loader reads a sound once and
// stores rate, channels, bit rate, duration and codec in its TF row; a later scan of the
// unchanged file takes them from the row, a changed file is read again, and a file that cannot
// be read is recorded as status 2 and tried again rather than kept as a sound of 0 ms.
#include "media/pools/MediaInfoStep.h"
#include "media/pools/SimilarScan.h"

#include "../../scan/ScanTestEnv.h"
#include "../decode/MediaTestUtil.h"
#include "core/ExceptionEx.h"
#include "database/DBLiteDatabase.h"
#include "filetypes/IdCards.h"
#include "media/decode/AVcodec.h"
#include "media/decode/AudioInfoData.h"
#include "platform/Registry.h"
#include "scan/Scan.h"
#include "scan/ScanHooks.h"
#include "scan/ScanItem.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

using namespace nsScan;

namespace audioinfocachetest {

class SoundTestNoSystemTypes : public IPerceivedTypes {
public:
    QList<TPerceivedTypeEntry> Enumerate() const override { return {}; }
};

bool WriteSound(const QString &path, int seconds, int rate, int channels, const char *codec) {
    return qbmediatest::RunFFmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=440:beep_factor=2:duration=%1").arg(seconds),
         QStringLiteral("-ar"), QString::number(rate), QStringLiteral("-ac"),
         QString::number(channels), QStringLiteral("-c:a"), QString::fromLatin1(codec), path});
}

TTFRow StoredSoundRow(const QString &path) {
    TTFRow r;
    DbLite->pTF->BeginRead();
    if (uint8_t *row = DbLite->pTF->FindRowByKey128(0, ItemKeyOfPath(path)))
        DbLite->pTF->ReadRowData(row, &r, sizeof r);
    DbLite->pTF->EndRead();
    return r;
}

class AudioInfoCache : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
        cards_ = std::make_unique<TExtIdCards>(TExtIdCardsSettings(), &types_, nullptr);
        savedCards_ = gExtIdCards;
        gExtIdCards = cards_.get();
        savedHooks_ = gScanMediaHooks;
        savedFactory_ = gMediaPoolFactory;
        // What the program installs at its start.
        InstallMediaPools();
    }
    void TearDown() override {
        gScanMediaHooks = savedHooks_;
        gMediaPoolFactory = savedFactory_;
        gExtIdCards = savedCards_;
    }

    SoundTestNoSystemTypes types_;
    std::unique_ptr<TExtIdCards> cards_;
    TExtIdCards *savedCards_ = nullptr;
    TScanMediaHooks savedHooks_;
    TMediaPoolFactory savedFactory_;
};

// A scan comparing durations reads each sound while its item is made (the scan's own loader,
// through the hook), and the next scan over the same cache opens none of them.
TEST_F(AudioInfoCache, ARepeatScanTakesTheFactsFromTheRows) {
    qbtest::TempDir dir;
    struct Case {
        const char *name, *codec;
        int seconds, rate, channels, codecId;
        int64_t bitrate; // -1: any but 0 (the encoder's choice); -2: the file's average
    } cases[] = {
        {"mono.mp3", "libmp3lame", 5, 44100, 1, AV_CODEC_ID_MP3, -1},
        // The FLAC decoder states no bit rate: the average over the file stands in.
        {"stereo.flac", "flac", 3, 48000, 2, AV_CODEC_ID_FLAC, -2},
        {"low.wav", "pcm_s16le", 2, 8000, 1, AV_CODEC_ID_PCM_S16LE, 128000},
    };
    for (const Case &c : cases)
        ASSERT_TRUE(WriteSound(dir.file(c.name), c.seconds, c.rate, c.channels, c.codec)) << c.name;
    const QStringList criteria = {"mode=2", "audio=1", "audio.duration=0"};

    scantest::TestDb db;
    for (int scanRound = 0; scanRound < 2; ++scanRound) {
        SCOPED_TRACE(scanRound == 0 ? "first scan" : "repeat scan");
        scantest::TestScan scan(criteria, 3);
        const int64_t reads = gInfoFileReads;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            TScanItem *item = scan.AddFile(dir.file(c.name));
            ASSERT_TRUE(item);
            const TTFRow stored = StoredSoundRow(dir.file(c.name));
            const TTFRow held = item->TableRow();
            for (const TTFRow *r : {&held, &stored}) {
                EXPECT_EQ(r->InfoStored, 1);
                EXPECT_EQ(r->Rate, uint32_t(c.rate));
                EXPECT_EQ(r->Channels, c.channels);
                EXPECT_EQ(r->CodecId, c.codecId);
                EXPECT_NEAR(r->DurationMs, c.seconds * 1000, 100);
                if (c.bitrate == -2)
                    EXPECT_EQ(r->Bitrate, uint32_t(QFileInfo(dir.file(c.name)).size() * 8000 /
                                                   r->DurationMs));
                else if (c.bitrate < 0)
                    EXPECT_GT(r->Bitrate, 0u);
                else
                    EXPECT_EQ(r->Bitrate, uint32_t(c.bitrate));
                // Only a fingerprint's decoding learns where the sound starts.
                EXPECT_EQ(r->AudioValue, 0);
            }
        }
        EXPECT_EQ(gInfoFileReads - reads, scanRound == 0 ? 3 : 0);
    }
    {
        // Codec keys by family: MP3 and FLAC are two keys, two MP3 files one.
        scantest::TestScan scan(criteria, 3);
        const TScanItem *mp3 = scan.AddFile(dir.file("mono.mp3"));
        const TScanItem *flac = scan.AddFile(dir.file("stereo.flac"));
        EXPECT_NE(mp3->GetCodecKey(true), flac->GetCodecKey(true));
        EXPECT_EQ(mp3->GetCodecKey(true), scan.AddFile(dir.file("mono.mp3"))->GetCodecKey(true));
        EXPECT_FALSE(mp3->GetCodecName(true).isEmpty());
    }

    // An item handed the worker's own reader finds the row filled too: the reader opens nothing.
    {
        scantest::TestScan scan({"mode=1", "audio=1"}, 3);
        TScanItem *item = scan.AddFile(dir.file("mono.mp3"));
        TAudioInfoData reader(nullptr);
        item->ReadMediaInfo(nullptr, 0, &reader);
        EXPECT_EQ(reader.OpenedByFFmpeg, 0);
        EXPECT_EQ(item->Media().Rate, 44100u);
    }

    // The same name holding another sound (new size and times): read again, new facts kept.
    ASSERT_TRUE(QFile::remove(dir.file("mono.mp3")));
    ASSERT_TRUE(WriteSound(dir.file("mono.mp3"), 7, 22050, 2, "libmp3lame"));
    scantest::TestScan scan(criteria, 3);
    const int64_t reads = gInfoFileReads;
    TScanItem *changed = scan.AddFile(dir.file("mono.mp3"));
    EXPECT_EQ(gInfoFileReads - reads, 1);
    EXPECT_EQ(changed->Media().Rate, 22050u);
    EXPECT_EQ(changed->Media().Channels, 2);
    EXPECT_NEAR(changed->Media().DurationMs, 7000, 100);
    EXPECT_EQ(StoredSoundRow(dir.file("mono.mp3")).Rate, 22050u);
}

// A sound that cannot be read: the failure reaches the caller, the row records status 2 with no
// facts and is released, and each later scan tries the file again.
TEST_F(AudioInfoCache, AFailedReadIsNeitherKeptNorTrusted) {
    qbtest::TempDir dir;
    const QString broken = dir.file("broken.mp3");
    qbtest::WriteFile(broken, QByteArray(3000, 'z'));
    const QString empty = dir.file("empty.flac");
    qbtest::WriteFile(empty, QByteArray());
    scantest::TestDb db;
    for (const QString &path : {broken, empty}) {
        SCOPED_TRACE(path.toStdString());
        for (int scanRound = 0; scanRound < 2; ++scanRound) {
            scantest::TestScan scan({"mode=1", "audio=1"}, 3);
            TScanItem *item = scan.AddFile(path);
            const int64_t reads = gInfoFileReads;
            TAudioInfoData reader(nullptr);
            EXPECT_THROW(ScanFileAudio::RetrieveInfo(*item, reader, nullptr), ExceptionEx);
            EXPECT_EQ(gInfoFileReads - reads, 1);
            EXPECT_EQ(item->Row.InfoStored, 0);
            EXPECT_EQ(item->Row.Status, dsInfoFailed);
            const TTFRow stored = StoredSoundRow(path);
            EXPECT_EQ(stored.InfoStored, 0);
            EXPECT_EQ(stored.Status, dsInfoFailed);
            EXPECT_EQ(stored.DurationMs, 0);
            // Released: this thread takes the row again at once.
            ASSERT_NE(item->RowId, 0);
            EXPECT_TRUE(DbLite->pTF->LockRow(item->RowId, -1));
            DbLite->pTF->UnlockRow(item->RowId, false);
        }
    }
}

// A stop during the read is the scan's own end, not a fault of the file: nothing is stored.
TEST_F(AudioInfoCache, AStopRecordsNothing) {
    qbtest::TempDir dir;
    ASSERT_TRUE(WriteSound(dir.file("a.flac"), 3, 44100, 1, "flac"));
    scantest::TestDb db;
    scantest::TestScan scan({"mode=1", "audio=1"}, 3);
    TScanItem *item = scan.AddFile(dir.file("a.flac"));
    const uint8_t stopByte = 1;
    TAudioInfoData reader(&stopByte);
    std::atomic<bool> stop{true};
    try {
        ScanFileAudio::RetrieveInfo(*item, reader, &stop);
        ADD_FAILURE() << "no stop";
    } catch (const ExceptionEx &e) {
        EXPECT_EQ(e.Extra, kStoppedExtra);
    }
    EXPECT_EQ(item->Row.Status, dsExcluded);
    const TTFRow stored = StoredSoundRow(dir.file("a.flac"));
    EXPECT_EQ(stored.Status, dsNone);
    EXPECT_EQ(stored.InfoStored, 0);
}

// A 16-bit mono PCM WAV of a 440 Hz tone, written without any outside program.
QByteArray ToneWav(int seconds, int rate) {
    const uint32_t samples = uint32_t(seconds * rate), data = samples * 2;
    QByteArray wav;
    auto put32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) wav += char(v >> (8 * k));
    };
    auto put16 = [&](uint16_t v) {
        wav += char(v & 0xFF);
        wav += char(v >> 8);
    };
    wav += "RIFF";
    put32(36 + data);
    wav += "WAVEfmt ";
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(uint32_t(rate));
    put32(uint32_t(rate) * 2);
    put16(2);
    put16(16);
    wav += "data";
    put32(data);
    for (uint32_t i = 0; i < samples; ++i)
        put16(uint16_t(int16_t(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / rate))));
    return wav;
}

// The same set-up; the thread checker runs these too.
class AudioInfoCacheThreaded : public AudioInfoCache {};

// Two threads reach one new sound at once: one makes and holds the row and reads the file, the
// other waits for the row, then finds the facts stored and reads nothing.
TEST_F(AudioInfoCacheThreaded, TwoThreadsOnOneNewSoundReadItOnce) {
    qbtest::TempDir dir;
    scantest::TestDb db;
    scantest::TestScan scan({"mode=1", "audio=1"}, 3);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const QString path = dir.file(QStringLiteral("t%1.wav").arg(round));
        qbtest::WriteFile(path, ToneWav(3, 22050));
        TScanItem *a = scan.AddFile(path);
        TScanItem *b = scan.AddFile(path);
        const int64_t reads = gInfoFileReads;
        auto run = [](TScanItem *item) {
            DbLite->RegisterThread();
            TAudioInfoData reader(nullptr);
            ScanFileAudio::RetrieveInfo(*item, reader, nullptr);
            DbLite->UnregisterThread();
        };
        std::thread ta(run, a), tb(run, b);
        ta.join();
        tb.join();
        EXPECT_EQ(gInfoFileReads - reads, 1);
        for (TScanItem *item : {a, b}) {
            EXPECT_EQ(item->Row.InfoStored, 1);
            EXPECT_EQ(item->Media().Rate, 22050u);
            EXPECT_NEAR(item->Media().DurationMs, 3000, 50);
        }
    }
}

} // namespace audioinfocachetest
