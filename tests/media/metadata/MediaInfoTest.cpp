// The media information record, its orientation helpers, the EXIF copy, the property reader
// and the retrieval's choice of reader.
#include "MetadataTestSupport.h"

#include "core/ExceptionEx.h"
#include "filetypes/IdCards.h"
#include "media/metadata/ExifData.h"
#include "media/metadata/MediaInfo.h"
#include "media/metadata/PropertyStore.h"
#include "platform/SystemTime.h"

#include <QImage>
#include <QTcpServer>

#include <functional>
#include <map>

using namespace mdtest;

// Unknown values are marked as -32768 for latitude, longitude and altitude and as 32767 for the
// angle. Zero is a real value for each of them.
TEST(MediaInfo, DefaultsAndOrientationHelpers) {
    TMediaInfo m;
    EXPECT_EQ(m.Latitude, -32768.0f);
    EXPECT_EQ(m.Longitude, -32768.0f);
    EXPECT_EQ(m.Altitude, -32768);
    EXPECT_EQ(m.Angle, 32767);
    EXPECT_EQ(m.Present, 0u);
    EXPECT_EQ(m.Width | m.Height | m.Duration | m.FrameRate, 0u);
    EXPECT_FALSE(m.Cover);

    // Only codes 8, 6 and 3 turn into an angle. With the second argument true, code 6 gives -90
    // instead of 270. The other codes, in range or not, all give 0.
    const struct {
        uint8_t code;
        int32_t angle, negative;
    } toAngle[] = {{8, 90, 90}, {6, 270, -90}, {3, 180, 180}, {1, 0, 0}, {2, 0, 0},
                   {5, 0, 0},   {7, 0, 0},     {0, 0, 0},     {9, 0, 0}};
    for (const auto &r : toAngle) {
        EXPECT_EQ(OrientationToAngle(r.code, false), r.angle) << int(r.code);
        EXPECT_EQ(OrientationToAngle(r.code, true), r.negative) << int(r.code);
    }
    // 270 and -90 both map to code 6. -270 is not folded to 90, so like 45 and the unknown 32767
    // it falls back to code 1.
    const struct {
        int32_t angle;
        uint8_t code;
    } toCode[] = {{90, 8}, {180, 3}, {270, 6}, {-90, 6}, {-270, 1}, {45, 1}, {32767, 1}, {0, 1}};
    for (const auto &r : toCode) EXPECT_EQ(AngleToOrientation(r.angle), r.code) << r.angle;
    // The quarter-turn test matches -90 but not -270, which agrees with AngleToOrientation above.
    EXPECT_TRUE(IsAngleQuarterTurn(-90));
    EXPECT_FALSE(IsAngleQuarterTurn(-270));
    EXPECT_TRUE(IsOrientationRotated(6));
    EXPECT_FALSE(IsOrientationRotated(5));

    // Metres are cut toward zero (35.7 gives 35, -12.9 gives -12, 32767.9 gives 32767). Anything
    // outside the int16 range, and NaN, becomes the unknown -32768.
    const struct {
        double metres;
        int16_t stored;
    } altitudes[] = {{35.7, 35},       {-12.9, -12},     {40000, -32768},
                     {-40000, -32768}, {32767.9, 32767}, {NAN, -32768}};
    for (const auto &a : altitudes) EXPECT_EQ(AltitudeToRecord(a.metres), a.stored) << a.metres;
}

