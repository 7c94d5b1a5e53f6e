// The image decoders of the signature.
#include "media/pools/ImageDecoders.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "filetypes/IdCards.h"
#include "filetypes/ImageFormat.h"
#include "media/decode/AVcodec.h"
#include "media/decode/BitmapEx.h"
#include "media/decode/Heif.h"
#include "media/decode/ImageLimits.h"
#include "media/decode/MediaHooks.h"
#include "media/metadata/Exif.h"
#include "media/metadata/ExifData.h"
#include "media/metadata/MediaInfo.h"
#include "platform/FileRead.h"
#include "scan/ScanItem.h"
#include "settings/GlobalSettings.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <jerror.h>
#include <jpeglib.h>

namespace nsScan {

namespace {

// The unit name carried by every ExceptionEx thrown from this file.
const QString kUnit = QStringLiteral("ScanFileImage");
// The codec id written into a decoded PNG's facts, in place of the one FormatCodec derives from
// the card.
constexpr int32_t kPngCodecId = 61;

// The line and method name identify the failing check, and extra carries a marker such as
// kSizeRefusedExtra for callers.
[[noreturn]] void Fail(int line, const char *method, const QString &description, uint32_t level,
                       const QString &dump, int32_t extra = 0) {
    throw ExceptionEx(kUnit, line, QString::fromLatin1(method), description, level, dump, -1,
                      extra);
}

// 640 and 480 give "640x480".
QString SizeText(int64_t w, int64_t h) {
    return QStringLiteral("%1x%2").arg(w).arg(h);
}

// "Bad image dimension!" with the item text, a space and the size.
void CheckSize(int line, const char *method, const TImageSource &src, int64_t w, int64_t h) {
    // The 64-bit sizes let a negative or huge header value reach the refusal check unchanged.
    if (IsImageSizeRefused(w, h))
        Fail(line, method, QStringLiteral("Bad image dimension!"), llVerbose,
             src.LogText + u' ' + SizeText(w, h), kSizeRefusedExtra);
}

int32_t FormatCodec(const TImageSource &src) {
    return FFToAVCodecId(src.FF);
}

// Hands rows to the grid: bottom is the picture's bottom row, stride the signed distance to the
// row above it (0 for one row).
void FillGrid(TImageWorkerObjects &w, const uint8_t *bottom, int32_t stride, int32_t bits,
              int32_t width, int32_t height, int32_t gridAngle, const TImageFacts &facts) {
    // A one-row picture has no row above, so the stride is forced to 0 whatever the caller passed.
    if (height < 2) stride = 0;
    // A nonzero return means the grid refused the bit count. The orientation in facts goes to the
    // grid's setup, while gridAngle decides how the grid is filled.
    if (InitImageBlockGrid(w.Grid, bottom, stride, bits, width, height, facts.Angle, facts.CodecId,
                           &facts))
        Fail(__LINE__, "FillGrid", QStringLiteral("Image: bad BitsPerPixel!"), llVerbose,
             QString::number(bits));
    FillImageBlockGrid(w.Grid, gridAngle);
}

void FillGridFromBitmap(TImageWorkerObjects &w, const TBitmapEx &b, int32_t gridAngle,
                        const TImageFacts &facts) {
    // Bits come from bytes per pixel, so a 3-byte bitmap gives 24.
    FillGrid(w, b.ScanBase, b.RowStride, b.BytesPerPixel * 8, b.ScanWidth, b.ScanHeight, gridAngle,
             facts);
}

// A top-down QImage of 8, 24 or 32 bits: its last row is the picture's bottom.
void FillGridFromImage(TImageWorkerObjects &w, const QImage &img, int32_t gridAngle,
                       const TImageFacts &facts) {
    const int32_t bits = img.depth();
    // Starts at the last scan line and walks upward with a negative stride. A 100-row image with
    // 300 bytes per line starts at row 99 and steps -300 bytes to row 98.
    FillGrid(w, img.constScanLine(img.height() - 1), -int32_t(img.bytesPerLine()), bits,
             img.width(), img.height(), gridAngle, facts);
}

// The header size of a picture the Qt readers know, without decoding it; false when the
// reader cannot tell it.
bool ReaderSize(QImageReader &reader, int64_t &w, int64_t &h) {
    // Qt returns an invalid size when the handler cannot tell it from the header, and the caller
    // then skips its early check.
    const QSize size = reader.size();
    if (!size.isValid()) return false;
    w = size.width(), h = size.height();
    return true;
}

} // namespace

// ---- Sources ----

void TImageSource::SetCard(const ExtIdCard &card) {
    FF = card.FF;
    CodecHash = card.CodecHash;
    CodecInfo = card.CodecInfo;
}

TImageSource TImageSource::FromItem(TScanItem &item) {
    TImageSource s;
    s.Item = &item;
    s.Path = item.FullPath();
    // The card's format fields are taken only when the item has a card; otherwise they keep their
    // defaults.
    if (item.Card) s.SetCard(*item.Card);
    s.LogText = item.GetLogText(2);
    return s;
}

TImageSource TImageSource::FromPath(const QString &path) {
    TImageSource s;
    s.Path = path;
    s.LogText = path;
    // The card is looked up by the lower-cased path, and only when the global card table exists.
    if (gExtIdCards) s.SetCard(*gExtIdCards->Find(path.toLower()));
    return s;
}

QString TImageSource::LocalPath(const std::atomic<bool> *stop) const {
    // An item is read through its cached analysis copy, which the stop flag can interrupt; a bare
    // path is read directly.
    return Item ? Item->CacheFile4Analysis(true, stop) : Path;
}

// ---- Alpha over white ----

const uint8_t (&WhiteBlendTable())[256][256] {
    // table[a][v] is value v under alpha a, laid over white: 255 - a + v*a/255. a = 0 gives 255
    // whatever v is, a = 255 gives v, and a = 128 with v = 0 gives 127. std::call_once builds the
    // table once, even when several workers ask at the same time.
    static uint8_t table[256][256];
    static std::once_flag once;
    std::call_once(once, [] {
        for (int a = 0; a < 256; ++a)
            for (int v = 0; v < 256; ++v) table[a][v] = uint8_t(255 - a + v * a / 255);
    });
    return table;
}

void CompositeGrayAlphaOnWhite(const QImage &source, QImage &out) {
    // Expects ARGB32. A grey-and-alpha picture converted to it has equal red, green and blue, so
    // red alone is the grey. A null result image means allocation failed and is reported as
    // std::bad_alloc.
    const auto &t = WhiteBlendTable();
    QImage grey(source.width(), source.height(), QImage::Format_Grayscale8);
    if (grey.isNull()) throw std::bad_alloc();
    for (int y = 0; y < source.height(); ++y) {
        const QRgb *s = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        uint8_t *d = grey.scanLine(y);
        for (int x = 0; x < source.width(); ++x) d[x] = t[qAlpha(s[x])][qRed(s[x])];
    }
    out = std::move(grey);
}

void CompositeRgbaToGrayOnWhite(const QImage &source, QImage &out) {
    const auto &t = WhiteBlendTable();
    QImage bgr(source.width(), source.height(), QImage::Format_BGR888);
    if (bgr.isNull()) throw std::bad_alloc();
    for (int y = 0; y < source.height(); ++y) {
        const QRgb *s = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        uint8_t *d = bgr.scanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            // Integer grey with weights 3, 6 and 1 out of 10: (200, 100, 50) gives (600 + 600 +
            // 50) / 10 = 125. That value is blended with white and written to all three bytes, so
            // the result is 24-bit but grey.
            const int g = (3 * qRed(s[x]) + 6 * qGreen(s[x]) + qBlue(s[x])) / 10;
            d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = t[qAlpha(s[x])][g];
        }
    }
    out = std::move(bgr);
}

