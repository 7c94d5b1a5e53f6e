// The TIFF block analysis: the tag maps in both byte orders, GPS conversion, loops and limits,
// the pictures of the directories, their agreement and choice, and the EXIF reader on files.
#include "MetadataTestSupport.h"

#include "media/metadata/Exif.h"
#include "media/metadata/ExifData.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <cmath>

#include <sys/resource.h>

using namespace mdtest;

namespace {

// Bundles the analysed bytes with their TExifData so both share one lifetime; result stays -1
// until AnalyseData has run, and the tests expect 0 for success and 1 for failure.
struct Analysis {
    QByteArray bytes; // kept alive: the analysis points into it
    // The TExifData lives on the heap, so returning an Analysis by value moves only the pointer.
    std::unique_ptr<TExifData> exif = std::make_unique<TExifData>();
    int32_t result = -1;
};

// Copies the block into the Analysis first, so the pointer handed to AnalyseData refers to the
// returned object's own buffer. Magic is the header value the block must carry: 42 by default, and
// 0x4F52 in the ORF case of HeaderChecks.
Analysis Analyse(const QByteArray &block, uint16_t magic = 42) {
    Analysis a;
    a.bytes = block;
    // The file name only shows up in log text; EntryCountLimit expects it as "Filename=t.tif".
    a.result = a.exif->AnalyseData(reinterpret_cast<const uint8_t *>(a.bytes.constData()),
                                   uint64_t(a.bytes.size()), magic, QStringLiteral("t.tif"));
    return a;
}

// An IFD0 with the common kinds of entries, an Exif sub-directory and a GPS directory.
std::vector<TiffDir> CameraDirs() {
    // The order in the returned vector gives the directory indices used by SubDir below: ifd0 is
    // 0, exif is 1, gps is 2.
    TiffDir ifd0, exif, gps;
    // SSHORT holding the 16-bit pattern of -2. The first test expects GetTagInteger to give back
    // 65534, so the pattern is not sign-extended.
    TiffEntry sshort;
    sshort.Tag = 0x9999;
    sshort.Type = 8;
    sshort.Values = {65534}; // -2
    // SLONG with every bit set, which is read back as 4294967295.
    TiffEntry slong;
    slong.Tag = 0x9998;
    slong.Type = 9;
    slong.Values = {0xFFFFFFFF};
    // DOUBLE entry, which GetTagFloat reads back narrowed to float.
    TiffEntry dbl;
    dbl.Tag = 0x9997;
    dbl.Type = 12;
    dbl.Doubles = {1.0 / 3.0};
    // UNDEFINED entry of four bytes with no NUL, which the first test expects GetTagText to return
    // as text.
    TiffEntry version;
    version.Tag = 0x9000;
    version.Type = 7;
    version.Bytes = "0232";
    // Main image of 4000 x 3000 with orientation 6, plus pointers to the Exif directory (index 1)
    // and the GPS directory (index 2).
    ifd0.Entries = {Long(0x0100, {4000}),
                    Long(0x0101, {3000}),
                    Ascii(0x010F, "Maker"),
                    Ascii(0x0110, "Model X"),
                    Short(0x0112, {6}),
                    Rational(0x011A, {72, 1}),
                    SubDir(0x8769, 1),
                    SubDir(0x8825, 2),
                    sshort,
                    slong,
                    dbl};
    // The rational 1/125 is checked through its denominator. 0xA002/0xA003 give the Exif directory
    // a size but no data, so its picture ends up OnlyData.
    exif.Entries = {
        Rational(0x829A, {1, 125}),           Short(0x8827, {200}), version,
        Ascii(0x9003, "2019:05:01 12:00:00"), Long(0xA002, {4000}), Long(0xA003, {3000})};
    // Latitude 48 + 30/60 + 0/3600 = 48.5 with ref S gives -48.5. Longitude 2 + 17/60 + 40.2/3600
    // = 2.2945 with ref E. Altitude 250.5 with ref 1 gives -250.
    gps.Entries = {Ascii(1, "S"), Rational(2, {48, 1, 30, 1, 0, 1}),
                   Ascii(3, "E"), Rational(4, {2, 1, 17, 1, 402, 10}),
                   Short(5, {1}), Rational(6, {2505, 10})};
    // Entries sorted by tag, as writers store them.
    auto byTag = [](const TiffEntry &a, const TiffEntry &b) { return a.Tag < b.Tag; };
    // The GPS list is already written in tag order, so only the other two lists are sorted.
    std::sort(ifd0.Entries.begin(), ifd0.Entries.end(), byTag);
    std::sort(exif.Entries.begin(), exif.Entries.end(), byTag);
    // The order of this vector must match the SubDir indices set in IFD0.
    return {ifd0, exif, gps};
}

} // namespace

