// The media pools at work on generated files with a signature cache: the groups of a whole
// similar-content run, the cache on a second run, a copied file, a file that cannot be decoded,
// the crash guard's entries, pause, resume and stop, and workers that fail.
#include "SimilarMediaFolder.h"

#include "media/decode/FFmpegLib.h"
#include "media/decode/Heif.h"
#include "media/pools/MediaHashStep.h"
#include "media/pools/MediaInfoStep.h"
#include "media/pools/ScanFileAudio.h"
#include "media/pools/ScanFileImage.h"
#include "media/pools/ScanFileVideo.h"
#include "media/pools/SimilarScan.h"

#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanHooks.h"
#include "scan/ScanItem.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "database/DBLiteDatabase.h"
#include "filetypes/IdCards.h"
#include "platform/Registry.h"
#include "settings/GlobalSettings.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

using namespace nsScan;

namespace {

class NoSystemTypes : public IPerceivedTypes {
public:
    QList<TPerceivedTypeEntry> Enumerate() const override { return {}; }
};

// Pictures with edited copies: originals, each also at half size and as a PNG.
void WritePictures(const QString &dir, int originals = 3) {
    ASSERT_TRUE(qbmediatest::WriteEditedPictures(dir, originals));
}

// Everything the pools need: defaults, the built-in cards, FFmpeg, a signature cache and a log
// in a fresh folder.
class PoolEnv {
public:
    PoolEnv() {
        RegistryDefaults(true);
        store_ = std::make_unique<platform::TRegistryStore>(dir_.file("settings.reg"));
        cards_ = std::make_unique<TExtIdCards>(TExtIdCardsSettings(), &types_, store_.get());
        gExtIdCards = cards_.get();
        qbmediatest::EnsureFFmpeg();
        QDir().mkpath(dir_.file("DB"));
        QDir().mkpath(dir_.file("DB_BCK"));
        logs_ = std::make_unique<TLogs>(3, false, dir_.path());
        gLogs = logs_.get();
        db_ = std::make_unique<TDBLiteDatabase>(dir_.file("DB"));
        EXPECT_EQ(db_->Open(0, false), 0);
        EXPECT_EQ(db_->WaitOpened(), 0);
        DbLite = db_.get();
        db_->RegisterThread();
        gMediaScanHooks = TMediaScanHooks();
        gMediaScanHooks.AddProcessingFile = [this](const QString &e, bool) {
            std::lock_guard<std::mutex> lock(mutex);
            ++processing[e];
        };
        gMediaScanHooks.RemoveProcessingFile = [this](const QString &e, bool) {
            std::lock_guard<std::mutex> lock(mutex);
            --processing[e];
        };
        gMediaScanHooks.AddCrashFile = [this](const QString &e) {
            std::lock_guard<std::mutex> lock(mutex);
            crashFiles << e;
        };
        ResetMediaHashCounters();
    }
    ~PoolEnv() {
        gMediaScanHooks = TMediaScanHooks();
        db_->UnregisterThread();
        DbLite = nullptr;
        db_.reset();
        gLogs = nullptr;
        logs_.reset();
        gExtIdCards = nullptr;
    }
    // The log so far.
    QString LogText() {
        logs_->Flush();
        QFile f(dir_.file(TLogs::LogFileName()));
        if (!f.open(QIODevice::ReadOnly)) return QString();
        const QByteArray bytes = f.readAll();
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()),
                                  bytes.size() / 2);
    }
    // Entries added and not removed.
    int32_t OpenProcessingEntries() {
        std::lock_guard<std::mutex> lock(mutex);
        int32_t n = 0;
        for (const auto &[e, count] : processing) n += count;
        return n;
    }
    const QString &Folder() const { return dir_.path(); }

    std::mutex mutex;
    std::map<QString, int32_t> processing;
    QStringList crashFiles;

private:
    qbtest::TempDir dir_;
    NoSystemTypes types_;
    std::unique_ptr<platform::TRegistryStore> store_;
    std::unique_ptr<TExtIdCards> cards_;
    std::unique_ptr<TLogs> logs_;
    std::unique_ptr<TDBLiteDatabase> db_;
};

TScan *NewScan(const TSimilarScanOptions &o) {
    return new TScan(SimilarScanCriteria(o), TScanParams());
}

QStringList Names(const std::vector<QStringList> &groups) {
    QStringList out;
    for (const QStringList &g : groups) {
        QStringList names;
        for (const QString &p : g) names << p.mid(p.lastIndexOf('/') + 1);
        out << names.join(' ');
    }
    return out;
}

