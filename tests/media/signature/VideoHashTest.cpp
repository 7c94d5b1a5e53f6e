/*
 * Tests the video frame hash: sampling steps and fractional block sums, which sub-hashes count as
 * usable, and how borders, flat frames and depths set Status and Flat. It also checks that
 * letterboxed and turned copies stay within a few bits, and that in-memory BMP images hash like
 * the raw frame. TFrame holds top-row-first pixels and yields a TPixelView. Bmp wraps a frame in a
 * BMP file image, and Hash runs a frame through a fresh TVideoHash each time.
 */
#include "media/signature/FrameTools.h"
#include "media/signature/VideoHash.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A frame held top row first.
struct TFrame {
    int w = 0, h = 0, bytes = 3;
    std::vector<uint8_t> px;
    TFrame(int width, int height, int b = 3) : w(width), h(height), bytes(b) {
        px.assign(size_t(w) * size_t(h) * size_t(bytes), 0);
    }
    uint8_t *At(int x, int y) { return &px[(size_t(y) * size_t(w) + size_t(x)) * size_t(bytes)]; }
    const uint8_t *At(int x, int y) const {
        return &px[(size_t(y) * size_t(w) + size_t(x)) * size_t(bytes)];
    }
    TPixelView View() const {
        TPixelView v;
        v.Pixels = px.data();
        v.Stride = ptrdiff_t(w) * bytes;
        v.Width = w;
        v.Height = h;
        v.BitsPerPixel = bytes * 8;
        return v;
    }
};

// A busy picture without black areas.
TFrame Scene(int w, int h, int bytes = 3) {
    TFrame f(w, h, bytes);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            const double s =
                0.5 + 0.3 * std::sin(9 * u + 4 * v * v) + 0.15 * std::cos(13 * v - 5 * u * v);
            // Values stay within 40..240, so no area reads as black.
            const uint8_t g = uint8_t(40 + std::clamp(s, 0.0, 1.0) * 200);
            uint8_t *p = f.At(x, y);
            p[0] = g;
            if (bytes >= 3) {
                p[1] = uint8_t(255 - g / 2);
                p[2] = uint8_t(60 + g / 3);
            }
        }
    return f;
}

std::vector<uint8_t> Bmp(const TFrame &f, bool bottomUp) {
    // BMP rows are padded to a multiple of 4 bytes: 250 pixels × 3 bytes = 750 become 752.
    const uint32_t stride = uint32_t((f.w * f.bytes * 8 + 31) / 32 * 4);
    // 8-bit images get a 256-entry, 4-byte palette, left all zero.
    const uint32_t palette = f.bytes == 1 ? 1024 : 0;
    const uint32_t offset = 54 + palette, size = offset + stride * uint32_t(f.h);
    std::vector<uint8_t> b(size, 0);
    auto le32 = [&](size_t at, uint32_t v) { memcpy(&b[at], &v, 4); };
    b[0] = 'B';
    b[1] = 'M';
    le32(2, size);
    le32(10, offset);
    le32(14, 40);
    le32(18, uint32_t(f.w));
    // A negative height marks a top-down image.
    le32(22, bottomUp ? uint32_t(f.h) : uint32_t(-f.h));
    b[26] = 1;
    b[28] = uint8_t(f.bytes * 8);
    for (int y = 0; y < f.h; ++y) {
        // Bottom-up files store the frame's top row last.
        const int row = bottomUp ? f.h - 1 - y : y;
        memcpy(&b[offset + stride * uint32_t(row)],
               &f.px[size_t(y) * size_t(f.w) * size_t(f.bytes)], size_t(f.w) * size_t(f.bytes));
    }
    return b;
}

TVideoFrameHash Hash(const TFrame &f, int rotation = 0) {
    TVideoHash vh;
    TVideoFrameHash r;
    vh.AddFrame(f.View(), rotation, r, false, true);
    return r;
}

} // namespace

