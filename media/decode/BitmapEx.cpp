/*
 * Holds a picture as pixel rows, either in an owned zero-filled vector padded to four-byte rows or
 * as a view onto a caller's buffer, and loads, turns, crops, resamples, saves and measures it.
 * Every change of size or format goes through Allocate, which calls UpdateScanInfo. That call
 * derives the Scan fields, RowStride and the Last and Half values, which every pixel loop reads
 * together with Pixel. JPEG is decoded and encoded with libjpeg under a setjmp error handler. PNG,
 * GIF and BMP are decoded through DecodePictureInMemory into a QImage and FromImage, and other
 * formats through QImageReader. Pixel bytes are kept in blue-first order.
 */
#include "media/decode/BitmapEx.h"
#include "media/decode/ImageLimits.h"

#include "filetypes/ImageFormat.h"
#include "platform/FileRead.h"
#include "platform/WriteFile.h"

#include <QBuffer>
#include <QColor>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace {

// Largest pixel store a bitmap takes (bytes); beyond it SetSize throws std::bad_alloc.
constexpr uint64_t kMaxStoreBytes = uint64_t(1) << 30;
// Largest file LoadFromFile and LoadPngWithAlpha read into memory.
constexpr int64_t kMaxFileBytes = int64_t(512) << 20;

// Bytes of a stored row are width times bits, rounded up to whole 32-bit words. For example, 5
// pixels of 24 bits take 120 bits, rounded to 128, so 16 bytes.
int StoreStride(int width, int bits) {
    return int((int64_t(width) * bits + 31) / 32 * 4);
}

// The 15- and 16-bit formats both take 16 bits. A value outside the enumeration falls back to 24.
int BitsOf(TPixelFormat format) {
    switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    }
    return 24;
}

TPixelFormat FormatOfBytes(int bytesPerPixel) {
    // Any count other than 1 or 4, including 0, maps to 24 bits.
    return bytesPerPixel == 1 ? pf8bit : bytesPerPixel == 4 ? pf32bit : pf24bit;
}

// A float taken to a 16-bit integer without undefined behaviour: truncated, saturated.
int16_t TruncToInt16(float v) {
    // NaN is the only value unequal to itself and answers 0. Converting an out-of-range float to
    // an integer is undefined, so the value is saturated first.
    if (!(v == v)) return 0;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return int16_t(v);
}

bool ReadWholeFile(const QString &path, QByteArray &data) {
    platform::TReadFile file;
    if (!file.Open(path)) return false;
    const int64_t size = file.Size();
    // A negative size counts as failure, and a file above 512 MiB is refused before any memory is
    // reserved.
    if (size < 0 || size > kMaxFileBytes) return false;
    data.resize(qsizetype(size));
    int64_t done = 0;
    while (done < size) {
        const int64_t n = file.ReadAt(uint64_t(done), data.data() + done, size_t(size - done));
        // A read of zero or fewer bytes ends the load as failure, so a file that shrinks while
        // being read cannot keep the loop running.
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

QVector<uint32_t> GreyPalette() {
    QVector<uint32_t> palette(256);
    // Opaque alpha, with the index repeated in each colour byte: 0x80 gives 0xff808080.
    for (int i = 0; i < 256; ++i) palette[i] = 0xff000000u | uint32_t(i) * 0x010101u;
    return palette;
}

} // namespace

// ---- The pixel store ---------------------------------------------------------------------------

int TBitmapEx::BitsPerPixel() const {
    return BitsOf(format_);
}

// Replaces the store with a zero-filled one of the new shape, and no old pixel is kept. It throws
// std::bad_alloc above 1 GiB of store or 2^24 pixels on a side; the buffer loaders below catch
// that exception.
void TBitmapEx::Allocate(int width, int height, TPixelFormat format) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    const uint64_t bytes = uint64_t(StoreStride(width, BitsOf(format))) * uint64_t(height);
    if (bytes > kMaxStoreBytes || width > (1 << 24) || height > (1 << 24)) throw std::bad_alloc();
    std::vector<uint8_t> store(bytes, 0);
    // A 32-bit store starts fully opaque, with every fourth byte set to 255.
    if (format == pf32bit)
        for (size_t i = 3; i < store.size(); i += 4) store[i] = 255;
    // An attached buffer keeps its view through an empty store; a view of our own store that
    // is freed here (a failed load ends with SetSize(0, 0)) must not outlive it.
    const bool viewedOwnStore = !store_.empty() && ScanBase == store_.data();
    // The new store takes over; the old one is freed when the local leaves scope, after
    // viewedOwnStore was read from it.
    store_.swap(store);
    width_ = width;
    height_ = height;
    format_ = format;
    // An 8-bit bitmap keeps a 256-entry palette it already has; otherwise it gets the grey one.
    if (format == pf8bit && Palette.size() != 256) Palette = GreyPalette();
    if (format != pf8bit) Palette.clear();
    // UpdateScanInfo does not touch the view for an empty size, so a view of the freed store is
    // cleared here, while a view of an attached buffer survives. For a non-empty size,
    // UpdateScanInfo points the view at the new store.
    if ((width == 0 || height == 0) && viewedOwnStore)
        ScanBase = nullptr, ScanWidth = ScanHeight = 0, BytesPerPixel = 0;
    UpdateScanInfo();
}

void TBitmapEx::SetSize(int width, int height) {
    Allocate(width, height, format_);
}

void TBitmapEx::SetPixelFormat(TPixelFormat format) {
    // A same-format call does nothing, except when the bitmap views an attached buffer, which is
    // then replaced by a store of its own.
    if (format == format_ && !(ScanBase && store_.empty())) return;
    // Pixels are carried over only into 24 or 32 bits, and only from a non-empty owned store of 1,
    // 3 or 4 bytes per pixel. In every other case the store is rebuilt zero-filled.
    const bool convert = width_ > 0 && height_ > 0 && BytesPerPixel != 0 &&
                         (format == pf24bit || format == pf32bit) && ScanBase == store_.data();
    if (!convert) {
        Allocate(width_, height_, format);
        return;
    }
    TBitmapEx old;
    // The copy keeps the old pixels and palette, because Allocate frees the store and clears the
    // palette for formats other than 8 bits.
    old.Assign(*this);
    Allocate(width_, height_, format);
    const int outBytes = BytesPerPixel;
    for (int y = 0; y < height_; ++y) {
        const uint8_t *s = old.Pixel(0, y);
        uint8_t *d = Pixel(0, y);
        for (int x = 0; x < width_; ++x, s += old.BytesPerPixel, d += outBytes) {
            if (old.BytesPerPixel == 1) {
                // Palette entries are ARGB words whose low byte is blue, which matches the
                // blue-first pixel bytes. An index past the end of the palette reads as grey.
                const uint32_t c = old.Palette.value(*s, 0xff000000u | *s * 0x010101u);
                d[0] = uint8_t(c), d[1] = uint8_t(c >> 8), d[2] = uint8_t(c >> 16);
            } else {
                d[0] = s[0], d[1] = s[1], d[2] = s[2];
            }
            // A 4-byte result takes the old alpha, or opaque 255 when coming from 8 or 24 bits.
            // Going to 24 bits drops the alpha.
            if (outBytes == 4) d[3] = old.BytesPerPixel == 4 ? s[3] : 255;
        }
    }
}

