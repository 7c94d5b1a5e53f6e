// Pictures that similar-image searches must tell apart: blocks of noise of their own seed.
#pragma once

#include <QImage>

#include <cstdint>

namespace qbtest {

// 320x240 in blocks of 16 pixels, each block one colour drawn from the seed; pictures of
// different seeds are not alike, those of one seed are the same picture.
inline QImage NoiseBlocks(int seed) {
    QImage image(320, 240, QImage::Format_RGB32);
    uint32_t x = uint32_t(seed) * 2654435761u + 1;
    for (int y = 0; y < image.height(); y += 16)
        for (int c = 0; c < image.width(); c += 16) {
            x = x * 1664525u + 1013904223u;
            const QRgb v = qRgb(int(x >> 24), int((x >> 16) & 0xFF), int((x >> 8) & 0xFF));
            for (int dy = 0; dy < 16; ++dy)
                for (int dx = 0; dx < 16; ++dx) image.setPixel(c + dx, y + dy, v);
        }
    return image;
}

} // namespace qbtest
