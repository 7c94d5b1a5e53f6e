// The information step over generated pictures and clips with a signature cache in a temporary
// folder: the readers' values per format, the BMP header rules, EXIF and video orientations,
// the frame rate, "from cache" without opening the file, failures recorded as status 2 with the
// row released, and a stop that records nothing.
#include "media/pools/MediaInfoStep.h"
#include "media/pools/ImageDecoders.h"

#include "../../scan/ScanTestEnv.h"
#include "../decode/MediaTestUtil.h"
#include "core/ExceptionEx.h"
#include "filetypes/IdCards.h"
#include "media/decode/AVcodec.h"
#include "media/decode/Heif.h"
#include "media/decode/MediaHooks.h"
#include "startup/Folders.h"
#include "platform/Registry.h"

#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <thread>

using namespace nsScan;

namespace {

// Enumerates no system perceived types, so cards built with it get no entries from the system.
class NoSystemTypes : public IPerceivedTypes {
public:
    QList<TPerceivedTypeEntry> Enumerate() const override { return {}; }
};

// Waits up to 120000 ms, two minutes. Returns true only on a normal exit with code 0, so a program
// that fails to start or times out gives false.
bool Tool(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Returns an empty array when the file cannot be opened.
QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns true only when the file opens and every byte is written.
bool WriteAll(const QString &path, const QByteArray &data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Writes v little-endian, low byte first: 0x000001E0 at o gives E0 01 00 00.
void Put32(QByteArray &b, int o, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[o + k] = char(v >> (8 * k));
}

// Walks the JPEG segments from offset 2, after the start marker. The marker code is at i+1, and
// the big-endian length at i+2..i+3 counts its own two bytes, so the next segment starts at
// i+2+len. In an SOF0 or SOF2 header, precision is at i+4, then height and width big-endian. For
// 4000 × 3000 the bytes are 0B B8 (height) and 0F A0 (width). Returns an empty array when no such
// segment is found.
QByteArray WithJpegSize(QByteArray jpeg, int w, int h) {
    for (int i = 2; i + 9 < jpeg.size();) {
        const uint8_t marker = uint8_t(jpeg[i + 1]);
        const int len = (uint8_t(jpeg[i + 2]) << 8) | uint8_t(jpeg[i + 3]);
        if (marker == 0xC0 || marker == 0xC2) {
            jpeg[i + 5] = char(h >> 8), jpeg[i + 6] = char(h & 255);
            jpeg[i + 7] = char(w >> 8), jpeg[i + 8] = char(w & 255);
            return jpeg;
        }
        i += 2 + len;
    }
    return {};
}

class MediaInfoStep : public ::testing::Test {
protected:
    // Makes every file once for the whole suite. Each step is written as ok = step && ok, so a
    // failure is remembered while later steps still run. SetUp then fails every test when any step
    // failed.
    static void SetUpTestSuite() {
        dir_ = new qbtest::TempDir;
        const QString d = dir_->path();
        bool ok = true;
        auto cv = [&](const QStringList &a) { ok = Tool(QStringLiteral("convert"), a) && ok; };
        const QString grad = QStringLiteral("gradient:red-blue");
        cv({"-size", "64x48", grad, "-alpha", "set", "-depth", "8", "-define", "png:color-type=6",
            d + "/rgba.png"});
        cv({"-size", "64x48", grad, "-colors", "16", "-define", "png:color-type=3",
            d + "/pal4.png"});
        cv({"-size", "64x48", "gradient:black-white", "-alpha", "set", "-depth", "16", "-define",
            "png:color-type=4", d + "/ga16.png"});
        cv({"-size", "640x480", grad, "BMP3:" + d + "/b24.bmp"});
        cv({"-size", "300x200", grad, d + "/plain.jpg"});
        cv({"-size", "64x48", grad, d + "/pic.gif"});
        cv({"-size", "32x32", grad, d + "/pic.ico"});
        const QByteArray bmp = ReadAll(d + "/b24.bmp");
        // Each broken copy of b24.bmp rewrites one header field in little-endian bytes. The fields
        // are the declared file size (offset 2, set one byte past the file), planes (26), bits per
        // pixel (28) and compression (30).
        struct Broken {
            const char *name;
            int offset, bytes;
            uint32_t value;
        } broken[] = {{"size.bmp", 2, 4, uint32_t(bmp.size() + 1)},
                      {"planes.bmp", 26, 2, 0},
                      {"bits.bmp", 28, 2, 2},
                      {"comp.bmp", 30, 4, 14}};
        for (const Broken &b : broken) {
            QByteArray c = bmp;
            for (int k = 0; k < b.bytes; ++k) c[b.offset + k] = char(b.value >> (8 * k));
            ok = WriteAll(d + '/' + b.name, c) && ok;
        }
        QByteArray topDown = bmp;
        // Offset 22 is the BMP height. -480 marks rows stored top-down, and the test still expects
        // a height of 480.
        Put32(topDown, 22, uint32_t(-480));
        ok = WriteAll(d + "/topdown.bmp", topDown) && ok;
        // plain.jpg's frame header is made to claim 4000 × 3000, then orientation 6 is added. The
        // readers are expected to report 3000 × 4000.
        ok = WriteAll(d + "/o6.jpg", WithJpegSize(ReadAll(d + "/plain.jpg"), 4000, 3000)) && ok;
        ok = Tool(QStringLiteral("exiftool"), {"-q", "-overwrite_original", "-n", "-Orientation=6",
                                               "-Make=Canon", d + "/o6.jpg"}) &&
             ok;
        ok = Tool(QStringLiteral("heif-enc"),
                  {"-q", "80", d + "/rgba.png", "-o", d + "/pic.heic"}) &&
             ok;
        // Clips: 1920 x 1080 turned by a quarter, and 30000/1001 frames per second.
        ok = qbmediatest::RunFFmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=5:d=1",
                                     "-c:v", "mpeg4", "-q:v", "20", d + "/plain.mp4"}) &&
             ok;
        // The rotation as a camera writes it (ffmpeg 5.1's rotate tag turns the other way).
        ok = QFile::copy(d + "/plain.mp4", d + "/turned.mp4") &&
             Tool(QStringLiteral("exiftool"),
                  {"-q", "-overwrite_original", "-Rotation=90", d + "/turned.mp4"}) &&
             ok;
        ok = qbmediatest::RunFFmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30000/1001:d=4",
                                     "-c:v", "mpeg4", d + "/ntsc.mp4"}) &&
             ok;
        ok_ = ok;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Each test installs fresh cards as the global, and TearDown restores the previous global.
    void SetUp() override {
        ASSERT_TRUE(ok_) << "fixture media could not be made";
        cards_ = std::make_unique<TExtIdCards>(TExtIdCardsSettings(), &types_, nullptr);
        saved_ = gExtIdCards;
        gExtIdCards = cards_.get();
    }
    void TearDown() override { gExtIdCards = saved_; }
    static QString F(const char *name) { return dir_->file(QString::fromLatin1(name)); }