TEST(VideoHash, SamplingStepsAndFractionalBlocks) {
    EXPECT_EQ(TVideoHash::SamplingStep(480), 1);
    EXPECT_EQ(TVideoHash::SamplingStep(959), 1);
    EXPECT_EQ(TVideoHash::SamplingStep(960), 2);
    EXPECT_EQ(TVideoHash::SamplingStep(1920), 4);
    // 200 columns: blocks 12.5 wide; column 12 counts half in block 0 and half in block 1.
    TFrame f(200, 1, 1);
    for (int x = 0; x < 200; ++x) f.At(x, 0)[0] = 2;
    // Blocks are 1/16 of the width: 200 × 0.0625 = 12.5 columns.
    const float bw = 0.0625f * 200;
    TBlockRect b0{0.0f, 0.0f, bw + (bw * 0 - 1.0f), 0.0f, 1, 1};
    TBlockRect b1{bw, 0.0f, bw + (bw * 1 - 1.0f), 0.0f, 1, 1};
    EXPECT_EQ(b0.x1, 11.5f);
    EXPECT_EQ(b1.x0, 12.5f);
    EXPECT_EQ(b1.x1, 24.0f);
    // Columns 0–11 count fully and column 12 counts half: 12 × 2 + 1 = 25.
    EXPECT_EQ(TVideoHash::BlockSumGrey(f.View(), b0), 12 * 2 + 1);
    // Block 1 takes the other half of column 12, full columns 13–23, and column 24: 1 + 22 + 2.
    EXPECT_EQ(TVideoHash::BlockSumGrey(f.View(), b1), 1 + 11 * 2 + 2);
    // Colour value 3R + 6G + B from bytes in the order B, G, R.
    TFrame c(1, 1, 3);
    c.At(0, 0)[0] = 1;
    c.At(0, 0)[1] = 2;
    c.At(0, 0)[2] = 3;
    // Bytes B = 1, G = 2, R = 3 give 3·3 + 6·2 + 1 = 22.
    EXPECT_EQ(TVideoHash::BlockSumRgb(c.View(), {0, 0, 0, 0, 1, 1}), 3 * 3 + 6 * 2 + 1);
}

TEST(VideoHash, UsableSubHashes) {
    // A usable sub-hash has 4 to 28 set bits, and one listed value is refused outright.
    EXPECT_FALSE(IsUsableVideoSubHash(0x7u));        // 3 bits
    EXPECT_TRUE(IsUsableVideoSubHash(0xFu));         // 4
    EXPECT_TRUE(IsUsableVideoSubHash(0x0FFFFFFFu));  // 28
    EXPECT_FALSE(IsUsableVideoSubHash(0x1FFFFFFFu)); // 29
    EXPECT_FALSE(IsUsableVideoSubHash(0xFEFEFEFEu)); // 28 bits, but the refused value
    // 0xFEFEFEFC has 27 bits and is not the refused value, so it passes.
    EXPECT_TRUE(IsUsableVideoSubHash(0xFEFEFEFFu ^ 0x3u));
}

