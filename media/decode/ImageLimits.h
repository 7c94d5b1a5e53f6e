// The picture size limits every image reader applies before it decodes: at least 24 pixels and
// ImagePixelSizeMin on each side, at most ImageResolutionMax pixels in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class QImage;

// True when w or h is under 24 or under ImagePixelSizeMin (signed comparisons).
bool IsImageTooSmall(int32_t w, int32_t h);
// True when w × h, formed in 64 bits, is above ImageResolutionMax.
bool IsImageTooLarge(int32_t w, int32_t h);
// Either of the two (the sizes of a header read before decoding may exceed 32 bits).
bool IsImageSizeRefused(int64_t w, int64_t h);

// A PNG's chunk lengths are what libpng allocates before it reads a chunk: a few bytes may
// declare a chunk of gigabytes. True when the data is no PNG, or when every chunk up to IEND
// (or the end of the data) lies inside the data. read(offset, 8 bytes out) reads from a file;
// a read that fails ends the walk as the end of the data.
bool PngChunksFitTheData(const uint8_t *data, size_t size);
bool PngChunksFitTheFile(uint64_t size, const std::function<bool(uint64_t, uint8_t *)> &read8);
// Decodes a picture held in memory (a cover, a thumbnail, a whole file read in) through Qt's
// readers of format (null: any), under an allocation limit and with a PNG's chunks checked
// against the data first. False, and image untouched, when it is refused or cannot be read.
bool DecodePictureInMemory(const uint8_t *data, size_t size, const char *format, QImage &image);