    // The TF row of an item as the table holds it.
    static TTFRow Stored(TScanItem &item) {
        // Reads the row under BeginRead/EndRead. When no row has the item's key, the
        // default-constructed row is returned.
        TTFRow r;
        DbLite->pTF->BeginRead();
        uint8_t *row = DbLite->pTF->FindRowByKey128(0, item.Key());
        if (row) DbLite->pTF->ReadRowData(row, &r, sizeof r);
        DbLite->pTF->EndRead();
        return r;
    }

    NoSystemTypes types_;
    std::unique_ptr<TExtIdCards> cards_;
    TExtIdCards *saved_ = nullptr;
    static qbtest::TempDir *dir_;
    static bool ok_;
};
qbtest::TempDir *MediaInfoStep::dir_ = nullptr;
bool MediaInfoStep::ok_ = true;

} // namespace

// For each file the information step must read the file exactly once, and the item and the stored
// row must both hold the values. A second item for the same path then finds them without a read.
TEST_F(MediaInfoStep, ImageReadersThenTheCache) {
    scantest::TestDb db;
    scantest::TestScan scan({}, 1);
    struct Case {
        const char *file;
        int bits, orientation, width, height;
    } cases[] = {
        {"rgba.png", 32, 1, 64, 48},      {"pal4.png", 4, 1, 64, 48},
        {"ga16.png", 32, 1, 64, 48},      {"b24.bmp", 24, 1, 640, 480},
        {"topdown.bmp", 24, 1, 640, 480}, {"o6.jpg", 24, 6, 3000, 4000},
        {"plain.jpg", 24, 0, 300, 200},   {"pic.gif", 8, 1, 64, 48},
        {"pic.ico", 32, 1, 32, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        TScanItem *item = scan.AddFile(F(c.file));
        const int64_t reads = gInfoFileReads;
        ScanFileImage::RetrieveInfo(*item, nullptr, nullptr);
        EXPECT_EQ(gInfoFileReads - reads, 1);
        const TTFRow stored = Stored(*item);
        const TTFRow held = item->TableRow();
        for (const TTFRow *r : {&held, &stored}) {
            EXPECT_EQ(r->Channels, c.bits);
            EXPECT_EQ(r->Rotation, c.orientation);
            EXPECT_EQ(r->Width, c.width);
            EXPECT_EQ(r->Height, c.height);
            EXPECT_EQ(r->InfoStored, 1);
        }
        // A second scan's item finds the values in its row: the file is not opened again.
        TScanItem *again = scan.AddFile(F(c.file));
        ScanFileImage::RetrieveInfo(*again, nullptr, nullptr);
        EXPECT_EQ(gInfoFileReads - reads, 1);
        EXPECT_EQ(again->Media().Width, c.width);
    }
}

// Each broken BMP must make RetrieveInfoNext throw. It must leave dsInfoFailed in memory and in
// the table, with InfoStored 0.
TEST_F(MediaInfoStep, FailuresRecordStatusTwoAndReleaseTheRow) {
    scantest::TestDb db;
    scantest::TestScan scan({}, 1);
    for (const char *name : {"size.bmp", "planes.bmp", "bits.bmp", "comp.bmp"}) {
        SCOPED_TRACE(name);
        TScanItem *item = scan.AddFile(F(name));
        try {
            ScanFileImage::RetrieveInfo(*item, nullptr, nullptr);
            ADD_FAILURE() << "no failure";
        } catch (const ExceptionEx &e) {
            EXPECT_EQ(e.Description, "File is not a BMP!");
            EXPECT_EQ(e.Method, "RetrieveInfoNext");
        }
        EXPECT_EQ(item->Row.Status, dsInfoFailed);
        EXPECT_EQ(Stored(*item).Status, dsInfoFailed);
        EXPECT_EQ(Stored(*item).InfoStored, 0);
        // Released: another thread takes the row at once.
        bool locked = false;
        // Runs on another registered thread. A successful LockRow there shows the failed step left
        // the row unlocked, and the lock is dropped at once.
        std::thread other([&] {
            DbLite->RegisterThread();
            locked = DbLite->pTF->LockRow(item->RowId, -1);
            if (locked) DbLite->pTF->UnlockRow(item->RowId, false);
            DbLite->UnregisterThread();
        });
        other.join();
        EXPECT_TRUE(locked);
    }
}

TEST_F(MediaInfoStep, VideoFactsAndAStopThatRecordsNothing) {
    if (!qbmediatest::EnsureFFmpeg()) GTEST_SKIP() << "FFmpeg libraries not loaded";
    scantest::TestDb db;
    scantest::TestScan scan({}, 2);
    TAVcodec codec(nullptr, nullptr);
    TScanItem *turned = scan.AddFile(F("turned.mp4"));
    ScanFileVideo::RetrieveInfo(*turned, codec, nullptr);
    // turned.mp4 is 1920 × 1080 with a 90 rotation tag. The step reports the turned size 1080 ×
    // 1920 and orientation 8, and stores the orientation.
    EXPECT_EQ(turned->Media().Width, 1080);
    EXPECT_EQ(turned->Media().Height, 1920);
    EXPECT_EQ(turned->Media().Rotation, 8);
    EXPECT_EQ(Stored(*turned).Rotation, 8);
    EXPECT_EQ(Stored(*turned).InfoStored, 1);

    TScanItem *ntsc = scan.AddFile(F("ntsc.mp4"));
    ScanFileVideo::RetrieveInfo(*ntsc, codec, nullptr);
    // 30000/1001 frames per second is stored as 29970, from 1000 × 30000 / 1001 = 29970.03. The 4
    // s clip's duration is allowed 100 ms of slack.
    EXPECT_EQ(ntsc->Media().Rate, 29970u);
    EXPECT_NEAR(ntsc->Media().DurationMs, 4000, 100);
    EXPECT_EQ(Stored(*ntsc).Rate, 29970u);
    EXPECT_EQ(ntsc->Media().Rotation, 1);
    // A third item for ntsc.mp4 must take its facts from the row without a file read.
    const int64_t reads = gInfoFileReads;
    ScanFileVideo::RetrieveInfo(*scan.AddFile(F("ntsc.mp4")), codec, nullptr);
    EXPECT_EQ(gInfoFileReads, reads);

    // A stop while the facts are read: the scan's own marking, no status 2 in the cache.
    const uint8_t stopByte = 1;
    // A codec built with a stop byte, with the stop flag already set, makes RetrieveInfo throw
    // with kStoppedExtra. The item is marked excluded in memory, while the table keeps dsNone and
    // no facts.
    TAVcodec stopping(&stopByte, nullptr);
    TScanItem *plain = scan.AddFile(F("plain.mp4"));
    std::atomic<bool> stop{true};
    try {
        ScanFileVideo::RetrieveInfo(*plain, stopping, &stop);
        ADD_FAILURE() << "no stop";
    } catch (const ExceptionEx &e) {
        EXPECT_EQ(e.Extra, kStoppedExtra);
    }
    EXPECT_EQ(plain->Row.Status, dsExcluded);
    EXPECT_EQ(Stored(*plain).Status, dsNone);
    EXPECT_EQ(Stored(*plain).InfoStored, 0);
}

TEST_F(MediaInfoStep, HeifDecodingWritesTheCacheThumbnail) {
    if (Heif::LoadRessources() != 0) GTEST_SKIP() << "libheif not loaded";
    scantest::TestDb db;
    scantest::TestScan scan({}, 1);
    TScanItem *item = scan.AddFile(F("pic.heic"));
    ASSERT_EQ(item->Card->FF, 4113);
    // The thumbnail path must lie in the cache folder under THUMB/Image.
    const QString thumb = item->GetThumbnailCachePath();
    ASSERT_TRUE(thumb.startsWith(GetCacheFolder()));
    ASSERT_TRUE(thumb.contains("/THUMB/Image/"));
    // Decoding is expected to give 24 bits per pixel and a thumbnail the size of the 64 × 48
    // picture. The thumbnail is removed afterwards.
    TImageWorkerObjects w(nullptr, 0, 0, false);
    File2HashMethod_THeifImage(w, TImageSource::FromItem(*item));
    EXPECT_EQ(w.Grid.Image.BitsPerPixel, 24);
    EXPECT_TRUE(item->HasCachedThumbnail());
    EXPECT_EQ(QImage(thumb).size(), QSize(64, 48));
    QFile::remove(thumb);
}

// A worker decoding a HEIF picture bounds its cache thumbnail by the screen size the UI thread
// read at start-up (Qt's screens are never asked from a worker).
TEST_F(MediaInfoStep, HeifThumbnailOnAWorkerIsBoundByTheCachedScreenSize) {
    if (Heif::LoadRessources() != 0) GTEST_SKIP() << "libheif not loaded";
    scantest::TestDb db;
    scantest::TestScan scan({}, 1);
    TScanItem *item = scan.AddFile(F("pic.heic"));
    const QString thumb = item->GetThumbnailCachePath();
    QFile::remove(thumb);
    // The screen size is set to 32 × 40 and restored once the worker has joined. Fitting 64 × 48
    // into it halves both sides to 32 × 24, because width is the tighter bound (32/64 = 0.5
    // against 40/48).
    const int32_t savedW = gMediaDecodeHooks.ScreenWidth, savedH = gMediaDecodeHooks.ScreenHeight;
    gMediaDecodeHooks.ScreenWidth = 32;
    gMediaDecodeHooks.ScreenHeight = 40;
    bool decoded = false;
    std::thread worker([&] {
        TImageWorkerObjects w(nullptr, 0, 0, false);
        try {
            File2HashMethod_THeifImage(w, TImageSource::FromItem(*item));
            // decoded is true only when the full 64-wide picture came out, so the bound applies to
            // the thumbnail alone. An ExceptionEx is caught inside the worker and leaves decoded
            // false.
            decoded = w.Grid.Image.Width == 64;
        } catch (const ExceptionEx &) {
        }
    });
    worker.join();
    gMediaDecodeHooks.ScreenWidth = savedW;
    gMediaDecodeHooks.ScreenHeight = savedH;
    EXPECT_TRUE(decoded);
    EXPECT_EQ(QImage(thumb).size(), QSize(32, 24));
    QFile::remove(thumb);
}

// Two threads ask for the same new file: one inserts and owns the row and reads the file, the
// other waits for the row, finds the values stored and reads nothing.
TEST(MediaInfoThreaded, TwoThreadsOneNewFileReadItOnce) {
    NoSystemTypes types;
    TExtIdCards cards(TExtIdCardsSettings(), &types, nullptr);
    TExtIdCards *saved = gExtIdCards;
    gExtIdCards = &cards;
    qbtest::TempDir dir;
    QImage picture(640, 480, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(dir.file("p.bmp"), "BMP"));
    {
        scantest::TestDb db;
        scantest::TestScan scan({}, 1);
        // Each round copies p.bmp to a new name, so the row is new every round. Two items for that
        // path run on two threads, each registered with the database.
        for (int round = 0; round < 4; ++round) {
            const QString name = QStringLiteral("p%1.bmp").arg(round);
            ASSERT_TRUE(QFile::copy(dir.file("p.bmp"), dir.file(name)));
            TScanItem *a = scan.AddFile(dir.file(name));
            TScanItem *b = scan.AddFile(dir.file(name));
            const int64_t reads = gInfoFileReads;
            auto run = [](TScanItem *item) {
                DbLite->RegisterThread();
                ScanFileImage::RetrieveInfo(*item, nullptr, nullptr);
                DbLite->UnregisterThread();
            };
            std::thread ta(run, a), tb(run, b);
            ta.join();
            tb.join();
            // Exactly one file read across both threads, and b's row shows InfoStored 1 whichever
            // thread did the read.
            EXPECT_EQ(gInfoFileReads - reads, 1);
            EXPECT_EQ(a->Media().Width, 640);
            EXPECT_EQ(b->Media().Width, 640);
            EXPECT_EQ(b->Row.InfoStored, 1);
        }
    }
    gExtIdCards = saved;
}