// Copies pixels, size, format, palette and alpha flag into a store that this bitmap owns, so the
// result never views the source's buffer.
void TBitmapEx::Assign(const TBitmapEx &source) {
    if (&source == this) return;
    alpha_ = source.alpha_;
    Palette = source.Palette;
    // A source with its own store, or with neither store nor view, is copied as a whole vector.
    if (!source.store_.empty() || !source.ScanBase) {
        store_ = source.store_;
        width_ = source.width_;
        height_ = source.height_;
        format_ = source.format_;
        ScanBase = nullptr;
        UpdateScanInfo();
        // For an empty size, UpdateScanInfo would leave stale Scan fields, so they are zeroed and
        // derived again.
        if (width_ == 0 || height_ == 0) {
            ScanBase = nullptr, BytesPerPixel = 0, ScanWidth = 0, ScanHeight = 0;
            UpdateScanInfo();
        }
        return;
    }
    // An attached source: copy the rows it points at into a store of our own.
    const TPixelFormat format = FormatOfBytes(source.BytesPerPixel);
    // An attached source gets the format that matches its bytes per pixel, and its rows are copied
    // one by one into the padded rows of the new store.
    Allocate(source.ScanWidth, source.ScanHeight, format);
    for (int y = 0; y < height_; ++y)
        std::memcpy(Pixel(0, y), source.Pixel(0, y), size_t(width_) * BytesPerPixel);
}

// Derives the Scan fields from the owned store. With a zero width or height it leaves ScanBase,
// ScanWidth, ScanHeight and BytesPerPixel as they are, which keeps an attached view working, and
// recomputes only the values below.
void TBitmapEx::UpdateScanInfo() {
    if (width_ != 0 && height_ != 0) {
        ScanWidth = width_;
        ScanHeight = height_;
        ScanBase = store_.data();
        switch (format_) {
        case pf8bit: BytesPerPixel = 1; break;
        case pf24bit: BytesPerPixel = 3; break;
        case pf32bit: BytesPerPixel = 4; break;
        // The 1-, 4- and 16-bit formats have no byte-sized pixels and get BytesPerPixel 0, which
        // every pixel loop here treats as unusable.
        default: BytesPerPixel = 0; break;
        }
    }
    // An empty picture gives LastCol and LastRow of -1.
    LastCol = ScanWidth - 1;
    LastRow = ScanHeight - 1;
    HalfWidth = ScanWidth >> 1;
    HalfHeight = ScanHeight >> 1;
    const int64_t row = int64_t(ScanWidth) * BytesPerPixel;
    // Row bytes are rounded up to a multiple of four: 5 pixels of 3 bytes make 15 bytes and a
    // stride of 16.
    RowStride = int32_t(row % 4 ? row + 4 - row % 4 : row);
}

// Drops both the owned store and any attached view, leaving an empty bitmap of the same format.
void TBitmapEx::Detach() {
    store_.clear();
    width_ = height_ = 0;
    ScanBase = nullptr;
    BytesPerPixel = ScanWidth = ScanHeight = 0;
    UpdateScanInfo();
}

// Copies each row into a new QImage, which has its own row layout. An unusable bitmap gives a null
// image.
QImage TBitmapEx::ToImage() const {
    if (!ScanBase || ScanWidth <= 0 || ScanHeight <= 0 || BytesPerPixel == 0) return QImage();
    // 4 bytes map to ARGB32 and 3 bytes to BGR888, both matching the blue-first byte order; 1 byte
    // maps to an indexed image.
    const QImage::Format format = BytesPerPixel == 4   ? QImage::Format_ARGB32
                                  : BytesPerPixel == 3 ? QImage::Format_BGR888
                                                       : QImage::Format_Indexed8;
    QImage image(ScanWidth, ScanHeight, format);
    if (image.isNull()) return image;
    for (int y = 0; y < ScanHeight; ++y)
        std::memcpy(image.scanLine(y), Pixel(0, y), size_t(ScanWidth) * BytesPerPixel);
    if (BytesPerPixel == 1) {
        QList<QRgb> table;
        // A palette without exactly 256 entries is replaced by grey in the colour table.
        const QVector<uint32_t> palette = Palette.size() == 256 ? Palette : GreyPalette();
        for (uint32_t c : palette) table << QRgb(c);
        image.setColorTable(table);
    }
    return image;
}

// Rebuilds the store from the image. Indexed pictures without alpha and grey pictures become 8
// bits, any picture with alpha becomes 32 bits, and the rest become 24 bits. A null image empties
// the bitmap but keeps its format.
void TBitmapEx::FromImage(const QImage &image) {
    if (image.isNull()) {
        Allocate(0, 0, format_);
        return;
    }
    QImage src;
    TPixelFormat format;
    if (image.format() == QImage::Format_Indexed8 && !image.hasAlphaChannel()) {
        src = image;
        format = pf8bit;
    } else if (image.format() == QImage::Format_Grayscale8) {
        src = image;
        format = pf8bit;
    } else if (image.hasAlphaChannel()) {
        src = image.convertToFormat(QImage::Format_ARGB32);
        format = pf32bit;
    } else {
        src = image.convertToFormat(QImage::Format_BGR888);
        format = pf24bit;
    }
    Allocate(src.width(), src.height(), format);
    // Only a 32-bit result has an alpha byte that carries meaning.
    alpha_ = format == pf32bit ? afDefined : afIgnored;
    if (format == pf8bit) {
        if (src.format() == QImage::Format_Grayscale8) {
            Palette = GreyPalette();
        } else {
            // The palette starts from grey, so a colour table shorter than 256 entries leaves the
            // remaining indexes grey. It is set after Allocate so that Allocate cannot replace it.
            Palette = GreyPalette();
            const QList<QRgb> table = src.colorTable();
            for (int i = 0; i < std::min<int>(256, int(table.size())); ++i) Palette[i] = table[i];
        }
    }
    for (int y = 0; y < height_; ++y)
        std::memcpy(Pixel(0, y), src.constScanLine(y), size_t(width_) * BytesPerPixel);
}

// The whole file is read first, so a file above 512 MiB fails. The call returns true once any
// reader builds the picture.
bool TBitmapEx::LoadFromFile(const QString &path) {
    QByteArray data;
    if (!ReadWholeFile(path, data)) return false;
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
    // LoadFromBuffer answers a nonzero format code when a JPEG, PNG, BMP or GIF decodes.
    if (LoadFromBuffer(bytes, size_t(data.size())) != 0) return true;
    // A PNG refused for its chunks is not handed to another reader.
    if (!PngChunksFitTheData(bytes, size_t(data.size()))) return false;
    // Other formats (TIFF, WebP...) through Qt's image readers.
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    // The limit is in megabytes: the 1 GiB store bound gives 1024.
    reader.setAllocationLimit(int(kMaxStoreBytes >> 20));
    const QImage image = reader.read();
    if (image.isNull()) return false;
    FromImage(image);
    return true;
}