// One image pool over a folder, kept for the checks after its run.
struct ImageRun {
    ImageRun(const QString &folder, int32_t threads, const QStringList &extra = {}) {
        TSimilarScanOptions o;
        o.Images = true;
        scan.reset(NewScan(o));
        pool = std::make_unique<TScanFileImage>(scan.get());
        pool->NumThreads = threads;
        // The grouping step runs on the thread that serves the pool (the UI thread in the
        // program), never on a worker.
        pool->OnGroups = [this](TGroupChanges *c) {
            ++GroupCalls;
            if (std::this_thread::get_id() != Owner) ++GroupCallsElsewhere;
            c->Free();
            delete c;
        };
        AddFolderItems(*pool, {folder});
        Q_UNUSED(extra);
    }
    TScanItem *Item(const QString &name) {
        for (auto &item : pool->Shares.front()->Items)
            if (item->NameText() == name) return item.get();
        return nullptr;
    }
    std::unique_ptr<TScan> scan;
    std::unique_ptr<TScanFileImage> pool;
    const std::thread::id Owner = std::this_thread::get_id();
    std::atomic<int32_t> GroupCalls{0}, GroupCallsElsewhere{0};
};

} // namespace

// The folder of every kind: pictures with edited copies, three short videos with a re-encoded
// and a trimmed copy each, sounds with re-encoded copies; at sensibility 3 each original gathers
// its copies and nothing else.
TEST(MediaSimilarScan, FullScanGroupsEachKind) {
    PoolEnv env;
    qbtest::TempDir media;
    WritePictures(media.file("pictures"));
    ASSERT_TRUE(qbmediatest::WriteVideosAndSounds(media.path()));
    TSimilarScanOptions o;
    o.Folders << media.path();
    o.Sensibility = 3;
    o.Threads = 4;
    const TSimilarScanResult r = RunSimilarScan(o);
    EXPECT_EQ(Names(r.Kinds[1].Groups).join('|').toStdString(),
              QStringList({"p1.jpg p1_half.jpg p1_q40.png", "p2.jpg p2_half.jpg p2_q40.png",
                           "p3.jpg p3_half.jpg p3_q40.png"})
                  .join('|')
                  .toStdString());
    EXPECT_EQ(Names(r.Kinds[2].Groups).join('|').toStdString(),
              QStringList({"v1.mp4 v1_re.avi v1_trim.mp4", "v2.mp4 v2_re.avi v2_trim.mp4",
                           "v3.mp4 v3_re.avi v3_trim.mp4"})
                  .join('|')
                  .toStdString());
    EXPECT_EQ(Names(r.Kinds[3].Groups).join('|').toStdString(),
              QStringList({"a1.mp3 a1.wav a1_48k.flac", "a2.mp3 a2.wav a2_48k.flac",
                           "a3.mp3 a3.wav a3_48k.flac"})
                  .join('|')
                  .toStdString());
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(r.Kinds[size_t(k)].Status, gpsEnded) << k;

    // The log of the image pool's start: the count of files, four workers and their ids.
    const QString log = env.LogText();
    const QRegularExpression start(
        "Starting GP\\(1\\) Scan\\. 9 files to scan\\. 4 thread\\(s\\) started:"
        "(\\r\\n\\t - 0x[0-9A-F]+){4}");
    EXPECT_TRUE(start.match(log).hasMatch()) << log.left(3000).toStdString();
    EXPECT_EQ(log.count("Starting thread"), 12);
    EXPECT_TRUE(log.contains("Thread assigned to new TGroopPoolDevice"));
    EXPECT_TRUE(log.contains("GPD=None"));
    EXPECT_TRUE(log.contains("items treated."));
    EXPECT_TRUE(log.contains("Ending GP(2) Scan."));
    EXPECT_EQ(env.OpenProcessingEntries(), 0);
}