namespace mediainfotest {

// Turns calendar fields into the 64-bit file time that TMediaInfo::Date holds. The EXPECT marks
// the test failed if the conversion is refused.
uint64_t FileTime(int y, int mo, int d, int h, int mi, int s) {
    platform::SYSTEMTIME st;
    st.wYear = uint16_t(y);
    st.wMonth = uint16_t(mo);
    st.wDay = uint16_t(d);
    st.wHour = uint16_t(h);
    st.wMinute = uint16_t(mi);
    st.wSecond = uint16_t(s);
    uint64_t ft = 0;
    EXPECT_TRUE(platform::SystemTimeToFileTime(st, ft));
    return ft;
}

// Tags are keyed by their numeric ids. The assertions below show which field each one fills: 36867
// gives Date, 257 gives Height, 274 gives Angle, 33437 gives FNumber (28/10 = 2.8), 18246 gives
// Rating and 34855 sets the Iso bit.
TEST(MediaInfo, ExifCopy) {
    TExifData x;
    x.TextTags = {{36867, "2019:05:01 12:00:00"}, {272, "Cam"}};
    x.IntTags = {{257, 480}, {274, 259}, {34855, 200}, {18246, 4}, {kGpsAltitudeKey, 40000}};
    x.RationalTags = {{33434, {1, 125}}, {33437, {28, 10}}, {37386, {0, 0}}};
    x.FloatTags = {{kGpsLatitudeKey, -48.5f}, {kGpsLongitudeKey, 2.5f}};
    TMediaInfo m;
    // All mask bits are asked, so the Present check shows exactly which bits the tags given here
    // can set.
    m.ReadExif(x, 0xFFFFFFFF);
    EXPECT_EQ(m.Date, FileTime(2019, 5, 1, 12, 0, 0));
    EXPECT_EQ(m.Width, 0u); // 256 absent
    EXPECT_EQ(m.Height, 480u);
    EXPECT_EQ(m.Angle, 180); // 259: low 8 bits are 3
    // No tag for the serial is given, so it stays empty and sets no bit.
    EXPECT_EQ(m.CameraSerial, QString());
    EXPECT_EQ(m.FNumber, 2.8);
    // The rational 0/0 gives 0.0, yet miFocalLength is still expected in Present.
    EXPECT_EQ(m.FocalLength, 0.0);
    EXPECT_EQ(m.Rating, 4);
    EXPECT_FLOAT_EQ(m.Latitude, -48.5f);
    // An altitude beyond 16 bits is unknown, as the property reader has it, never wrapped.
    EXPECT_EQ(m.Altitude, -32768);
    // miGps is set although the altitude was out of range: only the altitude falls back to
    // unknown.
    EXPECT_EQ(m.Present, uint32_t(miDateTaken | miImageSize | miCameraModel | miAngle | miExposure |
                                  miIso | miRating | miFNumber | miFocalLength | miGps));

    // An empty original date falls back to tag 306. An all-zero date and an impossible 30 February
    // both leave the date bit clear and Date at 0.
    const struct {
        const char *original, *plain;
        bool present;
        uint64_t date;
    } dates[] = {
        {"", "2018:12:31 23:59:59", true, FileTime(2018, 12, 31, 23, 59, 59)},
        {"0000:00:00 00:00:00", "", false, 0},
        {"2019:02:30 10:00:00", "", false, 0},
    };
    for (const auto &d : dates) {
        TExifData y;
        y.TextTags = {{36867, d.original}, {306, d.plain}};
        TMediaInfo n;
        n.ReadExif(y, miDateTaken);
        EXPECT_EQ(bool(n.Present & miDateTaken), d.present) << d.original;
        EXPECT_EQ(n.Date, d.date);
    }
    // Latitude and longitude without altitude (most phones and many cameras write none): the
    // position stands and only the altitude is unknown. A latitude alone is no position.
    TExifData z;
    z.FloatTags = {{kGpsLatitudeKey, 1.0f}, {kGpsLongitudeKey, 2.0f}};
    TMediaInfo g;
    // Set beforehand to show that reading a position without an altitude overwrites it with
    // unknown and does not keep the old value.
    g.Altitude = 5;
    g.ReadExif(z, miGps | miAngle);
    EXPECT_EQ(g.Present, uint32_t(miGps));
    EXPECT_FLOAT_EQ(g.Latitude, 1.0f);
    EXPECT_FLOAT_EQ(g.Longitude, 2.0f);
    EXPECT_EQ(g.Altitude, -32768);
    EXPECT_EQ(g.Angle, 0); // requested without a tag: 0, not unknown
    // Latitude without longitude: the bit stays clear and latitude keeps its unknown default.
    TExifData lone;
    lone.FloatTags = {{kGpsLatitudeKey, 1.0f}};
    TMediaInfo h;
    h.ReadExif(lone, miGps);
    EXPECT_EQ(h.Present, 0u);
    EXPECT_EQ(h.Latitude, -32768.0f);
}

// ---- The property reader ----

class FakeSource : public IPropertySource {
public:
    // Values for GetProperty, keyed by property.
    std::map<ePropKey, TPropValue> values;
    // Texts for GetString, kept apart from values.
    std::map<ePropKey, QString> strings;
    // Defaults to a value no real key has, so nothing throws unless a test picks a key.
    ePropKey throwing = ePropKey(-1);
    // Every key asked through either getter, in call order. Tests compare it to prove which keys
    // the reader asks and in what order.
    std::vector<ePropKey> asked;
    bool GetProperty(ePropKey key, TPropValue &v) override {
        asked.push_back(key);
        // The key is recorded in asked before the throw, so a failing key still shows in the
        // sequence.
        if (key == throwing) throw std::runtime_error("injected");
        const auto it = values.find(key);
        if (it == values.end()) return false;
        v = it->second;
        return true;
    }
    bool GetString(ePropKey key, QString &text) override {
        asked.push_back(key);
        const auto it = strings.find(key);
        if (it == strings.end()) return false;
        text = it->second;
        return true;
    }
};

// Each helper fills a single member of a TPropValue and leaves the rest at their defaults.
TPropValue Num(uint64_t n) {
    TPropValue v;
    v.Number = n;
    return v;
}
TPropValue Reals(std::vector<double> r) {
    TPropValue v;
    v.Reals = std::move(r);
    return v;
}
TPropValue Real(double d) {
    TPropValue v;
    v.Real = d;
    return v;
}
TPropValue Text(const QString &t) {
    TPropValue v;
    v.Text = t;
    return v;
}

// Mask 0x2003 makes the reader ask the two image sizes, then the bit depth, then the orientation,
// in that order.
TEST(PropertyStore, OrderOfKeysAndNumbers) {
    FakeSource s;
    s.values = {{ePropKey::ImageHorizontalSize, Num(30)},
                {ePropKey::ImageVerticalSize, Num(20)},
                {ePropKey::ImageBitDepth, Num(24)}};
    TMediaInfo m;
    ReadPropertyStore(m, s, 0x2003);
    EXPECT_EQ(s.asked,
              (std::vector<ePropKey>{ePropKey::ImageHorizontalSize, ePropKey::ImageVerticalSize,
                                     ePropKey::ImageBitDepth, ePropKey::PhotoOrientation}));
    EXPECT_EQ(m.Present, 0x0003u); // the orientation read failed: bit 13 clear, angle 0
    EXPECT_EQ(m.Angle, 0);
    s.asked.clear();
    // A zero mask must not touch the source at all.
    ReadPropertyStore(m, s, 0);
    EXPECT_TRUE(s.asked.empty());

    FakeSource v;
    // The duration 12345678901 becomes 1234567: it is divided by 10000 and the remainder dropped.
    v.values = {{ePropKey::MediaDuration, Num(12345678901ull)},
                {ePropKey::VideoFrameRate, Num(120000)},
                {ePropKey::PhotoOrientation, Num(6)},
                {ePropKey::MusicArtist,
                 [] {
                     TPropValue p;
                     p.List = {"A", "B"};
                     return p;
                 }()},
                {ePropKey::Title, Text("")}};
    TMediaInfo n;
    ReadPropertyStore(n, v, miDuration | miFrameRate | miAngle | miArtist | miTitle);
    EXPECT_EQ(n.Duration, 1234567u);
    EXPECT_EQ(n.FrameRate, 120000u); // 120 fps keeps its value
    // Orientation 6 becomes 270, the same as OrientationToAngle(6, false).
    EXPECT_EQ(n.Angle, 270);
    EXPECT_EQ(n.Artist, "A");
    // An empty title text still counts as present.
    EXPECT_TRUE(n.Present & miTitle);
    EXPECT_TRUE(n.Title.isEmpty());
}

// Degrees, minutes and seconds are combined as d + m/60 + s/3600. For example, 48, 51, 29.6 gives
// 48 + 0.85 + 0.008222 = 48.858222. "S" and "W" make the value negative, while a lower-case "s"
// does not. A missing longitude stays unknown and the position is still marked present. An empty
// degree list leaves the bit clear, though the altitude of 1 is still stored.
TEST(PropertyStore, GpsAndAltitude) {
    const struct {
        const char *name;
        std::vector<double> lat, lon;
        const char *latRef, *lonRef;
        double altitude;
        float latitude, longitude;
        int16_t alt;
        bool present;
    } cases[] = {
        {"north east",
         {48, 51, 29.6},
         {2, 17, 40.2},
         "N",
         "E",
         35.7,
         48.858223f,
         2.2945f,
         35,
         true},
        {"south", {48, 51, 29.6}, {}, "S", "E", -12.9, -48.858223f, -32768.0f, -12, true},
        {"lower-case s counts as north",
         {48, 51, 29.6},
         {},
         "s",
         "E",
         40000,
         48.858223f,
         -32768.0f,
         -32768,
         true},
        // Only degrees: minutes and seconds count as 0, nothing left over from another value.
        {"degrees only", {10}, {20, 30}, "N", "W", 0, 10.0f, -20.5f, 0, true},
        {"no elements", {}, {}, "N", "E", 1, -32768.0f, -32768.0f, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSource s;
        // The "no elements" row stores an empty latitude list instead of leaving the key out, to
        // test the empty-vector case.
        if (!c.lat.empty() || std::string(c.name) == "no elements")
            s.values[ePropKey::GpsLatitude] = Reals(c.lat);
        if (!c.lon.empty()) s.values[ePropKey::GpsLongitude] = Reals(c.lon);
        s.strings = {{ePropKey::GpsLatitudeRef, c.latRef}, {ePropKey::GpsLongitudeRef, c.lonRef}};
        // Altitude is always offered. Values outside the int16 range (40000) come back as -32768,
        // and others are cut toward zero.
        s.values[ePropKey::GpsAltitude] = Real(c.altitude);
        TMediaInfo m;
        ReadPropertyStore(m, s, miGps);
        EXPECT_NEAR(m.Latitude, c.latitude, 1e-4);
        EXPECT_NEAR(m.Longitude, c.longitude, 1e-4);
        EXPECT_EQ(m.Altitude, c.alt);
        EXPECT_EQ(bool(m.Present & miGps), c.present);
    }
}

// A percent rating is bucketed into stars. The rows pin the edges: 12 gives 1 and 13 gives 2; 87
// gives 4 and 88 gives 5.
TEST(PropertyStore, RatingAndGuards) {
    const struct {
        uint64_t value;
        uint8_t stars;
    } ratings[] = {{1, 1}, {12, 1}, {13, 2}, {50, 3}, {75, 4}, {87, 4}, {88, 5}, {99, 5}};
    for (const auto &r : ratings) {
        FakeSource s;
        // RatingText must exist for the rating to be read. Its content is not used.
        s.values = {{ePropKey::RatingText, Text("x")}, {ePropKey::Rating, Num(r.value)}};
        TMediaInfo m;
        ReadPropertyStore(m, s, miRating);
        EXPECT_EQ(m.Rating, r.stars) << r.value;
    }
    // Without RatingText, the reader asks only that key and never reaches Rating, so nothing is
    // set.
    FakeSource unrated;
    unrated.values = {{ePropKey::Rating, Num(50)}};
    TMediaInfo m;
    ReadPropertyStore(m, unrated, miRating);
    EXPECT_EQ(unrated.asked, std::vector<ePropKey>{ePropKey::RatingText});
    EXPECT_EQ(m.Present, 0u);

    // A failing key ends its own bit's reads only.
    FakeSource s;
    s.values = {{ePropKey::ImageHorizontalSize, Num(30)},
                {ePropKey::ImageVerticalSize, Num(20)},
                {ePropKey::PhotoCameraModel, Text("Cam")},
                {ePropKey::PhotoIsoSpeed, Num(100)}};
    // The camera model read throws. Only miCameraModel is lost, and size and ISO still come
    // through.
    s.throwing = ePropKey::PhotoCameraModel;
    TMediaInfo n;
    ReadPropertyStore(n, s, miImageSize | miCameraModel | miIso);
    EXPECT_EQ(n.Present, uint32_t(miImageSize | miIso));
    EXPECT_EQ(n.Iso, 100);
    // A throw on the second key of the size pair leaves the width that was already read.
    s.throwing = ePropKey::ImageVerticalSize;
    TMediaInfo o;
    ReadPropertyStore(o, s, miImageSize | miIso);
    EXPECT_EQ(o.Width, 30u);
    EXPECT_EQ(o.Present, uint32_t(miImageSize | miIso)); // the first key of bit 0 had set it
}

// Needs ffmpeg and exiftool. It builds a 2-second 320x240 clip at 25 fps, then reads it through
// the real file property source.
TEST(PropertyStore, FileSourceOnGeneratedMedia) {
    MD_NEED_TOOL("ffmpeg");
    MD_NEED_TOOL("exiftool");
    EnsureFFmpeg();
    qbtest::TempDir dir;
    const QString clip = dir.file("clip.mp4");
    ASSERT_TRUE(
        RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                           "-t", "2", "-pix_fmt", "yuv420p", clip}));
    // A clockwise quarter turn in the track header, as cameras write it.
    ASSERT_TRUE(RunTool("exiftool", {"-q", "-overwrite_original", "-Rotation=90", clip}));
    TMediaInfo m;
    // Every bit asked in 0x10500084 is expected back. Duration is about 2000 for 2 seconds and the
    // frame rate is 25000 for 25 fps, so both are stored in thousandths.
    ReadPropertyStore(m, *CreateFilePropertySource(clip), 0x10500084);
    EXPECT_EQ(m.Present, 0x10500084u);
    EXPECT_EQ(m.Width, 320u);
    EXPECT_EQ(m.Height, 240u);
    EXPECT_NEAR(double(m.Duration), 2000.0, 50.0);
    EXPECT_EQ(m.FrameRate, 25000u);
    EXPECT_EQ(m.Angle, 90);