// ---- Turns, crop, resampling ------------------------------------------------------------------

bool TBitmapEx::TakeShapeOf(const TBitmapEx &source, int width, int height) {
    // Gives this bitmap the source's pixel byte count, palette and alpha flag at the new width and
    // height, zero-filled and ready for a turn or crop to write every pixel.
    alpha_ = source.alpha_;
    Palette = source.BytesPerPixel == 1 ? source.Palette : QVector<uint32_t>();
    Allocate(width, height, FormatOfBytes(source.BytesPerPixel));
    if (source.BytesPerPixel == 1 && source.Palette.size() == 256) Palette = source.Palette;
    return true;
}

void TBitmapEx::RotateFrom(const TBitmapEx &source, int angle) {
    // Any other angle, 0 included, leaves the bitmap unchanged.
    switch (angle) {
    case 90:
    case -270: Rotate90From(source); break;
    case 180:
    case -180: Rotate180From(source); break;
    case 270:
    case -90: Rotate270From(source); break;
    default: break;
    }
}

namespace {
// Only 8-, 24- and 32-bit pixels can be moved as whole bytes.
bool TurnableBytes(int bytes) {
    return bytes == 1 || bytes == 3 || bytes == 4;
}

// Runs turn(dest, src) with src a copy when source and destination are one bitmap.
template <class F>
void WithDistinctSource(TBitmapEx &self, const TBitmapEx &source, F turn) {
    // The copy is needed because TakeShapeOf reallocates the destination, which would free the
    // pixels being read when source and destination are the same bitmap.
    if (&self == &source) {
        TBitmapEx copy;
        copy.Assign(source);
        turn(copy);
    } else {
        turn(source);
    }
}
} // namespace

void TBitmapEx::Rotate90From(const TBitmapEx &source) {
    // For an unturnable source, only BytesPerPixel of this bitmap is set to 0, and the store and
    // size stay as they were.
    if (!TurnableBytes(source.BytesPerPixel)) {
        BytesPerPixel = 0;
        return;
    }
    WithDistinctSource(*this, source, [this](const TBitmapEx &src) {
        // Width and height swap: a 4 x 2 source gives a 2 x 4 result.
        TakeShapeOf(src, src.ScanHeight, src.ScanWidth);
        const int b = BytesPerPixel;
        for (int y = 0; y < ScanHeight; ++y) {
            // Destination pixel (x, y) comes from source (y, ScanHeight - 1 - x). Each destination
            // row y is therefore source column y, read from the last source row up to the first.
            uint8_t *d = Pixel(0, y);
            for (int x = 0; x < ScanWidth; ++x, d += b)
                std::memcpy(d, src.Pixel(y, src.ScanHeight - 1 - x), size_t(b));
        }
    });
}

void TBitmapEx::Rotate270From(const TBitmapEx &source) {
    if (!TurnableBytes(source.BytesPerPixel)) {
        BytesPerPixel = 0;
        return;
    }
    WithDistinctSource(*this, source, [this](const TBitmapEx &src) {
        TakeShapeOf(src, src.ScanHeight, src.ScanWidth);
        const int b = BytesPerPixel;
        for (int y = 0; y < ScanHeight; ++y) {
            // Destination pixel (x, y) comes from source (ScanWidth - 1 - y, x). Row y is source
            // column ScanWidth - 1 - y read from first row to last, which is the opposite turn to
            // Rotate90From.
            uint8_t *d = Pixel(0, y);
            for (int x = 0; x < ScanWidth; ++x, d += b)
                std::memcpy(d, src.Pixel(src.ScanWidth - 1 - y, x), size_t(b));
        }
    });
}

void TBitmapEx::Rotate180From(const TBitmapEx &source) {
    if (!TurnableBytes(source.BytesPerPixel)) {
        BytesPerPixel = 0;
        return;
    }
    WithDistinctSource(*this, source, [this](const TBitmapEx &src) {
        TakeShapeOf(src, src.ScanWidth, src.ScanHeight);
        const int b = BytesPerPixel;
        for (int y = 0; y < ScanHeight; ++y) {
            // Both axes are reversed: destination (x, y) comes from source (ScanWidth - 1 - x,
            // ScanHeight - 1 - y).
            uint8_t *d = Pixel(0, y);
            for (int x = 0; x < ScanWidth; ++x, d += b)
                std::memcpy(d, src.Pixel(src.ScanWidth - 1 - x, src.ScanHeight - 1 - y), size_t(b));
        }
    });
}

void TBitmapEx::CropFrom(const TBitmapEx &source, int left, int top, int right, int bottom) {
    // The bounds are inclusive and must lie inside the source with left <= right and top <=
    // bottom; otherwise nothing changes.
    if (left < 0 || top < 0 || right >= source.ScanWidth || bottom >= source.ScanHeight ||
        left > right || top > bottom || !TurnableBytes(source.BytesPerPixel))
        return;
    WithDistinctSource(*this, source, [&](const TBitmapEx &src) {
        // Inclusive bounds: left 10 to right 19 gives 10 columns.
        TakeShapeOf(src, right - left + 1, bottom - top + 1);
        // Each row is a single copy of ScanWidth pixels starting at column left of the source row
        // top + i.
        for (int i = 0; i < ScanHeight; ++i)
            std::memcpy(Pixel(0, i), src.Pixel(left, top + i), size_t(ScanWidth) * BytesPerPixel);
    });
}

// Scales source into this bitmap's present width and height, which the caller sets beforehand,
// taking over the source's format and alpha flag.
void TBitmapEx::ResampleFrom(const TBitmapEx &source) {
    if (&source == this) return;
    alpha_ = source.alpha_;
    const TPixelFormat format =
        source.BytesPerPixel ? FormatOfBytes(source.BytesPerPixel) : source.format_;
    // SetPixelFormat may carry over or clear the old pixels; either way, the resampling below
    // overwrites them.
    if (format != format_) SetPixelFormat(format);
    UpdateScanInfo();
    // A 32-bit source is interpolated with alpha weighting, a 24-bit one takes the nearest pixel,
    // and an 8-bit source copies no pixels.
    if (source.BytesPerPixel == 4)
        ResampleAlphaFrom(source);
    else if (source.BytesPerPixel == 3)
        StretchFrom(source, true);
}