TEST(MediaPoolThreaded, CacheTwinsFailuresAndTheirRecords) {
    PoolEnv env;
    qbtest::TempDir folder;
    WritePictures(folder.path(), 2);
    qbtest::WriteFile(folder.file("broken.jpg"), QByteArray("\xFF\xD8\xFF\xE0") + " not a picture");
    {
        ImageRun run(folder.path(), 4);
        RunMediaPool(*run.pool);
        EXPECT_EQ(Names(SortedGroupPaths(*run.pool)),
                  QStringList({"p1.jpg p1_half.jpg p1_q40.png", "p2.jpg p2_half.jpg p2_q40.png"}));
        EXPECT_GT(run.GroupCalls.load(), 0);
        EXPECT_EQ(run.GroupCallsElsewhere.load(), 0);
        const TMediaHashCounters n = GetMediaHashCounters();
        EXPECT_EQ(n.Decoded, 6);
        EXPECT_EQ(n.DecodeFailed, 1);
        // The broken file's failure is kept in its row.
        TScanItem *broken = run.Item("broken.jpg");
        ASSERT_TRUE(broken);
        broken->FindDbRow(false);
        EXPECT_EQ(broken->Row.Status, dsSignatureFailed);
    }
    // Every crash-guard entry was removed again, the failed decoding's too.
    EXPECT_EQ(env.OpenProcessingEntries(), 0);

    // A copy of a small file takes the rows of its twin instead of a decoding.
    ASSERT_TRUE(QFile::copy(folder.file("p1.jpg"), folder.file("p1_copy.jpg")));
    ResetMediaHashCounters();
    {
        ImageRun run(folder.path(), 2);
        RunMediaPool(*run.pool);
        const TMediaHashCounters n = GetMediaHashCounters();
        EXPECT_EQ(n.Decoded, 0);
        EXPECT_EQ(n.FromTwin, 1);
        EXPECT_EQ(n.FromCache, 6);
        EXPECT_EQ(n.DecodeFailed, 0);
        TScanItem *copy = run.Item("p1_copy.jpg");
        ASSERT_TRUE(copy && copy->Link && copy->Link->Group);
        EXPECT_EQ(copy->Link->Group, run.Item("p1.jpg")->Link->Group);
    }
    // The twin's count was written: the copy now reads its own rows.
    ResetMediaHashCounters();
    {
        ImageRun run(folder.path(), 1);
        RunMediaPool(*run.pool);
        const TMediaHashCounters n = GetMediaHashCounters();
        EXPECT_EQ(n.Decoded, 0);
        EXPECT_EQ(n.FromTwin, 0);
        EXPECT_EQ(n.FromCache, 7);
    }
    const QString log = env.LogText();
    EXPECT_TRUE(log.contains("File excluded (NotWorkable)!")) << log.right(2000).toStdString();
    EXPECT_TRUE(QRegularExpression("broken\\.jpg[^\\r\\n]* Status=1").match(log).hasMatch());
}

// Suite MediaPoolOverGeneratedMedia: pool runs over media that outside programs (ffmpeg,
// exiftool, heif-enc) make in the test itself. The thread checker loses track of the process
// after such a child is forked and reports locked accesses as races, so these stay out of its
// run; the pool's threads are checked there by the suites above and below.

// The signature step fills the size, depth and orientation of a new file's row as the
// information step does, whatever decoder made the signature: a turned JPEG through FFmpeg or
// libjpeg, a turned TIFF through the Qt reader, PNG, an 8-bit BMP, GIF and HEIF.
TEST(MediaPoolOverGeneratedMedia, SignatureAndInformationStepsStoreTheSameFacts) {
    qbtest::TempDir folder;
    const QImage picture = qbmediatest::ShapesPicture(5, 400, 300);
    ASSERT_TRUE(picture.save(folder.file("turned.jpg"), "JPG", 85));
    ASSERT_TRUE(picture.save(folder.file("turned.tif"), "TIFF"));
    ASSERT_TRUE(picture.save(folder.file("plain.png"), "PNG"));
    ASSERT_TRUE(
        picture.convertToFormat(QImage::Format_Indexed8).save(folder.file("pal.bmp"), "BMP"));
    for (const char *name : {"turned.jpg", "turned.tif"})
        qbmediatest::RunProgram(
            "exiftool", {"-q", "-overwrite_original", "-n", "-Orientation=6", folder.file(name)});
    const bool heif = Heif::LoadRessources() == 0;
    if (heif)
        qbmediatest::RunProgram(
            "heif-enc", {"-q", "80", folder.file("plain.png"), "-o", folder.file("pic.heic")});
    qbmediatest::RunProgram("convert", {folder.file("plain.png"), folder.file("pic.gif")});
    const int32_t jpegAlt = GlobalSettings.JpegAlt.load();
    for (int32_t alt : {0, 1}) {
        SCOPED_TRACE(alt ? "libjpeg" : "FFmpeg");
        GlobalSettings.JpegAlt = alt;
        PoolEnv fresh; // an empty signature cache
        ImageRun run(folder.path(), 2);
        RunMediaPool(*run.pool);
        QStringList checked;
        for (auto &owned : run.pool->Shares.front()->Items) {
            TScanItem &item = *owned;
            checked << item.NameText();
            SCOPED_TRACE(item.NameText().toStdString());
            item.FindDbRow(false);
            ASSERT_EQ(item.Media().SignatureSize, 10);
            ASSERT_EQ(item.Row.InfoStored, 1);
            const TTFRow hashed = item.TableRow();
            item.Row.InfoStored = 0;
            ScanFileImage::RetrieveInfoNext(item, nullptr, nullptr);
            EXPECT_EQ(hashed.Width, item.Media().Width);
            EXPECT_EQ(hashed.Height, item.Media().Height);
            EXPECT_EQ(hashed.Rotation, item.Media().Rotation);
            EXPECT_EQ(hashed.Channels, item.Media().Channels);
            if (item.NameText().startsWith("turned")) {
                EXPECT_EQ(hashed.Rotation, 6);
                EXPECT_EQ(hashed.Width, 300);
                EXPECT_EQ(hashed.Height, 400);
            }
        }
        EXPECT_EQ(checked.size(), heif ? 6 : 5) << checked.join(' ').toStdString();
    }
    GlobalSettings.JpegAlt = jpegAlt;
}

