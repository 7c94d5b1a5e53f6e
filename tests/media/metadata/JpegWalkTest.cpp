// The JPEG segment walk over byte fixtures and ImageMagick files, and the tag-name table.
#include "MetadataTestSupport.h"

#include "media/metadata/ExifData.h"
#include "media/metadata/ExifTagNames.h"

using namespace mdtest;

namespace {

// Keeps the parse result together with the start of the input, so that segment pointers stored in
// the info can be checked as byte offsets. The QByteArray passed to RunWalk must stay alive while
// those pointers are read.
struct Walk {
    TJpegInfo info;
    // Stays -1 until AnalyseData has run. In these tests AnalyseData returns 0 when the walk ends
    // at a scan and 1 when the data runs out or the walk is cut short.
    int32_t result = -1;
    const uint8_t *base = nullptr;
    // A null pointer maps to -1. An absent segment therefore never equals a real offset, and the
    // smallest real offset is 2, just after SOI.
    long Off(const uint8_t *p) const { return p ? long(p - base) : -1; }
};

// Flags default to 1, which fills the frame fields. With 0, the first test shows SOF0 is still
// located but Width and Components stay 0.
Walk RunWalk(const QByteArray &data, uint8_t flags = 1) {
    Walk w;
    w.base = reinterpret_cast<const uint8_t *>(data.constData());
    // The file name given here is the one the warning records carry as "Filename=f.jpg".
    w.result = w.info.AnalyseData(w.base, uint64_t(data.size()), QStringLiteral("f.jpg"), flags);
    return w;
}

// A JFIF APP0 segment with a 14-byte body, used as a harmless segment ahead of the frame.
QByteArray App0() {
    return Segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
}
// The default tail completes the six-byte Exif header ("Exif\0\0") and then starts a little-endian
// TIFF header. Tests pass other tails to break that header.
QByteArray ExifApp1(const QByteArray &tail = QByteArray("\0\0II*\0", 6)) {
    return Segment(0xE1, QByteArray("Exif", 4) + tail);
}
// A DQT segment with a 65-byte body. It only adds length between APP0 and SOF0.
QByteArray Dqt() {
    return Segment(0xDB, QByteArray(65, '\1'));
}

} // namespace

// The SOS after the frame ends the walk without being recorded, so Sos stays null while SOF0 sits
// at 2 plus the two segment sizes.
TEST(JpegWalk, MinimalBaselineGivesFrameAndSegments) {
    const QByteArray jpeg =
        Soi() + App0() + Dqt() + Sof(0xC0, 640, 480) + Segment(0xC4, "x") + SosMarker();
    Walk w = RunWalk(jpeg);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.info.Width, 640);
    EXPECT_EQ(w.info.Height, 480);
    // Precision times components is expected to be 24 bits per pixel for the frame Sof writes.
    EXPECT_EQ(w.info.Precision * w.info.Components, 24u);
    EXPECT_EQ(w.Off(w.info.App0), 2);
    EXPECT_EQ(w.Off(w.info.Sof0), 2 + App0().size() + Dqt().size());
    EXPECT_EQ(w.info.Sos, nullptr);

    // The same bytes with flags 0: the walk still succeeds and records SOF0, but leaves the size
    // fields unset.
    Walk noSize = RunWalk(jpeg, 0);
    EXPECT_EQ(noSize.result, 0);
    EXPECT_NE(noSize.info.Sof0, nullptr);
    EXPECT_EQ(noSize.info.Width, 0);
    EXPECT_EQ(noSize.info.Components, 0u);
}