// ---- PNG ----

bool ReadPngHeader(const QString &path, TPngHeader &header) {
    // Reads exactly 29 bytes: the signature, the IHDR chunk's length and type, big-endian width at
    // 16 and height at 20, then depth and colour type. A short file or a different first chunk
    // returns false.
    QFile f;
    if (!platform::OpenRegularFile(f, path)) return false;
    uint8_t b[29];
    if (f.read(reinterpret_cast<char *>(b), sizeof b) != qint64(sizeof b)) return false;
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::memcmp(b, sig, 8) != 0 || std::memcmp(b + 12, "IHDR", 4) != 0) return false;
    auto be32 = [&](int o) {
        return uint32_t(b[o]) << 24 | uint32_t(b[o + 1]) << 16 | uint32_t(b[o + 2]) << 8 | b[o + 3];
    };
    header.Width = be32(16);
    header.Height = be32(20);
    header.BitDepth = b[24];
    header.ColourType = b[25];
    return true;
}

int32_t PngImageBits(const TPngHeader &h) {
    // Only an 8-bit depth reports a count; a 16-bit or 1-bit PNG gives 0.
    if (h.BitDepth != 8) return 0;
    switch (h.ColourType) {
    case 0:
    case 3: return 8;
    case 2: return 24;
    case 4: return 16;
    case 6: return 32;
    default: return 0;
    }
}

