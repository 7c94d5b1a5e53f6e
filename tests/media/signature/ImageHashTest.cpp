/*
 * Checks the image signature routines on hand-built pictures whose expected results can be worked
 * out by hand. It covers margin and step choice, block sums of uniform pictures, depth handling,
 * matrix turns, orientation angles, sub-hashes of turned and mirrored copies, tolerance to
 * resizing and brightening, and bounds on tiny pictures. TPicture holds the test pixels and hands
 * them out as a TPixelView. THash owns a hash, a block grid and a signature, runs
 * ComputeImageSignature over one view, and keeps its fields for inspection afterward.
 */
#include "media/signature/ImageCompare.h"
#include "media/signature/ImageHash.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

// A picture of bytes-per-pixel depth held bottom row first, as the decoders hand it.
struct TPicture {
    int w = 0, h = 0, bpp = 3;
    std::vector<uint8_t> px;
    TPicture(int width, int height, int bytes = 3) : w(width), h(height), bpp(bytes) {
        px.assign(size_t(w) * size_t(h) * size_t(bpp), 0);
    }
    // Rows are packed with no padding, so the byte offset is (y·w + x)·bpp; with w = 4 and bpp =
    // 3, pixel (1, 2) starts at byte 27.
    uint8_t *At(int x, int y) { return &px[(size_t(y) * size_t(w) + size_t(x)) * size_t(bpp)]; }
    // Grey pictures keep only r. Colour pictures store blue, green, red in that order, and the
    // fourth byte of a 32-bit pixel stays 0 from the constructor.
    void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t *p = At(x, y);
        if (bpp == 1) {
            p[0] = r;
            return;
        }
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
    TPixelView View() const {
        TPixelView v;
        v.Pixels = px.data();
        // Stride is positive and equals the packed row length; the last test builds a
        // negative-stride view over the same buffer.
        v.Stride = ptrdiff_t(w) * bpp;
        v.Width = w;
        v.Height = h;
        v.BitsPerPixel = bpp * 8;
        return v;
    }
};

// A smooth, asymmetric pattern (no symmetry that would make turned copies alike).
TPicture Pattern(int w, int h, int bytes = 3) {
    TPicture p(w, h, bytes);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            const double f = 0.5 + 0.25 * std::sin(7.0 * u + 2.0 * v * v) +
                             0.2 * std::cos(5.0 * v * u + 3.0 * v) + 0.05 * u;
            // Clamping keeps f inside 0..1 before scaling, so the byte conversion never wraps.
            const uint8_t g = uint8_t(std::clamp(f, 0.0, 1.0) * 255);
            p.Set(x, y, g, uint8_t(255 - g / 2), uint8_t(g / 3));
        }
    return p;
}

struct THash {
    TImageHash hash;
    TImageBlockGrid grid;
    // Value-initialised, so the signature is all zero before the first run.
    TImageSignature words{};
    explicit THash(int margin = 0, int mode = 0) {
        grid.MarginPercent = margin;
        grid.MarginMode = mode;
    }
    bool Run(const TPixelView &v, int angle = 0) {
        // Returns the routine's success flag; a THash can be run again, and its fields then
        // describe the last picture.
        return ComputeImageSignature(hash, grid, v, angle, words.data());
    }
    // Copies the 576 cells of the 24 × 24 block grid out of the hash.
    std::vector<int32_t> Grid() const { return {hash.Grid(), hash.Grid() + 576}; }
};

// The picture turned a quarter turn clockwise as seen with its top row at the top, kept bottom
// row first: new(x', y') with y counted from the bottom.
TPicture TurnClockwise(const TPicture &p) {
    // Width and height swap, so a w × h picture becomes h × w.
    TPicture q(p.h, p.w, p.bpp);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            // Seen top-down: row t = h-1-y. Clockwise: (x, t) → (h-1-t, x) = (y, x) top-down,
            // which is bottom-up row w-1-x.
            const uint8_t *s = &p.px[(size_t(y) * size_t(p.w) + size_t(x)) * size_t(p.bpp)];
            // Source column x becomes destination row w−1−x, and source row y becomes destination
            // column y.
            uint8_t *d = &q.px[(size_t(p.w - 1 - x) * size_t(q.w) + size_t(y)) * size_t(q.bpp)];
            std::copy(s, s + p.bpp, d);
        }
    return q;
}