// The "extended sequential" row expects Width 0, so only the SOF0 and SOF2 frames shown here fill
// the size. "length past end" keeps the width read before the walk ran out. "sof0 cut before
// component count" takes the marker, length, precision, height and width (2+2+1+2+2 = 9 bytes),
// drops the count, and so expects Width 0.
TEST(JpegWalk, FrameKindsAndMarkers) {
    struct Case {
        const char *name;
        QByteArray data;
        int result;
        int width;
        bool sof1, sof2, eoi, sos;
    } cases[] = {
        {"progressive", Soi() + Sof(0xC2, 320, 200) + SosMarker(), 0, 320, false, true, false,
         false},
        {"extended sequential", Soi() + Sof(0xC1, 320, 200) + SosMarker(), 0, 0, true, false, false,
         false},
        // EOI is recorded and its next two bytes are read as a length.
        {"eoi before scan",
         Soi() + QByteArray("\xFF\xD9\x00\x02", 4) + Sof(0xC0, 8, 8) + SosMarker(), 0, 8, false,
         false, true, false},
        // SOS right after SOI is recorded, skipped by its length, and a later one ends the walk.
        {"scan first", Soi() + SosMarker() + Sof(0xC0, 9, 9) + SosMarker(), 0, 9, false, false,
         false, true},
        // A length that runs past the data: out of data at the next marker, fields kept.
        {"length past end", Soi() + Sof(0xC0, 7, 7) + QByteArray("\xFF\xFE\x40\x00", 4), 1, 7,
         false, false, false, false},
        {"sof0 cut before component count", Soi() + Sof(0xC0, 7, 7).left(9), 1, 0, false, false,
         false, false},
        {"not a jpeg", QByteArray("\x89PNG\r\n\x1a\n", 8), 1, 0, false, false, false, false},
    };
    // SCOPED_TRACE labels any failing expectation with the row name.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Walk w = RunWalk(c.data);
        EXPECT_EQ(w.result, c.result);
        EXPECT_EQ(w.info.Width, c.width);
        EXPECT_EQ(w.info.Sof1 != nullptr, c.sof1);
        EXPECT_EQ(w.info.Sof2 != nullptr, c.sof2);
        EXPECT_EQ(w.info.Eoi != nullptr, c.eoi);
        EXPECT_EQ(w.info.Sos != nullptr, c.sos);
    }
}

// Only an APP1 carrying the Exif header counts. The XMP APP1 is passed over whether it comes first
// or second.
TEST(JpegWalk, FirstExifApp1IsTaken) {
    const QByteArray xmp = Segment(0xE1, "http://ns.adobe.com/xap/1.0/");
    const QByteArray exif = ExifApp1();
    Walk a = RunWalk(Soi() + exif + xmp + SosMarker());
    EXPECT_EQ(a.Off(a.info.App1Exif), 2);
    Walk b = RunWalk(Soi() + xmp + exif + SosMarker());
    EXPECT_EQ(b.Off(b.info.App1Exif), 2 + xmp.size());
    // An APP1 whose body starts with "Exif" but is not the full Exif header is not taken, so
    // App1Exif stays null.
    Walk c = RunWalk(Soi() + Segment(0xE1, "Exif\0x") + SosMarker());
    EXPECT_EQ(c.info.App1Exif, nullptr);
}

// 1001 comment segments after SOI still reach the SOS with result 0. One more makes the walk stop
// with 1, so the segment limit lies between these two counts.
TEST(JpegWalk, SegmentLimitEndsDamagedWalks) {
    QByteArray many = Soi();
    for (int i = 0; i < 1001; ++i) many += Segment(0xFE, "c");
    EXPECT_EQ(RunWalk(many + SosMarker()).result, 0);
    EXPECT_EQ(RunWalk(many + Segment(0xFE, "c") + SosMarker()).result, 1);
    // A zero length advances by two bytes only; the counter ends the walk.
    QByteArray zeros = Soi() + QByteArray(8000, '\0');
    // Writes FF FE at offsets 2, 6, 10 and on, so every four-byte step is a comment marker
    // followed by a zero length. That is about 2000 markers, well past the limit seen above.
    for (int i = 2; i < zeros.size(); i += 4) zeros[i] = char(0xFF), zeros[i + 1] = char(0xFE);
    EXPECT_EQ(RunWalk(zeros).result, 1);
}

// Runs of 0xFF before a marker, three bytes or one, must not shift the walk off the following
// segments.
TEST(JpegWalk, FillBytesBeforeMarkersAreSkipped) {
    const QByteArray fill(3, char(0xFF));
    const QByteArray jpeg = Soi() + fill + App0() + fill + ExifApp1() + QByteArray(1, char(0xFF)) +
                            Sof(0xC0, 640, 480) + fill + SosMarker();
    Walk w = RunWalk(jpeg);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.info.Width, 640);
    EXPECT_NE(w.info.App1Exif, nullptr);
}