// Nearest-pixel scaling, in which the second argument has no effect. Nothing happens unless both
// bitmaps have pixels with the same nonzero byte count.
void TBitmapEx::StretchFrom(const TBitmapEx &source, bool) {
    if (&source == this || !source.ScanBase || !ScanBase || source.BytesPerPixel == 0 ||
        source.BytesPerPixel != BytesPerPixel || ScanWidth <= 0 || ScanHeight <= 0)
        return;
    const int b = BytesPerPixel;
    std::vector<int> columns(static_cast<size_t>(ScanWidth));
    // The source column of each destination column is computed once. For example, 10 source
    // columns scaled into 4 give columns 0, 2, 5 and 7.
    for (int x = 0; x < ScanWidth; ++x)
        columns[size_t(x)] = int(int64_t(x) * source.ScanWidth / ScanWidth);
    for (int y = 0; y < ScanHeight; ++y) {
        // Rows follow the same rule, with the products taken in 64 bits so that large pictures
        // cannot overflow.
        const int sy = int(int64_t(y) * source.ScanHeight / ScanHeight);
        const uint8_t *srow = source.Pixel(0, sy);
        uint8_t *d = Pixel(0, y);
        for (int x = 0; x < ScanWidth; ++x, d += b)
            std::memcpy(d, srow + ptrdiff_t(columns[size_t(x)]) * b, size_t(b));
    }
}

// Bilinear scaling that maps the first pixel to the first and the last to the last. Colour is
// averaged with alpha weights, so fully transparent neighbours lend no colour.
void TBitmapEx::ResampleAlphaFrom(const TBitmapEx &source) {
    const int sw = source.ScanWidth, sh = source.ScanHeight, dw = ScanWidth, dh = ScanHeight;
    // Both sides need at least two pixels, because the step divides by dw - 1 and dh - 1.
    if (sw < 2 || sh < 2 || dw < 2 || dh < 2) return;
    if (source.BytesPerPixel != 4 || BytesPerPixel != 4 || &source == this) return;
    struct TColumn {
        int X0, X1;
        float W0, W1;
    };
    std::vector<TColumn> table(static_cast<size_t>(dw));
    // For example, 5 source columns into 3 give a step of 2, and destination column 1 lies exactly
    // on source column 2, with weights 1 and 0.
    const float fx = float(sw - 1) / float(dw - 1);
    for (int x = 0; x < dw; ++x) {
        const float f = fx * float(x);
        int x0 = int(f);
        // Keeps float rounding from carrying x0 past the last column; the last column pairs with
        // itself.
        if (x0 > sw - 1) x0 = sw - 1;
        const int x1 = x0 < sw - 1 ? x0 + 1 : x0;
        table[size_t(x)] = {x0, x1, 1.0f - (f - float(x0)), f - float(x0)};
    }
    const float fy = float(sh - 1) / float(dh - 1);
    const float inv255 = 1.0f / 255.0f;
    for (int y = 0; y < dh; ++y) {
        const float g = fy * float(y);
        int y0 = int(g);
        if (y0 > sh - 1) y0 = sh - 1;
        const int y1 = y0 < sh - 1 ? y0 + 1 : y0;
        const float wy0 = 1.0f - (g - float(y0)), wy1 = g - float(y0);
        const uint8_t *r0 = source.Pixel(0, y0);
        const uint8_t *r1 = source.Pixel(0, y1);
        uint8_t *d = Pixel(0, y);
        for (int x = 0; x < dw; ++x, d += 4) {
            const TColumn &c = table[size_t(x)];
            const uint8_t *p00 = r0 + c.X0 * 4, *p01 = r0 + c.X1 * 4;
            const uint8_t *p10 = r1 + c.X0 * 4, *p11 = r1 + c.X1 * 4;
            const float a00 = p00[3], a01 = p01[3], a10 = p10[3], a11 = p11[3];
            const float a = (c.W0 * a10 + c.W1 * a11) * wy1 + (c.W0 * a00 + c.W1 * a01) * wy0;
            // Dividing by the interpolated alpha undoes the weighting, and a fully transparent
            // result gets black colour.
            const float s = a > 0 ? 255.0f / a : 0.0f;
            for (int k = 0; k < 3; ++k) {
                const float v =
                    ((c.W1 * a11 * p11[k] * inv255 + c.W0 * a10 * p10[k] * inv255) * wy1 +
                     (c.W1 * a01 * p01[k] * inv255 + c.W0 * a00 * p00[k] * inv255) * wy0) *
                    s;
                // The value is truncated toward zero rather than rounded.
                d[k] = uint8_t(TruncToInt16(v));
            }
            d[3] = uint8_t(TruncToInt16(a));
        }
    }
}

// Multiplies each colour byte by its alpha over 255, rounded: 200 at alpha 128 gives (25600 + 127)
// / 255 = 100. Opaque pixels are skipped, transparent ones become black, and the alpha flag is set
// to premultiplied.
void TBitmapEx::PremultiplyAlpha() {
    if (BytesPerPixel != 4 || !ScanBase) return;
    for (int y = 0; y < ScanHeight; ++y) {
        uint8_t *p = Pixel(0, y);
        for (int x = 0; x < ScanWidth; ++x, p += 4) {
            const unsigned a = p[3];
            if (a == 255) continue;
            if (a == 0) {
                p[0] = p[1] = p[2] = 0;
                continue;
            }
            for (int k = 0; k < 3; ++k) p[k] = uint8_t((p[k] * a + 127) / 255);
        }
    }
    alpha_ = afPremultiplied;
}

// ---- Loading -----------------------------------------------------------------------------------

bool TBitmapEx::LoadPngWithAlpha(const QString &path) {
    // Unlike LoadPngFromBuffer, which flattens a PNG to 24 bits, this keeps transparency: the
    // result is always 32-bit ARGB with a defined alpha.
    QByteArray data;
    if (!ReadWholeFile(path, data)) return false;
    QImage png;
    if (!DecodePictureInMemory(reinterpret_cast<const uint8_t *>(data.constData()),
                               size_t(data.size()), "PNG", png))
        return false;
    const QImage argb = png.convertToFormat(QImage::Format_ARGB32);
    Allocate(argb.width(), argb.height(), pf32bit);
    alpha_ = afDefined;
    for (int y = 0; y < height_; ++y)
        std::memcpy(Pixel(0, y), argb.constScanLine(y), size_t(width_) * 4);
    return true;
}