    const QString png = dir.file("p.png");
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(png));
    TMediaInfo p;
    // On a plain PNG the real source answers the orientation key too: bit 13 is set with angle 0,
    // unlike the fake source whose orientation read failed.
    ReadPropertyStore(p, *CreateFilePropertySource(png), 0x2003);
    EXPECT_EQ(p.Present, 0x2003u);
    EXPECT_EQ(QSize(int(p.Width), int(p.Height)), QSize(30, 20));
    EXPECT_EQ(p.Angle, 0);
}

// A local server stands in as the playlist's segment host. Neither the probe nor the container tag
// reader may connect to it within 200 ms.
TEST(PropertyStore, PlaylistsNeverReachTheNetwork) {
    EnsureFFmpeg();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    qbtest::TempDir dir;
    const QString list = dir.file("list.m3u8");
    qbtest::WriteFile(list, QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n"
                                           "http://127.0.0.1:%1/seg.ts\n#EXT-X-ENDLIST\n")
                                .arg(server.serverPort())
                                .toUtf8());
    const TContainerFacts facts = ProbeContainer(list, true);
    EXPECT_FALSE(facts.HasVideo || facts.HasAudio);
    TMediaInfo m;
    ContainerTagReader().ProcessMetadata(list, m, 0xFFFFFFFF);
    EXPECT_FALSE(server.waitForNewConnection(200));
}