// A lone FF, a bare SOI and empty input each run out of data. Each logs exactly one warning, so
// three records are expected in all.
TEST(JpegWalk, OutOfDataIsLoggedAsWarning) {
    LogCapture log;
    for (const QByteArray &data : {QByteArray("\xFF", 1), Soi(), QByteArray()}) {
        Walk w = RunWalk(data);
        EXPECT_EQ(w.result, 1);
    }
    const QStringList records = log.Records();
    ASSERT_EQ(records.size(), 3);
    for (const QString &r : records) {
        EXPECT_TRUE(r.startsWith("[Warning]")) << r.toStdString();
        // Each record names the function that detected the shortage and the file name given to
        // AnalyseData.
        EXPECT_TRUE(r.contains("Fct:\"CheckOutOfData\"") && r.contains("Ln:46") &&
                    r.contains("Exif Out of data!") && r.contains("Filename=f.jpg"))
            << r.toStdString();
    }
}

// Needs ImageMagick's convert. Each pass writes a 640x480 gradient and checks that the walk finds
// the frame convert produced.
TEST(JpegWalk, ImageMagickBaselineAndProgressive) {
    MD_NEED_TOOL("convert");
    qbtest::TempDir dir;
    for (bool progressive : {false, true}) {
        const QString path = dir.file(progressive ? "p.jpg" : "b.jpg");
        QStringList args{"-size", "640x480", "gradient:red-blue"};
        // "-interlace Plane" makes convert write a progressive JPEG. The frame then comes as SOF2
        // instead of SOF0, as the last two checks on the frame markers show.
        if (progressive)
            args << "-interlace"
                 << "Plane";
        ASSERT_TRUE(RunTool("convert", args << path));
        const QByteArray data = qbtest::ReadFile(path);
        Walk w = RunWalk(data);
        EXPECT_EQ(w.result, 0);
        EXPECT_EQ(w.info.Width, 640);
        EXPECT_EQ(w.info.Height, 480);
        EXPECT_EQ(w.info.Precision * w.info.Components, 24u);
        EXPECT_EQ(w.info.Sof2 != nullptr, progressive);
        EXPECT_EQ(w.info.Sof0 != nullptr, !progressive);
        EXPECT_NE(w.info.App0, nullptr);
    }
}

// Two different ids may share a name (FlashEnergy). Ids without an entry, including 0 and 0xFFFF,
// give the "<TAG NOT FOUND>" text.
TEST(ExifTagNames, TableRows) {
    const struct {
        int id;
        const char *name;
    } rows[] = {{0x0112, "Angle"},           {0x8769, "ExifOffset"},
                {0x8825, "GPSInfo"},         {0xA005, "InteropOffset"},
                {0x014A, "SubIFD"},          {0x920B, "FlashEnergy"},
                {0xA20B, "FlashEnergy"},     {0xA214, "SubjectLocation"},
                {0x9214, "SubjectArea"},     {0xA102, "SamsungRawUnknown?"},
                {0x014E, "NumberofInks"},    {0x5001, "GPS-Longitude"},
                {0x5002, "GPS-Latitude"},    {0x5003, "GPS-Altitude"},
                {0xFE58, "MoireFilter"},     {0x0001, "InteropIndex"},
                {0, "<TAG NOT FOUND>"},      {0xFFFF, "<TAG NOT FOUND>"},
                {0x0003, "<TAG NOT FOUND>"}, {0x0104, "<TAG NOT FOUND>"},
                {0xFE59, "<TAG NOT FOUND>"}};
    for (const auto &r : rows) EXPECT_EQ(ExifTagToStr(r.id), QLatin1String(r.name)) << r.id;
    int named = 0;
    // Scans all 65536 ids. The count of ids that have a name must equal ExifTagNameCount(), so
    // each table entry names a distinct id.
    for (int id = 0; id <= 0xFFFF; ++id)
        named += ExifTagToStr(id) != QLatin1String("<TAG NOT FOUND>");
    EXPECT_EQ(named, 486);
    EXPECT_EQ(ExifTagNameCount(), 486);
}
