// A borrowed view of decoded pixels: the address of the first row handed over, the signed byte
// distance to the next row, the size and the depth (8 grey, 24 or 32 bits in the byte order
// blue, green, red[, unused]). The signatures read pixels through it and never own them.
#pragma once

#include <cstddef>
#include <cstdint>

struct TPixelView {
    const uint8_t *Pixels = nullptr;
    ptrdiff_t Stride = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitsPerPixel = 0;

    const uint8_t *Row(int32_t y) const { return Pixels + ptrdiff_t(y) * Stride; }
    bool Valid() const {
        return Pixels && Width > 0 && Height > 0 &&
               (BitsPerPixel == 8 || BitsPerPixel == 24 || BitsPerPixel == 32);
    }
};
