// The signature of one image file: picks the way the picture is decoded (an EXIF thumbnail cut
// to the main image's proportions when allowed, else a decoder by the file-type card), lets it
// fill the worker's grid, then computes the 20 signature words.
#pragma once

#include "media/decode/BitmapEx.h"
#include "media/pools/ImageDecoders.h"
#include "media/pools/MediaPool.h"

#include <QString>

#include <cstdint>

namespace nsScan {

// How File2Hash reached the grid (for tools and tests).
struct TFile2HashTrace {
    QString Route; // "EXIF thumbnail" or the decoder's name
    bool ThumbnailTried = false;
    bool Cropped = false;
    TRectI Crop; // the part of the thumbnail hashed (when Cropped)
    int32_t ThumbWidth = 0, ThumbHeight = 0;
    int32_t Angle = 0; // the angle handed on to the decoders
};

// Fills words[0..19]. Throws ExceptionEx ("Bad image dimension!", the decoders' failures,
// "File skipped: Cannot be processed!" for a card whose decoder does not fit its format).
void File2Hash(TImageWorkerObjects &w, const TImageSource &src, const TMediaScanParams &params,
               uint32_t *words, TFile2HashTrace *trace = nullptr);

} // namespace nsScan