// Builds one set of directories in little-endian (II) and in big-endian (MM) form and requires
// every getter, and the Dump text, to come out the same.
TEST(ExifData, TagMapsAndMainImageInBothByteOrders) {
    QString dumps[2];
    for (bool le : {true, false}) {
        SCOPED_TRACE(le ? "II" : "MM");
        Analysis a = Analyse(BuildTiff(le, CameraDirs()));
        // ASSERT stops the loop pass, since every check below needs a parsed block.
        ASSERT_EQ(a.result, 0);
        const TExifData &x = *a.exif;
        EXPECT_EQ(x.LittleEndian, le);
        EXPECT_EQ(x.GetTagText(0x0110), "Model X");
        EXPECT_EQ(x.GetTagText(0x9000), "0232"); // UNDEFINED version read as text
        EXPECT_EQ(x.GetTagText(0x9003), "2019:05:01 12:00:00");
        EXPECT_EQ(x.GetTagInteger(0x0112), 6);
        EXPECT_EQ(x.GetTagInteger(0x9999), 65534);
        EXPECT_EQ(x.GetTagInteger(0x9998), 4294967295LL);
        EXPECT_FLOAT_EQ(x.GetTagFloat(0x9997), float(1.0 / 3.0));
        EXPECT_EQ(x.GetTagRational(0x829A).Den, 125u);
        EXPECT_EQ(x.Make, "Maker");
        EXPECT_EQ(x.GetMakeModel(), "Maker:Model X");
        EXPECT_EQ(x.MainWidth, 4000);
        EXPECT_EQ(x.Orientation, 6);
        // The GPS keys are derived values: degrees, minutes, seconds and ref combine into -48.5
        // here.
        EXPECT_FLOAT_EQ(x.GetTagFloat(kGpsLatitudeKey), -48.5f);
        // 2 + 0.283333 + 0.011167 = 2.2945; EXPECT_NEAR allows for float rounding.
        EXPECT_NEAR(x.GetTagFloat(kGpsLongitudeKey), 2.2945f, 1e-5);
        // 250.5 metres below sea level becomes the integer -250, so the fraction is dropped.
        EXPECT_EQ(x.GetTagInteger(kGpsAltitudeKey), -250);
        bool found = true;
        // found starts out true, so a false afterwards proves that the getter wrote it for a
        // missing tag.
        EXPECT_EQ(x.GetTagText(0x1234, &found), QString());
        EXPECT_FALSE(found);
        EXPECT_EQ(x.GetTagRational(0x1234, &found).Num, 0u);
        // Walk order: the Exif and GPS sub-directories end before IFD0.
        ASSERT_EQ(x.Pictures.size(), 3u);
        // Index 0 is the Exif directory, which has only size data. IFD0, whose DirTag is 0, is the
        // last of the three.
        EXPECT_EQ(x.Pictures[0]->DirTag, 0x8769u);
        EXPECT_EQ(x.Pictures[0]->State, ePictureState::OnlyData);
        EXPECT_EQ(x.Pictures[0]->Orientation, 6); // handed down by IFD0
        EXPECT_EQ(x.Pictures[2]->DirTag, 0u);
        // Each byte order stores its dump; the two are compared once the loop is over.
        dumps[le ? 0 : 1] = x.Dump();
    }
    // Equal dumps show that the byte order leaves no trace in what Dump reports.
    EXPECT_EQ(dumps[0], dumps[1]);
}

// GPS values must not depend on where the ref entries sit. Case one puts the latitude ref after
// the value and has no altitude ref: -48.5 and +250. Case two has minutes 30/0 with a zero
// denominator, which adds nothing (48.0), and altitude ref 1 gives -250.
TEST(ExifData, GpsValuesWhateverTheEntryOrder) {
    const struct {
        std::vector<TiffEntry> entries;
        float latitude;
        int64_t altitude;
    } cases[] = {
        {{Rational(2, {48, 1, 30, 1, 0, 1}), Ascii(1, "S"), Rational(6, {2505, 10})}, -48.5f, 250},
        {{Ascii(1, "N"), Rational(2, {48, 1, 30, 0, 0, 1}), Short(5, {1}), Rational(6, {2505, 10})},
         48.0f,
         -250},
    };
    for (const auto &c : cases) {
        TiffDir ifd0, gps;
        // IFD0 holds only the GPS pointer, to directory index 1.
        ifd0.Entries = {SubDir(0x8825, 1)};
        gps.Entries = c.entries;
        Analysis a = Analyse(BuildTiff(true, {ifd0, gps}));
        EXPECT_EQ(a.result, 0);
        EXPECT_FLOAT_EQ(a.exif->GetTagFloat(kGpsLatitudeKey), c.latitude);
        EXPECT_EQ(a.exif->GetTagInteger(kGpsAltitudeKey), c.altitude);
    }
}

TEST(ExifData, TextsAndTypes) {
    TiffDir ifd0, gps;
    TiffEntry four = Ascii(0x0131, "ABCD");
    // Overrides the builder's count so that no NUL is stored; all four characters must still come
    // back.
    four.Count = 4; // no NUL: four characters
    // A 19-byte value with a NUL at index 4; the expected text stops at that first NUL, giving
    // "ABCD".
    TiffEntry cut = Ascii(0x013B, QByteArray("ABCD\0EFGHIJKLMNOPQR", 19));
    TiffEntry odd;
    odd.Tag = 7;
    odd.Type = 13; // unknown type: refused outside a GPS directory only
    odd.Values = {1};
    ifd0.Entries = {four, cut, SubDir(0x8825, 1)};
    gps.Entries = {odd};
    Analysis a = Analyse(BuildTiff(true, {ifd0, gps}));
    // The unknown type inside the GPS directory does not fail the analysis.
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.exif->GetTagText(0x0131), "ABCD");
    EXPECT_EQ(a.exif->GetTagText(0x013B), "ABCD");

    // LogCapture collects log output so the test can count given messages.
    LogCapture log;
    TiffDir bad;
    bad.Entries = {odd};
    // The same unknown-type entry placed in IFD0 fails the analysis and logs the type error.
    Analysis b = Analyse(BuildTiff(true, {bad}));
    EXPECT_EQ(b.result, 1);
    EXPECT_GE(log.Count("Undefined EXIF type!"), 1);
}

TEST(ExifData, DirectoryLoopsEnd) {
    LogCapture log;
    // A sub-directory pointing at its own directory.
    TiffDir self;
    // SubDir with index 0 points the Exif entry back at the directory that holds it.
    self.Entries = {Short(0x0112, {3}), SubDir(0x8769, 0)};
    Analysis a = Analyse(BuildTiff(true, {self}));
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.exif->GetTagInteger(0x0112), 3); // what came before stays
    EXPECT_GE(log.Count("Exif Dead loop!"), 1);

    // A longer cycle: IFD0 -> Exif -> SubIFDs -> IFD0.
    TiffDir ifd0, exif, sub;
    ifd0.Entries = {SubDir(0x8769, 1)};
    exif.Entries = {SubDir(0x014A, 2)};
    sub.Entries = {SubDir(0x8769, 0)};
    Analysis b = Analyse(BuildTiff(false, {ifd0, exif, sub}));
    EXPECT_EQ(b.result, 1);

    // A chain that comes back to its first directory ends after one round; not a failure.
    TiffDir c0, c1;
    c0.Entries = {Short(0x0112, {1})};
    c0.Next = 1;
    c1.Entries = {Short(0x0112, {8})};
    c1.Next = 0;
    // Counts from a baseline, because the earlier cases have already logged the same message.
    const int before = log.Count("Exif Dead loop!");
    Analysis c = Analyse(BuildTiff(true, {c0, c1}));
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.exif->GetTagInteger(0x0112), 8);
    EXPECT_EQ(log.Count("Exif Dead loop!"), before + 1);
}

