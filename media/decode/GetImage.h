// Loading the picture of a file for showing it (the viewer, the result grid's thumbnails): the
// file-type card's decoder code picks the reader (PNG with alpha, the image readers, JPEG with
// DCT scaling, GIF, the PSD thumbnail, HEIF, FFmpeg, the embedded EXIF preview, the desktop's
// thumbnail), with the card's fall-backs. A reader that fails hands on to the next of its chain.
#pragma once

#include <QString>

#include <cstdint>

class TBitmapEx;
struct ExtIdCard;

struct TGetImageOptions {
    int32_t MinWidth = 0;
    int32_t MinHeight = 0;
    int32_t MaxWidth = 2147483647;
    int32_t MaxHeight = 2147483647;
    bool PreviewLargest = true;
    bool PreviewFirst = true;
    bool PreviewFallback = true;
    int32_t JpegFlags = 0; // bit 0: scale from MinWidth/MinHeight; bit 1: speed over quality
    int32_t LoaderCode = 0;
    bool Premultiply = false;
    bool PsdThumbnail = true;
};

struct TGetImageResult {
    int32_t Status = 0; // 0 not handled; 1 loaded; 2 no usable embedded picture; 3 failed
    int32_t PictureAngle = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t FileAngle = 0;
    int32_t CodecId = 0;
};

// Decoder codes of the file-type cards.
enum eLoaderCode : int32_t {
    lcPngAlpha = 1,
    lcGraphic = 2,
    lcJpeg = 4,
    lcGif = 8,
    lcPsdThumbnail = 16,
    lcWicPreview = 32,
    lcWic = 64,
    lcExifPreview = 128,
    lcHeif = 256,
    lcPreviewShellWic = 512,
    lcFFmpeg = 8192,
    lcShellThumbnail = 16384,
};

// The JPEG decoding scale (8, 4, 2 or 1) for a w x h picture and the smallest wanted size.
int ChooseJpegScale(int w, int h, int minWidth, int minHeight);

// Loads path into graphic. card gives the format code (for CodecId) and, without options, the
// decoder code (its CodecHash); both may be null. Never throws for a bad file.
TGetImageResult GetImage(const QString &path, const ExtIdCard *card, TBitmapEx &graphic,
                         const TGetImageOptions *options = nullptr);
