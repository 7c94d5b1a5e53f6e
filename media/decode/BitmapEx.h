// TBitmapEx: the one pixel buffer of the program's own image code. Pixels are held bottom row
// first (like a BMP), 8-bit palette indices or blue-green-red(-alpha) bytes, with the cached
// facts that direct pixel access needs, so decoders, signatures, the thumbnail cache and the
// viewer address pixels with plain arithmetic. Also: turns, crop, resampling, alpha handling,
// loading from memory (JPEG through libjpeg-turbo, PNG/GIF/BMP through Qt's image readers),
// saving, and the picture measures (borders, flatness, aspect crop).
#pragma once

#include <QImage>
#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <vector>

class QPainter;

enum TPixelFormat : uint8_t { pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };
enum TAlphaFormat : uint8_t { afIgnored, afDefined, afPremultiplied };

// Format codes of pictures loaded from memory (the image format codes of the file types).
constexpr int32_t kBitmapJpeg = 4097;
constexpr int32_t kBitmapPng = 4098;
constexpr int32_t kBitmapBmp = 4099;
constexpr int32_t kBitmapGif = 4101;

// A rectangle with right and bottom inclusive.
struct TRectI {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRectI &) const = default;
};

class TBitmapEx {
public:
    TBitmapEx() = default;
    TBitmapEx(const TBitmapEx &) = delete;
    TBitmapEx &operator=(const TBitmapEx &) = delete;

    // ---- The pixel store (what the platform bitmap was) ----
    int Width() const { return width_; }
    int Height() const { return height_; }
    TPixelFormat PixelFormat() const { return format_; }
    TAlphaFormat AlphaFormat() const { return alpha_; }
    // Changes the format, converting 24 <-> 32 bits (alpha 255) and 8 bits through the palette;
    // other changes give a fresh zeroed store. Refreshes the cache.
    void SetPixelFormat(TPixelFormat format);
    void SetAlphaFormat(TAlphaFormat alpha) { alpha_ = alpha; }
    // A fresh store of the current format (zero bytes; alpha 255 in 32 bits); refreshes the cache.
    // Throws std::bad_alloc when the size cannot be held.
    void SetSize(int width, int height);
    // A deep copy of source (pixels, format, alpha format, palette); refreshes the cache.
    void Assign(const TBitmapEx &source);
    // Loads a picture file through the readers of LoadFromBuffer; false when it cannot be read.
    bool LoadFromFile(const QString &path);
    // 256 entries for 8-bit pictures (0xAARRGGBB); empty otherwise.
    QVector<uint32_t> Palette;

    // A copy as a QImage (ARGB32 for 32 bits, BGR888 for 24, Indexed8 for 8), top row first.
    QImage ToImage() const;
    // Becomes a copy of image: 32 bits with straight alpha when it has alpha, 8 bits for
    // indexed and grey pictures, else 24 bits.
    void FromImage(const QImage &image);

    // ---- The cached facts of direct pixel access ----
    uint8_t *ScanBase = nullptr; // the bottom row: the lowest address of the pixel block
    int32_t BytesPerPixel = 0;   // 1, 3 or 4; 0 for every other format
    int32_t ScanWidth = 0;
    int32_t ScanHeight = 0;
    int32_t LastCol = 0;
    int32_t LastRow = 0;
    int32_t HalfWidth = 0;
    int32_t HalfHeight = 0;
    int32_t RowStride = 0; // ScanWidth * BytesPerPixel rounded up to a multiple of 4

    // Pixel (x, y), y = 0 the top row.
    uint8_t *Pixel(int x, int y) const {
        return ScanBase + ptrdiff_t(LastRow - y) * RowStride + ptrdiff_t(x) * BytesPerPixel;
    }

    // Refreshes the cache; a store of width or height 0 keeps the four base fields.
    void UpdateScanInfo();

    // ---- Turns, crop, resampling, alpha ----
    // 90 or -270, 180 or -180, 270 or -90; any other angle does nothing.
    void RotateFrom(const TBitmapEx &source, int angle);
    void Rotate90From(const TBitmapEx &source);  // a quarter turn clockwise
    void Rotate270From(const TBitmapEx &source); // a quarter turn counter-clockwise
    void Rotate180From(const TBitmapEx &source);
    // The rectangle (inclusive) of source; nothing when it leaves the source.
    void CropFrom(const TBitmapEx &source, int left, int top, int right, int bottom);
    // The whole source scaled into this bitmap's current size.
    void ResampleFrom(const TBitmapEx &source);
    // Alpha-weighted bilinear scaling of a 32-bit source; straight colour out.
    void ResampleAlphaFrom(const TBitmapEx &source);
    // Nearest-pixel stretch of source onto this bitmap (24 or 32 bits, same format).
    void StretchFrom(const TBitmapEx &source, bool lock = true);
    void PremultiplyAlpha();

