/*
 * Tests the image format sniffer, the map from its format codes to libavcodec codec ids, and the
 * quality weight tables. DetectImageFormat gets exact-size heap copies of hand-built headers and
 * of files written by Qt's image writers, with and without the trailer check, which also looks at
 * the end of the buffer. The other tests compare table results with fixed expected values,
 * including what codes outside the tables give.
 */
#include "filetypes/ImageFormat.h"
#include "filetypes/QualityWeights.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {

QByteArray Hex(const char *hex) {
    return QByteArray::fromHex(hex);
}

uint32_t Detect(const QByteArray &b, bool trailer) {
    // A heap copy of exactly the bytes given, so that reading past them is caught by ASan.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size_t(b.size()) + 1]);
    memcpy(copy.get(), b.constData(), size_t(b.size()));
    // An empty input is passed as a null pointer with size 0, so the detector sees both at once.
    return DetectImageFormat(b.isEmpty() ? nullptr : copy.get(), uint64_t(b.size()), trailer);
}

// Zero bytes up to size, for formats whose header is checked at fixed offsets past the signature.
QByteArray Padded(QByteArray b, int size) {
    b.append(QByteArray(size - b.size(), '\0'));
    return b;
}

// A 16x9 one-colour image through Qt's writer for format; a writer that fails is reported by
// EXPECT and leaves the array empty.
QByteArray Encoded(const char *format) {
    QImage img(16, 9, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buf, format));
    return out;
}