// 1000 entries are accepted and 1001 refused, both in a sub-directory and in IFD0. The log names
// the parent entry: 0x8769 for the Exif directory, and tag 0x0000 "<TAG NOT FOUND>" for IFD0,
// which no entry points to.
TEST(ExifData, EntryCountLimit) {
    for (int n : {1000, 1001}) {
        LogCapture log;
        TiffDir ifd0, exif;
        ifd0.Entries = {SubDir(0x8769, 1)};
        for (int i = 0; i < n; ++i)
            exif.Entries.push_back(Short(uint16_t(0x1000 + i), {uint32_t(i)}));
        TiffDir chainSkipped;
        for (int i = 0; i < n; ++i)
            chainSkipped.Entries.push_back(Short(uint16_t(0x1000 + i), {7}));
        Analysis a = Analyse(BuildTiff(true, {ifd0, exif}));
        Analysis b = Analyse(BuildTiff(true, {chainSkipped}));
        if (n == 1000) {
            EXPECT_EQ(a.exif->GetTagInteger(0x1000 + 999), 999);
            EXPECT_EQ(log.Count("SKIPPED"), 0);
        } else {
            // Once over the limit, not even the first entry of the refused directory is kept.
            EXPECT_FALSE(a.exif->IntTags.count(0x1000));
            EXPECT_EQ(log.Count("EXIF TAG 0x8769 \"ExifOffset\" SKIPPED: Too much entries. "
                                "#=1001 entries! Filename=t.tif"),
                      1);
            EXPECT_EQ(log.Count("EXIF TAG 0x0000 \"<TAG NOT FOUND>\" SKIPPED: Too much entries. "
                                "#=1001 entries! Filename=t.tif"),
                      1);
            // The oversized IFD0 is dropped whole, so no integer tag at all is recorded.
            EXPECT_TRUE(b.exif->IntTags.empty());
        }
    }
}