// Pictures refused by the size limits are not kept as failures: with the limits raised again
// the next scan decodes and groups them.
TEST(MediaPoolThreaded, SizeLimitRefusalsAreNotKeptAsFailures) {
    PoolEnv env;
    qbtest::TempDir folder;
    WritePictures(folder.path(), 2); // 480 x 360 and 240 x 180
    const int32_t max = GlobalSettings.Misc.ImageResolutionMax.load();
    GlobalSettings.Misc.ImageResolutionMax = 100000;
    {
        ImageRun run(folder.path(), 2);
        RunMediaPool(*run.pool);
        EXPECT_EQ(run.pool->GroupCount(), 0u);
        const TMediaHashCounters n = GetMediaHashCounters();
        EXPECT_EQ(n.Decoded, 2); // the half-size copies
        EXPECT_EQ(n.DecodeFailed, 4);
        TScanItem *refused = run.Item("p1.jpg");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->Row.Status, dsExcluded); // for this scan
        refused->FindDbRow(false);
        EXPECT_EQ(refused->Row.Status, dsNone);
    }
    GlobalSettings.Misc.ImageResolutionMax = max;
    ResetMediaHashCounters();
    ImageRun run(folder.path(), 2);
    RunMediaPool(*run.pool);
    EXPECT_EQ(Names(SortedGroupPaths(*run.pool)),
              QStringList({"p1.jpg p1_half.jpg p1_q40.png", "p2.jpg p2_half.jpg p2_q40.png"}));
    EXPECT_EQ(GetMediaHashCounters().Decoded, 4);
    EXPECT_EQ(GetMediaHashCounters().FromCache, 2);
}

// A stop that arrives while a picture is being decoded records no failure for the file, and a
// worker that fails outside its items during the stop still lets the pool end.
TEST(MediaPoolThreaded, StopDuringADecodingAndAFailureDuringTheStop) {
    PoolEnv env;
    qbtest::TempDir folder;
    WritePictures(folder.path(), 2);
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, released = false;
    gMediaScanHooks.ImageFileHash = [&](TScanFileImageTh &w, TScanItem &item, uint32_t *words,
                                        TImageFileFacts &facts) {
        {
            std::unique_lock<std::mutex> lock(m);
            entered = true;
            cv.notify_all();
            cv.wait(lock, [&] { return released; });
        }
        ReadImageFileHash(w, item, words, facts);
    };
    ImageRun run(folder.path(), 1);
    run.pool->InjectCrashes = 1; // the worker's first batch fails after its first item
    bool aborted = false;
    RunMediaPool(*run.pool, [&](TMediaGroupPool &pool) {
        if (aborted) return;
        std::unique_lock<std::mutex> lock(m);
        if (!entered) return;
        pool.Abort();
        aborted = true;
        released = true;
        cv.notify_all();
    });
    EXPECT_EQ(run.pool->Status, gpsAboarted);
    EXPECT_EQ(run.pool->Replacements, 0);
    EXPECT_TRUE(env.crashFiles.isEmpty());
    EXPECT_EQ(env.OpenProcessingEntries(), 0);
    TScanItem *first = run.pool->Shares.front()->Items.front().get();
    first->FindDbRow(false);
    EXPECT_EQ(first->Row.Status, dsNone) << first->NameText().toStdString();
    const QString log = env.LogText();
    EXPECT_TRUE(log.contains("Scan aborted by user"));
    EXPECT_TRUE(log.contains("Thread crash!"));
    EXPECT_FALSE(log.contains("Restarting new thread"));
}

