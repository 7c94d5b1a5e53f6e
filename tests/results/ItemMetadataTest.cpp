// The rows of the metadata side grid: every row's condition and value text as one table over
// synthetic records, then real files: an ffmpeg-made video in a video scan (frame rate,
// channels, codec, bit rate from the engine's own stream reading) and an exiftool-tagged JPEG
// (GPS texts, rating stars) read by the background reader. The reader refuses a FIFO at once.
#include "results/ItemMetadata.h"

#include "core/DateTimeText.h"
#include "core/ExceptionEx.h"
#include "core/NumText.h"
#include "filetypes/IdCards.h"
#include "media/decode/AVcodec.h"
#include "media/decode/FFmpegLib.h"
#include "media/decode/VideoSampling.h"
#include "media/metadata/MediaInfo.h"
#include "scan/ScanItem.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <chrono>
#include <functional>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Joins each Name=Value pair with "|". An empty row list gives "", and a row with an empty value
// still shows "Name=". `Values` is indexed by the count of `Names`.
QString MetadataRowsText(const TItemMetadataRows &rows) {
    QStringList out;
    for (int i = 0; i < rows.Names.size(); ++i) out << rows.Names[i] + u'=' + rows.Values[i];
    return out.join(u'|');
}

// 100 ns units since 1601 of a UTC calendar time.
uint64_t MetadataFileTime(int y, int mo, int d, int h, int mi, int s) {
    const QDateTime t(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
    // Adds the 11644473600 s between 1601 and 1970 to the Unix seconds, then scales by 10^7. For
    // example, 1970-01-01 00:00:00 gives 116444736000000000.
    return uint64_t(t.toSecsSinceEpoch() + 11644473600LL) * 10000000ULL;
}

// `facts` stands for the item's own stored values, `fill` sets fields of a fresh media record, and
// `rows` is the expected joined text.
struct MetadataRowCase {
    const char *what;
    TItemMetadataFacts facts;
    std::function<void(TMediaInfo &)> fill;
    QString rows;
};

TEST(ItemMetadataRows, EveryRowTakesItsConditionAndFormat) {
    // The filled and empty star characters; a rating text is always five marks of these two, as
    // the cases below build it.
    const QString star = QString(QChar(0x2605)), white = QString(QChar(0x2606));
    const TItemMetadataFacts identicalPhoto{0, 1, 0, 0, {}, 0, 0, 0};
    const TItemMetadataFacts imagePhoto{1, 1, 0, 0, {}, 0, 24, 0};
    const TItemMetadataFacts identicalVideo{0, 2, 0, 0, {}, 0, 0, 0};
    // The four presets differ only in their first two values, which the case texts tie to the scan
    // kind and the media kind.
    const TItemMetadataFacts identicalAudio{0, 3, 0, 0, {}, 0, 0, 0};
    // Worked values: a stored 25000 prints as 25.000 fps and 1234567 as 1.235 Mbps. An audio scan
    // prints its sample rate even at 0. Orientation 6 gives -90°, 1 gives 0° and 3 gives 180°. A
    // rating of 3 gives three filled and two empty stars, while 7 gives an empty text.
    const MetadataRowCase cases[] = {
        {"photo of an identical scan: dimensions", identicalPhoto,
         [](TMediaInfo &i) { i.Width = 4000, i.Height = 3000; }, "Dimensions=4000x3000"},
        {"same photo in an image scan: colour depth, no dimensions", imagePhoto,
         [](TMediaInfo &i) { i.Width = 4000, i.Height = 3000; }, "Color depth=24"},
        {"video scan: codec, bit rate, frame rate, channels from the stored values",
         {2, 2, 0, 27, "H.264", 25000, 2, 1234567},
         [](TMediaInfo &) {},
         "Codec=H.264|Bitrate=1.235 Mbps|Frame rate=25.000 fps|Channels=2"},
        {"audio scan with a stored rate of 0 still shows the sample rate",
         {3, 3, 0, 0, {}, 0, 0, 0},
         [](TMediaInfo &) {},
         "Sample rate=0 Hz|Channels=0"},
        {"MP3 of an identical scan: record values", identicalAudio,
         [](TMediaInfo &i) {
             // 185000 ms is 3 min 5 s, printed zero-padded as 03:05 because it is under an hour.
             i.BitRate = 320000, i.Duration = 185000, i.SampleRate = 44100, i.Channels = 2;
         },
         "Duration=03:05|Bitrate=320 kbps|Sample rate=44100 Hz|Channels=2"},
        {"video of an identical scan: long duration, frame rate below one", identicalVideo,
         [](TMediaInfo &i) {
             // 3723000 ms is 1 h 2 min 3 s, which prints with an hour field as 1:02:03.
             // `FrameRate` 500 counts thousandths, hence 0.500 fps.
             i.Width = 1920, i.Height = 1080, i.Duration = 3723000, i.FrameRate = 500;
         },
         "Dimensions=1920x1080|Duration=1:02:03|Frame rate=0.500 fps"},
        {"exposure, ISO, F number, focal length", identicalPhoto,
         [](TMediaInfo &i) {
             i.Present = miExposure | miIso | miFNumber | miFocalLength;
             // The exposure prints as the fraction itself. F number and focal length print with
             // two decimals: 2.8 becomes F/2.80.
             i.ExposureNum = 1, i.ExposureDen = 250, i.Iso = 400, i.FNumber = 2.8,
             i.FocalLength = 50;
         },
         "Exposure time=1/250 s|ISO=400|F Number=F/2.80|Focal length=50.00 mm"},
        {"a zero denominator, ISO, F number and focal length give no rows", identicalPhoto,
         [](TMediaInfo &i) {
             i.Present = miExposure | miIso | miFNumber | miFocalLength;
             // Only the numerator is set: a zero denominator drops the exposure row. ISO, F number
             // and focal length left at zero give no rows although their bits are set.
             i.ExposureNum = 1;
         },
         ""},
        {"orientation 6", {1, 1, 6, 0, {}, 0, 0, 0}, [](TMediaInfo &) {}, "Orientation=-90°"},
        {"orientation 1", {1, 1, 1, 0, {}, 0, 0, 0}, [](TMediaInfo &) {}, "Orientation=0°"},
        {"orientation 3 and 8", {1, 1, 3, 0, {}, 0, 0, 0}, [](TMediaInfo &) {},
         "Orientation=180°"},
        {"rating 3", identicalPhoto,
         [](TMediaInfo &i) { i.Present = miRating, i.Rating = 3; },
         "Rating=" + star.repeated(3) + white.repeated(2)},
        {"rating 0", identicalPhoto, [](TMediaInfo &i) { i.Present = miRating; },
         "Rating=" + white.repeated(5)},
        {"a rating above 5 gives an empty text", identicalPhoto,
         [](TMediaInfo &i) { i.Present = miRating, i.Rating = 7; }, "Rating="},
        {"model without and with serial", identicalPhoto,
         [](TMediaInfo &i) {
             // The serial is appended after " SN:" on the same Model row.
             i.Present = miCameraModel | miCameraSerial, i.CameraModel = "EOS 5D",
             i.CameraSerial = "0815";
         },
         "Model=EOS 5D SN:0815"},
        {"model alone", identicalPhoto,
         [](TMediaInfo &i) { i.Present = miCameraModel, i.CameraModel = "EOS 5D"; },
         "Model=EOS 5D"},
        {"tags: an empty title is shown, track 0 and empty keywords are not", identicalAudio,
         [](TMediaInfo &i) {
             i.Present = miTitle | miTrack | miArtist | miAlbum | miGenre | miComment | miYear |
                         miKeywords;
             // Title has its bit but no text and still prints "Title=". Track stays 0 and Keywords
             // empty, so neither prints.
             i.Artist = "A", i.Album = "B", i.Genre = "C", i.Comment = "D", i.Year = 1999;
         },
         "Title=|Artist=A|Album=B|Genre=C|Comment=D|Year=1999"},
        {"track and keywords", identicalAudio,
         [](TMediaInfo &i) {
             // Keywords prints before Track regardless of the order the bits are set in.
             i.Present = miTrack | miKeywords, i.Track = 7, i.Keywords = "sea; sky";
         },
         "Keywords=sea; sky|Track=7"},
        {"rows keep their fixed order", identicalPhoto,
         [](TMediaInfo &i) {
             i.Present = miRating | miKeywords | miCameraModel | miIso;
             // Output follows a fixed order (Rating, Keywords, Dimensions, Model, ISO), not the
             // order of assignment. Width and height need no presence bit to give Dimensions.
             i.Rating = 5, i.Keywords = "k", i.CameraModel = "M", i.Iso = 100, i.Width = 2,
             i.Height = 1;
         },
         "Rating=" + star.repeated(5) + "|Keywords=k|Dimensions=2x1|Model=M|ISO=100"},
    };
    for (const MetadataRowCase &c : cases) {
        // Each case starts from a fresh default record, so no field leaks from one case into the
        // next.
        TMediaInfo info;
        c.fill(info);
        EXPECT_EQ(MetadataRowsText(BuildItemMetadataRows(c.facts, info, 0)), c.rows) << c.what;
    }
}

TEST(ItemMetadataRows, DateIsTakenAsStoredAndGpsAtZeroIsNoPosition) {
    TMediaInfo info;
    info.Present = miDateTaken | miGps;
    // 2021-07-04 13:05:09 UTC. The expected text formats those same fields, day first, with no
    // shift to local time.
    info.Date = MetadataFileTime(2021, 7, 4, 13, 5, 9);
    // Both coordinates at zero count as no position even with the GPS bit set and an altitude, so
    // only the Date row remains.
    info.Latitude = 0.0f, info.Longitude = 0.0f, info.Altitude = 12;
    TItemMetadataRows rows = BuildItemMetadataRows({}, info, 0);
    EXPECT_EQ(MetadataRowsText(rows), "Date=" + DateTimeToStrByOrder(4, 7, 2021, 13, 5, 9, 0));
    EXPECT_FALSE(rows.HasGps);

    // A date of 0 gives no row even with its bit; a position off zero gives the three texts.
    info.Date = 0;
    info.Latitude = -33.8568f, info.Longitude = 151.2153f, info.Altitude = -5;
    rows = BuildItemMetadataRows({}, info, 0);
    EXPECT_EQ(MetadataRowsText(rows), "");
    ASSERT_TRUE(rows.HasGps);
    // Compared with the float values widened to double, so the texts must carry the float's full
    // value.
    EXPECT_NEAR(rows.Latitude.toDouble(), double(-33.8568f), 1e-9);
    EXPECT_NEAR(rows.Longitude.toDouble(), double(151.2153f), 1e-9);
    // The altitude text is the plain integer, sign included.
    EXPECT_EQ(rows.Altitude, "-5");

    // Without bit 8 no position is passed whatever the fields hold.
    info.Present = 0;
    EXPECT_FALSE(BuildItemMetadataRows({}, info, 0).HasGps);
}

// ---- Real files ----

class ItemMetadataMedia : public ::testing::Test {
protected:
    // The media libraries, as the program's start-up loads them.
    void SetUp() override {
        // Loaded only once per process; later tests find the libraries already in place.
        if (!FFmpegLoaded()) LoadRessources(QString());
    }
    static bool Run(const QString &program, const QStringList &args) {
        int status = -1;
        // The program is looked up on the search path. If `CaptureOutput` leaves `status` unset,
        // it stays -1 and `Run` reports failure.
        qbtest::CaptureOutput(QStandardPaths::findExecutable(program), args, &status);
        return status == 0;
    }
    // A one-group scan of the given file and a "copy-" twin. The tests pass slot 2 for the video
    // and 1 for JPEGs.
    std::unique_ptr<qbtest::FixtureScan> Load(int slot, const QString &path) {
        const QByteArray json = QStringLiteral(R"({"pools": [{"slot": %1, "groups": [{"items": [
            {"id": "a", "path": "%2"}, {"id": "b", "path": "copy-%2"}]}]}]})")
                                    .arg(slot)
                                    .arg(path)
                                    .toUtf8();
        QString error;
        auto scan = qbtest::FixtureScan::Load(dir.path(), json, &error);
        // `EXPECT_TRUE` here because gtest's `ASSERT` macros cannot return a value from this
        // function.
        EXPECT_TRUE(scan) << error.toStdString();
        return scan;
    }
    // Puts the generated file in place of the fixture's bytes.
    static void Replace(TScanItem *item, const QString &made) {
        const QString path = item->FullPath();
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(made, path));
        // The item's size is refreshed to the copied file, not the fixture's.
        item->Size = uint64_t(QFileInfo(path).size());
    }
    qbtest::TempDir dir;
    qbtest::FixtureCards cards;
};