// A PNG file's chunks must lie inside the file (libpng allocates what a chunk declares); the
// file is left at its start for the reader.
static bool PngChunksFit(QFile &file) {
    // The callback reads 8 bytes at each offset the checker asks for; a failed seek or short read
    // returns false.
    const bool fit = PngChunksFitTheFile(uint64_t(file.size()), [&](uint64_t at, uint8_t *out) {
        return file.seek(qint64(at)) && file.read(reinterpret_cast<char *>(out), 8) == 8;
    });
    // The rewind runs even when the chunks do not fit, and a failed rewind makes the result false.
    return file.seek(0) && fit;
}

void EnsureImageReaderLimit() {
    static std::once_flag once;
    // Raises Qt's process-wide allocation limit once; an existing higher limit is kept.
    std::call_once(once, [] {
        // The largest accepted picture at 8 bytes per pixel (16-bit RGBA), plus slack; the
        // size checks before each decoding keep bombs out.
        const int64_t pixels =
            std::max<int64_t>(GlobalSettings.Misc.ImageResolutionMax.load(), 50000000);
        // With the 50,000,000 floor, 400,000,000 bytes / 1,048,576 = 381 MB, plus 64 gives 445 MB.
        // Larger settings grow the limit up to 4096 MB.
        const int mb = int(std::min<int64_t>(pixels * 8 / (1 << 20) + 64, 4096));
        if (QImageReader::allocationLimit() < mb) QImageReader::setAllocationLimit(mb);
    });
}

// The header, its size and the chunk layout are all checked before Qt decodes anything. Decoding
// applies no orientation, and the result is converted to 8-bit grey or 24-bit BGR before its rows
// go to the grid. The decoded QImage lives in w.PngImage only until the conversion is done.
void File2HashMethod_TPngImage(TImageWorkerObjects &w, const TImageSource &src) {
    static const char *kMethod = "File2HashMethod_TPngImage";
    w.WorkBitmap.reset();
    const QString path = src.LocalPath(w.StopAtomic);
    TPngHeader header;
    if (!ReadPngHeader(path, header))
        Fail(__LINE__, kMethod, QStringLiteral("Not a PNG image"), llVerbose, src.LogText);
    // The header's size is checked before anything is decoded.
    CheckSize(__LINE__, kMethod, src, header.Width, header.Height);
    EnsureImageReaderLimit();
    QFile file;
    if (!platform::OpenRegularFile(file, path) || !PngChunksFit(file))
        Fail(__LINE__, kMethod, QStringLiteral("Not a PNG image"), llVerbose, src.LogText);
    QImageReader reader(&file, "png");
    reader.setAutoTransform(false);
    w.PngImage = std::make_unique<QImage>();
    if (!reader.read(w.PngImage.get())) {
        const QString message = reader.errorString();
        w.PngImage.reset();
        Fail(__LINE__, kMethod, message, llVerbose, src.LogText);
    }
    QImage &png = *w.PngImage;
    // The facts carry the header's bit count from PngImageBits (0 for non-8-bit files) and angle
    // 0.
    TImageFacts facts{png.width(), png.height(), PngImageBits(header), 0, kPngCodecId};
    QImage pixels;
    // Type 2 stays colour, type 4 becomes 8-bit grey over white, and type 6 becomes grey over
    // white in 24 bits. Types 0 and 3, and any non-8-bit depth, become 24-bit colour with alpha
    // dropped. An 8-bit file of another type leaves pixels null and fails below.
    if (header.BitDepth == 8 && header.ColourType == 2) {
        pixels = png.convertToFormat(QImage::Format_BGR888);
    } else if (header.BitDepth == 8 && header.ColourType == 4) {
        CompositeGrayAlphaOnWhite(png.convertToFormat(QImage::Format_ARGB32), pixels);
    } else if (header.BitDepth == 8 && header.ColourType == 6) {
        CompositeRgbaToGrayOnWhite(png.convertToFormat(QImage::Format_ARGB32), pixels);
    } else if (header.BitDepth != 8 || header.ColourType == 0 || header.ColourType == 3) {
        // Grey, palette and other depths become plain 24-bit colour.
        pixels = png.convertToFormat(QImage::Format_BGR888);
    }
    w.PngImage.reset();
    if (pixels.isNull() || (pixels.depth() != 8 && pixels.depth() != 24))
        Fail(__LINE__, kMethod, QStringLiteral("Image: bad BitsPerPixel!"), llVerbose,
             src.LogText + u' ' + QString::number(pixels.isNull() ? 0 : pixels.depth()));
    FillGridFromImage(w, pixels, 0, facts);
}