// ---- The retrieval ----

struct Calls {
    // Counts per test case. It is reset in SetUp and again before each table row.
    int tagReader = 0;
    int propertySource = 0;
    // Mask bits whose keys the counting source was asked for.
    uint32_t propertyMask = 0;
} gCalls;

class FakeTagReader : public IContainerTagReader {
public:
    // Ignores the path and always supplies a title, so a call count of one proves the tag reader
    // was chosen.
    int ProcessMetadata(const QString &, TMediaInfo &info, uint64_t) override {
        ++gCalls.tagReader;
        info.Title = "from tags";
        info.Present |= miTitle;
        return 1;
    }
};

// Maps two keys back to their mask bits and fails every read. Only which bits the retrieval asked
// for is observed.
class CountingSource : public IPropertySource {
public:
    explicit CountingSource(uint32_t *mask) : mask_(mask) {}
    bool GetProperty(ePropKey key, TPropValue &) override {
        if (key == ePropKey::ImageHorizontalSize) *mask_ |= miImageSize;
        if (key == ePropKey::MusicAlbumTitle) *mask_ |= miAlbum;
        return false;
    }
    bool GetString(ePropKey, QString &) override { return false; }

private:
    uint32_t *mask_;
};

// The installed factory counts each source it creates for a path.
std::unique_ptr<IPropertySource> CountingFactory(const QString &) {
    ++gCalls.propertySource;
    return std::make_unique<CountingSource>(&gCalls.propertyMask);
}