TEST(ExifData, ReadsStayInsideTheBlock) {
    LogCapture log;
    const struct {
        const char *name;
        TiffEntry entry;
    } cases[] = {
        {"text area past the end",
         [] {
             TiffEntry e = Ascii(0x010E, "x");
             e.Count = 40;
             e.RawValue = 4000;
             return e;
         }()},
        {"rational past the end",
         [] {
             TiffEntry e = Rational(0x011A, {1, 1});
             // 0xFFFFFFF0 plus the eight bytes of a rational goes past 2^32; the read must still
             // be refused.
             e.RawValue = 0xFFFFFFF0;
             return e;
         }()},
        {"sub-directory past the end",
         [] {
             TiffEntry e = SubDir(0x8769, 0);
             // With no directory reference, the entry carries the raw offset 0x7FFFFFFF.
             e.DirRef = -1;
             e.RawValue = 0x7FFFFFFF;
             return e;
         }()},
        {"offset array past the end",
         [] {
             TiffEntry e = Long(0x014A, {1, 2, 3});
             // A million LONG offsets would be 4 MB starting at offset 20 of a small block.
             e.Count = 1000000;
             e.RawValue = 20;
             return e;
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TiffDir ifd0;
        ifd0.Entries = {Short(0x0112, {3}), c.entry};
        Analysis a = Analyse(BuildTiff(true, {ifd0}));
        // Each bad entry fails the analysis, while the orientation read before it is kept.
        EXPECT_EQ(a.result, 1);
        EXPECT_EQ(a.exif->GetTagInteger(0x0112), 3);
    }
    // At least one out-of-data message per case.
    EXPECT_GE(log.Count("Exif Out of data!"), 4);
    // A next-directory offset past the block fails on that directory's count; IFD0 stays.
    TiffDir ifd0;
    ifd0.Entries = {Short(0x0112, {8})};
    // NextRaw writes this raw next-directory offset in place of a directory index.
    ifd0.NextRaw = 100000;
    Analysis b = Analyse(BuildTiff(false, {ifd0}));
    EXPECT_EQ(b.result, 1);
    EXPECT_EQ(b.exif->GetTagInteger(0x0112), 8);
    EXPECT_FALSE(b.exif->PicturesConsistent);
}

TEST(ExifData, HeaderChecks) {
    QByteArray wrongMagic = BuildTiff(true, {});
    // Byte 2 is the low byte of the magic in a little-endian header; 43 does not match the
    // expected 42.
    wrongMagic[2] = 43;
    EXPECT_EQ(Analyse(wrongMagic).result, 1);
    // A header with no directories succeeds and leaves the defaults: orientation 1, class 255,
    // pictures consistent.
    Analysis empty = Analyse(BuildTiff(true, {}, 42, 0));
    EXPECT_EQ(empty.result, 0);
    EXPECT_EQ(empty.exif->Orientation, 1);
    EXPECT_EQ(empty.exif->OrientationClass, 255);
    EXPECT_TRUE(empty.exif->PicturesConsistent);
    TiffDir plain;
    plain.Entries = {Short(0x0112, {3})};
    // The builder writes 0x4F52 and Analyse is told to expect it, so the ORF magic is accepted.
    Analysis orf = Analyse(BuildTiff(true, {plain}, 0x4F52), 0x4F52);
    EXPECT_EQ(orf.result, 0);
    EXPECT_EQ(orf.exif->Orientation, 3);
}

namespace {

// Encodes a red image of the given size as JPEG in memory with Qt's image writer.
QByteArray QtJpeg(int w, int h, bool progressive = false) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    (void)progressive;
    return bytes;
}

// IFD0 of the main image and an IFD1 whose picture the entries describe; the picture data is
// the value area of the entry AreaRef points to (an UNDEFINED blob in IFD1).
QByteArray BuildWithPicture(std::vector<TiffEntry> ifd1Entries, const QByteArray &blob) {
    // IFD0 describes a 640 x 480 main image and chains to IFD1. The blob entry is appended last,
    // so its index equals the number of entries passed in; that is the index At must name.
    TiffDir ifd0, ifd1;
    ifd0.Entries = {Long(0x0100, {640}), Long(0x0101, {480})};
    ifd0.Next = 1;
    TiffEntry data;
    data.Tag = 0xC000;
    data.Type = 7;
    data.Bytes = blob;
    ifd1.Entries = std::move(ifd1Entries);
    ifd1.Entries.push_back(data);
    return BuildTiff(true, {ifd0, ifd1});
}

Analysis WithPicture(std::vector<TiffEntry> ifd1Entries, const QByteArray &blob) {
    return Analyse(BuildWithPicture(std::move(ifd1Entries), blob));
}

// Builds a one-value entry, LONG unless told otherwise, whose value is the offset of the value
// area of IFD1's entry number dataEntry.
TiffEntry At(uint16_t tag, int dataEntry, uint32_t type = 4) {
    TiffEntry e;
    e.Tag = tag;
    e.Type = uint16_t(type);
    e.Count = 1;
    e.AreaRef = {1, dataEntry};
    return e;
}

} // namespace

// With compression 6 the data entry is IFD1 entry 3; without it, entry 2. Both layouts must give a
// usable 160 x 120 picture.
TEST(ExifPictures, JpegThumbnail) {
    const QByteArray thumb = QtJpeg(160, 120);
    const uint32_t n = uint32_t(thumb.size());
    for (bool withCompression : {true, false}) {
        SCOPED_TRACE(withCompression);
        std::vector<TiffEntry> e;
        if (withCompression) e.push_back(Short(0x0103, {6}));
        e.push_back(At(0x0201, withCompression ? 3 : 2));
        e.push_back(Long(0x0202, {n}));
        Analysis a = WithPicture(e, thumb);
        ASSERT_EQ(a.result, 0);
        // One picture comes from IFD0 and one from IFD1; index 1 is the thumbnail.
        ASSERT_EQ(a.exif->Pictures.size(), 2u);
        const TExifPicture &p = *a.exif->Pictures[1];
        EXPECT_EQ(p.State, ePictureState::UsableImage);
        EXPECT_EQ(p.Width, 160);
        EXPECT_EQ(p.Height, 120);
        EXPECT_EQ(p.BitsPerPixel, 24u);
        EXPECT_EQ(p.DataLength, n);
        // A single JPEG run has Stream false; the three-strip picture below has it true.
        EXPECT_FALSE(p.Stream);
        QImage image;
        // LoadInto returns 0 when the picture decodes into image.
        EXPECT_EQ(p.LoadInto(image), 0);
        EXPECT_EQ(image.size(), QSize(160, 120));
    }
    // FF D8 without a following FF, and a length past the block.
    QByteArray broken = thumb;
    // After FF D8 a JPEG continues with the FF of the next marker; zeroing that byte breaks the
    // start.
    broken[2] = 0;
    Analysis b = WithPicture({Short(0x0103, {6}), At(0x0201, 3), Long(0x0202, {n})}, broken);
    EXPECT_EQ(b.exif->Pictures[1]->State, ePictureState::UnusableImage);
    // A length of n*100 reaches past the block, so the picture is unusable and no JPEG pointer is
    // kept.
    Analysis c = WithPicture({Short(0x0103, {6}), At(0x0201, 3), Long(0x0202, {n * 100})}, thumb);
    EXPECT_EQ(c.exif->Pictures[1]->State, ePictureState::UnusableImage);
    EXPECT_EQ(c.exif->Pictures[1]->JpegData, nullptr);
}

TEST(ExifPictures, UncompressedStrips) {
    // 80 x 60 RGB rows: red left half, blue right half.
    QByteArray rgb;
    // 80 x 60 pixels at 3 bytes each make 14400 bytes.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            rgb += x < 40 ? QByteArray("\xFF\x00\x00", 3) : QByteArray("\x00\x00\xFF", 3);
    // 8 bits per sample, compression 1, photometric 2, 3 samples per pixel. The strip offset
    // points at IFD1 entry 8, the blob appended after these eight entries.
    auto entries = [](uint32_t byteCount) {
        return std::vector<TiffEntry>{
            Long(0x0100, {80}), Long(0x0101, {60}), Short(0x0102, {8}), Short(0x0103, {1}),
            Short(0x0106, {2}), At(0x0111, 8),      Short(0x0115, {3}), Long(0x0117, {byteCount})};
    };
    // 14400 matches 80 * 60 * 3 exactly.
    Analysis a = WithPicture(entries(14400), rgb);
    const TExifPicture &p = *a.exif->Pictures.back();
    EXPECT_EQ(p.State, ePictureState::UsableImage);
    EXPECT_EQ(p.BitsPerPixel, 24u);
    QImage image;
    ASSERT_EQ(p.LoadInto(image), 0);
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(75, 5), QColor(Qt::blue));

    // A count one byte over what the rows need makes the picture unusable; the blob grows by one
    // byte so the count still stays within the block.
    Analysis b = WithPicture(entries(14401), rgb + "x");
    EXPECT_EQ(b.exif->Pictures.back()->State, ePictureState::UnusableImage);

    // Three strips, joined in order: the blue third first.
    std::vector<TiffEntry> three = entries(0);
    // Zero offsets of the same size keep the layout unchanged, so the first build shows where rgb
    // will land in the second.
    three[5] = Long(0x0111, {0, 0, 0});
    three[7] = Long(0x0117, {4800, 4800, 4800});
    const uint32_t at = uint32_t(BuildWithPicture(three, rgb).indexOf(rgb));
    // The first strip starts 9600 bytes in (rows 40 to 59), the second at the start, the third at
    // 4800.
    three[5] = Long(0x0111, {at + 9600, at, at + 4800});
    Analysis c = WithPicture(three, rgb);
    const TExifPicture &joined = *c.exif->Pictures.back();
    EXPECT_EQ(joined.State, ePictureState::UsableImage);
    ASSERT_TRUE(joined.Stream);
    // Joined length is 3 * 4800.
    EXPECT_EQ(joined.DataLength, 14400u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(joined.RawData), 4800),
              rgb.mid(9600, 4800));
}

