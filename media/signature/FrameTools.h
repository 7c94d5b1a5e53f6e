// Pixel-level helpers of the video frame hash over a borrowed view (y counted from the top):
// the content rectangle inside near-black borders, the flatness of a rectangle, and a bounded
// reader of a BMP image held in memory.
#pragma once

#include "media/signature/PixelView.h"

#include <cstddef>
#include <cstdint>

struct TContentRect {
    int32_t Left = -1, Top = -1, Right = -1, Bottom = -1; // inclusive; Left < 0 means none
};

// Columns, then rows, are border when, sampling every step-th pixel along them, at most
// allowedPercent of the samples have a value outside [lowLevel, highLevel] (any channel, or the
// grey mean when grey is set). Left is −1 for a depth other than 8, 24 or 32 or an all-border
// picture, −2 when the content is narrower or lower than minContentPercent of the picture.
TContentRect DetectBorders(const TPixelView &view, int32_t lowLevel, int32_t highLevel,
                           int32_t allowedPercent, bool grey, int32_t step,
                           int32_t minContentPercent);

// Samples about sampleCount pixels of the rectangle on a regular grid, and returns the share (in
// percent) of the samples whose grey level lies in the fullest band of bandWidth consecutive
// levels.
float MeasureFlatness(const TPixelView &view, int32_t bandWidth, int32_t sampleCount,
                      const TContentRect &rect);

// Reads an uncompressed BMP image (file header, info header, 8, 24 or 32 bits, bottom-up or
// top-down rows) into a view of its pixels with the top row first; false for anything else or
// for a size that does not fit the buffer. An 8-bit image's palette is not applied: its index
// bytes are read as grey levels.
bool ReadBmpView(const uint8_t *data, size_t size, TPixelView &view);