class Retrieval : public ::testing::Test {
protected:
    // Both fakes are installed before each test. TearDown passes nullptr to remove them, and
    // VideoTagsNeedTheFFmpegLibraries shows that without the fake tag reader a call needs the
    // FFmpeg libraries.
    void SetUp() override {
        gCalls = Calls();
        SetContainerTagReader(&tags);
        SetPropertySourceFactory(CountingFactory);
    }
    void TearDown() override {
        SetContainerTagReader(nullptr);
        SetPropertySourceFactory(nullptr);
    }
    // A card whose only set field is the metadata reader code.
    static ExtIdCard Card(uint32_t metadata) {
        ExtIdCard c;
        c.Metadata = metadata;
        return c;
    }
    FakeTagReader tags;
    qbtest::TempDir dir;
};

// A Qt-saved JPEG is treated as having no EXIF, while tagless.jpg has an EXIF block with a single
// ASCII tag (0x0131). The table expects these choices: mask 0 reads nothing; a video card uses
// only the tag reader; an EXIF block that lacks the asked tags ends the search with no fallback;
// every other case falls back to one property source.
TEST_F(Retrieval, ChoiceOfReader) {
    qbtest::WriteFile(dir.file("a.wav"), QByteArray(200, 'x'));
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.file("plain.jpg")));
    TiffDir ifd0;
    ifd0.Entries = {Ascii(0x0131, "x")};
    const QByteArray exifOnly = Soi() +
                                Segment(0xE1, QByteArray("Exif\0\0", 6) + BuildTiff(true, {ifd0})) +
                                Sof(0xC0, 16, 8) + SosMarker();
    qbtest::WriteFile(dir.file("tagless.jpg"), exifOnly);

    const ExtIdCard video = Card(CodecFfmpeg), audio = Card(CodecAudioTags), exif = Card(CodecExif),
                    none = Card(0);
    const struct {
        const char *name;
        const ExtIdCard *card;
        QString file;
        uint32_t mask;
        int tagReader, propertySource;
    } cases[] = {
        {"mask 0 reads nothing", &video, "clip.mp4", 0, 0, 0},
        {"mask 0 with a reader for images", &exif, "plain.jpg", 0, 0, 0},
        {"video: container tags only", &video, "clip.mp4", 0x02000300, 1, 0},
        {"audio without a tag reader", &audio, "a.wav", 0x080FC000, 0, 1},
        {"jpeg without exif", &exif, "plain.jpg", 0x2003, 0, 1},
        {"exif without the tags asked", &exif, "tagless.jpg", 0x2003, 0, 0},
        {"no reader", &none, "plain.jpg", 0x2003, 0, 1},
        {"no card", nullptr, "plain.jpg", 0x2003, 0, 1},
        {"missing image", &exif, "gone.jpg", 0x2003, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gCalls = Calls();
        TMediaInfo m;
        RetreiveInfo(m, c.card, dir.file(c.file), c.mask);
        EXPECT_EQ(gCalls.tagReader, c.tagReader);
        EXPECT_EQ(gCalls.propertySource, c.propertySource);
        // The bits asked of the fallback source must lie inside the requested mask.
        if (c.propertySource) {
            EXPECT_EQ(gCalls.propertyMask & c.mask, gCalls.propertyMask);
        }
    }
    // The EXIF block without the tags asked: only the bits of found tags, fields at 0.
    TMediaInfo m;
    // Preset so the check can show that a field the EXIF block lacks keeps its old value.
    m.BitDepth = 7;
    RetreiveInfo(m, &exif, dir.file("tagless.jpg"), 0x2003);
    EXPECT_EQ(m.Present, 0u);
    EXPECT_EQ(m.Angle, 0);
    EXPECT_EQ(m.BitDepth, 7u);
    // The fake tag reader ignores the path, so CreateFromFile yields its title although clip.mp4
    // was never written.
    auto filled = TMediaInfo::CreateFromFile(&video, dir.file("clip.mp4"), miTitle);
    EXPECT_EQ(filled->Title, "from tags");
}