// Reads rows of size / height bytes each, so rows may carry padding. For example, 10 pixels of 24
// bits in 4 rows with 128 bytes read 32-byte rows, of which 30 bytes are used. Only 8, 24 and 32
// bits are accepted, and on failure the bitmap is emptied.
bool TBitmapEx::LoadFromRawPixels(int width, int height, int bitsPerPixel, const uint8_t *data,
                                  size_t size, bool swap) {
    const int bytes = bitsPerPixel / 8;
    const bool usable = width > 0 && height > 0 && data &&
                        (bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32);
    // Each source row must hold the width's pixels; so the store never outgrows the data.
    const uint64_t sourceRow = usable ? size / uint64_t(height) : 0;
    if (!usable || sourceRow < uint64_t(width) * uint64_t(bytes)) {
        Allocate(0, 0, format_);
        return false;
    }
    Allocate(width, height, bitsPerPixel == 8 ? pf8bit : bitsPerPixel == 24 ? pf24bit : pf32bit);
    const size_t rowBytes = size_t(width) * size_t(bytes);
    for (int i = 0; i < height; ++i) {
        const uint8_t *s = data + uint64_t(i) * sourceRow;
        uint8_t *d = Pixel(0, i);
        // swap exchanges the first and third byte of each pixel, the alpha stays fourth, and 8-bit
        // data is never swapped.
        if (!swap || bytes == 1) {
            std::memcpy(d, s, rowBytes);
            continue;
        }
        for (int x = 0; x < width; ++x, s += bytes, d += bytes) {
            d[0] = s[2], d[1] = s[1], d[2] = s[0];
            if (bytes == 4) d[3] = s[3];
        }
    }
    return true;
}

// Answers the loader's format code, or 0 for no data, an unknown format or a failed decode. Only
// the low 16 bits of the detected format select the loader.
int32_t TBitmapEx::LoadFromBuffer(const uint8_t *data, size_t size, bool lock) {
    if (!data || size == 0) return 0;
    switch (DetectImageFormat(data, size, true) & 0xffff) {
    case FfJpeg: return LoadJpegFromBuffer(*this, data, size, lock);
    case FfPng: return LoadPngFromBuffer(*this, data, size, lock);
    case FfBmp: return LoadBmpFromBuffer(*this, data, size);
    case FfGif: return LoadGifFromBuffer(*this, data, size, lock);
    default: return 0;
    }
}