int Bits(uint64_t a, uint64_t b) {
    // Hamming distance: the number of bits that differ.
    return std::popcount(a ^ b);
}

} // namespace

TEST(ImageHash, MarginsStepsAndBlockRoutine) {
    struct Case {
        int w, h, margin, mode;
        int mx, my, stepX, stepY;
        bool large;
    };
    // Mode 0 takes the percentage of each side (10 % of 1000 is 100, of 600 is 60); mode 1 gives
    // both margins the smaller value and mode 2 the larger. With 30 columns and 24 needed, 6
    // remain, split as 3 per side. The last rows pin where Large and the steps change, for example
    // 999 rows is not large but 1000 is.
    const Case cases[] = {
        {1000, 600, 10, 0, 100, 60, 1, 1, false},
        {1000, 600, 10, 1, 60, 60, 1, 1, false},
        {1000, 600, 10, 2, 100, 100, 1, 1, false},
        {24, 100, 10, 0, 0, 10, 1, 1, false}, // too narrow for its margin: reduced to 0
        {30, 30, 40, 0, 3, 3, 1, 1, false},   // 30 − 24 = 6 columns left for the margins
        {1000, 999, 0, 0, 0, 0, 1, 1, false},
        {1000, 1000, 0, 0, 0, 0, 1, 1, true},
        {1103, 1104, 0, 0, 0, 0, 1, 2, true},
        {2160, 2184, 0, 0, 0, 0, 2, 3, true},
    };
    for (const Case &c : cases) {
        TPicture p(c.w, c.h, 1);
        THash h(c.margin, c.mode);
        ASSERT_TRUE(h.Run(p.View()));
        EXPECT_EQ(h.grid.MarginX, c.mx) << c.w << 'x' << c.h << " mode " << c.mode;
        EXPECT_EQ(h.grid.MarginY, c.my) << c.w << 'x' << c.h << " mode " << c.mode;
        EXPECT_EQ(h.grid.StepX, c.stepX) << c.w;
        EXPECT_EQ(h.grid.StepY, c.stepY) << c.h;
        EXPECT_EQ(h.grid.Large, c.large) << c.w << 'x' << c.h;
    }
}

TEST(ImageHash, UniformPictureWithWholeBlocks) {
    // 24k × 24m pixels: every block holds exactly k × m pixels of one value.
    for (int bytes : {1, 3, 4}) {
        // 120 × 72 pixels, so each block is 5 × 3 = 15 pixels.
        TPicture p(24 * 5, 24 * 3, bytes);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) p.Set(x, y, 90, 120, 200);
        THash h;
        ASSERT_TRUE(h.Run(p.View()));
        // Colour is weighed as 3R + 6G + B: 270 + 720 + 200 = 1190, ten times the matching grey
        // value.
        const int32_t v = bytes == 1 ? 90 : 3 * 90 + 6 * 120 + 200;
        // Each cell sums its 15 pixels, 1190 × 15 = 17850 for colour.
        for (int32_t cell : h.Grid()) EXPECT_EQ(cell, v * 15);
        // A flat grid gives a zero sub-hash 1 and exactly one set bit in sub-hash 0.
        EXPECT_EQ(ImageSubHash(h.words.data(), 1), 0u);
        EXPECT_EQ(std::popcount(ImageSubHash(h.words.data(), 0)), 1);
        // The mean goes back to the grey scale (1190 / 10 = 119) and is binned by four, so all 576
        // blocks fall in bin 29, or in bin 22 for grey 90.
        const int mean = bytes == 1 ? 90 : v / 10;
        EXPECT_EQ(h.grid.Histogram[size_t(mean / 4)], 576);
    }
}

TEST(ImageHash, DepthsOutsideEightTwentyFourThirtyTwoAreRefused) {
    TImageBlockGrid g;
    g.Width = 7;
    // A 16-bit depth makes the call return true and leaves the grid's fields as they were.
    EXPECT_TRUE(InitImageBlockGrid(g, nullptr, 0, 16, 100, 100, 0, 0));
    EXPECT_EQ(g.Width, 7);
    // A 24-bit depth returns false and fills in the grid, here with 3 bytes per pixel.
    EXPECT_FALSE(InitImageBlockGrid(g, nullptr, 0, 24, 100, 100, 0, 0));
    EXPECT_EQ(g.BytesPerPixel, 3);
}