// With no tag reader installed and the FFmpeg table reset, a video card must throw the library
// error and must not fall back to a property source.
TEST_F(Retrieval, VideoTagsNeedTheFFmpegLibraries) {
    SetContainerTagReader(nullptr);
    ResetFFmpegTableForTests();
    const ExtIdCard video = Card(CodecFfmpeg);
    TMediaInfo m;
    try {
        RetreiveInfo(m, &video, dir.file("clip.mp4"), 0x02000300);
        ADD_FAILURE() << "no exception";
    } catch (const ExceptionEx &e) {
        EXPECT_EQ(e.Description, "AVcodec: Error with Dlls!");
    }
    EXPECT_EQ(gCalls.propertySource, 0);
    // After EnsureFFmpeg the same call returns without an exception.
    EnsureFFmpeg();
    EXPECT_NO_THROW(RetreiveInfo(m, &video, dir.file("clip.mp4"), 0x02000300));
}

// A SOI followed by an APP1 whose length runs past the file, and a path that does not exist, each
// log the failure once, from two different locations.
TEST_F(Retrieval, UnreadableImageIsLoggedAtVerboseLevel) {
    LogCapture log;
    qbtest::WriteFile(dir.file("bad.jpg"), QByteArray("\xFF\xD8\xFF\xE1\x40\x00", 6));
    TMediaInfo m;
    const ExtIdCard exif = Card(CodecExif);
    RetreiveInfo(m, &exif, dir.file("bad.jpg"), 0x2003);
    RetreiveInfo(m, &exif, dir.file("missing.jpg"), 0x2003);
    EXPECT_EQ(log.Count("TExif Metadata extraction failed!!"), 2);
    EXPECT_EQ(log.Count("Ln:795"), 1);
    EXPECT_EQ(log.Count("Ln:790"), 1);
}