TEST(VideoHash, BordersFlatFramesAndDepths) {
    // All black: no content.
    TFrame black(320, 240);
    TVideoFrameHash r;
    r.SubHash = 0x1234;
    TVideoHash vh;
    // An all-black frame gives Status 2, leaves the earlier SubHash in place, and sets Flat to −1.
    vh.AddFrame(black.View(), 0, r, true, true);
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.SubHash, 0x1234u);
    EXPECT_EQ(r.Flat, -1);
    // Uniform grey, flatness only: Flat set, the rest untouched.
    TFrame grey(320, 240);
    std::fill(grey.px.begin(), grey.px.end(), uint8_t(128));
    TVideoFrameHash g;
    g.Status = 7;
    // With the last flag false, only Flat is set (1 for uniform grey), while Status and SubHash
    // keep their values.
    vh.AddFrame(grey.View(), 0, g, true, false);
    EXPECT_EQ(g.Flat, 1);
    EXPECT_EQ(g.Status, 7);
    EXPECT_EQ(g.SubHash, 0u);
    TVideoFrameHash s;
    vh.AddFrame(Scene(320, 240).View(), 0, s, true, false);
    EXPECT_EQ(s.Flat, 0);
    // Content narrower than 40 %: refused.
    TFrame thin(320, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 100; x < 220; ++x) thin.At(x, y)[1] = 200;
    EXPECT_EQ(DetectBorders(thin.View(), 0, 8, 2, false, 5, 40).Left, -2);
    EXPECT_EQ(Hash(thin).Status, 2);
    // 32-bit frames have no block-sum routine: refused, never hashed from stale sums.
    const TFrame good = Scene(320, 240);
    TVideoFrameHash first;
    vh.AddFrame(good.View(), 0, first, false, true);
    ASSERT_EQ(first.Status, 1);
    TFrame wide(320, 240, 4);
    // The same pixels widened to 4 bytes. again starts as a copy of a good result, so Status 2
    // shows the frame was refused and not left as it was.
    for (int i = 0; i < 320 * 240; ++i) memcpy(&wide.px[size_t(i) * 4], &good.px[size_t(i) * 3], 3);
    TVideoFrameHash again = first;
    again.Status = 0;
    vh.AddFrame(wide.View(), 0, again, false, true);
    EXPECT_EQ(again.Status, 2);
}

TEST(VideoHash, LetterboxedAndTurnedCopiesStayClose) {
    const TFrame f = Scene(640, 360);
    const TVideoFrameHash base = Hash(f);
    ASSERT_EQ(base.Status, 1);
    // Black bars above and below.
    TFrame boxed(640, 480);
    for (int y = 0; y < 360; ++y)
        memcpy(boxed.At(0, y + 60), f.At(0, 0) + size_t(y) * 640 * 3, 640 * 3);
    const TVideoFrameHash b = Hash(boxed);
    EXPECT_EQ(b.Status, 1);
    EXPECT_LE(std::popcount(b.SubHash ^ base.SubHash), 2);
    // Turned a quarter turn counter-clockwise, hashed with rotation 90.
    TFrame t(360, 640);
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) memcpy(t.At(y, 639 - x), f.At(x, y), 3);
    const TVideoFrameHash turned = Hash(t, 90);
    EXPECT_LE(std::popcount(turned.SubHash ^ base.SubHash), 3);
    // Without the rotation the turned frame lands more than 3 bits away.
    EXPECT_GT(std::popcount(Hash(t, 0).SubHash ^ base.SubHash), 3);
    // Only 90, 180 and 270 turn the sums.
    EXPECT_EQ(Hash(f, 45).SubHash, base.SubHash);
    EXPECT_EQ(Hash(f, -90).SubHash, base.SubHash);
    // Grey frames hash from the byte itself.
    EXPECT_EQ(Hash(Scene(640, 360, 1)).Status, 1);
}

TEST(VideoHash, BmpImagesInMemory) {
    const TFrame f = Scene(250, 130);
    const TVideoFrameHash direct = Hash(f);
    for (bool bottomUp : {true, false}) {
        const auto bmp = Bmp(f, bottomUp);
        TVideoHash vh;
        TVideoFrameHash r;
        // Both row orders must give the same SubHash as the raw frame.
        vh.AddFrameBmp(bmp.data(), bmp.size(), 0, r, false, true);
        EXPECT_EQ(r.SubHash, direct.SubHash) << bottomUp;
        EXPECT_EQ(r.Status, 1);
        TPixelView v;
        // A file one byte short and a 20-byte buffer are both refused.
        EXPECT_FALSE(ReadBmpView(bmp.data(), bmp.size() - 1, v));
        EXPECT_FALSE(ReadBmpView(bmp.data(), 20, v));
        auto bad = bmp;
        // A 16-bit depth is refused by the reader and gives Status 2 when hashed.
        bad[28] = 16;
        EXPECT_FALSE(ReadBmpView(bad.data(), bad.size(), v));
        vh.AddFrameBmp(bad.data(), bad.size(), 0, r, false, true);
        EXPECT_EQ(r.Status, 2);
    }
}