// A picture whose strip offsets and counts cannot give data must not be kept, and the analysis
// still succeeds.
TEST(ExifPictures, StripCountsFromTheFileDoNotDriveAllocations) {
    // A million strips of 4 GB each, all "inside" a small block: refused without reserving.
    TiffEntry offsets = Long(0x0111, {});
    offsets.Count = 1000000;
    offsets.RawValue = 8;
    TiffEntry counts = Long(0x0117, {});
    counts.Count = 1000000;
    counts.RawValue = 8;
    TiffDir ifd0;
    ifd0.Entries = {Long(0x0100, {80}), Long(0x0101, {60}),
                    Short(0x0102, {8}), Short(0x0103, {1}),
                    Short(0x0106, {2}), offsets,
                    Short(0x0115, {3}), counts};
    QByteArray block = BuildTiff(true, {ifd0});
    // Sixty-four 0xFF bytes after the directory, so that reads past it see all-ones values.
    block += QByteArray(64, '\xFF');
    Analysis a = Analyse(block);
    EXPECT_EQ(a.result, 0);
    EXPECT_TRUE(a.exif->Pictures.empty()); // no data found: the picture is dropped
}

// Each IFD0 layout yields exactly one picture in the given state. Only the size-only case is
// OnlyData; 16-bit samples, planar configuration 2, compression 5, and compression 7 with a
// separate 0x015B entry are unusable.
TEST(ExifPictures, LayoutsThatCannotBeUsed) {
    const struct {
        const char *name;
        std::vector<TiffEntry> entries;
        ePictureState state;
    } cases[] = {
        {"16 bits per sample",
         {Long(0x0100, {2}), Long(0x0101, {2}), Short(0x0102, {16}), Short(0x0103, {1}),
          Short(0x0106, {2}), Short(0x0115, {3})},
         ePictureState::UnusableImage},
        {"planar",
         {Long(0x0100, {2}), Long(0x0101, {2}), Short(0x011C, {2})},
         ePictureState::UnusableImage},
        {"LZW",
         {Long(0x0100, {2}), Long(0x0101, {2}), Short(0x0103, {5})},
         ePictureState::UnusableImage},
        {"size only", {Long(0xA002, {4000}), Long(0xA003, {3000})}, ePictureState::OnlyData},
        {"separate tables",
         {Short(0x0103, {7}), Short(0x0106, {6}), Long(0x0111, {8}), Long(0x0117, {8}),
          Long(0x015B, {8})},
         ePictureState::UnusableImage},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TiffDir ifd0;
        ifd0.Entries = c.entries;
        Analysis a = Analyse(BuildTiff(true, {ifd0}));
        ASSERT_EQ(a.exif->Pictures.size(), 1u);
        EXPECT_EQ(a.exif->Pictures[0]->State, c.state);
    }
}

namespace {

// Builds a picture with size, orientation and state only, and no data, for the choice tests.
std::unique_ptr<TExifPicture> Pic(int w, int h, uint16_t orientation,
                                  ePictureState state = ePictureState::UsableImage) {
    auto p = std::make_unique<TExifPicture>();
    p->Width = w;
    p->Height = h;
    p->Orientation = orientation;
    p->State = state;
    return p;
}

} // namespace