// The bit depth is the file's own, not that of the format Qt decodes it into (a 24-bit file
// decodes to 32 bits).
TEST(PropertyStore, BitDepthIsTheFilesOwn) {
    // Needs convert for the 16-bit PNG. The other files are saved by Qt, or written byte by byte
    // for the GIF.
    MD_NEED_TOOL("convert");
    qbtest::TempDir dir;
    QImage rgb(30, 20, QImage::Format_RGB32), argb(30, 20, QImage::Format_ARGB32);
    rgb.fill(Qt::blue);
    argb.fill(QColor(10, 20, 30, 100));
    ASSERT_TRUE(rgb.save(dir.file("rgb.png")));
    ASSERT_TRUE(argb.save(dir.file("rgba.png")));
    ASSERT_TRUE(rgb.convertToFormat(QImage::Format_Grayscale8).save(dir.file("grey.png")));
    ASSERT_TRUE(rgb.save(dir.file("rgb.bmp")));
    ASSERT_TRUE(rgb.save(dir.file("rgb.jpg")));
    // The png48 prefix with depth 16 gives three 16-bit channels, which is 48 bits.
    ASSERT_TRUE(RunTool("convert", {"-size", "20x10", "xc:red", "-depth", "16",
                                    "png48:" + dir.file("rgb48.png")}));
    static const char gif[] = "GIF89a\x02\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff"
                              ",\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02\x02\x44\x0a\x00;";
    // sizeof counts the literal's trailing NUL, so one byte is dropped.
    qbtest::WriteFile(dir.file("two.gif"), QByteArray(gif, sizeof(gif) - 1));
    const std::pair<const char *, uint32_t> cases[] = {
        {"rgb.png", 24}, {"rgba.png", 32}, {"grey.png", 8}, {"rgb48.png", 48},
        {"rgb.bmp", 24}, {"rgb.jpg", 24},  {"two.gif", 1},
    };
    for (const auto &[name, bits] : cases) {
        TMediaInfo m;
        ReadPropertyStore(m, *CreateFilePropertySource(dir.file(name)), miBitDepth);
        EXPECT_TRUE(m.Present & miBitDepth) << name;
        EXPECT_EQ(uint32_t(m.BitDepth), bits) << name;
    }
}

} // namespace mediainfotest