namespace {
// Little-endian reads of BMP header fields.
uint16_t Le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

// Points the bitmap at the pixel rows inside data instead of copying them, so data must stay alive
// while the bitmap views it. Header fields are read at the fixed offsets of the 40-byte
// information header.
int32_t TBitmapEx::AttachBmpBuffer(const uint8_t *data, size_t size, bool tolerant) {
    if (!data || size < 54 || data[0] != 'B' || data[1] != 'M') return 0;
    const uint16_t planes = Le16(data + 26), bits = Le16(data + 28);
    const uint32_t fileSize = Le32(data + 2), imageSize = Le32(data + 34);
    const int32_t compression = int32_t(Le32(data + 30));
    // One plane is required, along with an image size no larger than the file size and a
    // compression value of at most 13.
    if (planes != 1 || imageSize > fileSize || compression > 13) return 0;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return 0;
    const uint32_t offset = Le32(data + 10);
    const int32_t width = int32_t(Le32(data + 18)), height = int32_t(Le32(data + 22));
    // Only bottom-up pictures whose pixel rows lie inside the data are taken.
    if (width <= 0 || height <= 0 || width > (1 << 24) || height > (1 << 24)) return 0;
    const uint64_t rowBytes = uint64_t(width) * (bits / 8);
    const uint64_t stride = (rowBytes + 3) / 4 * 4;
    // The offset and every padded row must lie within size. The offset is tested before the
    // subtraction, so the subtraction cannot wrap.
    if (uint64_t(offset) > size || stride * uint64_t(height) > size - offset) return 0;
    store_.clear();
    width_ = height_ = 0;
    Palette.clear();
    ScanBase = const_cast<uint8_t *>(data) + offset;
    // 1-, 4- and 16-bit pictures are viewed with BytesPerPixel 0.
    BytesPerPixel = bits / 8 == 1 || bits / 8 == 3 || bits / 8 == 4 ? bits / 8 : 0;
    ScanWidth = width;
    ScanHeight = height;
    UpdateScanInfo();
    const uint64_t need = uint64_t(ScanHeight) * uint64_t(RowStride);
    // tolerant accepts an image-size field at least as large as the rows; otherwise the two must
    // match exactly. For example, 5 x 2 pixels at 24 bits need 2 x 16 = 32 bytes. A mismatch
    // answers 0, but the view stays set.
    return (tolerant ? need <= imageSize : need == imageSize) ? kBitmapBmp : 0;
}

namespace {
// The BMP headers agree with the data: sizes within bounds and, for uncompressed pixels, every
// row the header announces inside the data (the image reader would fill missing rows).
bool BmpHeaderFits(const uint8_t *d, size_t size) {
    // Reads both header layouts: the 12-byte core header with 16-bit fields, and the header of 40
    // bytes or more with 32-bit fields.
    if (size < 26 || d[0] != 'B' || d[1] != 'M') return false;
    const uint32_t offset = Le32(d + 10), header = Le32(d + 14);
    int64_t width, height;
    uint32_t bits, compression = 0;
    if (header == 12) {
        width = Le16(d + 18), height = Le16(d + 20), bits = Le16(d + 24);
    } else {
        if (header < 40 || size < 54) return false;
        width = int32_t(Le32(d + 18)), height = int32_t(Le32(d + 22)), bits = Le16(d + 28);
        compression = Le32(d + 30);
    }
    // A negative height marks top-down rows, and only its magnitude counts.
    height = height < 0 ? -height : height;
    if (width <= 0 || height <= 0 || width > (1 << 24) || height > (1 << 24)) return false;
    if (bits == 0 || bits > 32 || offset > size) return false;
    // Only compression values 0, 3 and 6 are checked as plain rows; other values pass on the
    // header limits alone.
    if (compression == 0 || compression == 3 || compression == 6) {
        // Rows are padded to 32 bits: width 5 at 24 bits gives 16 bytes per row.
        const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
        if (stride * uint64_t(height) > size - offset) return false;
    }
    return true;
}
} // namespace

int32_t LoadBmpFromBuffer(TBitmapEx &bitmap, const uint8_t *data, size_t size) {
    QImage image;
    // Sizes above INT32_MAX are refused before decoding, and every failure leaves an empty bitmap
    // of the old format.
    if (!data || size == 0 || size > size_t(INT32_MAX) || !BmpHeaderFits(data, size) ||
        !DecodePictureInMemory(data, size, "BMP", image)) {
        bitmap.SetSize(0, 0);
        return 0;
    }
    try {
        // FromImage can throw std::bad_alloc from Allocate for an oversized picture, and this
        // catches it.
        bitmap.FromImage(image);
    } catch (const std::exception &) {
        bitmap.SetSize(0, 0);
        return 0;
    }
    return kBitmapBmp;
}

namespace {

// Manager must stay the first member: libjpeg hands back a pointer to it, and JpegErrorExit reads
// that pointer as the whole struct to reach Jump.
struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    // Jumps back to the setjmp of the running decode or encode instead of the library's default
    // exit.
    std::longjmp(reinterpret_cast<TJpegError *>(info->err)->Jump, 1);
}

// A data stream that ends early is a failure, not a grey-filled picture.
void JpegEmitMessage(j_common_ptr info, int level) {
    // Level -1 is a warning: the early-end warning is turned into a fatal error, other warnings
    // are counted, and trace levels are ignored.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) JpegErrorExit(info);
    if (level < 0) info->err->num_warnings++;
}

// Keeps libjpeg from printing its messages.
void JpegSilentOutput(j_common_ptr) {}

// Decodes into bitmap; false on any error. Only trivially destructible locals live across the
// library calls, since an error unwinds them with longjmp.
bool DecodeJpeg(TBitmapEx &bitmap, const uint8_t *data, size_t size, int scaleDenom) {
    jpeg_decompress_struct info;
    TJpegError error;
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegErrorExit;
    error.Manager.emit_message = JpegEmitMessage;
    error.Manager.output_message = JpegSilentOutput;
    bool cmyk = false;
    // The path taken after longjmp: the decompressor is destroyed and the decode fails.
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // CMYK and YCCK come out as four ink bytes and are converted below. Every other colour space
    // decodes straight to blue-first triples through libjpeg-turbo's extended colour spaces.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    info.scale_num = 1;
    // libjpeg scales by 1/2, 1/4 or 1/8 while it decodes, and any other denominator decodes at
    // full size.
    info.scale_denom =
        unsigned(scaleDenom == 2 || scaleDenom == 4 || scaleDenom == 8 ? scaleDenom : 1);
    jpeg_calc_output_dimensions(&info);
    // Output of more than 2^28 pixels, after scaling, is refused before any store is made.
    if (uint64_t(info.output_width) * info.output_height > (uint64_t(1) << 28)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Emptying the bitmap first keeps SetPixelFormat from converting old pixels, and the second
    // SetSize then makes a zero-filled store of the decoded size.
    bitmap.SetSize(0, 0);
    bitmap.SetPixelFormat(cmyk ? pf32bit : pf24bit);
    bitmap.SetSize(int(info.output_width), int(info.output_height));
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        // Each scanline is written straight into its bitmap row.
        JSAMPROW row = bitmap.Pixel(0, int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (cmyk) {
        // Adobe writes CMYK inverted: the stored bytes are 255 - ink.
        TBitmapEx rgb;
        rgb.SetSize(bitmap.ScanWidth, bitmap.ScanHeight);
        for (int y = 0; y < bitmap.ScanHeight; ++y) {
            const uint8_t *s = bitmap.Pixel(0, y);
            uint8_t *d = rgb.Pixel(0, y);
            for (int x = 0; x < bitmap.ScanWidth; ++x, s += 4, d += 3) {
                const unsigned k = s[3];
                // The stored bytes are 255 minus the ink, so each colour is the stored channel
                // times the stored black over 255. For example, a stored yellow of 255 with a
                // stored black of 128 gives blue 128.
                d[0] = uint8_t(s[2] * k / 255), d[1] = uint8_t(s[1] * k / 255),
                d[2] = uint8_t(s[0] * k / 255);
            }
        }
        // The 24-bit result replaces the four-byte store.
        bitmap.Assign(rgb);
    }
    return true;
}

} // namespace

namespace {
// Reads only the header, so data truncated after it still answers. The size given is that of the
// full picture, unscaled.
bool JpegHeader(const uint8_t *data, size_t size, JDIMENSION *w, JDIMENSION *h) {
    jpeg_decompress_struct info;
    TJpegError error;
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegErrorExit;
    error.Manager.output_message = JpegSilentOutput;
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    *w = info.image_width;
    *h = info.image_height;
    jpeg_destroy_decompress(&info);
    return true;
}
} // namespace

bool ReadJpegSize(const uint8_t *data, size_t size, int &width, int &height) {
    JDIMENSION w = 0, h = 0;
    // width and height stay untouched on failure.
    if (!data || size == 0 || !JpegHeader(data, size, &w, &h)) return false;
    width = int(w), height = int(h);
    return true;
}

int32_t LoadJpegFromBuffer(TBitmapEx &bitmap, const uint8_t *data, size_t size, bool,
                           int scaleDenom) {
    // Exceptions, such as std::bad_alloc from the store, count as failure.
    bool ok = false;
    if (data && size > 0) {
        try {
            ok = DecodeJpeg(bitmap, data, size, scaleDenom);
        } catch (const std::exception &) {
            ok = false;
        }
    }
    if (!ok) {
        // A failure leaves an empty 24-bit bitmap.
        bitmap.SetSize(0, 0);
        bitmap.SetPixelFormat(pf24bit);
        return 0;
    }
    bitmap.SetAlphaFormat(afIgnored);
    return kBitmapJpeg;
}

namespace {
// Decodes through Qt into the bitmap and answers code, or 0 on failure.
int32_t LoadThroughQt(TBitmapEx &bitmap, const uint8_t *data, size_t size, const char *format,
                      int32_t code, bool flatten) {
    QImage image;
    if (!DecodePictureInMemory(data, size, format, image)) {
        bitmap.SetSize(0, 0);
        return 0;
    }
    // With flatten set, alpha is dropped by making every pixel opaque while keeping its colour
    // bytes, and the picture is turned into blue-first 24-bit form, so FromImage builds a 24-bit
    // store.
    try {
        // Transparency is dropped: the colour bytes stay as they are.
        if (flatten && image.hasAlphaChannel())
            image =
                image.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB32);
        if (flatten) image = image.convertToFormat(QImage::Format_BGR888);
        bitmap.FromImage(image);
    } catch (const std::exception &) {
        bitmap.SetSize(0, 0);
        return 0;
    }
    return code;
}
} // namespace

// PNG and GIF are both flattened to 24 bits; LoadPngWithAlpha is the path that keeps PNG alpha.
int32_t LoadPngFromBuffer(TBitmapEx &bitmap, const uint8_t *data, size_t size, bool) {
    return LoadThroughQt(bitmap, data, size, "PNG", kBitmapPng, true);
}

int32_t LoadGifFromBuffer(TBitmapEx &bitmap, const uint8_t *data, size_t size, bool) {
    return LoadThroughQt(bitmap, data, size, "GIF", kBitmapGif, true);
}

// ---- Saving and painting -----------------------------------------------------------------------

namespace {
// Compresses src (24 or 32 bits) into a buffer that the caller frees with free(); false on error.
bool CompressJpeg(const TBitmapEx *src, int quality, unsigned char **out, unsigned long *outSize) {
    // The compression struct and error manager live on the stack, and the setjmp path destroys the
    // compressor. jpeg_mem_dest reserves and grows the output buffer itself.
    jpeg_compress_struct info;
    TJpegError error;
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegErrorExit;
    error.Manager.output_message = JpegSilentOutput;
    if (setjmp(error.Jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = JDIMENSION(src->ScanWidth);
    info.image_height = JDIMENSION(src->ScanHeight);
    info.input_components = src->BytesPerPixel;
    // 4-byte pixels are read as blue, green, red and an ignored fourth byte, so alpha is not
    // saved.
    info.in_color_space = src->BytesPerPixel == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = src->Pixel(0, int(info.next_scanline));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}
} // namespace

bool SaveBitmapAsJpeg(const TBitmapEx &bitmap, const QString &path, uint8_t quality) {
    // An empty bitmap fails at once. A file is written, whole, only when compression succeeded,
    // and WriteWholeFileAtomic answers 0 on success.
    if (!bitmap.ScanBase || bitmap.ScanWidth <= 0 || bitmap.ScanHeight <= 0) return false;
    TBitmapEx converted;
    const TBitmapEx *src = &bitmap;
    // An 8-bit bitmap is converted to 24 bits through its palette, on a copy; any other byte count
    // fails.
    if (bitmap.BytesPerPixel != 3 && bitmap.BytesPerPixel != 4) {
        if (bitmap.BytesPerPixel != 1) return false;
        converted.Assign(bitmap);
        converted.SetPixelFormat(pf24bit);
        src = &converted;
    }
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    // A quality of 0 is raised to 1, and values above 100 are lowered to 100.
    const bool ok = CompressJpeg(src, std::clamp<int>(quality, 1, 100), &out, &outSize);
    const QByteArray bytes =
        ok ? QByteArray(reinterpret_cast<const char *>(out), qsizetype(outSize)) : QByteArray();
    // The buffer is freed on both paths; free of a null pointer does nothing.
    free(out);
    return ok && platform::WriteWholeFileAtomic(path, bytes) == 0;
}

// Replaces the alpha byte of every pixel of png with the bitmap's own; with reverseRows, bitmap
// rows are taken from the last one up. Answers 1 and leaves png as it was when the bitmap is not
// 32-bit or the sizes differ; otherwise answers 0.
int CopyAlphaToPng(QImage &png, const TBitmapEx &bitmap, bool reverseRows) {
    if (bitmap.BytesPerPixel != 4 || bitmap.ScanWidth != png.width() ||
        bitmap.ScanHeight != png.height())
        return 1;
    if (png.format() != QImage::Format_ARGB32) png = png.convertToFormat(QImage::Format_ARGB32);
    for (int line = 0; line < png.height(); ++line) {
        auto *d = reinterpret_cast<QRgb *>(png.scanLine(line));
        const int row = reverseRows ? bitmap.ScanHeight - 1 - line : line;
        const uint8_t *s = bitmap.Pixel(0, row);
        for (int i = 0; i < png.width(); ++i)
            d[i] = (d[i] & 0x00ffffffu) | uint32_t(s[i * 4 + 3]) << 24;
    }
    return 0;
}

void ConvertPngToTrueColour(const QImage &first, QImage &second) {
    second = first.convertToFormat(first.hasAlphaChannel() ? QImage::Format_ARGB32
                                                           : QImage::Format_RGB888);
}

// For a 32-bit bitmap, ToImage already carries the alpha, and CopyAlphaToPng writes it again,
// mirrored in rows when reverseRows is set.
bool SaveBitmapAsPng(const TBitmapEx &bitmap, const QString &path, bool reverseRows) {
    QImage image = bitmap.ToImage();
    if (image.isNull()) return false;
    if (bitmap.BytesPerPixel == 4) CopyAlphaToPng(image, bitmap, reverseRows);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return false;
    return platform::WriteWholeFileAtomic(path, bytes) == 0;
}

void DrawCheckerboard(QPainter &canvas, int width, int height, uint32_t background, uint32_t square,
                      int size) {
    // Both colours are forced opaque, and a size of zero or less leaves only the background.
    canvas.fillRect(0, 0, width, height, QColor::fromRgb(QRgb(background | 0xff000000u)));
    if (size <= 0) return;
    const QColor colour = QColor::fromRgb(QRgb(square | 0xff000000u));
    int row = 0;
    // Odd rows start one square in, so the squares alternate. With size 8, even rows fill x 0, 16,
    // 32 and so on, and odd rows fill x 8, 24, 40 and so on.
    for (int y = 0; y < height; y += size, ++row)
        for (int x = (row & 1) ? size : 0; x < width; x += 2 * size)
            canvas.fillRect(x, y, size, size, colour);
}

// ---- Measures ----------------------------------------------------------------------------------

bool TBitmapEx::IsUniformArea(int x0, int y0, int x1, int y1, int lowLevel, int highLevel,
                              int maxPercent, int stepX, int stepY, bool grey) const {
    // A degenerate rectangle, a step below 1 or a bitmap without pixels counts as uniform.
    if (stepX < 1 || stepY < 1 || x1 < x0 || y1 < y0 || !ScanBase) return true;
    // The number of samples is span over step, rounded up, in each direction. For example, x0 0 to
    // x1 9 at step 3 samples columns 0, 3, 6 and 9, four in all.
    const int64_t n = int64_t(std::ceil(float(x1 + 1 - x0) / float(stepX))) *
                      int64_t(std::ceil(float(y1 + 1 - y0) / float(stepY)));
    if (n <= 0) return true;
    lowLevel = std::clamp(lowLevel, 0, 255);
    highLevel = std::clamp(highLevel, 0, 255);
    const int b = BytesPerPixel;
    uint32_t h0[256] = {}, h1[256] = {}, h2[256] = {};
    for (int y = y0; y <= y1; y += stepY) {
        const uint8_t *row = Pixel(0, y);
        for (int x = x0; x <= x1; x += stepX) {
            const uint8_t *p = row + ptrdiff_t(x) * b;
            // With grey set, each sample counts by the mean of its three colour bytes. Otherwise
            // each channel has its own histogram: h0 from the third byte, h1 from the second and
            // h2 from the first.
            if (grey)
                h0[(p[0] + p[1] + p[2]) / 3]++;
            else
                h0[p[2]]++, h1[p[1]]++, h2[p[0]]++;
        }
    }
    auto inRange = [&](const uint32_t *h) {
        int64_t sum = 0;
        for (int level = lowLevel; level <= highLevel; ++level) sum += h[level];
        return sum;
    };
    // The area is uniform when the share of samples outside lowLevel to highLevel, in whole
    // percent rounded down, is at most maxPercent. For example, 7 of 100 samples outside fails a 5
    // percent limit. Without grey, all three channels must pass.
    auto ok = [&](const uint32_t *h) { return (n - inRange(h)) * 100 / n <= maxPercent; };
    return grey ? ok(h0) : ok(h0) && ok(h1) && ok(h2);
}

namespace {
// The 8-bit form of the uniform test: one histogram of the raw bytes.
bool UniformBytes(const TBitmapEx &bm, int x0, int y0, int x1, int y1, int low, int high,
                  int maxPercent, int stepX, int stepY) {
    // The sample count is the same as in IsUniformArea, and the levels are clamped in the sum loop
    // below.
    const int64_t n = int64_t(std::ceil(float(x1 + 1 - x0) / float(stepX))) *
                      int64_t(std::ceil(float(y1 + 1 - y0) / float(stepY)));
    if (n <= 0) return true;
    uint32_t h[256] = {};
    for (int y = y0; y <= y1; y += stepY) {
        const uint8_t *row = bm.Pixel(0, y);
        for (int x = x0; x <= x1; x += stepX) h[row[x]]++;
    }
    int64_t sum = 0;
    for (int level = std::max(low, 0); level <= std::min(high, 255); ++level) sum += h[level];
    return (n - sum) * 100 / n <= maxPercent;
}
} // namespace

// Trims uniform edge columns and rows and answers the inclusive content rectangle. It answers
// {-1,...} when the bitmap is unusable or every column or row is uniform. It answers {-2,...} when
// the content left is narrower or lower than minContentPercent of the picture.
TRectI TBitmapEx::DetectBorders(int lowLevel, int highLevel, int maxPercent, int flags, int step,
                                int minContentPercent) const {
    const TRectI none{-1, -1, -1, -1}, small{-2, -2, -2, -2};
    if (!ScanBase || ScanWidth <= 0 || ScanHeight <= 0) return none;
    if (BytesPerPixel != 1 && BytesPerPixel != 3 && BytesPerPixel != 4) return none;
    step = std::max(step, 1);
    // Flag bit 0 selects the grey test for 24- and 32-bit pixels; 8-bit pictures always test their
    // raw bytes.
    const bool grey = flags & 1;
    auto uniform = [&](int x0, int y0, int x1, int y1, int sx, int sy) {
        if (BytesPerPixel == 1)
            return UniformBytes(*this, x0, y0, x1, y1, lowLevel, highLevel, maxPercent, sx, sy);
        return IsUniformArea(x0, y0, x1, y1, lowLevel, highLevel, maxPercent, sx, sy, grey);
    };
    // Each column is tested from top to bottom, sampling every step-th row. The right-hand scan
    // stops at left, so the two scans never cross.
    int left = 0;
    while (left <= LastCol && uniform(left, 0, left, LastRow, 1, step)) ++left;
    if (left > LastCol) return none;
    int right = LastCol;
    while (right > left && uniform(right, 0, right, LastRow, 1, step)) --right;
    // For example, with width 640 and 50 percent, fewer than 320 content columns answer small.
    if (right - left + 1 < int(int64_t(ScanWidth) * minContentPercent / 100)) return small;
    // Rows are tested across the full width, not only between left and right.
    int top = 0;
    while (top <= LastRow && uniform(0, top, LastCol, top, step, 1)) ++top;
    if (top > LastRow) return none;
    int bottom = LastRow;
    while (bottom > top && uniform(0, bottom, LastCol, bottom, step, 1)) --bottom;
    if (bottom - top + 1 < int(int64_t(ScanHeight) * minContentPercent / 100)) return small;
    return {left, top, right, bottom};
}

// Finds the band of window + 1 grey levels holding the most samples of a rectangle and, through
// percent, the share of samples inside it.
void TBitmapEx::MeasureFlatness(int window, int sampleCount, int x0, int y0, int x1, int y1,
                                int &firstLevel, int &lastLevel, float *percent) const {
    // An x0 of -1 selects the central half. For a 640 x 480 picture, that is x 160 to 480 and y
    // 120 to 360. The rectangle is then kept inside the picture.
    if (x0 == -1) {
        x0 = ScanWidth >> 2;
        y0 = ScanHeight >> 2;
        x1 = HalfWidth + x0;
        y1 = HalfHeight + y0;
    }
    // Keep the rectangle inside the picture.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, LastCol), y1 = std::min(y1, LastRow);
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    uint32_t hist[256] = {};
    if (w > 0 && h > 0 && ScanBase && sampleCount > 0) {
        // The step is chosen to give about sampleCount samples: the w / step samples per row times
        // the h / step rows multiply to sampleCount. For example, w 321, h 241 and 1000 samples
        // give a root of 36.5 and a step of 9.
        const float root = std::sqrt(float(w) * float(sampleCount) / float(h));
        const int step = std::max(1, int(std::lround(float(w) / root)));
        if (BytesPerPixel == 3 || BytesPerPixel == 4) {
            for (int y = y0; y <= y1; y += step) {
                const uint8_t *row = Pixel(0, y);
                for (int x = x0; x <= x1; x += step) {
                    const uint8_t *p = row + ptrdiff_t(x) * BytesPerPixel;
                    // A colour pixel counts by the mean of its first three bytes.
                    hist[(p[0] + p[1] + p[2]) / 3]++;
                }
            }
        } else if (BytesPerPixel == 1) {
            for (int y = y0; y < y1; y += step) {
                const uint8_t *row = Pixel(0, y);
                for (int x = x0; x < x1; x += step) hist[row[x]]++;
            }
        }
    }
    window = std::max(window, 0);
    int best = 0;
    int64_t bestSum = 0;
    // A window above 254 covers every level: best stays 0 and lastLevel becomes window.
    if (window > 254) {
        for (int level = 0; level < 256; ++level) bestSum += hist[level];
    } else {
        int64_t sum = 0;
        for (int level = 0; level <= window; ++level) sum += hist[level];
        bestSum = sum;
        // Slides the band one level at a time, adding the level that enters and dropping the one
        // that leaves. Only a strictly larger sum moves the band, so ties keep the lowest one.
        for (int start = 1; start + window <= 255; ++start) {
            sum += int64_t(hist[start + window]) - hist[start - 1];
            if (sum > bestSum) bestSum = sum, best = start;
        }
    }
    firstLevel = best;
    lastLevel = best + window;
    if (percent) {
        int64_t outside = 0;
        for (int level = 0; level < 256; ++level)
            if (level < best || level > lastLevel) outside += hist[level];
        // percent is the share of samples inside the band, and 0 when there are no samples.
        const int64_t all = outside + bestSum;
        *percent = all > 0 ? float(bestSum) * 100.0f / float(all) : 0.0f;
    }
}

// Answers the largest rectangle of aspect a:b centred in a c x d picture, in inclusive
// coordinates. Any zero argument gives {0, 0, 0, 0}.
TRectI GetAspectCropRect(int a, int b, int c, int d) {
    if (a == 0 || b == 0 || c == 0 || d == 0) return {0, 0, 0, 0};
    const float t = float(a) / float(b), r = float(c) / float(d);
    // When the picture is within 0.01 of the aspect, the whole picture is kept.
    if (std::fabs(r - t) < 0.01f) return {0, 0, c - 1, d - 1};
    if (r > t) {
        // The picture is wider than the aspect, so the full height is kept and the width is cut.
        // For example, 4:3 in 1920 x 1080 gives a width of round(1.333 x 1080) = 1440 and a left
        // of 240, so {240, 0, 1679, 1079}.
        const int m = int(std::lround(t * float(d)));
        const int left = (c - m) >> 1;
        return {left, 0, left + m - 1, d - 1};
    }
    // The picture is narrower than the aspect, so the full width is kept, and the height is c
    // divided by the aspect, centred vertically.
    const int m = int(std::lround(float(c) / t));
    const int top = (d - m) >> 1;
    return {0, top, c - 1, top + m - 1};
}