// A stop that arrives as a sound or a video is about to be decoded: the decoder ends early, the
// file's row keeps no failure and no facts, and the crash guard's entry is removed again.
TEST(MediaPoolOverGeneratedMedia, StopDuringSoundAndVideoDecodingRecordsNothing) {
    PoolEnv env;
    qbtest::TempDir folder;
    ASSERT_TRUE(qbmediatest::RunFFmpeg(
        {"-f", "lavfi", "-i", "anoisesrc=seed=4:d=30", "-ar", "44100", folder.file("a.wav")}));
    ASSERT_TRUE(qbmediatest::RunFFmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t",
                                        "30", "-c:v", "mpeg4", folder.file("v.mp4")}));
    for (int kind : {3, 2}) {
        SCOPED_TRACE(kind == 3 ? "sound" : "video");
        TSimilarScanOptions o;
        (kind == 3 ? o.Audio : o.Videos) = true;
        std::unique_ptr<TScan> scan(NewScan(o));
        std::unique_ptr<TMediaGroupPool> pool;
        if (kind == 3)
            pool = std::make_unique<TScanFileAudio>(scan.get());
        else
            pool = std::make_unique<TScanFileVideo>(scan.get());
        pool->NumThreads = 1;
        pool->OnGroups = [](TGroupChanges *c) {
            c->Free();
            delete c;
        };
        ASSERT_EQ(AddFolderItems(*pool, {folder.path()}), 1);
        std::atomic<int> entries{0};
        TMediaGroupPool *running = pool.get();
        gMediaScanHooks.AddProcessingFile = [&](const QString &e, bool) {
            {
                std::lock_guard<std::mutex> lock(env.mutex);
                ++env.processing[e];
            }
            if (entries++ == 0) running->Abort();
        };
        ResetMediaHashCounters();
        RunMediaPool(*pool);
        EXPECT_EQ(entries.load(), 1);
        EXPECT_EQ(pool->Status, gpsAboarted);
        EXPECT_EQ(env.OpenProcessingEntries(), 0);
        EXPECT_EQ(GetMediaHashCounters().Decoded, 0);
        TScanItem *item = pool->Shares.front()->Items.front().get();
        item->FindDbRow(false);
        EXPECT_NE(item->RowId, 0u);
        EXPECT_EQ(item->Row.Status, dsNone);
        EXPECT_EQ(item->Media().SignatureSize, 0);
        EXPECT_EQ(item->Row.InfoStored, 0);
    }
}

// A similar-sound scan with a duration filter: each sound's facts are read once while its item
// is made, the fingerprint's decoding adds the audible duration, and a repeat scan over the same
// cache neither decodes nor reads a file, yet filters and groups as the first did.
TEST(MediaPoolOverGeneratedMedia, ARepeatSoundScanDecodesNothingAndReadsNoFacts) {
    PoolEnv env;
    const TScanMediaHooks savedHooks = gScanMediaHooks;
    InstallMediaInfoHooks();
    qbtest::TempDir folder;
    ASSERT_TRUE(qbmediatest::RunFFmpeg({"-f", "lavfi", "-i",
                                        "anoisesrc=seed=5:d=16,lowpass=f=1500,lowpass=f=1500",
                                        "-ar", "44100", folder.file("a.wav")}));
    ASSERT_TRUE(
        qbmediatest::RunFFmpeg({"-i", folder.file("a.wav"), "-b:a", "128k", folder.file("a.mp3")}));
    // Outside the filter's 16 s +- 3 s.
    ASSERT_TRUE(qbmediatest::RunFFmpeg(
        {"-f", "lavfi", "-i", "anoisesrc=seed=6:d=5", "-ar", "44100", folder.file("short.wav")}));
    TSimilarScanOptions o;
    o.Audio = true;
    TScanCriteria criteria = SimilarScanCriteria(o);
    criteria.Audio.Duration.Set(16000, cuMilliseconds);
    criteria.Audio.DurationDelta.Set(3000, cuMilliseconds);
    criteria.CalculateConstants();
    ASSERT_TRUE(criteria.Audio.bInfoFiltModeMedia);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first scan" : "repeat scan");
        TScan scan(criteria, TScanParams());
        TScanFileAudio pool(&scan);
        pool.NumThreads = 2;
        pool.OnGroups = [](TGroupChanges *c) {
            c->Free();
            delete c;
        };
        ResetMediaHashCounters();
        const int64_t reads = gInfoFileReads;
        ASSERT_EQ(AddFolderItems(pool, {folder.path()}), 3);
        RunMediaPool(pool);
        EXPECT_EQ(gInfoFileReads - reads, run == 0 ? 3 : 0);
        const TMediaHashCounters n = GetMediaHashCounters();
        EXPECT_EQ(n.Decoded, run == 0 ? 2 : 0);
        EXPECT_EQ(n.FromCache, run == 0 ? 0 : 2);
        EXPECT_EQ(Names(SortedGroupPaths(pool)), QStringList({"a.mp3 a.wav"}));
        for (auto &owned : pool.Shares.front()->Items) {
            TScanItem &item = *owned;
            SCOPED_TRACE(item.NameText().toStdString());
            EXPECT_EQ(item.Row.InfoStored, 1);
            EXPECT_EQ(item.Media().Rate, 44100u);
            EXPECT_EQ(item.Media().Channels, 1);
            if (item.NameText() == "short.wav") {
                EXPECT_EQ(item.Row.Status, dsExcluded);
                EXPECT_NEAR(item.Media().DurationMs, 5000, 100);
            } else {
                EXPECT_NEAR(item.Media().DurationMs, 16000, 100);
                EXPECT_GT(item.Media().AudioValue, 10000); // the audible part, from the fingerprint
            }
        }
    }
    gScanMediaHooks = savedHooks;
}

