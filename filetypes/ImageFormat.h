// The format of a file told from its first bytes, whatever its extension says: images (with the
// camera maker's format for raw files) and the three audio formats that carry APE tags. Pure
// functions: no allocation, no system call.
#pragma once

#include "filetypes/IdCards.h"

#include <cstdint>

// Camera raw sub-formats, in bits 16-23 of a detection result with FfRaw.
enum eSubFileFormat : uint8_t {
    SffNone = 0,
    SffCr2 = 1,
    SffCr3 = 2,
    SffCrw = 3,
    SffX3f = 5,
    SffRaf = 6,
    SffRw2 = 7,
    SffMrw = 8,
    SffOrf = 10,
    SffOrfMm = 11,
    SffOrfRs = 12,
};

// Bits 0-15 the format code, bits 16-23 the raw sub-format; 0 when not recognised. Reads at
// most the first 109 bytes and, with checkTrailer (the buffer holds the whole file, so JPEG and
// PNG files must end correctly), the last two; never past length.
uint32_t DetectImageFormat(const uint8_t *data, uint64_t length, bool checkTrailer);

// The codec id recorded for an image format (the low 16 bits of code): FFmpeg's id, or the
// program's own ICO, RAW and HEIF ids; 0 outside the image formats.
int32_t FFToAVCodecId(uint32_t code);