TEST(ImageHash, GreyAtEightAndTwentyFourBitsDifferByTen) {
    TPicture grey = Pattern(240, 144, 1);
    TPicture rgb(240, 144, 3);
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 240; ++x) {
            const uint8_t g = grey.At(x, y)[0];
            rgb.Set(x, y, g, g, g);
        }
    THash a, b;
    ASSERT_TRUE(a.Run(grey.View()));
    ASSERT_TRUE(b.Run(rgb.View()));
    const auto ga = a.Grid(), gb = b.Grid();
    // Cells scale by ten while the histogram and both signature words stay equal, so grey and
    // colour input hash alike.
    for (size_t i = 0; i < ga.size(); ++i) EXPECT_EQ(gb[i], ga[i] * 10);
    EXPECT_EQ(a.grid.Histogram, b.grid.Histogram);
    EXPECT_EQ(a.words[0], b.words[0]);
    EXPECT_EQ(a.words[1], b.words[1]);
}

TEST(ImageHash, RotationsOfMatrices) {
    std::vector<int32_t> m(25), orig;
    std::iota(m.begin(), m.end(), 0);
    orig = m;
    // A 90° turn is clockwise in row-major terms: new (r, c) holds old (4 − c, r), so m[0] becomes
    // 20.
    RotateMatrix90(m.data(), 5);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) EXPECT_EQ(m[size_t(r * 5 + c)], orig[size_t((4 - c) * 5 + r)]);
    // 270 undoes 90; a second 270 then gives new (r, c) = old (c, 4 − r).
    RotateMatrix270(m.data(), 5);
    EXPECT_EQ(m, orig);
    RotateMatrix270(m.data(), 5);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) EXPECT_EQ(m[size_t(r * 5 + c)], orig[size_t(c * 5 + 4 - r)]);
    m = orig;
    // 180 reverses the array: the corner 24 moves to 0 and the centre 12 stays put.
    RotateMatrix180(m.data(), 5);
    EXPECT_EQ(m[0], 24);
    EXPECT_EQ(m[12], 12);
    RotateMatrix180(m.data(), 5);
    EXPECT_EQ(m, orig);
}

TEST(ImageHash, SidewaysPictureWithAngleMatchesTheUprightOne) {
    // Stored sideways (EXIF orientation 6: turned a quarter turn clockwise to be upright),
    // handed with angle 270, it gives the grid of the upright pixels with angle 0.
    const TPicture upright = Pattern(240, 168);
    // Three clockwise turns make one counter-clockwise turn; angle 270 must undo it exactly, bit
    // for bit.
    TPicture stored = TurnClockwise(TurnClockwise(TurnClockwise(upright)));
    THash a, b;
    ASSERT_TRUE(a.Run(upright.View(), 0));
    ASSERT_TRUE(b.Run(stored.View(), 270));
    EXPECT_EQ(a.Grid(), b.Grid());
    EXPECT_EQ(a.words, b.words);
}