// Sounds without a fingerprint: silence, a sound too short, a file that is no sound. None of
// them stores a fingerprint, so none is grouped with another (two empty fingerprints would look
// alike); each keeps status 1, the short sound and the silences keep their facts, and the file
// that could not be read keeps none instead of a duration of 0 ms.
TEST(MediaPoolOverGeneratedMedia, SoundsWithoutAFingerprintStoreNoneAndAreNeverGrouped) {
    PoolEnv env;
    qbtest::TempDir folder;
    ASSERT_TRUE(qbmediatest::RunFFmpeg(
        {"-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono", "-t", "20", folder.file("silence.wav")}));
    ASSERT_TRUE(qbmediatest::RunFFmpeg({"-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t",
                                        "25", folder.file("silence.flac")}));
    ASSERT_TRUE(qbmediatest::RunFFmpeg(
        {"-f", "lavfi", "-i", "anoisesrc=seed=8:d=5", "-ar", "44100", folder.file("short.wav")}));
    ASSERT_TRUE(qbmediatest::RunFFmpeg({"-i", folder.file("short.wav"), folder.file("short.mp3")}));
    qbtest::WriteFile(folder.file("noise.mp3"), QByteArray(5000, 'z'));
    struct Expected {
        const char *name;
        bool facts;
        int durationMs;
    } expected[] = {{"silence.wav", true, 20000},
                    {"silence.flac", true, 25000},
                    {"short.wav", true, 5000},
                    {"short.mp3", true, 5000},
                    {"noise.mp3", false, 0}};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first scan" : "repeat scan");
        TSimilarScanOptions o;
        o.Audio = true;
        std::unique_ptr<TScan> scan(NewScan(o));
        TScanFileAudio pool(scan.get());
        pool.NumThreads = 2;
        pool.OnGroups = [](TGroupChanges *c) {
            c->Free();
            delete c;
        };
        ASSERT_EQ(AddFolderItems(pool, {folder.path()}), 5);
        ResetMediaHashCounters();
        RunMediaPool(pool);
        EXPECT_EQ(pool.Status, gpsEnded);
        EXPECT_TRUE(SortedGroupPaths(pool).empty())
            << Names(SortedGroupPaths(pool)).join('|').toStdString();
        // The failures are kept: a repeat scan does not decode them again.
        EXPECT_EQ(GetMediaHashCounters().Decoded, 0);
        EXPECT_EQ(GetMediaHashCounters().DecodeFailed, run == 0 ? 5 : 0);
        for (const Expected &e : expected) {
            SCOPED_TRACE(e.name);
            TScanItem *item = nullptr;
            for (auto &owned : pool.Shares.front()->Items)
                if (owned->NameText() == e.name) item = owned.get();
            ASSERT_TRUE(item);
            item->FindDbRow(false);
            EXPECT_EQ(item->Row.Status, dsSignatureFailed);
            EXPECT_EQ(item->Media().SignatureSize, 0);
            EXPECT_EQ(item->Row.InfoStored, e.facts ? 1 : 0);
            EXPECT_NEAR(item->Media().DurationMs, e.durationMs, 100);
            EXPECT_EQ(item->Media().Rate, e.facts ? 44100u : 0u);
        }
    }
}

TEST(MediaPoolThreaded, PauseResumeAbortWhilePausedAndReplacements) {
    PoolEnv env;
    qbtest::TempDir folder;
    WritePictures(folder.path(), 8);
    {
        // Pause reaches Pause with every worker paused; Resume counts again from 0; a stop while
        // paused ends the pool "Aboarted".
        ImageRun run(folder.path(), 4);
        int step = 0;
        int32_t pausedSeen = -1, afterResume = -1;
        RunMediaPool(*run.pool, [&](TMediaGroupPool &pool) {
            if (step == 0 && pool.Pause())
                step = 1;
            else if (step == 1 && pool.Status == gpsPause) {
                std::lock_guard<TRecursiveLock> lock(pool.StatusLock);
                pausedSeen = pool.PausedThreads;
                EXPECT_EQ(pausedSeen, int32_t(pool.Threads.size()));
                pool.Resume();
                afterResume = pool.PausedThreads;
                step = 2;
            } else if (step == 2 && pool.Pause()) {
                step = 3;
            } else if (step == 3 && pool.Status == gpsPause) {
                pool.Abort();
                step = 4;
            }
        });
        EXPECT_GE(step, 2);
        EXPECT_GT(pausedSeen, 0);
        EXPECT_EQ(afterResume, 0);
        if (step == 4) {
            EXPECT_EQ(run.pool->Status, gpsAboarted);
        }
        // A stopped pool still accounts for every item: those never reached are skipped.
        EXPECT_TRUE(run.pool->CheckBooks(false));
    }
    {
        // A worker that fails outside its items while the pool runs is replaced by one of the
        // same index, and the pool still ends.
        ImageRun run(folder.path(), 2);
        run.pool->InjectCrashes = 1;
        RunMediaPool(*run.pool);
        EXPECT_EQ(run.pool->Status, gpsEnded);
        EXPECT_EQ(run.pool->Replacements, 1);
        const QString log = env.LogText();
        EXPECT_TRUE(QRegularExpression("Restarting new thread to replace thread crash[^\\r]*\\r\\n"
                                       "[^\\r]*ThreadIndex:[01] CrashThreadId:0x[0-9A-F]+")
                        .match(log)
                        .hasMatch());
        // The item the worker held was not the cause: nothing is black-listed.
        EXPECT_TRUE(env.crashFiles.isEmpty());
        // The failed worker's unfinished batch is booked as skipped, not lost from the books.
        EXPECT_TRUE(run.pool->CheckBooks(false));
        EXPECT_GT(run.pool->Books.Skipped.load(), 0);
    }
}