    // ---- Loading ----
    // The PNG file as 32 bits with straight alpha; false when it cannot be read.
    bool LoadPngWithAlpha(const QString &path);
    // Raw rows (top row first) of width x height at 8, 24 or 32 bits; each source row is
    // size / height bytes and must hold the width's pixels. swap exchanges red and blue. Returns
    // false (the bitmap emptied to 0 x 0) for a bit count, size or data it cannot take.
    bool LoadFromRawPixels(int width, int height, int bitsPerPixel, const uint8_t *data,
                           size_t size, bool swap);
    // JPEG, PNG, BMP or GIF data (told from its bytes, a cut-short JPEG or PNG refused): the
    // format code loaded, 0 when nothing was (an unknown format leaves the bitmap alone).
    int32_t LoadFromBuffer(const uint8_t *data, size_t size, bool lock = false);
    // Points the pixel access into a BMP file held in memory (size bytes): kBitmapBmp when the
    // header is sound, the pixels lie inside the data and height x stride equals the image size
    // field (tolerant: is at most that size); 0 otherwise. The data must outlive the use; the
    // bitmap must hold no picture of its own.
    int32_t AttachBmpBuffer(const uint8_t *data, size_t size, bool tolerant);
    // Forgets an attached buffer (the cache becomes empty).
    void Detach();

    // ---- Measures ----
    bool IsUniformArea(int x0, int y0, int x1, int y1, int lowLevel, int highLevel, int maxPercent,
                       int stepX, int stepY, bool grey) const;
    // The content rectangle inside uniform borders; all -1 when there is none, all -2 when it is
    // smaller than minContentPercent of the width or height. flags bit 0: grey test.
    TRectI DetectBorders(int lowLevel, int highLevel, int maxPercent, int flags, int step,
                         int minContentPercent) const;
    // The densest window of window + 1 grey levels over about sampleCount samples of the
    // rectangle (x0 = -1: the centre half); first and last level out, its share in percent.
    void MeasureFlatness(int window, int sampleCount, int x0, int y0, int x1, int y1,
                         int &firstLevel, int &lastLevel, float *percent) const;

private:
    void Allocate(int width, int height, TPixelFormat format);
    int BitsPerPixel() const;
    bool SupportedForCopy() const;
    bool TakeShapeOf(const TBitmapEx &source, int width, int height);

    std::vector<uint8_t> store_;
    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_ = pf24bit;
    TAlphaFormat alpha_ = afIgnored;
};

// The centred rectangle of a source (width x height) with the target's proportions.
TRectI GetAspectCropRect(int targetWidth, int targetHeight, int sourceWidth, int sourceHeight);

// Paints the transparency checkerboard; colours are 0xRRGGBB.
void DrawCheckerboard(QPainter &canvas, int width, int height, uint32_t background, uint32_t square,
                      int size);
// Writes the bitmap as a baseline JPEG through libjpeg-turbo; false when it cannot be written.
bool SaveBitmapAsJpeg(const TBitmapEx &bitmap, const QString &path, uint8_t quality);
// Writes a PNG, with alpha for 32-bit bitmaps; false when it cannot be written.
bool SaveBitmapAsPng(const TBitmapEx &bitmap, const QString &path, bool reverseRows);
// 0 after copying the bitmap's alpha into png; 1 when the bitmap is not 32 bits or sizes differ.
int CopyAlphaToPng(QImage &png, const TBitmapEx &bitmap, bool reverseRows);
// second becomes a true-colour copy of first (32 bits with alpha when first has alpha).
void ConvertPngToTrueColour(const QImage &first, QImage &second);

// The loaders from memory: the format code, 0 after a failure (bitmap emptied to 0 x 0).
int32_t LoadBmpFromBuffer(TBitmapEx &bitmap, const uint8_t *data, size_t size);
// scaleDenom 1, 2, 4 or 8: libjpeg-turbo's DCT scaling.
int32_t LoadJpegFromBuffer(TBitmapEx &bitmap, const uint8_t *data, size_t size, bool lock,
                           int scaleDenom = 1);
// The size of a JPEG picture from its header; false when it is not a readable JPEG.
bool ReadJpegSize(const uint8_t *data, size_t size, int &width, int &height);
int32_t LoadPngFromBuffer(TBitmapEx &bitmap, const uint8_t *data, size_t size, bool lock);
int32_t LoadGifFromBuffer(TBitmapEx &bitmap, const uint8_t *data, size_t size, bool lock);