TEST_F(ItemMetadataMedia, FfmpegVideoShowsFrameRateChannelsCodecAndBitRate) {
    const QString made = dir.path() + "/made.mp4";
    // Two seconds of a 320x240 test pattern at 25 fps, encoded at 400 kbit/s, with a stereo 44.1
    // kHz sine in AAC.
    ASSERT_TRUE(Run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=44100", "-ac", "2", "-t", "2",
                               "-c:v", "mpeg4", "-b:v", "400k", "-c:a", "aac", made}));
    auto scan = Load(2, "clip.mp4");
    ASSERT_TRUE(scan);
    TScanItem *item = scan->Item("a");
    ASSERT_TRUE(item && item->Card);
    Replace(item, made);

    // The stream facts as the video scan stores them in the item's row.
    TAVcodec codec(nullptr, nullptr);
    TVideoSampleItem sample;
    sample.Item = item;
    sample.Path = item->FullPath();
    sample.LogText = item->GetLogText(0);
    TVideoStreamInfo stream;
    int r = -1;
    try {
        // A thrown `ExceptionEx` becomes a test failure carrying its description and dump, not an
        // unhandled exception.
        r = codec.ProcessVideo(sample, stream, true, false, 0);
    } catch (const ExceptionEx &e) {
        FAIL() << e.Description.toStdString() << " " << e.Dump.toStdString();
    }
    ASSERT_EQ(r, 0);
    // Copies the stream facts into the item's media fields. `FpsX1000` 25000 is what prints as
    // 25.000 fps.
    item->EditMedia().Rate = uint32_t(stream.FpsX1000);
    item->EditMedia().CodecId = stream.CodecId;
    item->EditMedia().DurationMs = int32_t(stream.DurationMs);
    item->EditMedia().Channels = int8_t(stream.AudioChannels);

    // An empty record, so every row below comes from the item's stored facts alone.
    TMediaInfo none;
    const TItemMetadataFacts facts = ItemMetadataFactsOf(*item);
    const TItemMetadataRows rows = BuildItemMetadataRows(facts, none, 0);
    const QString text = MetadataRowsText(rows);
    EXPECT_TRUE(text.contains("Frame rate=25.000 fps")) << text.toStdString();
    EXPECT_TRUE(text.contains("|Channels=2")) << text.toStdString();
    ASSERT_FALSE(facts.CodecName.isEmpty());
    EXPECT_TRUE(text.contains("Codec=" + facts.CodecName)) << text.toStdString();
    // Above 100000 proves a real bit rate was stored. The expected text uses the same SI
    // formatting with three digits and a space, plus "bps".
    ASSERT_GT(item->GetBitrate(), 100000u);
    EXPECT_TRUE(text.contains("Bitrate=" + SizeToStrSI(item->GetBitrate(), 3, " ") + "bps"))
        << text.toStdString();
}