// A worker that fails while the pool is pausing is replaced by one that is asked to pause too:
// the pause completes, and a resume lets the replacement finish the pool.
TEST(MediaPoolThreaded, ReplacementDuringAPauseIsPausedToo) {
    PoolEnv env;
    qbtest::TempDir folder;
    WritePictures(folder.path(), 8); // 24 files: more than one batch
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, released = false;
    gMediaScanHooks.ImageFileHash = [&](TScanFileImageTh &w, TScanItem &item, uint32_t *words,
                                        TImageFileFacts &facts) {
        {
            std::unique_lock<std::mutex> lock(m);
            if (!entered) {
                entered = true;
                cv.notify_all();
                cv.wait(lock, [&] { return released; });
            }
        }
        ReadImageFileHash(w, item, words, facts);
    };
    ImageRun run(folder.path(), 1);
    run.pool->InjectCrashes = 1; // the worker fails after the item it is decoding
    int step = 0;
    RunMediaPool(*run.pool, [&](TMediaGroupPool &pool) {
        if (step == 0) {
            std::unique_lock<std::mutex> lock(m);
            if (!entered) return;
            EXPECT_TRUE(pool.Pause());
            released = true;
            cv.notify_all();
            step = 1;
        } else if (step == 1 && pool.Status == gpsPause) {
            EXPECT_EQ(pool.Replacements, 1);
            EXPECT_TRUE(pool.Resume());
            step = 2;
        }
    });
    EXPECT_EQ(step, 2);
    EXPECT_EQ(run.pool->Status, gpsEnded);
    EXPECT_EQ(run.pool->Replacements, 1);
    // A stop of the scan reaches every pool: one that has ended stays ended.
    run.pool->Abort();
    EXPECT_EQ(run.pool->Status, gpsEnded);
    gMediaScanHooks.ImageFileHash = nullptr;
}

namespace {

// A pool whose workers after the first cannot be made.
class TFailingImagePool : public TScanFileImage {
public:
    using TScanFileImage::TScanFileImage;
    int32_t Allowed = 1;

protected:
    std::unique_ptr<TMediaWorkerTh> NewWorker(int32_t index) override {
        if (index >= Allowed)
            throw ExceptionEx("ScanFileImage", 1, "TScanFileImageTh", "AVcodec: Error with Dlls!",
                              llError);
        return TScanFileImage::NewWorker(index);
    }
};

} // namespace

TEST(MediaPoolThreaded, WorkersThatCannotBeMadeAndThePairTestSize) {
    PoolEnv env;
    qbtest::TempDir folder;
    WritePictures(folder.path(), 1);
    TSimilarScanOptions o;
    o.Images = true;
    for (int32_t allowed : {1, 0}) {
        std::unique_ptr<TScan> scan(NewScan(o));
        TFailingImagePool pool(scan.get());
        pool.Allowed = allowed;
        pool.NumThreads = 3;
        pool.OnGroups = [](TGroupChanges *c) {
            c->Free();
            delete c;
        };
        AddFolderItems(pool, {folder.path()});
        RunMediaPool(pool);
        EXPECT_EQ(pool.Status, gpsEnded) << allowed;
        EXPECT_EQ(pool.GroupCount(), allowed ? 1u : 0u);
    }
    EXPECT_TRUE(env.LogText().contains("1 thread(s) started:"));

    // The video pair test's table: 2 × max(S0ND, S1ND) / SPRS entries.
    const int32_t s1 = GlobalSettings.S1ND.load();
    std::unique_ptr<TScan> scan(NewScan(o));
    GlobalSettings.S0ND = 95000;
    GlobalSettings.S1ND = 95000;
    GlobalSettings.SPRS = 1000;
    EXPECT_EQ(TScanFileVideo(scan.get()).PairTest->Capacity(), 190);
    GlobalSettings.S1ND = 120000;
    EXPECT_EQ(TScanFileVideo(scan.get()).PairTest->Capacity(), 240);
    GlobalSettings.S1ND = s1;
}