// ---- JPEG ----

namespace {

// pub is the first member, so the jpeg_error_mgr pointer libjpeg hands back can be cast to the
// whole struct to reach jump and message.
struct TJpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Formats libjpeg's message into the struct, then jumps back to the setjmp in the calling
// function, so control never returns into libjpeg.
void JpegErrorExit(j_common_ptr c) {
    auto *e = reinterpret_cast<TJpegError *>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

// A file that ends before its picture does is a failure, not a grey lower half.
void JpegEmitMessage(j_common_ptr c, int level) {
    // Negative levels are warnings. Only the premature end-of-file warning is escalated; all other
    // warnings and trace messages are dropped.
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) JpegErrorExit(c);
}

// Records how far DecodeJpegFast got when it stopped; jsDone means success.
enum eJpegStage { jsDone, jsHeader, jsSize, jsDecode, jsAlloc };

struct TJpegResult {
    int32_t Width = 0, Height = 0;
    bool Grey = false;
    char Message[JMSG_LENGTH_MAX] = {};
};

// The fast integer IDCT at full size, into bitmap (8-bit grey or 24-bit BGR). No object with a
// destructor lives in this function, so the error jump skips none.
eJpegStage DecodeJpegFast(const uint8_t *data, size_t size, TBitmapEx *bitmap, TJpegResult &r) {
    jpeg_decompress_struct cinfo;
    TJpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.emit_message = JpegEmitMessage;
    err.message[0] = 0;
    // stage and cmykRow change after setjmp, so they are volatile to keep their latest values
    // across the longjmp.
    volatile eJpegStage stage = jsHeader;
    uint8_t *volatile cmykRow = nullptr;
    // Reached again on any libjpeg error. The message is copied, libjpeg's memory is released and
    // the scratch row is freed (freeing null does nothing). The stage then tells the caller where
    // the failure happened.
    if (setjmp(err.jump)) {
        std::memcpy(r.Message, err.message, sizeof r.Message);
        jpeg_destroy_decompress(&cinfo);
        std::free(cmykRow);
        return stage;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    r.Width = int32_t(cinfo.image_width);
    r.Height = int32_t(cinfo.image_height);
    // Repeats the size check on the header it read itself, and stops before decompressing.
    if (IsImageSizeRefused(r.Width, r.Height)) {
        jpeg_destroy_decompress(&cinfo);
        return jsSize;
    }
    stage = jsDecode;
    // CMYK and YCCK are decoded to CMYK and converted by hand below, and grey stays 8-bit.
    // Everything else uses libjpeg-turbo's BGR output, so rows go straight into the 24-bit bitmap.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    r.Grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    cinfo.out_color_space = r.Grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    // Fastest integer IDCT, with no fancy upsampling or block smoothing, at full size, trading
    // exactness for speed.
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.do_block_smoothing = FALSE;
    cinfo.scale_num = cinfo.scale_denom = 1;
    jpeg_start_decompress(&cinfo);
    // The caller sizes the bitmap; a null ScanBase means that allocation failed.
    if (!bitmap->ScanBase) {
        // Allocation happened before the start (see the caller); nothing to write into.
        jpeg_destroy_decompress(&cinfo);
        return jsAlloc;
    }
    if (cmyk) {
        // One row of four bytes per pixel.
        cmykRow = static_cast<uint8_t *>(std::malloc(size_t(cinfo.output_width) * 4));
        if (!cmykRow) {
            jpeg_destroy_decompress(&cinfo);
            return jsAlloc;
        }
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = int(cinfo.output_scanline);
        uint8_t *row = bitmap->Pixel(0, y);
        if (cmyk) {
            JSAMPROW rows[1] = {cmykRow};
            jpeg_read_scanlines(&cinfo, rows, 1);
            // With an Adobe marker the bytes are taken as already inverted; otherwise they are
            // inverted first. Each channel is then scaled by k: inverted c=255, m=0, y=255, k=255
            // gives B 255, G 0, R 255, a magenta pixel.
            const bool inverted = cinfo.saw_Adobe_marker;
            for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
                int c = cmykRow[4 * x], m = cmykRow[4 * x + 1], yy = cmykRow[4 * x + 2],
                    k = cmykRow[4 * x + 3];
                if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
                row[3 * x] = uint8_t(yy * k / 255);
                row[3 * x + 1] = uint8_t(m * k / 255);
                row[3 * x + 2] = uint8_t(c * k / 255);
            }
        } else {
            JSAMPROW rows[1] = {row};
            jpeg_read_scanlines(&cinfo, rows, 1);
        }
    }
    // Finishing before destroying lets libjpeg check the end of the data; the scratch row is freed
    // last.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::free(cmykRow);
    return jsDone;
}

// Header only: the size and the colour space.
bool ReadJpegHeader(const uint8_t *data, size_t size, TJpegResult &r) {
    // Uses the same error setup as DecodeJpegFast but reads only the header. A failure returns
    // false with the message and leaves nothing allocated.
    jpeg_decompress_struct cinfo;
    TJpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.emit_message = JpegEmitMessage;
    err.message[0] = 0;
    if (setjmp(err.jump)) {
        std::memcpy(r.Message, err.message, sizeof r.Message);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    r.Width = int32_t(cinfo.image_width);
    r.Height = int32_t(cinfo.image_height);
    r.Grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

void File2HashMethod_TJPEGImage(TImageWorkerObjects &w, const TImageSource &src, int32_t angle) {
    static const char *kMethod = "File2HashMethod_TJPEGImage";
    // Maps the whole file, reads the header, checks its size and allocates the bitmap at that size
    // and format, then decodes straight into it. The mapping stays valid while file is open, which
    // covers every use below.
    const QString path = src.LocalPath(w.StopAtomic);
    QFile file;
    const uchar *data = nullptr;
    qint64 size = 0;
    if (platform::OpenRegularFile(file, path)) {
        size = file.size();
        // An empty file is not mapped, so it fails as if it could not be opened.
        if (size > 0) data = file.map(0, size);
    }
    if (!data)
        Fail(__LINE__, kMethod,
             file.errorString().isEmpty() ? QStringLiteral("Cannot open the file")
                                          : file.errorString(),
             llVerbose, QString());
    TJpegResult head;
    if (!ReadJpegHeader(data, size_t(size), head))
        Fail(__LINE__, kMethod, QString::fromLocal8Bit(head.Message), llVerbose, QString());
    // The header's size is checked before the picture is decoded.
    if (IsImageSizeRefused(head.Width, head.Height))
        Fail(__LINE__, kMethod, QStringLiteral("Bad image dimension!"), llVerbose,
             SizeText(head.Width, head.Height), kSizeRefusedExtra);
    // Bits follow the colour space: 8 for grey and 24 otherwise, since CMYK is stored as 24-bit
    // BGR. The requested angle goes into the facts.
    const TImageFacts facts{head.Width, head.Height, head.Grey ? 8 : 24, angle, FormatCodec(src)};
    w.WorkBitmap = std::make_unique<TBitmapEx>();
    w.WorkBitmap->SetPixelFormat(head.Grey ? pf8bit : pf24bit);
    w.WorkBitmap->SetSize(head.Width, head.Height);
    TJpegResult r;
    const eJpegStage stage = DecodeJpegFast(data, size_t(size), w.WorkBitmap.get(), r);
    // Header and size failures are verbose, while an allocation failure or decode error is a
    // warning. The bitmap is released before any throw.
    if (stage != jsDone) {
        w.WorkBitmap.reset();
        if (stage == jsHeader)
            Fail(__LINE__, kMethod, QString::fromLocal8Bit(r.Message), llVerbose, QString());
        if (stage == jsSize)
            Fail(__LINE__, kMethod, QStringLiteral("Bad image dimension!"), llVerbose,
                 SizeText(r.Width, r.Height), kSizeRefusedExtra);
        Fail(__LINE__, kMethod,
             stage == jsAlloc ? QStringLiteral("Out of memory") : QString::fromLocal8Bit(r.Message),
             llWarning, QString());
    }
    // The same angle orients both the grid's setup and its filling.
    FillGridFromBitmap(w, *w.WorkBitmap, angle, facts);
    w.WorkBitmap.reset();
}

// ---- BMP ----

void File2HashMethod_TBitmap(TImageWorkerObjects &w, const TImageSource &src,
                             const TPreparedBitmap *prepared) {
    static const char *kMethod = "File2HashMethod_TBitmap";
    // A prepared bitmap skips the file. It is turned into 24 bits if needed, and its own width,
    // height, bit count and angles form the facts.
    if (prepared) {
        TBitmapEx &b = *prepared->Bitmap;
        if (b.PixelFormat() != pf24bit) b.SetPixelFormat(pf24bit);
        if (!b.ScanBase || b.BytesPerPixel != 3)
            Fail(__LINE__, kMethod, QStringLiteral("Image: bad BitsPerPixel!"), llVerbose,
                 src.LogText);
        const TImageFacts facts{prepared->ImageWidth, prepared->ImageHeight,
                                prepared->ImageBitsPerPixel, prepared->OrientationAngle,
                                FormatCodec(src)};
        FillGridFromBitmap(w, b, prepared->GridAngle, facts);
        return;
    }
    const QString path = src.LocalPath(w.StopAtomic);
    // The header first: its size is checked before the pixels are read.
    int32_t headerBits = 0;
    {
        // Reads the 30-byte header: little-endian width at 18, height at 22 and the bit count at
        // 28. A negative height marks a top-down file, so its absolute value is checked: -480
        // becomes 480.
        QFile f;
        uint8_t h[30] = {};
        if (!platform::OpenRegularFile(f, path) || f.read(reinterpret_cast<char *>(h), 30) != 30 ||
            h[0] != 'B' || h[1] != 'M')
            Fail(__LINE__, kMethod, QStringLiteral("Not a BMP image"), llVerbose, src.LogText);
        auto le32 = [&](int o) {
            return int32_t(uint32_t(h[o]) | uint32_t(h[o + 1]) << 8 | uint32_t(h[o + 2]) << 16 |
                           uint32_t(h[o + 3]) << 24);
        };
        const int64_t bw = le32(18), bh = le32(22);
        headerBits = h[28] | h[29] << 8;
        CheckSize(__LINE__, kMethod, src, bw, bh < 0 ? -bh : bh);
    }
    w.WorkBitmap = std::make_unique<TBitmapEx>();
    TBitmapEx &b = *w.WorkBitmap;
    // A bitmap that loads but has no pixel memory fails the same way.
    if (!b.LoadFromFile(path) || !b.ScanBase) {
        w.WorkBitmap.reset();
        Fail(__LINE__, kMethod, QStringLiteral("Cannot read the bitmap"), llVerbose, src.LogText);
    }
    const int32_t loadedBits = b.BytesPerPixel * 8;
    // The header's bit count, when nonzero, wins over the loaded one, so the facts describe the
    // file and not the in-memory format.
    const TImageFacts facts{b.Width(), b.Height(), headerBits ? headerBits : loadedBits, 0,
                            FormatCodec(src)};
    // Formats other than 24 and 32 bits are converted to 24 before the grid.
    if (b.PixelFormat() != pf24bit && b.PixelFormat() != pf32bit) b.SetPixelFormat(pf24bit);
    FillGridFromBitmap(w, b, 0, facts);
    w.WorkBitmap.reset();
}

// ---- GIF ----

void File2HashMethod_TGIFImage(TImageWorkerObjects &w, const TImageSource &src) {
    static const char *kMethod = "File2HashMethod_TGIFImage";
    const QString path = src.LocalPath(w.StopAtomic);
    // Checks the header size when Qt can tell it, decodes only the first frame and checks the
    // decoded size again. The frame is then painted on black, so fully transparent pixels read as
    // black and any partial alpha is ignored.
    EnsureImageReaderLimit();
    QFile file;
    if (!platform::OpenRegularFile(file, path))
        Fail(__LINE__, kMethod, QStringLiteral("Not a GIF image"), llVerbose, src.LogText);
    QImageReader reader(&file, "gif");
    int64_t gw = 0, gh = 0;
    if (ReaderSize(reader, gw, gh)) CheckSize(__LINE__, kMethod, src, gw, gh);
    w.GifImage = std::make_unique<QImage>();
    // The first frame.
    if (!reader.read(w.GifImage.get())) {
        const QString message = reader.errorString();
        w.GifImage.reset();
        Fail(__LINE__, kMethod, message, llVerbose, src.LogText);
    }
    const int32_t width = w.GifImage->width(), height = w.GifImage->height();
    // The decoded frame is checked too, since the reader may not have known the size. CheckSize
    // throws here, after the image is freed.
    if (IsImageSizeRefused(width, height)) {
        w.GifImage.reset();
        CheckSize(__LINE__, kMethod, src, width, height);
    }
    // Transparent pixels become black, as on a fresh bitmap.
    QImage canvas(width, height, QImage::Format_BGR888);
    canvas.fill(Qt::black);
    {
        QImage frame = w.GifImage->convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            const QRgb *s = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
            uint8_t *d = canvas.scanLine(y);
            for (int x = 0; x < width; ++x) {
                if (qAlpha(s[x]) == 0) continue;
                d[3 * x] = uint8_t(qBlue(s[x]));
                d[3 * x + 1] = uint8_t(qGreen(s[x]));
                d[3 * x + 2] = uint8_t(qRed(s[x]));
            }
        }
    }
    w.GifImage.reset();
    // The facts state 8 bits for every GIF, while the grid gets 24-bit rows.
    FillGridFromImage(w, canvas, 0, TImageFacts{width, height, 8, 0, FormatCodec(src)});
}

// ---- HEIF ----

void File2HashMethod_THeifImage(TImageWorkerObjects &w, const TImageSource &src) {
    static const char *kMethod = "File2HashMethod_THeifImage";
    const QString path = src.LocalPath(w.StopAtomic);
    // The container's size first, so a huge declared picture is never decoded.
    {
        // The container's size is checked only when GetInfo succeeds and reports both dimensions.
        // Otherwise decoding goes ahead and the decoded size is checked below.
        TMediaInfo info;
        if (Heif::GetInfo(path, info) == 0 && info.Width && info.Height)
            CheckSize(__LINE__, kMethod, src, info.Width, info.Height);
    }
    w.WorkBitmap = std::make_unique<TBitmapEx>();
    int r = 0;
    // Decoder exceptions derived from std::exception become this file's failures. A nonzero result
    // is a decode failure, with its code in the text.
    try {
        r = Heif::Decode(path, *w.WorkBitmap, pf24bit);
    } catch (const std::exception &e) {
        w.WorkBitmap.reset();
        Fail(__LINE__, kMethod, QString::fromLocal8Bit(e.what()), llVerbose, src.LogText);
    }
    if (r != 0) {
        w.WorkBitmap.reset();
        Fail(__LINE__, kMethod, QStringLiteral("Heif decodage failed!!!!"), llVerbose,
             src.LogText + QStringLiteral(" iRes=") + QString::number(r));
    }
    TBitmapEx &b = *w.WorkBitmap;
    // A scan item also gets its cached thumbnail from the decoded picture, before the size check.
    if (src.Item) {
        const QImage picture = b.ToImage();
        src.Item->MakeQbkCacheThumbnail(&picture, 0, gMediaDecodeHooks.ScreenWidth,
                                        gMediaDecodeHooks.ScreenHeight);
    }
    if (IsImageSizeRefused(b.Width(), b.Height())) {
        const int32_t bw = b.Width(), bh = b.Height();
        w.WorkBitmap.reset();
        CheckSize(__LINE__, kMethod, src, bw, bh);
    }
    // The picture was decoded as 24 bits, so the facts say 24.
    FillGridFromBitmap(w, b, 0, TImageFacts{b.Width(), b.Height(), 24, 0, FormatCodec(src)});
    w.WorkBitmap.reset();
}

// ---- The generic readers (TIFF, ICO and every other format Qt reads) ----

void File2HashMethod_TWICImage(TImageWorkerObjects &w, const TImageSource &src, int32_t angle) {
    static const char *kMethod = "File2HashMethod_TWICImage";
    // Every other format goes through Qt's reader, which picks the handler from the file's
    // contents because none is named. PngChunksFit runs on every file here and rewinds it.
    const QString path = src.LocalPath(w.StopAtomic);
    EnsureImageReaderLimit();
    QFile file;
    if (!platform::OpenRegularFile(file, path) || !PngChunksFit(file))
        Fail(__LINE__, kMethod, QStringLiteral("Not a regular file"), llVerbose, src.LogText);
    QImageReader reader(&file);
    reader.setAutoTransform(false);
    int64_t hw = 0, hh = 0;
    if (ReaderSize(reader, hw, hh)) CheckSize(__LINE__, kMethod, src, hw, hh);
    QImage loaded;
    if (!reader.read(&loaded))
        Fail(__LINE__, kMethod, reader.errorString(), llVerbose, src.LogText);
    // Everything is converted to ARGB32, so the grid always sees 32-bit rows, and the loaded copy
    // is dropped at once to free its memory. A null conversion is reported as out of memory at
    // error level.
    QImage picture = loaded.convertToFormat(QImage::Format_ARGB32);
    loaded = QImage();
    if (picture.isNull())
        Fail(__LINE__, kMethod, QStringLiteral("Out of memory"), llError, src.LogText);
    CheckSize(__LINE__, kMethod, src, picture.width(), picture.height());
    // The facts' bit count is 24 for one format code and 32 for all others. The requested angle
    // goes to the grid filling, while the facts carry 0.
    const int32_t bits = src.FF == 4100 ? 24 : 32;
    FillGridFromImage(w, picture, angle,
                      TImageFacts{picture.width(), picture.height(), bits, 0, FormatCodec(src)});
}

// ---- FFmpeg ----

void File2HashMethod_LibAvCodec(TImageWorkerObjects &w, const TImageSource &src) {
    static const char *kMethod = "File2HashMethod_LibAvCodec";
    const QString path = src.LocalPath(w.StopAtomic);
    // Without a codec object in the worker, the file is skipped.
    if (!w.AVcodec)
        Fail(__LINE__, kMethod, QStringLiteral("File skipped: Cannot be processed!"), llVerbose,
             src.LogText);
    TMediaInfo info;
    w.AVcodec->LogText = src.LogText;
    // The work happens inside ProcessImage; this function only reports its failure. A failure
    // whose reported size is refused carries kSizeRefusedExtra, so callers can tell it apart from
    // other failures.
    if (w.AVcodec->ProcessImage(path, src.FF, false, fuHash, &info, nullptr) != 0) {
        // The decoder refuses a stated size before decoding; that refusal is marked as such.
        const bool refused = (info.Present & miImageSize) &&
                             IsImageSizeRefused(int64_t(info.Width), int64_t(info.Height));
        Fail(__LINE__, kMethod, QStringLiteral("File skipped: Cannot be processed!"), llVerbose,
             src.LogText, refused ? kSizeRefusedExtra : 0);
    }
}

// ---- Raw camera files: their embedded preview ----

void File2HashMethod_Thumbnail2Image(TImageWorkerObjects &w, const TImageSource &src) {
    static const char *kMethod = "File2HashMethod_Thumbnail2Image";
    // Uses the largest usable embedded picture the limits accept, scaled to fit 512 by 512. The
    // facts keep the full picture's size, bit count and angle from the EXIF data.
    const QString path = src.LocalPath(w.StopAtomic);
    TExif exif;
    QImage preview;
    int32_t fw = 0, fh = 0, bits = 0, angle = 0;
    bool loaded = false;
    if (exif.Open(path) == 0 && exif.Analyse() == 0) {
        exif.GetDimensions(fw, fh);
        bits = exif.GetBitsPerPixel();
        angle = exif.GetAngle();
        // The largest embedded picture that the size limits accept.
        if (const TExifData *data = exif.Data()) {
            const TExifPicture *best = nullptr;
            for (const auto &pic : data->Pictures) {
                if (pic->State != ePictureState::UsableImage) continue;
                if (pic->Width <= 0 || pic->Height <= 0 || IsImageTooLarge(pic->Width, pic->Height))
                    continue;
                // The largest area wins; on a tie the first one found is kept.
                if (!best ||
                    int64_t(pic->Width) * pic->Height > int64_t(best->Width) * best->Height)
                    best = pic.get();
            }
            loaded = best && best->LoadInto(preview) == 0 && !preview.isNull();
        }
    }
    // No EXIF data, no usable picture or a failed load all end here.
    if (!loaded)
        Fail(__LINE__, kMethod, QStringLiteral("File skipped: Cannot be processed!"), llVerbose,
             src.LogText);
    // The size of the full picture as the file states it.
    CheckSize(__LINE__, kMethod, src, fw, fh);
    // Keeps the aspect ratio inside 512 by 512, so 1600x1200 becomes 512x384.
    if (preview.width() > 512 || preview.height() > 512)
        preview = preview.scaled(512, 512, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Always 32 bits, whatever the preview's own format; the bottom row first like every
    // other decoder, so a raw file and its export give the same grid.
    const QImage argb = preview.convertToFormat(QImage::Format_ARGB32);
    FillGridFromImage(w, argb, 0, TImageFacts{fw, fh, bits, angle, FormatCodec(src)});
}

} // namespace nsScan