// ResolvePictureOrientations returns whether the pictures agree and fills orientation, class,
// width and height. In the failing cases the expected outputs equal the values set before the
// call.
TEST(ExifPictureChoice, OrientationAgreement) {
    struct Case {
        const char *name;
        std::vector<std::tuple<int, int, int>> pictures;
        bool ok;
        int orientation, cls, width, height;
    } cases[] = {
        {"rotated camera file", {{4000, 3000, 6}, {160, 120, 6}}, true, 6, 0, 4000, 3000},
        {"disagreeing codes", {{4000, 3000, 6}, {160, 120, 8}}, false, 0, 255, 0, 0},
        {"square beside landscape", {{4000, 3000, 1}, {160, 160, 1}}, false, 0, 255, 0, 0},
        {"mirrored main image keeps its shape", {{4000, 3000, 2}}, true, 1, 1, 4000, 3000},
        {"empty", {}, true, 1, 255, 0, 0},
        {"huge pictures compare in 64 bits",
         {{60000, 40000, 1}, {65535, 60000, 1}},
         true,
         1,
         1,
         65535,
         60000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TExifData x;
        for (auto [w, h, o] : c.pictures) x.Pictures.push_back(Pic(w, h, uint16_t(o)));
        int32_t o = 0, w = 0, h = 0;
        // Outputs are preset to 0 and 255, so untouched outputs can be told apart.
        uint8_t k = 255;
        EXPECT_EQ(x.ResolvePictureOrientations(&o, &k, &w, &h), c.ok);
        EXPECT_EQ(o, c.orientation);
        EXPECT_EQ(k, c.cls);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
    // A picture without a code takes the agreed one; mirrored then rotated then mirrored fails.
    TExifData x;
    x.Pictures.push_back(Pic(4000, 3000, 6));
    x.Pictures.push_back(Pic(160, 120, 0));
    // Null outputs are accepted when only the agreement is wanted.
    EXPECT_TRUE(x.ResolvePictureOrientations(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(x.Pictures[1]->Orientation, 6);
    // The picture given no code of its own takes the agreed 6 and is marked implicit.
    EXPECT_TRUE(x.Pictures[1]->OrientationImplicit);
    TExifData y;
    // Codes 2, 6, 2 in a row must not agree.
    y.Pictures.push_back(Pic(40, 30, 2));
    y.Pictures.push_back(Pic(40, 30, 6));
    y.Pictures.push_back(Pic(400, 300, 2));
    EXPECT_FALSE(y.ResolvePictureOrientations(nullptr, nullptr, nullptr, nullptr));
}

// FindPicture with a 512 x 512 wish: from 160x120 and 1620x1080 it returns the larger, and a lone
// 160x120 is still returned.
TEST(ExifPictureChoice, FindPictureGroupsAndRanges) {
    auto make = [](std::vector<std::tuple<int, int, bool>> list) {
        auto x = std::make_unique<TExifData>();
        for (auto [w, h, implicit] : list) {
            x->Pictures.push_back(Pic(w, h, 1));
            x->Pictures.back()->OrientationImplicit = implicit;
        }
        x->PicturesConsistent = true;
        return x;
    };
    auto size = [](const TExifPicture *p) { return p ? QSize(p->Width, p->Height) : QSize(); };
    auto a = make({{160, 120, false}, {1620, 1080, false}});
    EXPECT_EQ(size(a->FindPicture(512, 512, 0, INT32_MAX)), QSize(1620, 1080));
    EXPECT_EQ(size(make({{160, 120, false}})->FindPicture(512, 512, 0, INT32_MAX)),
              QSize(160, 120));
    auto b = make({{1620, 1080, false}, {800, 600, false}});
    // With a limit of 1,000,000, 1620 * 1080 = 1,749,600 is too large, so 800x600 (480,000) wins;
    // a lone 1620x1080 is returned despite the limit.
    EXPECT_EQ(size(b->FindPicture(512, 512, 0, 1000000)), QSize(800, 600));
    EXPECT_EQ(size(make({{1620, 1080, false}})->FindPicture(512, 512, 0, 1000000)),
              QSize(1620, 1080));
    // A third argument of 2 or 3 gives no picture when there are two.
    EXPECT_EQ(b->FindPicture(512, 512, 3, INT32_MAX), nullptr);
    EXPECT_EQ(b->FindPicture(512, 512, 2, INT32_MAX), nullptr);
    // Areas beyond 32 bits: the larger picture wins, no wrap to a negative area.
    auto huge = make({{65535, 65535, false}, {40000, 40000, false}});
    // 65535 * 65535 = 4,294,836,225 is over INT32_MAX; the larger picture must still win.
    EXPECT_EQ(size(huge->FindPicture(512, 512, 0, INT64_MAX)), QSize(65535, 65535));

    // The third picture is marked implicit. The outcomes depend on the flag and on the bounds:
    // 160x120 without the flag, 320x240 with it, and 200x150 once the minimum 170x130 and maximum
    // width 250 exclude the others.
    auto c = make({{160, 120, false}, {320, 240, false}, {200, 150, true}});
    EXPECT_EQ(size(c->FindPictureInRange(100, 100, false, 400, 400)), QSize(160, 120));
    EXPECT_EQ(size(c->FindPictureInRange(100, 100, true, 400, 400)), QSize(320, 240));
    EXPECT_EQ(size(c->FindPictureInRange(170, 130, true, 250, 400)), QSize(200, 150));
    // A 400 x 100 picture within the 100 to 400 bounds is returned.
    EXPECT_EQ(size(make({{400, 100, false}})->FindPictureInRange(100, 100, true, 400, 400)),
              QSize(400, 100));
    c->PicturesConsistent = false;
    // Inconsistent pictures make the range search return nothing.
    EXPECT_EQ(c->FindPictureInRange(100, 100, true, 400, 400), nullptr);
}

// ---- The reader on files ----

TEST(ExifReader, ExiftoolJpegWithGpsAndThumbnail) {
    MD_NEED_TOOL("convert");
    MD_NEED_TOOL("exiftool");
    qbtest::TempDir dir;
    const QString jpg = dir.file("e.jpg"), thumb = dir.file("t.jpg");
    // A 640 x 480 gradient JPEG and a 160 x 120 green JPEG to embed as its thumbnail.
    ASSERT_TRUE(RunTool("convert", {"-size", "640x480", "gradient:red-blue", jpg}));
    ASSERT_TRUE(RunTool("convert", {"-size", "160x120", "xc:green", thumb}));
    // exiftool writes GPS, numeric orientation 6, make, model and the thumbnail into the main
    // file.
    ASSERT_TRUE(
        RunTool("exiftool", {"-q", "-overwrite_original", "-GPSLatitude=48.5", "-GPSLatitudeRef=S",
                             "-GPSLongitude=2.2945", "-GPSLongitudeRef=E", "-GPSAltitude=35.7",
                             "-Orientation#=6", "-Make=Maker", "-Model=Cam",
                             "-ThumbnailImage<=" + thumb, jpg}));
    TExif exif;
    ASSERT_EQ(exif.Open(jpg), 0);
    ASSERT_EQ(exif.Analyse(), 0);
    const TExifData *x = exif.Data();
    ASSERT_NE(x, nullptr);
    EXPECT_FLOAT_EQ(x->GetTagFloat(kGpsLatitudeKey), -48.5f);
    // 35.7 m becomes 35, which drops the fraction as -250.5 gives -250 above.
    EXPECT_EQ(x->GetTagInteger(kGpsAltitudeKey), 35);
    int32_t w, h;
    exif.GetDimensions(w, h);
    EXPECT_EQ(QSize(w, h), QSize(640, 480));
    EXPECT_EQ(exif.GetBitsPerPixel(), 24);
    EXPECT_EQ(exif.GetOrientation(), 6);
    // Orientation 6 maps to an angle of 270.
    EXPECT_EQ(exif.GetAngle(), 270);
    EXPECT_EQ(exif.GetSummaryText(), "Maker:Cam");
    // The smallest picture is the thumbnail from directory index 1, carrying the main image's
    // orientation.
    const TExifPicture *p = exif.GetSmallestPicture(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->DirIndex, 1u);
    EXPECT_EQ(QSize(p->Width, p->Height), QSize(160, 120));
    EXPECT_EQ(p->BitsPerPixel, 24u);
    EXPECT_EQ(p->Orientation, 6);
    QImage image;
    EXPECT_EQ(p->LoadInto(image), 0);
    EXPECT_EQ(image.size(), QSize(160, 120));
    // The path-based helper gives the same angle.
    EXPECT_EQ(GetExifAngle(jpg), 270);
}

TEST(ExifReader, TiffBlockRunsToTheEndOfItsSegment) {
    // The last two bytes of the segment hold the end of a text value.
    TiffDir ifd0;
    // The 13-byte text with its NUL is stored after the directory, which puts it at the very end
    // of the block and so of the segment.
    ifd0.Entries = {Ascii(0x0110, "Model 123456")};
    const QByteArray block = BuildTiff(true, {ifd0});
    // The segment holds the 6-byte Exif header followed by the TIFF block.
    const QByteArray jpeg =
        Soi() + Segment(0xE1, QByteArray("Exif\0\0", 6) + block) + Sof(0xC0, 8, 8) + SosMarker();
    TExif exif;
    // AnalyseStep1 works on bytes in memory, with no file opened.
    EXPECT_EQ(exif.AnalyseStep1(reinterpret_cast<const uint8_t *>(jpeg.constData()),
                                uint64_t(jpeg.size())),
              0);
    ASSERT_NE(exif.Data(), nullptr);
    EXPECT_EQ(exif.Data()->GetTagText(0x0110), "Model 123456");
}

TEST(ExifReader, EmptyMissingAndTruncatedFiles) {
    LogCapture log;
    qbtest::TempDir dir;
    // A zero-length file fails both Open and Analyse, and the getters return defaults: 0 x 0, 32
    // bits per pixel, orientation 1, angle 0.
    qbtest::WriteFile(dir.file("empty.jpg"), QByteArray());
    TExif empty;
    EXPECT_EQ(empty.Open(dir.file("empty.jpg")), 1);
    EXPECT_EQ(empty.Analyse(), 1);
    int32_t w = -1, h = -1;
    empty.GetDimensions(w, h);
    EXPECT_EQ(QSize(w, h), QSize(0, 0));
    EXPECT_EQ(empty.GetBitsPerPixel(), 32);
    EXPECT_EQ(empty.GetOrientation(), 1);
    EXPECT_EQ(GetExifAngle(dir.file("empty.jpg")), 0);
    // Two mapping errors are logged in all across the calls above.
    EXPECT_EQ(log.Count("CreateFileMapping error"), 2);
    TExif missing;
    EXPECT_EQ(missing.Open(dir.file("none.jpg")), 1);
    EXPECT_EQ(log.Count("CreateFile failed!"), 1);

    // A JPEG whose segments reach beyond the head that Open reads: it shrinks before Analyse
    // reads the rest. The read fails as an error; the process is not killed.
    const QString big = dir.file("big.jpg");
    QByteArray data = Soi();
    // Eight APP2 segments of 60000 bytes put the frame header about 480 KB into the file.
    for (int i = 0; i < 8; ++i) data += Segment(0xE2, QByteArray(60000, 'x'));
    data += Sof(0xC0, 8, 8) + SosMarker();
    qbtest::WriteFile(big, data);
    TExif shrinking;
    ASSERT_EQ(shrinking.Open(big), 0);
    // The file shrinks to 1000 bytes after Open, so Analyse runs out of data and must report 1
    // with one new log line.
    ASSERT_TRUE(QFile::resize(big, 1000));
    const int before = log.Count("Exif Out of data!");
    EXPECT_EQ(shrinking.Analyse(), 1);
    EXPECT_EQ(log.Count("Exif Out of data!"), before + 1);
    // Whole, the same file is read past its head.
    qbtest::WriteFile(big, data);
    TExif whole;
    ASSERT_EQ(whole.Open(big), 0);
    EXPECT_EQ(whole.Analyse(), 0);
    whole.GetDimensions(w, h);
    // Width 8 comes from the SOF after all eight segments.
    EXPECT_EQ(w, 8);
}

TEST(ExifReader, CameraRawContainers) {
    TiffDir ifd0;
    ifd0.Entries = {Long(0x0100, {6000}), Long(0x0101, {4000}), Ascii(0x0110, "RawCam"),
                    Short(0x0112, {8})};
    // One IFD0 in both byte orders, to be wrapped in each container; orientation 8 gives an angle
    // of 90.
    const QByteArray le = BuildTiff(true, {ifd0}), be = BuildTiff(false, {ifd0});
    auto be32 = [](uint32_t v) {
        QByteArray b(4, '\0');
        b[0] = char(v >> 24), b[1] = char(v >> 16), b[2] = char(v >> 8), b[3] = char(v);
        return b;
    };
    const QByteArray thumb = QtJpeg(160, 120);
    const QByteArray cr3Head("\0\0\0\x18"
                             "ftypcrx \0\0\0\1",
                             16);
    QByteArray orf = le;
    orf[2] = 'R', orf[3] = 'O'; // "IIRO": magic 0x4F52
    // JPEG APP1 segment whose big-endian length is the block plus 8: two length bytes and the
    // six-byte Exif header.
    const QByteArray app1 = QByteArray("\xFF\xE1", 2) + QByteArray(1, char((le.size() + 8) >> 8)) +
                            QByteArray(1, char((le.size() + 8) & 0xFF)) +
                            QByteArray("Exif\0\0", 6) + le;
    const struct {
        const char *name;
        QByteArray data;
        bool thumbnail;
    } cases[] = {
        {"cr3",
         cr3Head + QByteArray(8, '\0') + be32(uint32_t(le.size() + 8)) + "CMT1" + le + "THMB" +
             QByteArray(8, '\0') + be32(uint32_t(thumb.size())) + QByteArray(4, '\0') + thumb,
         true},
        {"raf", QByteArray("FUJIFILMCCD-RAW 0201", 20) + QByteArray(80, '\0') + app1, false},
        {"x3f", QByteArray("FOVb", 4) + QByteArray(60, '\0') + app1, false},
        {"mrw",
         QByteArray("\0MRM", 4) + QByteArray(4, '\0') + QByteArray("\0TTW", 4) +
             be32(uint32_t(be.size())) + be,
         false},
        {"orf", orf, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TExif exif;
        EXPECT_EQ(exif.AnalyseStep1(reinterpret_cast<const uint8_t *>(c.data.constData()),
                                    uint64_t(c.data.size())),
                  0);
        ASSERT_NE(exif.Data(), nullptr);
        EXPECT_EQ(exif.Data()->GetTagText(0x0110), "RawCam");
        EXPECT_EQ(exif.GetAngle(), 90);
        int32_t w, h;
        exif.GetDimensions(w, h);
        EXPECT_EQ(QSize(w, h), QSize(6000, 4000));
        const auto &pictures = exif.Data()->Pictures;
        ASSERT_FALSE(pictures.empty());
        // Only the CR3 case ends its picture list with the 160-wide thumbnail.
        EXPECT_EQ(pictures.back()->Width == 160, c.thumbnail);
        if (c.thumbnail) {
            EXPECT_EQ(pictures.back()->State, ePictureState::Undefined); // never chosen
        }
    }
}

TEST(ExifReader, PhotoshopFileWithExifResource) {
    MD_NEED_TOOL("convert");
    MD_NEED_TOOL("exiftool");
    qbtest::TempDir dir;
    const QString psd = dir.file("a.psd");
    ASSERT_TRUE(RunTool("convert", {"-size", "32x24", "xc:red", psd}));
    ASSERT_TRUE(RunTool("exiftool",
                        {"-q", "-overwrite_original", "-Model=PsdCam", "-Orientation#=8", psd}));
    TExif exif;
    ASSERT_EQ(exif.Open(psd), 0);
    EXPECT_EQ(exif.Analyse(), 0);
    // No Make was written, so the summary starts with the colon; orientation 8 gives 90.
    EXPECT_EQ(exif.GetSummaryText(), ":PsdCam");
    EXPECT_EQ(exif.GetAngle(), 90);
}

// A container read "whole" (TIFF) is read at its ends only: a 1 GB TIFF (sparse, its directory
// in its last bytes) gives its camera from the tail, and the reader's memory grows by the two
// ends at most, not by the file; a main image of uncompressed strips is never copied.
TEST(ExifReader, LargeTiffIsReadAtItsEndsOnly) {
    qbtest::TempDir dir;
    const QString path = dir.file("big.tif");
    // A 1 GiB file with its directory 256 bytes before the end.
    const qint64 size = qint64(1) << 30;
    const qint64 ifd = size - 256;
    auto le16 = [](QByteArray &b, uint16_t v) { b.append(char(v)).append(char(v >> 8)); };
    auto le32 = [&](QByteArray &b, uint32_t v) { le16(b, uint16_t(v)), le16(b, uint16_t(v >> 16)); };
    QByteArray head("II*\0", 4);
    le32(head, uint32_t(ifd));
    // Make and Model as text after the directory; one strip of uncompressed pixels filling the
    // file's middle (a 16384 x 16384 grey main image).
    QByteArray table;
    // The texts follow the 2-byte count, 8 entries of 12 bytes and the 4-byte next offset: ifd +
    // 102.
    const uint32_t texts = uint32_t(ifd) + 2 + 8 * 12 + 4;
    le16(table, 8);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        le16(table, tag), le16(table, type), le32(table, count), le32(table, value);
    };
    entry(0x0100, 4, 1, 16384);       // width
    entry(0x0101, 4, 1, 16384);       // height
    entry(0x0103, 3, 1, 1);           // no compression
    entry(0x010F, 2, 5, texts);       // Make
    entry(0x0110, 2, 8, texts + 5);   // Model
    entry(0x0111, 4, 1, 4096);        // strip offset
    entry(0x0115, 3, 1, 1);           // one sample per pixel
    // 16384 * 16384 = 268,435,456 bytes starting at offset 4096, all within the file.
    entry(0x0117, 4, 1, 16384 * 16384); // strip bytes
    le32(table, 0);
    table += QByteArray("Acme\0", 5) + QByteArray("BigTiff\0", 8);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(head), head.size());
        // resize extends the file to 1 GiB without writing the middle bytes.
        ASSERT_TRUE(f.resize(size));
        ASSERT_TRUE(f.seek(ifd));
        ASSERT_EQ(f.write(table), table.size());
    }
    // The child checks the camera text and the growth of peak memory; codes 10, 11 and 20 tell the
    // failures apart.
    const int rc = qbtest::RunInChild([&] {
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        TExif exif;
        if (exif.Open(path) != 0 || exif.Analyse() != 0) return 10;
        if (exif.GetSummaryText() != "Acme:BigTiff") return 11;
        getrusage(RUSAGE_SELF, &after);
        // On Linux ru_maxrss is in kilobytes, so the bound is 160 MiB, below the 256 MiB strip.
        return after.ru_maxrss - before.ru_maxrss > 160 * 1024 ? 20 : 0;
    }, 60);
    EXPECT_EQ(rc, 0);
}