// The audio workers make their reader inside their guard: with FFmpeg "not loaded" (a library
// lacking an entry point) every sound fails on its own, the pool still ends and the video pool
// too, and nothing escapes a worker thread (the process would end). The libraries are loaded
// again afterwards.
TEST(MediaPoolThreaded, WorkersWithoutDecodersFailEachFileAndEnd) {
#ifdef __SANITIZE_THREAD__
    // Without FFmpeg a helper process is forked while the workers run; the thread checker stops
    // any process that starts threads after such a fork.
    GTEST_SKIP() << "forks after threads started";
#endif
    PoolEnv env;
    qbtest::TempDir media;
    ASSERT_TRUE(qbmediatest::WriteVideosAndSounds(media.path()));
    static const char *const hidden = "avcodec_send_packet";
    SetEntryPointFilterForTests([](const char *name) { return std::strcmp(name, hidden) == 0; });
    ResetFFmpegTableForTests();
    LoadRessources(QString());
    ASSERT_FALSE(FFmpegLoaded());
    TSimilarScanOptions o;
    o.Folders << media.path();
    o.Audio = o.Videos = true;
    o.Threads = 3;
    const TSimilarScanResult r = RunSimilarScan(o);
    SetEntryPointFilterForTests(nullptr);
    ResetFFmpegTableForTests();
    ASSERT_FALSE(LoadRessources(QString()));
    for (int kind : {2, 3}) {
        EXPECT_EQ(r.Kinds[size_t(kind)].Files, 9) << kind;
        EXPECT_EQ(r.Kinds[size_t(kind)].Status, gpsEnded) << kind;
        EXPECT_TRUE(r.Kinds[size_t(kind)].Groups.empty()) << kind;
    }
    EXPECT_EQ(GetMediaHashCounters().Decoded, 0);
    EXPECT_EQ(env.OpenProcessingEntries(), 0);
}

// A sound scan as a user makes one: a 20 s tone and noise mix with an MP3 of it and a copy with
// its first two seconds cut, an unrelated noise, and a sound shorter than a fingerprint needs.
// The copies make one group, the short sound is a failure (under the 15 s a fingerprint needs),
// and every item ends in exactly one count of the pool's books, on the first scan and on the
// repeat that reads the cache.
TEST(MediaPoolOverGeneratedMedia, ASoundScanGroupsTheCopiesAndBooksEveryItem) {
    PoolEnv env;
    qbtest::TempDir folder;
    ASSERT_TRUE(
        qbmediatest::RunFFmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=20", "-f",
                                "lavfi", "-i", "anoisesrc=seed=5:d=20:c=pink:a=0.3",
                                "-filter_complex", "amix=inputs=2", folder.file("mix.wav")}));
    ASSERT_TRUE(qbmediatest::RunFFmpeg(
        {"-i", folder.file("mix.wav"), "-b:a", "128k", folder.file("mix.mp3")}));
    ASSERT_TRUE(qbmediatest::RunFFmpeg(
        {"-i", folder.file("mix.wav"), "-ss", "2", "-t", "16", folder.file("mix_trim.wav")}));
    ASSERT_TRUE(qbmediatest::RunFFmpeg(
        {"-f", "lavfi", "-i", "anoisesrc=seed=9:d=20", "-ar", "44100", folder.file("other.wav")}));
    ASSERT_TRUE(qbmediatest::RunFFmpeg(
        {"-i", folder.file("mix.wav"), "-t", "5", folder.file("short.wav")}));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first scan" : "repeat scan");
        TSimilarScanOptions o;
        o.Audio = true;
        std::unique_ptr<TScan> scan(NewScan(o));
        TScanFileAudio pool(scan.get());
        pool.NumThreads = 2;
        pool.OnGroups = [](TGroupChanges *c) {
            c->Free();
            delete c;
        };
        ASSERT_EQ(AddFolderItems(pool, {folder.path()}), 5);
        ResetMediaHashCounters();
        RunMediaPool(pool);
        EXPECT_EQ(pool.Status, gpsEnded);
        EXPECT_EQ(Names(SortedGroupPaths(pool)).join('|').toStdString(),
                  "mix.mp3 mix.wav mix_trim.wav");
        if (run == 0) {
            EXPECT_EQ(GetMediaHashCounters().Decoded, 4);
            EXPECT_EQ(GetMediaHashCounters().DecodeFailed, 1);
        } else {
            EXPECT_EQ(GetMediaHashCounters().Decoded, 0);
        }
        EXPECT_EQ(pool.Books.Grouped.load(), 3);
        EXPECT_EQ(pool.Books.Unique.load(), 1);
        // The repeat takes the short sound's failure from the cache and does not read it again:
        // as in the identical-content pools, an item not worked on is skipped.
        EXPECT_EQ(pool.Books.Failed.load(), run == 0 ? 1 : 0);
        EXPECT_EQ(pool.Books.Skipped.load(), run == 0 ? 0 : 1);
        EXPECT_TRUE(pool.CheckBooks(false));
    }
    EXPECT_FALSE(env.LogText().contains("books do not balance"));
}