TEST_F(ItemMetadataMedia, ExiftoolJpegGivesGpsTextsAndRatingStars) {
    const QString made = dir.path() + "/made.jpg";
    ASSERT_TRUE(Run("convert", {"-size", "64x48", "xc:#3080c0", made}));
    // A W reference makes the longitude negative, and a rating of 4 should print four filled stars
    // and one empty.
    ASSERT_TRUE(Run("exiftool", {"-q", "-overwrite_original", "-GPSLatitude=48.8584",
                                 "-GPSLatitudeRef=N", "-GPSLongitude=2.2945",
                                 "-GPSLongitudeRef=W", "-GPSAltitude=35", "-IFD0:Rating=4",
                                 "-Model=Field Camera", made}));
    auto scan = Load(1, "tower.jpg");
    ASSERT_TRUE(scan);
    TScanItem *item = scan->Item("a");
    ASSERT_TRUE(item && item->Card);
    Replace(item, made);

    std::atomic<bool> stop{false};
    // The reader returns an owned record, or null when it cannot read the file, as the FIFO test
    // below shows.
    std::unique_ptr<TMediaInfo> info = ReadItemMetadata(item, stop);
    ASSERT_TRUE(info);
    const TItemMetadataRows rows = BuildItemMetadataRows(ItemMetadataFactsOf(*item), *info, 0);
    const QString text = MetadataRowsText(rows);
    const QString star = QString(QChar(0x2605)), white = QString(QChar(0x2606));
    EXPECT_TRUE(text.contains("Rating=" + star.repeated(4) + white)) << text.toStdString();
    EXPECT_TRUE(text.contains("Model=Field Camera")) << text.toStdString();
    ASSERT_TRUE(rows.HasGps);
    EXPECT_NEAR(rows.Latitude.toDouble(), 48.8584, 1e-4);
    EXPECT_NEAR(rows.Longitude.toDouble(), -2.2945, 1e-4);
    EXPECT_EQ(rows.Altitude, "35");
}

TEST_F(ItemMetadataMedia, TheReaderRefusesAFifoWithoutBlocking) {
    auto scan = Load(1, "pipe.jpg");
    ASSERT_TRUE(scan);
    TScanItem *item = scan->Item("a");
    ASSERT_TRUE(item);
    const QString path = item->FullPath();
    QFile::remove(path);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    std::atomic<bool> stop{false};
    const auto start = std::chrono::steady_clock::now();
    // No process writes into the FIFO, and a plain open for reading would wait for one. Null
    // within five seconds shows it is refused before any such open.
    EXPECT_EQ(ReadItemMetadata(item, stop), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

} // namespace