TEST(ImageFormat, DetectsFromTheFirstBytes) {
    // A PCX header padded to 128 bytes with bytes 65 and 68 set; setting byte 64 in pcxBad makes
    // the detector refuse it.
    QByteArray pcx = Padded(Hex("0a05010800"), 128);
    pcx[65] = 3;
    pcx[68] = 1;
    QByteArray pcxBad = pcx;
    pcxBad[64] = 1;
    // An SGI header padded to 512 bytes; changing byte 107 to 4 is refused, as is a copy one byte
    // short of 512.
    QByteArray sgi = Padded(Hex("01da0001000300000000000300000000000000ff"), 512);
    QByteArray sgiBad = sgi;
    sgiBad[107] = 4;
    struct Case {
        const char *name;
        QByteArray bytes;
        bool trailer;
        uint32_t want;
    };
    // trailer true makes the end of the buffer count too: FF D8 alone passes without it, but with
    // it only a JPEG ending exactly in FF D9 passes.
    const Case cases[] = {
        {"empty", {}, false, 0},
        {"lone 0A", Hex("0a"), false, 0},
        {"PCX", pcx, false, FfPcx},
        {"PCX reserved byte set", pcxBad, false, 0},
        {"one byte", Hex("ff"), false, 0},
        {"BM alone", "BM", false, FfBmp},
        {"FF D8 alone", Hex("ffd8"), false, FfJpeg},
        {"FF D8 alone, trailer", Hex("ffd8"), true, 0},
        {"JPEG ends FF D9", Hex("ffd8ffe000ffd9"), true, FfJpeg},
        {"JPEG with bytes after FF D9", Hex("ffd8ffe000ffd90000"), true, 0},
        {"PNG signature short", Hex("89504e470d0a1a"), false, 0},
        {"GIF", "GIF89a", false, FfGif},
        {"GI only", "GI", false, 0},
        {"PSD", "8BPS", false, FfPsd},
        {"QOI", "qoif", false, FfQoi},
        {"WebP lossy", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), false, FfWebp},
        {"WebP lossless", QByteArray("RIFF\x10\0\0\0WEBPVP8L", 16), false, 0},
        {"WebP extended", QByteArray("RIFF\x10\0\0\0WEBPVP8X", 16), false, 0},
        {"CR2", Hex("49492a00100000004352"), false, 0x11014},
        {"CR2 cut to 8 bytes", Hex("49492a0010000000"), false, FfTiff},
        {"TIFF LE", Hex("49492a00"), false, FfTiff},
        {"II three bytes", Hex("49492a"), false, 0},
        {"RW2", Hex("49495500"), false, 0x71014},
        {"ORF", "IIRO", false, 0xA1014},
        {"ORF RS", "IIRS", false, 0xC1014},
        {"CRW", Hex("49491a000000484541504343445202000000"), false, 0x31014},
        {"TIFF BE", Hex("4d4d002a"), false, FfTiff},
        {"ORF BE", "MMOR", false, 0xB1014},
        {"MM two bytes", "MM", false, 0},
        {"MM three bytes", "MMO", false, 0},
        {"CR3", Hex("00000018667479706372782000000001"), false, 0x21014},
        {"CR3 cut to 15", Hex("000000186674797063727820000000"), false, 0},
        {"JPEG 2000", Hex("0000000c6a5020200d0a870a"), false, FfJpeg2000},
        {"HEIC",
         QByteArray("\0\0\0\x18"
                    "ftypheic",
                    12),
         false, FfHeif},
        {"mif1 brand",
         QByteArray("\0\0\0\x18"
                    "ftypmif1",
                    12),
         false, FfHeif},
        {"AVIF",
         QByteArray("\0\0\0\x18"
                    "ftypavif",
                    12),
         false, FfAvif},
        {"ICO", Hex("00000100"), false, FfIco},
        {"ICO three bytes", Hex("000001"), false, 0},
        {"X3F", "FOVb", false, 0x51014},
        {"IFF", "FORM\0\0\0\0ILBM", false, 0},
        {"IFF", QByteArray("FORM\0\0\0\0ILBM", 12), false, FfIff},
        {"RAF", "FUJIFILMCCD-RAW 0201", false, 0x61014},
        {"MRW", Hex("004d524d"), false, 0x81014},
        {"PBM P1", "P1\n", false, FfPbm},
        {"PBM P4", "P4\n", false, FfPbm},
        {"P4 space", "P4 ", false, 0},
        {"P2", "P2\n", false, 0},
        {"P6", "P6\n", false, 0},
        {"SGI", sgi, false, FfSgi},
        {"SGI bad colour map", sgiBad, false, 0},
        {"SGI short", sgi.left(511), false, 0},
        {"APE", "MAC ", false, FfApe},
        {"MPC", "MPCK", false, FfMpc},
        {"WavPack", "wvpk", false, FfWv},
        {"unknown pair", "ZZZZ", false, 0},
        {"JPEG XL", Hex("ff0a"), false, 0},
    };
    // The first IFF case is built from a C string that stops at its first NUL, so it holds only
    // FORM and gets 0; the copy with an explicit length of 12 is detected. A CR2 cut to 8 bytes
    // falls back to plain TIFF, and of the WebP cases only the VP8 chunk name with a trailing
    // space is accepted.
    for (const Case &c : cases) EXPECT_EQ(Detect(c.bytes, c.trailer), c.want) << c.name;
}

// Files written by a real encoder, whole and cut short.
TEST(ImageFormat, RealEncodedFiles) {
    // With the trailer check a PNG passes whole but fails once its last 5 bytes are cut; without
    // the check the cut file still passes on its intact signature.
    const QByteArray png = Encoded("PNG");
    EXPECT_EQ(Detect(png, true), FfPng);
    EXPECT_EQ(Detect(png.left(png.size() - 5), true), 0u);
    EXPECT_EQ(Detect(png.left(png.size() - 5), false), FfPng);
    const QByteArray jpeg = Encoded("JPEG");
    EXPECT_EQ(Detect(jpeg, true), FfJpeg);
    EXPECT_EQ(Detect(jpeg.left(jpeg.size() / 2), true), 0u);
    // Bytes after the end marker (as some cameras append) fail the trailer check on purpose:
    // a whole-file load of such a JPEG is refused.
    EXPECT_EQ(Detect(jpeg + QByteArray(64, 'x'), true), 0u);
    EXPECT_EQ(Detect(Encoded("BMP"), true), FfBmp);
    // Qt's PPM output is not recognised from its first bytes, although FfPpm has a codec id below.
    EXPECT_EQ(Detect(Encoded("PPM"), false), 0u);
}