TEST(ImageHash, TurnedAndMirroredSubHashesDescribeTurnedPictures) {
    // A square picture, so every turned copy keeps 480 × 480 and the same blocks of 20 × 20.
    const TPicture p = Pattern(480, 480);
    const TPicture cw = TurnClockwise(p);
    const TPicture half = TurnClockwise(cw);
    const TPicture ccw = TurnClockwise(half);
    TPicture mirror(p.w, p.h), flip(p.w, p.h);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const uint8_t *s = &p.px[(size_t(y) * 480 + size_t(x)) * 3];
            // mirror swaps left and right, and flip swaps top and bottom.
            std::copy(s, s + 3, mirror.At(479 - x, y));
            std::copy(s, s + 3, flip.At(x, 479 - y));
        }
    THash h;
    ASSERT_TRUE(h.Run(p.View()));
    const TImageSignature orig = h.words;
    const struct {
        const TPicture *pic;
        int subHash;
    } cases[] = {{&cw, 5}, {&half, 6}, {&ccw, 7}, {&flip, 8}, {&mirror, 9}};
    for (const auto &c : cases) {
        THash t;
        ASSERT_TRUE(t.Run(c.pic->View()));
        // Sub-hashes 5 to 9 of the original must predict sub-hash 3 of each turned, flipped or
        // mirrored copy within two bits.
        EXPECT_LE(Bits(ImageSubHash(orig.data(), c.subHash), ImageSubHash(t.words.data(), 3)), 2)
            << "sub-hash " << c.subHash;
        // The pair test finds the copy with its option only, in either order.
        const TImageSensibility &row = ImageSensibilityRow(3);
        const bool rotated = c.subHash <= 7;
        for (bool swap : {false, true}) {
            const uint32_t *a = swap ? t.words.data() : orig.data();
            const uint32_t *b = swap ? orig.data() : t.words.data();
            // Swapping the pictures also swaps the keys, so each order is tested with its own key
            // pair.
            const TItemKey ka{swap ? 9u : 1u, 0}, kb{swap ? 1u : 9u, 0};
            TImageVariantOptions o;
            // Default options report no match; only rotation (sub-hashes 5–7) or symmetry (8–9)
            // options find the copy.
            EXPECT_EQ(CompareImagePair(a, ka, b, kb, row, o), eImageMatch::None);
            o.IncludeRot = rotated;
            o.IncludeSym = !rotated;
            EXPECT_EQ(CompareImagePair(a, ka, b, kb, row, o),
                      rotated ? eImageMatch::Rotated : eImageMatch::Mirrored)
                << c.subHash << ' ' << swap;
        }
    }
    // A grid symmetric left to right has sub-hash 9 equal to sub-hash 3.
    TPicture sym(480, 240);
    // The left half of p's first 240 rows is copied into both halves, mirrored on the right, so
    // the picture is symmetric left to right.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x) {
            const uint8_t *s = &p.px[(size_t(y) * 480 + size_t(x)) * 3];
            std::copy(s, s + 3, sym.At(x, y));
            std::copy(s, s + 3, sym.At(479 - x, y));
        }
    ASSERT_TRUE(h.Run(sym.View()));
    EXPECT_EQ(ImageSubHash(h.words.data(), 9), ImageSubHash(h.words.data(), 3));
}

TEST(ImageHash, StableAndEditTolerant) {
    const TPicture p = Pattern(640, 480);
    THash a, b;
    ASSERT_TRUE(a.Run(p.View()));
    ASSERT_TRUE(b.Run(p.View()));
    EXPECT_EQ(a.words, b.words);
    // Half size (box filter) and a slight brightness change stay similar at 0 to 3.
    TPicture half(320, 240), bright(640, 480);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            for (int c = 0; c < 3; ++c) {
                // Each half-size pixel is the truncated average of a 2 × 2 square, per channel.
                int s = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        s += p.px[(size_t(2 * y + dy) * 640 + size_t(2 * x + dx)) * 3 + size_t(c)];
                half.At(x, y)[c] = uint8_t(s / 4);
            }
    // Adds 6 to every byte, saturating at 255.
    for (size_t i = 0; i < p.px.size(); ++i) bright.px[i] = uint8_t(std::min(255, p.px[i] + 6));
    for (const TPicture *q : {&half, &bright}) {
        ASSERT_TRUE(b.Run(q->View()));
        // Every sensibility row from 0 to 3 must still find the pair similar.
        for (int s = 0; s <= 3; ++s)
            EXPECT_TRUE(CompareImageSignatures(a.words.data(), b.words.data(),
                                               BandOf(ImageSensibilityRow(s))))
                << q->w << ' ' << s;
    }
}

TEST(ImageHash, PicturesBelowTheGridStayInsideThePixels) {
    // Decoders refuse pictures under 24 pixels, but the fill must still read only its pixels
    // (the buffers are exactly the picture's size, so a sanitizer build sees any overrun).
    for (const auto &[w, h] :
         std::vector<std::pair<int, int>>{{1, 1}, {10, 30}, {23, 23}, {30, 5}}) {
        for (int bytes : {1, 3, 4}) {
            TPicture p = Pattern(w, h, bytes);
            // A 10 % margin on pictures smaller than the 24-cell grid must still succeed.
            THash hash(10, 0);
            ASSERT_TRUE(hash.Run(p.View()));
            TPicture q = p;
            THash bottomUp;
            TPixelView v = q.View();
            // Points at the last stored row and walks upward with a negative stride, read at angle
            // 90, so this path is also exercised on tiny buffers.
            v.Pixels = q.px.data() + size_t(h - 1) * size_t(w) * size_t(bytes);
            v.Stride = -v.Stride;
            ASSERT_TRUE(bottomUp.Run(v, 90));
        }
    }
}
