// The audio tag readers over byte-built tags and over files that ffmpeg writes: ID3v1 and
// ID3v2.2-2.4, Vorbis comments in FLAC, Ogg and Opus, APE tags, and the facade.
#include "MetadataTestSupport.h"

#include "core/ExceptionEx.h"
#include "media/metadata/MediaInfo.h"
#include "media/metadata/MetadataAudio.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QFileInfo>
#include <QLocale>

using namespace mdtest;

namespace {

// Encodes a small solid image in memory in the given format. If encoding fails the result is
// empty, which the ffmpeg test checks. An Indexed8 image uses a two-entry palette and is filled
// with entry 0, the requested colour.
QByteArray Picture(const char *format, QColor color, int w = 8, int h = 6,
                   QImage::Format f = QImage::Format_RGB32) {
    QImage image(w, h, f);
    if (f == QImage::Format_Indexed8) {
        image.setColorTable({color.rgb(), qRgb(0, 0, 0)});
        image.fill(0);
    } else {
        image.fill(color);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray Be32(uint32_t v) {
    QByteArray b(4, '\0');
    b[0] = char(v >> 24), b[1] = char(v >> 16), b[2] = char(v >> 8), b[3] = char(v);
    return b;
}
QByteArray Le32(uint32_t v) {
    QByteArray b(4, '\0');
    b[0] = char(v), b[1] = char(v >> 8), b[2] = char(v >> 16), b[3] = char(v >> 24);
    return b;
}
// Seven bits per byte with the top bit clear, as ID3v2 sizes need. For example, 200 = 1*128 + 72
// gives 00 00 01 48.
QByteArray Syncsafe(uint32_t v) {
    QByteArray b(4, '\0');
    b[0] = char((v >> 21) & 0x7F), b[1] = char((v >> 14) & 0x7F), b[2] = char((v >> 7) & 0x7F),
    b[3] = char(v & 0x7F);
    return b;
}

// An ID3v2.3/2.4 frame (version 4: syncsafe size) or an ID3v2.2 frame (version 2).
QByteArray Frame(int version, const char *id, const QByteArray &data) {
    // Version 2 frames have a three-character id and a 24-bit big-endian size with no flag bytes.
    // The other versions use four characters, a syncsafe (version 4) or plain (version 3) size,
    // and two zero flag bytes.
    if (version == 2) {
        QByteArray f(id, 3);
        f.append(char(data.size() >> 16)).append(char(data.size() >> 8)).append(char(data.size()));
        return f + data;
    }
    return QByteArray(id, 4) +
           (version == 4 ? Syncsafe(uint32_t(data.size())) : Be32(uint32_t(data.size()))) +
           QByteArray(2, '\0') + data;
}
// The first byte of the body is the text encoding. The tests use 0, 1 (UTF-16 with a byte order
// mark) and 3 (UTF-8).
QByteArray TextFrame(int version, const char *id, const QByteArray &text, char encoding = 0) {
    return Frame(version, id, QByteArray(1, encoding) + text);
}
// A ten-byte header: "ID3", major version, revision 0, flags, then a syncsafe size covering frames
// plus padding. The padding follows as zero bytes.
QByteArray Tag(int version, const QByteArray &frames, uint8_t flags = 0, int padding = 64) {
    QByteArray h("ID3", 3);
    h.append(char(version)).append('\0').append(char(flags));
    return h + Syncsafe(uint32_t(frames.size() + padding)) + frames + QByteArray(padding, '\0');
}
// In version 2 the three-character format follows the encoding directly. In versions 3 and 4 the
// MIME type ends with a NUL. Both end with the picture type, a description "d" with its NUL, and
// the image bytes.
QByteArray Apic(int version, const QByteArray &mime, uint8_t type, const QByteArray &picture) {
    if (version == 2)
        return Frame(2, "PIC",
                     QByteArray("\0", 1) + mime + char(type) + QByteArray("d\0", 2) + picture);
    return Frame(version, "APIC",
                 QByteArray("\0", 1) + mime + QByteArray(1, '\0') + char(type) +
                     QByteArray("d\0", 2) + picture);
}
// Builds the 128-byte trailer: 3 + 30 + 30 + 30 + 4 + 28 + 1 + 1 + 1. With a track, byte 125 is
// zero and byte 126 holds the track. Without one, bytes 28 and 29 of the comment fill those
// places, as in a 30-character comment.
QByteArray Id3v1(const QByteArray &title, int track, int genre, const QByteArray &comment = "c") {
    QByteArray t("TAG", 3);
    t += title.leftJustified(30, '\0', true) + QByteArray("Artist").leftJustified(30, '\0') +
         QByteArray("Album").leftJustified(30, '\0') + QByteArray("1999") +
         comment.leftJustified(28, '\0', true);
    t.append(track ? '\0' : comment.size() > 28 ? comment[28] : '\0');
    t.append(char(track ? track : (comment.size() > 29 ? comment[29] : 0)));
    t.append(char(genre));
    return t;
}
// Repeats FF FB every four bytes so the data after a tag starts like MPEG audio frames.
QByteArray Audio(int n = 400) {
    QByteArray a(n, '\0');
    for (int i = 0; i < n; i += 4) a[i] = char(0xFF), a[i + 1] = char(0xFB);
    return a;
}

// The window argument caps how much of the bytes one mapping shows. FramesPastTheWindow shrinks it
// to 1024 to force the out-of-window paths.
TId3Result Id3(const QByteArray &bytes, TMediaInfo &info, uint32_t mask = 0xFFFFFFFF,
               uint64_t window = 1 << 20) {
    TMemoryWindows w(reinterpret_cast<const uint8_t *>(bytes.constData()), uint64_t(bytes.size()),
                     window, 256, "a.mp3");
    return ReadId3(w, mask, info);
}

} // namespace

// A track number makes TagKind 2 and the 30-character title is kept whole. Without a track,
// TagKind is 1, only 28 of the 30 comment characters are taken, and genre 255 gives an empty genre
// that is still marked present.
TEST(Id3, Version1Fields) {
    TMediaInfo a;
    const QByteArray v11 = Audio() + Id3v1(QByteArray(30, 'T'), 5, 12);
    EXPECT_EQ(Id3(v11, a).TagKind, 2);
    EXPECT_EQ(a.Title, QString(30, 'T'));
    EXPECT_EQ(a.Track, 5);
    EXPECT_EQ(a.Genre, "Other");
    EXPECT_EQ(a.Year, 1999);
    TMediaInfo b;
    const QByteArray v10 = Audio() + Id3v1("x", 0, 255, QByteArray(30, 'C'));
    EXPECT_EQ(Id3(v10, b).TagKind, 1);
    EXPECT_EQ(b.Comment, QString(28, 'C'));
    EXPECT_TRUE(b.Genre.isEmpty());
    EXPECT_TRUE(b.Present & miGenre);
    EXPECT_FALSE(b.Present & miTrack);
}

// The same frames under each id set. TagKind is 128 plus the major version, "(17)" becomes "Rock",
// and the trailing ID3v1 title "v1" does not replace the ID3v2 one.
TEST(Id3, Version2FramesInEveryVersion) {
    for (int version : {2, 3, 4}) {
        SCOPED_TRACE(version);
        const bool v22 = version == 2;
        QByteArray frames =
            TextFrame(version, v22 ? "TT2" : "TIT2", "Title") +
            TextFrame(version, v22 ? "TP1" : "TPE1", "Artist") +
            TextFrame(version, v22 ? "TAL" : "TALB", "Album") +
            TextFrame(version, v22 ? "TCO" : "TCON", "(17)") +
            TextFrame(version, v22 ? "TRK" : "TRCK", "7") +
            TextFrame(version, v22 ? "TYE" : "TYER", "2004") +
            Frame(version, v22 ? "COM" : "COMM", QByteArray("\0eng\0first", 10)) +
            Frame(version, v22 ? "COM" : "COMM", QByteArray("\1eng\xFF\xFE\0\0\xFF\xFEh\0i\0", 14));
        TMediaInfo m;
        const TId3Result r = Id3(Tag(version, frames) + Audio() + Id3v1("v1", 9, 1), m);
        EXPECT_EQ(r.TagKind, 128 + version);
        EXPECT_EQ(r.Result, 0);
        EXPECT_EQ(m.Title, "Title");
        EXPECT_EQ(m.Artist, "Artist");
        EXPECT_EQ(m.Genre, "Rock");
        EXPECT_EQ(m.Track, 7);
        EXPECT_EQ(m.Year, 2004);
        EXPECT_EQ(m.Comment, "hi"); // the later comment, UTF-16 with an empty description
    }
}

TEST(Id3, TextsGenresAndNumbers) {
    const struct {
        QByteArray frame;
        QString genre;
    } genres[] = {{"(4)Eurodisco", "Eurodisco"},
                  {"(13)Hip Hop", "Hip"},
                  {"(255)", ""},
                  {"Techno", "Techno"},
                  {"17", "17"},
                  {"(RX)", "(RX)"},
                  {" (17)", " (17)"},
                  {"(1234)", "(1234)"}};
    // A number in parentheses is replaced by the text that follows up to the first space. A lone
    // known number gives its name, and 255 gives empty. Bare numbers, non-numeric parentheses, a
    // leading space and numbers out of range are kept as written.
    for (const auto &g : genres) EXPECT_EQ(ConvertGenre(g.frame), g.genre) << g.frame.constData();

    // "3/12" is refused as a track and a full date is refused as a year. A big-endian byte order
    // mark gives "AB", and an odd UTF-16 byte count gives an empty album that is still marked
    // present.
    QByteArray frames = TextFrame(3, "TRCK", "3/12") + TextFrame(3, "TDRC", "2004-05-12") +
                        TextFrame(3, "TIT2", QByteArray("\xFE\xFF\0A\0B", 6), 1) +
                        TextFrame(3, "TALB", QByteArray("\xFF\xFE\x41", 3), 1) +
                        TextFrame(3, "TPE1", "\xC3\xA9t\xC3\xA9", 3);
    TMediaInfo m;
    EXPECT_EQ(Id3(Tag(3, frames) + Audio(), m).Result, 0);
    EXPECT_FALSE(m.Present & (miTrack | miYear));
    EXPECT_EQ(m.Title, "AB");
    EXPECT_TRUE(m.Album.isEmpty()); // odd UTF-16 byte count
    EXPECT_TRUE(m.Present & miAlbum);
    EXPECT_EQ(m.Artist, QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
}

TEST(Id3, WalkEndsAndResults) {
    TMediaInfo m;
    // 60 small frames: 52 are walked.
    QByteArray sixty;
    // Sixty title frames numbered 0 to 59. Each later frame overwrites the title, so the last one
    // walked shows where the walk stopped.
    for (int i = 0; i < 60; ++i) sixty += TextFrame(3, "TIT2", QByteArray::number(i));
    EXPECT_EQ(Id3(Tag(3, sixty) + Audio(), m).Result, 1);
    EXPECT_EQ(m.Title, "51");
    // No padding, straight into MPEG audio.
    EXPECT_EQ(Id3(Tag(3, TextFrame(3, "TIT2", "x"), 0, 0) + Audio(), m).Result, 0);
    // A frame whose size runs past the tag end but stays in the window.
    QByteArray longFrame = Tag(3, TextFrame(3, "TIT2", "abc"), 0, 0);
    // Lowering the tag size byte by 2 makes the frame run 2 bytes past the tag end. The bytes are
    // still inside the window.
    longFrame[9] = char(longFrame[9] - 2);
    EXPECT_EQ(Id3(longFrame + Audio(), m).Result, 1);
    // Major version 1: 2, the ID3v1 tag not read; version 5: 0, the end not examined.
    TMediaInfo v1;
    // The header's version byte is patched afterwards to 1 and then 5, leaving the frames and the
    // ID3v1 trailer in place.
    QByteArray old = Tag(3, TextFrame(3, "TIT2", "x")) + Audio() + Id3v1("end", 1, 1);
    old[3] = 1;
    EXPECT_EQ(Id3(old, v1).Result, 2);
    old[3] = 5;
    EXPECT_EQ(Id3(old, v1).Result, 0);
    EXPECT_EQ(v1.Present, 0u);
    // Extended header: the ID3v1.1 tag is read instead; without one, 2.
    TMediaInfo ext;
    // Flag 0x40 marks an extended header that is not actually written. The reader then takes the
    // ID3v1.1 trailer, and without one returns 2.
    EXPECT_EQ(
        Id3(Tag(4, TextFrame(4, "TIT2", "x"), 0x40) + Audio() + Id3v1("v1", 5, 1), ext).Result, 0);
    EXPECT_EQ(ext.Title, "v1");
    EXPECT_EQ(ext.Track, 5);
    EXPECT_EQ(Id3(Tag(4, TextFrame(4, "TIT2", "x"), 0x40) + Audio(), ext).Result, 2);
    // A file of 100 bytes starting with ID3.
    EXPECT_EQ(Id3(QByteArray("ID3\3\0\0\0\0\0\x10", 10) + QByteArray(90, 'A'), m).TagKind, 0);
}

// Header flag 0x80 turns on unsynchronisation for the whole tag. The following album frame must
// still be found.
TEST(Id3, Unsynchronisation) {
    // FF 00 E0 reads as FF E0; the walk still steps by the stored size.
    const QByteArray frames =
        TextFrame(3, "TIT2", QByteArray("a\xFF\0\xE0", 4)) + TextFrame(3, "TALB", "b");
    TMediaInfo m;
    EXPECT_EQ(Id3(Tag(3, frames, 0x80) + Audio(), m).Result, 0);
    EXPECT_EQ(m.Title, QString::fromLatin1("a\xFF\xE0"));
    EXPECT_EQ(m.Album, "b");
}

// A front cover (type 3) wins whichever order it comes in. The type doesn't stop other pictures
// from loading, and PNG bytes under a JPEG MIME type still load. A WebP or upper-case MIME type,
// JPEG data with trailing bytes and a version 2 "GIF" format are each refused.
TEST(Id3, CoversInOrderAndFailedPicturesKeepTheCover) {
    const QByteArray red = Picture("JPG", Qt::red), blue = Picture("PNG", Qt::blue);
    struct Case {
        const char *name;
        QByteArray frames;
        QColor color; // invalid: no cover
    } cases[] = {
        {"back then front", Apic(3, "image/png", 4, blue) + Apic(3, "image/jpeg", 3, red), Qt::red},
        {"front first", Apic(3, "image/jpeg", 3, red) + Apic(3, "image/png", 4, blue), Qt::red},
        {"png data under a jpeg type loads", Apic(3, "image/jpeg", 0, blue), Qt::blue},
        {"webp refused", Apic(3, "image/webp", 3, red), QColor()},
        {"capitals refused", Apic(3, "IMAGE/PNG", 3, blue), QColor()},
        {"jpeg with trailing bytes", Apic(3, "image/jpeg", 3, red + QByteArray(4, '\0')), QColor()},
        // A later picture that does not decode leaves the earlier cover and its bit.
        {"broken after a good one",
         Apic(3, "image/png", 4, blue) + Apic(3, "image/jpeg", 3, red.left(100)), Qt::blue},
        {"v2.2", Apic(2, "PNG", 3, blue), Qt::blue},
        {"v2.2 gif refused", Apic(2, "GIF", 3, blue), QColor()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TMediaInfo m;
        // Rows named from "v2.2" are built as version 2 tags, and all others as version 3.
        const int version = std::string(c.name).rfind("v2.2", 0) == 0 ? 2 : 3;
        Id3(Tag(version, c.frames) + Audio(), m);
        EXPECT_EQ(bool(m.Present & miCover), c.color.isValid());
        EXPECT_EQ(bool(m.Cover), c.color.isValid());
        if (m.Cover && c.color.isValid()) {
            const QColor got = m.Cover->pixelColor(2, 2);
            // JPEG is lossy, so the colour check allows a summed red and blue difference below 40.
            EXPECT_LT(std::abs(got.red() - c.color.red()) + std::abs(got.blue() - c.color.blue()),
                      40);
        }
    }
}

// A 1024-byte window against a 3000-byte picture frame: the title before it is kept and the result
// is 4. Asking only the title still gives 4, but logs a different warning.
TEST(Id3, FramesPastTheWindow) {
    LogCapture log;
    const QByteArray big = Apic(3, "image/jpeg", 3, QByteArray(3000, 'x'));
    const QByteArray tag = Tag(3, TextFrame(3, "TIT2", "kept") + big) + Audio();
    TMediaInfo m;
    EXPECT_EQ(Id3(tag, m, 0xFFFFFFFF, 1024).Result, 4);
    EXPECT_EQ(m.Title, "kept");
    EXPECT_EQ(Id3(tag, m, miTitle, 1024).Result, 4);
    const QStringList records = log.Records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_TRUE(
        records[0].contains("Thumbnail extraction failed! Mapping smaller than thumbnail size.") &&
        records[0].contains("Ln:779") && records[0].contains("Filename=a.mp3"));
    EXPECT_TRUE(records[1].contains("Thumbnail extraction failed! Mapping too small") &&
                records[1].contains("Ln:836"));
}

// ---- Vorbis comments ----

namespace {

// A vendor string "vendor", then the item count and each item with a little-endian length. Passing
// count makes the announced number differ from the items written.
QByteArray Comment(const QList<QByteArray> &items, uint32_t count = UINT32_MAX) {
    QByteArray p = Le32(6) + "vendor" + Le32(count == UINT32_MAX ? uint32_t(items.size()) : count);
    for (const QByteArray &i : items) p += Le32(uint32_t(i.size())) + i;
    return p;
}
// A picture block: type, MIME length and text, description "d", sixteen zero bytes, then the data
// length and data, all big-endian.
QByteArray PictureBlock(uint32_t type, const QByteArray &mime, const QByteArray &data) {
    return Be32(type) + Be32(uint32_t(mime.size())) + mime + Be32(1) + "d" + QByteArray(16, '\0') +
           Be32(uint32_t(data.size())) + data;
}
int32_t Vorbis(const QByteArray &packet, TMediaInfo &m, uint32_t mask = 0xFFFFFFFF) {
    return ReadVorbisComment(reinterpret_cast<const uint8_t *>(packet.constData()),
                             uint64_t(packet.size()), mask, m);
}

} // namespace

// Keys match without regard to case and the first ARTIST wins. The value starts after the first
// '=', so "COMMENT==a=b" gives "=a=b". An item without '=' is skipped. "3/12" is no track, and a
// full date is no year.
TEST(VorbisComment, Items) {
    TMediaInfo m;
    EXPECT_EQ(Vorbis(Comment({"ARTIST=first", "ARTIST=second", "Title=t", "COMMENT==a=b",
                              "noequals", "DATE=2004", "TRACKNUMBER=3/12", "genre=g"}),
                     m),
              0);
    EXPECT_EQ(m.Artist, "first");
    EXPECT_EQ(m.Title, "t");
    EXPECT_EQ(m.Comment, "=a=b");
    EXPECT_EQ(m.Year, 2004);
    EXPECT_FALSE(m.Present & miTrack);
    TMediaInfo d;
    Vorbis(Comment({"DATE=2004-05-01"}), d);
    EXPECT_FALSE(d.Present & miYear);

    QList<QByteArray> hundred;
    for (int i = 0; i < 100; ++i) hundred << "TITLE=x";
    TMediaInfo h;
    // 100 items are accepted. 101 give result 3 and fill nothing.
    EXPECT_EQ(Vorbis(Comment(hundred), h), 0);
    EXPECT_TRUE(h.Present & miTitle);
    TMediaInfo over;
    EXPECT_EQ(Vorbis(Comment(hundred + QList<QByteArray>{"TITLE=y"}), over), 3);
    EXPECT_EQ(over.Present, 0u);
    // Items announced beyond the packet, and an item length past its end.
    TMediaInfo cut;
    // Five items announced and one written: result 4, with the item read before the end kept.
    EXPECT_EQ(Vorbis(Comment({"TITLE=x"}, 5), cut), 4);
    EXPECT_EQ(cut.Title, "x");
    EXPECT_EQ(Vorbis(Comment({"TITLE=x"}).chopped(2), cut), 4);
}

TEST(VorbisComment, KeysFoldWithoutTheLocale) {
    const QLocale saved;
    // Under a Turkish locale, case folding of "i" differs, so locale-aware upper-casing would stop
    // "title" from matching. The default locale is restored before the checks, so a failing check
    // cannot leave it changed.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    TMediaInfo m;
    Vorbis(Comment({"title=t", "artist=a"}), m);
    QLocale::setDefault(saved);
    EXPECT_EQ(m.Title, "t");
    EXPECT_EQ(m.Artist, "a");
}

TEST(VorbisComment, Pictures) {
    const QByteArray back = PictureBlock(4, "image/png", Picture("PNG", Qt::blue));
    const QByteArray front = PictureBlock(3, "image/jpeg", Picture("JPG", Qt::red));
    TMediaInfo m;
    // Back, front, back: the red front cover must stay even though a back cover comes after it.
    EXPECT_EQ(Vorbis(Comment({"METADATA_BLOCK_PICTURE=" + back.toBase64(),
                              "METADATA_BLOCK_PICTURE=" + front.toBase64(),
                              "METADATA_BLOCK_PICTURE=" + back.toBase64()}),
                     m),
              0);
    ASSERT_TRUE(m.Cover);
    EXPECT_GT(m.Cover->pixelColor(1, 1).red(), 200);
    int kept = 255;
    TMediaInfo n;
    const QByteArray webp = PictureBlock(3, "image/webp", Picture("PNG", Qt::blue));
    // A refused WebP picture returns 3 and leaves the kept value the caller passed, 255,
    // unchanged.
    EXPECT_EQ(ReadPictureBlock(reinterpret_cast<const uint8_t *>(webp.constData()),
                               uint64_t(webp.size()), n, kept),
              3);
    EXPECT_EQ(kept, 255);
    // Lengths inside the block that point past it are refused.
    QByteArray lying = front;
    // Overwrites the data length field, the four bytes just before the image, with a size far past
    // the block. The block is refused with 1.
    lying.replace(lying.size() - Picture("JPG", Qt::red).size() - 4, 4, Be32(0x7FFFFFF0));
    EXPECT_EQ(ReadPictureBlock(reinterpret_cast<const uint8_t *>(lying.constData()),
                               uint64_t(lying.size()), n, kept),
              1);
    EXPECT_FALSE(n.Cover);
}

// ---- FLAC and Ogg ----

namespace {

// The first byte holds the block type, with 0x80 set on the last block, followed by a 24-bit
// big-endian length.
QByteArray FlacBlock(int type, const QByteArray &body, bool last = false) {
    QByteArray b(1, char(type | (last ? 0x80 : 0)));
    b.append(char(body.size() >> 16)).append(char(body.size() >> 8)).append(char(body.size()));
    return b + body;
}
int32_t Flac(const QByteArray &bytes, TMediaInfo &m, uint32_t mask = 0xFFFFFFFF,
             uint64_t window = 1 << 20) {
    TMemoryWindows w(reinterpret_cast<const uint8_t *>(bytes.constData()), uint64_t(bytes.size()),
                     window, 256, "f.flac");
    return ReadFlac(w, mask, m);
}
// One Ogg page of the serial with the given packet pieces as segments (continued: the last
// segment is 255 long and the packet goes on).
QByteArray OggPage(uint32_t serial, const QByteArray &data, bool continues = false) {
    // Each 255 in the lacing table continues a packet and the final value ends it. A packet of a
    // multiple of 255 bytes therefore gets a closing 0, unless continues leaves it open for the
    // next page.
    QByteArray lacing;
    int left = int(data.size());
    while (left >= 255) lacing.append(char(255)), left -= 255;
    if (!continues) lacing.append(char(left));
    QByteArray h("OggS", 4);
    // Twenty-seven header bytes in all. The zeros stand where the version, header type, granule
    // position, sequence number and checksum go, and only the serial differs between streams.
    h += QByteArray(10, '\0') + Le32(serial) + QByteArray(8, '\0');
    h.append(char(lacing.size()));
    return h + lacing + data;
}
int32_t Ogg(const QByteArray &bytes, TMediaInfo &m, uint64_t window = 1 << 20) {
    TMemoryWindows w(reinterpret_cast<const uint8_t *>(bytes.constData()), uint64_t(bytes.size()),
                     window, 256, "o.ogg");
    return ReadOgg(w, 0xFFFFFFFF, m);
}

} // namespace

// Empty STREAMINFO, a back then a front picture, and the comment as the last block: the green
// front cover and the title are both read.
TEST(Flac, Blocks) {
    const QByteArray comment = Comment({"TITLE=t"});
    const QByteArray back = PictureBlock(4, "image/png", Picture("PNG", Qt::blue));
    const QByteArray front = PictureBlock(3, "image/png", Picture("PNG", Qt::green));
    TMediaInfo m;
    EXPECT_EQ(Flac("fLaC" + FlacBlock(0, QByteArray(34, '\0')) + FlacBlock(6, back) +
                       FlacBlock(6, front) + FlacBlock(4, comment, true) + Audio(),
                   m),
              0);
    EXPECT_EQ(m.Title, "t");
    ASSERT_TRUE(m.Cover);
    EXPECT_GT(m.Cover->pixelColor(1, 1).green(), 200);
    // An ID3 tag before "fLaC" is not accepted here and gives 1.
    EXPECT_EQ(Flac(Tag(3, "") + "fLaC", m), 1);

    LogCapture log;
    const QByteArray big = "fLaC" +
                           FlacBlock(6, PictureBlock(3, "image/png", QByteArray(4000, 'x'))) +
                           FlacBlock(4, comment, true);
    TMediaInfo b;
    // The oversized picture block comes before the comment, so the title is not reached. A run
    // asking only the title gives 4 again without adding a second warning.
    EXPECT_EQ(Flac(big, b, 0xFFFFFFFF, 1024), 4);
    EXPECT_FALSE(b.Present & miTitle);
    EXPECT_EQ(log.Count("Mapping smaller than thumbnail size."), 1);
    EXPECT_EQ(log.Count("Ln:1429"), 1);
    EXPECT_EQ(Flac(big, b, miTitle, 1024), 4);
    EXPECT_EQ(log.Count("Mapping smaller than thumbnail size."), 1);
    // The last block, a picture ending exactly at the window's end: read, no warning.
    const QByteArray exact = "fLaC" + FlacBlock(6, front, true);
    TMediaInfo e;
    // The window is set to the exact file size, so a picture ending on the last byte must still
    // decode.
    EXPECT_EQ(Flac(exact, e, 0xFFFFFFFF, uint64_t(exact.size())), 0);
    EXPECT_TRUE(e.Cover);
}

TEST(Ogg, Pages) {
    const QByteArray header = QByteArray("\x01vorbis", 7) + QByteArray(23, '\0');
    const QByteArray comment = QByteArray("\x03vorbis", 7) + Comment({"TITLE=ogg", "ARTIST=a"});
    const QByteArray setup = QByteArray("\x05vorbis", 7) + QByteArray(40, 's');
    TMediaInfo m;
    // The comment and setup packets share one page. The reader must split them by lacing and take
    // only the comment.
    EXPECT_EQ(Ogg(OggPage(7, header) + OggPage(7, comment + setup) + OggPage(7, Audio()), m), 0);
    EXPECT_EQ(m.Title, "ogg");
    // Opus, and a file that ends right after the page completing the comment.
    TMediaInfo opus;
    EXPECT_EQ(Ogg(OggPage(9, "OpusHead" + QByteArray(11, '\1')) +
                      OggPage(9, "OpusTags" + Comment({"TITLE=o"})),
                  opus),
              0);
    EXPECT_EQ(opus.Title, "o");
    // A comment spread over three pages, with a page of another stream between them.
    QByteArray longComment =
        QByteArray("\x03vorbis", 7) + Comment({"TITLE=" + QByteArray(1000, 'L')});
    // The first piece fills two 255-byte segments and the second fills one. Both pages leave the
    // packet open, so the third page must complete it, and the stream-8 page between them must be
    // skipped by serial.
    const QByteArray first = longComment.left(510), second = longComment.mid(510, 255),
                     third = longComment.mid(765);
    TMediaInfo spread;
    EXPECT_EQ(Ogg(OggPage(7, header) + OggPage(7, first, true) + OggPage(8, QByteArray(300, 'v')) +
                      OggPage(7, second, true) + OggPage(7, third) + OggPage(7, Audio()),
                  spread),
              0);
    EXPECT_EQ(spread.Title, QString(1000, 'L'));
    // The comment header on page 11: nothing filled.
    QByteArray late;
    // Eleven filler pages put the comment header beyond the pages the reader looks at.
    for (int i = 0; i < 11; ++i) late += OggPage(7, QByteArray(10, 'p'));
    TMediaInfo l;
    EXPECT_EQ(Ogg(late + OggPage(7, comment) + OggPage(7, Audio()), l), 0);
    EXPECT_EQ(l.Present, 0u);
    LogCapture log;
    TMediaInfo s;
    // Two identification pages and then the end of the file: result 4 with one logged warning. A
    // file that is not Ogg gives 3.
    EXPECT_EQ(Ogg(OggPage(7, header) + OggPage(7, header), s), 4);
    EXPECT_EQ(log.Count("Metadata extraction failed! Mapping too small!"), 1);
    EXPECT_EQ(Ogg("RIFF" + QByteArray(100, '\0'), s), 3);
}

// ---- APE ----

namespace {

// Value size and flags are little-endian, followed by the NUL-terminated key and the value. Flags
// 2 marks the item as binary.
QByteArray ApeItem(const QByteArray &key, const QByteArray &value, uint32_t flags = 0) {
    return Le32(uint32_t(value.size())) + Le32(flags) + key + QByteArray(1, '\0') + value;
}
// The size field counts the items plus 32. Flag bit 29, set by default, makes this block a header
// placed before the items.
QByteArray ApeTag(const QList<QByteArray> &items, uint32_t version = 2000,
                  uint32_t flags = 1u << 29) {
    QByteArray body;
    for (const QByteArray &i : items) body += i;
    return "APETAGEX" + Le32(version) + Le32(uint32_t(body.size() + 32)) +
           Le32(uint32_t(items.size())) + Le32(flags) + QByteArray(8, '\0') + body;
}
int32_t Ape(const QByteArray &bytes, TMediaInfo &m, uint32_t mask = 0xFFFFFFFF,
            uint64_t window = 1 << 20) {
    TMemoryWindows w(reinterpret_cast<const uint8_t *>(bytes.constData()), uint64_t(bytes.size()),
                     window, 256, "a.ape");
    return ReadApe(w, mask, m);
}

} // namespace

// The tag follows audio after each accepted signature. Keys match regardless of case, "3/12" is no
// track, the front cover wins over the back cover, and an unrecognised binary item is ignored. The
// ID3v1 trailer after the tag does not replace the title.
TEST(Ape, Items) {
    const QByteArray back = "b.png" + QByteArray(1, '\0') + Picture("PNG", Qt::blue);
    const QByteArray front = "f.png" + QByteArray(1, '\0') + Picture("PNG", Qt::green);
    const QByteArray tag =
        ApeTag({ApeItem("Title", "T"), ApeItem("ARTIST", "A"), ApeItem("year", "2004"),
                ApeItem("Track", "3/12"), ApeItem("Cover Art (Back)", back, 2),
                ApeItem("Cover Art (Front)", front, 2), ApeItem("Other", back, 2)});
    for (const char *signature : {"MAC ", "MPCK", "wvpk"}) {
        SCOPED_TRACE(signature);
        TMediaInfo m;
        EXPECT_EQ(Ape(signature + Audio() + tag + Id3v1("v1", 1, 1), m), 0);
        EXPECT_EQ(m.Title, "T");
        EXPECT_EQ(m.Artist, "A");
        EXPECT_EQ(m.Year, 2004);
        EXPECT_FALSE(m.Present & miTrack);
        ASSERT_TRUE(m.Cover);
        EXPECT_GT(m.Cover->pixelColor(1, 1).green(), 200);
    }
    TMediaInfo m;
    // ID3 and "MP+" starts are not accepted and give 1.
    EXPECT_EQ(Ape("ID3\3" + Audio() + tag, m), 1);
    EXPECT_EQ(Ape("MP+" + Audio() + tag, m), 1);
    // Footer only (flag bit 29 clear), and no tag at all.
    EXPECT_EQ(Ape("wvpk" + Audio() + ApeTag({ApeItem("Title", "T")}, 2000, 0), m), 0);
    // m was only passed to calls that returned 1, so an empty Present here also shows the
    // footer-only tag's title was not read.
    EXPECT_EQ(Ape("wvpk" + Audio(), m), 0);
    EXPECT_EQ(m.Present, 0u);
    // A binary item named title is the title when bit 14 is asked.
    TMediaInfo t;
    // A binary item named "title" is taken as the title and is not treated as a picture.
    Ape("MAC " + Audio() + ApeTag({ApeItem("title", "bin", 2)}), t);
    EXPECT_EQ(t.Title, "bin");
    EXPECT_FALSE(t.Cover);
}

TEST(Ape, ItemsOutsideTheWindowAreRefused) {
    // A header in the window's last bytes, a value size past the end, a key without its NUL.
    const QList<QByteArray> tails = {
        QByteArray("APETAGEX", 8) + Le32(2000),
        ApeTag({ApeItem("Title", "T")}).left(50) + Le32(0x7FFFFFFF),
        ApeTag({Le32(1) + Le32(0) + "Titleeeeee"}),
    };
    // Each damaged tail must still give 0 without reading past the window.
    for (const QByteArray &tail : tails) {
        TMediaInfo m;
        EXPECT_EQ(Ape("MAC " + Audio() + tail, m), 0);
    }
}

// ---- The facade on files ----

TEST(MetadataAudio, FilesWrittenByFfmpeg) {
    // Needs ffmpeg. Each file is a one-second sine with the same tags; MP3 and FLAC also carry the
    // palette cover as an attached PNG.
    MD_NEED_TOOL("ffmpeg");
    qbtest::TempDir dir;
    const QString cover = dir.file("cover.png");
    ASSERT_TRUE(Picture("PNG", Qt::red, 64, 48, QImage::Format_Indexed8).size() > 0);
    qbtest::WriteFile(cover, Picture("PNG", Qt::red, 64, 48, QImage::Format_Indexed8));
    const QStringList common{"-metadata", "title=Song", "-metadata", "artist=Band",
                             "-metadata", "album=LP",   "-metadata", "genre=(4)Eurodisco",
                             "-metadata", "track=5",    "-metadata", "date=2004"};
    struct Case {
        QString file;
        QStringList args;
        bool cover;
        uint64_t window;
    } cases[] = {
        {"v3.mp3",
         QStringList{"-i", cover, "-map", "0", "-map", "1", "-c:v", "png", "-disposition:v",
                     "attached_pic", "-id3v2_version", "3"},
         true, 16 * 65536},
        {"v4.MP3",
         QStringList{"-i", cover, "-map", "0", "-map", "1", "-c:v", "png", "-disposition:v",
                     "attached_pic", "-id3v2_version", "4"},
         true, 16 * 65536},
        {"a.flac",
         QStringList{"-i", cover, "-map", "0", "-map", "1", "-c:v", "png", "-disposition:v",
                     "attached_pic"},
         true, 16 * 65536},
        {"a.ogg", QStringList{"-c:a", "libvorbis"}, false, 21 * 65536},
        {"a.opus", QStringList{"-c:a", "libopus"}, false, 21 * 65536},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QString path = dir.file(c.file);
        QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=1"};
        // The upper-case ".MP3" name is written with the format given as "mp3". The file keeps its
        // upper-case suffix, which tests that the reader ignores case.
        ASSERT_TRUE(
            RunTool("ffmpeg", args + c.args + common +
                                  QStringList{"-f",
                                              c.file.endsWith(".MP3") ? QStringLiteral("mp3")
                                                                      : QFileInfo(path).suffix(),
                                              path}));
        TMetadataAudio audio;
        ASSERT_EQ(audio.OpenFile(path), 0);
        // The expected window is 16*65536 for the MP3 and FLAC files and 21*65536 for Ogg and
        // Opus.
        EXPECT_EQ(audio.WindowLength(), c.window);
        TMediaInfo m;
        EXPECT_EQ(audio.GetMetadata(0x880FC000, m), 0);
        EXPECT_EQ(m.Title, "Song");
        EXPECT_EQ(m.Artist, "Band");
        EXPECT_EQ(m.Album, "LP");
        EXPECT_EQ(m.Year, 2004);
        EXPECT_EQ(m.Track, 5);
        // Vorbis-comment formats keep the genre text as written. The ID3 files give "Eurodisco"
        // after genre conversion.
        EXPECT_EQ(m.Genre,
                  c.file.endsWith(".ogg") || c.file.endsWith(".opus") || c.file.endsWith(".flac")
                      ? "(4)Eurodisco"
                      : "Eurodisco");
        EXPECT_EQ(bool(m.Cover), c.cover);
        if (m.Cover) {
            EXPECT_EQ(m.Cover->size(), QSize(64, 48));
            EXPECT_EQ(m.Cover->depth(), 24); // a palette cover comes back at 24 bits
        }
    }
}

TEST(MetadataAudio, FormatsWithoutReaderAndBadFiles) {
    LogCapture log;
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("a.wav"), QByteArray(300, 'w'));
    qbtest::WriteFile(dir.file("a.m4a"), QByteArray(300, 'm'));
    qbtest::WriteFile(dir.file("empty.mp3"), QByteArray());
    // WAV and M4A open fine but have no tag reader: GetMetadata returns 1 and fills nothing.
    for (const char *name : {"a.wav", "a.m4a"}) {
        TMetadataAudio audio;
        EXPECT_EQ(audio.OpenFile(dir.file(name)), 0);
        TMediaInfo m;
        EXPECT_EQ(audio.GetMetadata(0xFFFFFFFF, m), 1);
        EXPECT_EQ(m.Present, 0u);
    }
    TMetadataAudio missing, empty;
    EXPECT_EQ(missing.OpenFile(dir.file("none.mp3")), 1);
    EXPECT_EQ(empty.OpenFile(dir.file("empty.mp3")), 1);
    TMediaInfo m;
    EXPECT_EQ(missing.GetMetadata(0xFFFFFFFF, m), 1);
    // Only the missing file logs this message. The empty file fails to open without it.
    EXPECT_EQ(log.Count("CreateFile failed!"), 1);
    // The extension is matched regardless of case.
    EXPECT_EQ(AudioFormatOfPath("/x/A.OPUS"), 16393);
    EXPECT_EQ(AudioFormatOfPath("/x/a.flac"), 16386);

    // A file that shrinks between opening and reading: an error, never a crash.
    const QString path = dir.file("shrinks.mp3");
    // After opening, the file is cut to 100 bytes, inside the audio that follows the ID3 tag.
    // Reading must then throw ExceptionEx.
    qbtest::WriteFile(path, Tag(3, TextFrame(3, "TIT2", "x")) + Audio(200000));
    TMetadataAudio audio;
    ASSERT_EQ(audio.OpenFile(path), 0);
    ASSERT_TRUE(QFile::resize(path, 100));
    TMediaInfo s;
    EXPECT_THROW(audio.GetMetadata(0xFFFFFFFF, s), ExceptionEx);
}
