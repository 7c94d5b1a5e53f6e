// The image decoders of the signature: each opens one picture file its own way (PNG, BMP, JPEG,
// GIF, HEIF, the generic Qt readers for TIFF, ICO and the rest, FFmpeg, or a raw camera file's
// embedded preview), refuses pictures that are too small or too large before decoding them,
// brings the pixels to 8, 24 or 32 bits and fills the worker's block grid. Every failure is an
// ExceptionEx of "ScanFileImage" named after the decoder.
#pragma once

#include "media/pools/ImageWorkerObjects.h"

#include <QString>

#include <atomic>
#include <cstdint>

class QImage;
class TBitmapEx;
class TScanItem;
struct ExtIdCard;

namespace nsScan {

// ExceptionEx::Extra of a picture refused by the size limits (ImagePixelSizeMin,
// ImageResolutionMax): settings, not a fault of the file.
constexpr int32_t kSizeRefusedExtra = 4;

// The file a decoder works on: a scan item, or a path with its card (tools and tests).
struct TImageSource {
    TScanItem *Item = nullptr;
    QString Path;
    uint16_t FF = 0;
    uint32_t CodecHash = 0;
    uint32_t CodecInfo = 0;
    // The item's log text (mode 2), or the path.
    QString LogText;

    static TImageSource FromItem(TScanItem &item);
    // The card from the program's card table by extension (when loaded), else the given codes.
    static TImageSource FromPath(const QString &path);
    void SetCard(const ExtIdCard &card);
    // The path the content is read from (a local copy for device files and archive members).
    QString LocalPath(const std::atomic<bool> *stop) const;
};

// A picture already decoded by the caller (an EXIF thumbnail) with the main image's facts.
struct TPreparedBitmap {
    int32_t Reserved = 0;
    TBitmapEx *Bitmap = nullptr; // owned by the caller
    int32_t GridAngle = 0;
    int32_t ImageWidth = 0;
    int32_t ImageHeight = 0;
    int32_t ImageBitsPerPixel = 0;
    int32_t OrientationAngle = 0;
};

// [a][v] = 255 - a + floor(v * a / 255): v laid with opacity a / 255 over white.
const uint8_t (&WhiteBlendTable())[256][256];

// Grey with alpha (8-bit samples, as straight ARGB32 with equal colour channels) to 8-bit grey
// on white; colour with alpha to 24-bit grey on white (g = (3R + 6G + B) / 10, all three bytes).
// source must be ARGB32; the result replaces out.
void CompositeGrayAlphaOnWhite(const QImage &source, QImage &out);
void CompositeRgbaToGrayOnWhite(const QImage &source, QImage &out);

// What a PNG header says (IHDR); false when the file does not start like a PNG.
struct TPngHeader {
    int64_t Width = 0;
    int64_t Height = 0;
    int32_t BitDepth = 0;
    int32_t ColourType = 0;
};
bool ReadPngHeader(const QString &path, TPngHeader &header);
// Image bits of the PNG colour-step table (8-bit grey or palette 8, RGB 24, grey+alpha 16,
// RGBA 32, other 8-bit types and non-8-bit depths 0).
int32_t PngImageBits(const TPngHeader &header);

// The decoders. src.Path/Item name the file; the grid of w is filled on return.
void File2HashMethod_Thumbnail2Image(TImageWorkerObjects &w, const TImageSource &src);
void File2HashMethod_LibAvCodec(TImageWorkerObjects &w, const TImageSource &src);
void File2HashMethod_TPngImage(TImageWorkerObjects &w, const TImageSource &src);
void File2HashMethod_TJPEGImage(TImageWorkerObjects &w, const TImageSource &src, int32_t angle);
void File2HashMethod_TBitmap(TImageWorkerObjects &w, const TImageSource &src,
                             const TPreparedBitmap *prepared = nullptr);
void File2HashMethod_TGIFImage(TImageWorkerObjects &w, const TImageSource &src);
void File2HashMethod_THeifImage(TImageWorkerObjects &w, const TImageSource &src);
void File2HashMethod_TWICImage(TImageWorkerObjects &w, const TImageSource &src, int32_t angle);

// Makes the Qt readers' allocation limit cover the largest accepted picture (once).
void EnsureImageReaderLimit();

} // namespace nsScan