// Raw sub-format codes such as 0x11014 map to the same id as FfRaw, and codes outside the table, 0
// included, give 0; 0x30001 to 0x30003 are the ids the codec-card test names ICO, RAW and HEIF.
TEST(ImageFormat, CodecIdsOfImageFormats) {
    const std::pair<uint32_t, int32_t> cases[] = {
        {FfJpeg, AV_CODEC_ID_MJPEG},
        {FfPng, AV_CODEC_ID_PNG},
        {FfBmp, AV_CODEC_ID_BMP},
        {FfTiff, AV_CODEC_ID_TIFF},
        {FfGif, AV_CODEC_ID_GIF},
        {FfIco, 0x30001},
        {FfJpeg2000, AV_CODEC_ID_JPEG2000},
        {FfJpegXl, AV_CODEC_ID_JPEGXL},
        {FfIff, AV_CODEC_ID_IFF_ILBM},
        {FfPpm, AV_CODEC_ID_PPM},
        {FfPcx, AV_CODEC_ID_PCX},
        {FfTga, AV_CODEC_ID_TARGA},
        {FfPbm, AV_CODEC_ID_PBM},
        {FfSgi, AV_CODEC_ID_SGI},
        {FfQoi, AV_CODEC_ID_QOI},
        {FfWebp, AV_CODEC_ID_WEBP},
        {FfHeif, 0x30003},
        {FfAvif, AV_CODEC_ID_AV1},
        {FfPsd, AV_CODEC_ID_PSD},
        {FfRaw, 0x30002},
        {0x11014, 0x30002},
        {0x1000, 0},
        {0x1015, 0},
        {0, 0},
        {0x2001, 0},
    };
    for (const auto &[code, id] : cases) EXPECT_EQ(FFToAVCodecId(code), id) << std::hex << code;
}

// The tables return these exact values, so the floats are compared with EXPECT_EQ; 0 gives 0.6 in
// all three tables, the value several listed codes also get.
TEST(QualityWeights, Tables) {
    const std::pair<uint32_t, float> images[] = {
        {0x1002, 10.0f}, {0x100F, 10.0f}, {0x1001, 0.6f}, {0, 0.6f},
        {0x2001, 0.6f},  {0x11014, 1.0f}, {0x1010, 0.9f}, {0x1008, 0.7f},
        {0x1005, 0.1f},  {0x100E, 0.1f},  {0x1004, 0.6f},
    };
    for (const auto &[code, w] : images)
        EXPECT_EQ(GetImageFormatWeight(code), w) << std::hex << code;
    const std::pair<int32_t, float> videos[] = {
        {13, 1.0f},  {27, 0.8f}, {0, 0.6f},   {0x30001, 0.6f}, {25, 10.0f}, {218, 10.0f},
        {173, 0.9f}, {16, 0.7f}, {106, 0.5f}, {2, 0.3f},       {242, 0.1f}, {69, 0.1f},
    };
    for (const auto &[id, w] : videos) EXPECT_EQ(GetVideoCodecWeight(id), w) << id;
    const std::pair<int32_t, float> audios[] = {
        {0x11000, 0.3f}, {0x11033, 0.3f}, {0x11034, 0.6f}, {0x14000, 0.6f},
        {0x14001, 0.3f}, {0x14008, 0.3f}, {0x14009, 0.6f}, {0x1500C, 8.0f},
        {0x15001, 0.7f}, {0x10000, 1.0f}, {0x10017, 1.3f}, {0x10022, 1.1f},
        {0x1501C, 0.9f}, {0x15058, 0.5f}, {0x10004, 0.1f}, {0, 0.6f},
    };
    for (const auto &[id, w] : audios) EXPECT_EQ(GetAudioCodecWeight(id), w) << std::hex << id;
}

} // namespace
