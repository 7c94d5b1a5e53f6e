// Picture measures: uniform areas, the content inside letterbox borders, flatness and the
// aspect-ratio crop.
#include "media/decode/BitmapEx.h"

#include <gtest/gtest.h>

namespace {

// A black w x h picture with a textured block (left, top)-(right, bottom).
void Letterboxed(TBitmapEx &b, int w, int h, TRectI content, TPixelFormat format = pf24bit) {
    b.SetPixelFormat(format);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = b.Pixel(x, y);
            const bool in =
                x >= content.Left && x <= content.Right && y >= content.Top && y <= content.Bottom;
            for (int k = 0; k < b.BytesPerPixel && k < 3; ++k)
                p[k] = in ? uint8_t(40 + (x * 7 + y * 13 + k * 50) % 200) : 0;
        }
}

} // namespace

TEST(PictureMeasures, BordersOfLetterboxedFrames) {
    struct Case {
        int w, h;
        TRectI content;
        TRectI expected;
    } cases[] = {
        {200, 100, {20, 10, 179, 89}, {20, 10, 179, 89}},
        {320, 240, {0, 30, 319, 209}, {0, 30, 319, 209}}, // letterbox: bars top and bottom
        {320, 240, {40, 0, 279, 239}, {40, 0, 279, 239}}, // pillarbox
        {200, 100, {95, 10, 104, 89}, {-2, -2, -2, -2}},  // 10 of 200 columns: too narrow
        {200, 100, {20, 45, 179, 54}, {-2, -2, -2, -2}},  // 10 of 100 rows: too low
    };
    for (const Case &c : cases) {
        for (TPixelFormat f : {pf24bit, pf32bit, pf8bit}) {
            TBitmapEx b;
            Letterboxed(b, c.w, c.h, c.content, f);
            EXPECT_EQ(b.DetectBorders(0, 8, 2, 0, 5, 40), c.expected) << c.w << " " << int(f);
            EXPECT_EQ(b.DetectBorders(0, 8, 2, 1, 5, 40), c.expected) << c.w << " " << int(f);
        }
    }
    TBitmapEx black, empty;
    Letterboxed(black, 64, 48, {-1, -1, -1, -1});
    EXPECT_EQ(black.DetectBorders(0, 8, 2, 0, 5, 40), (TRectI{-1, -1, -1, -1}));
    EXPECT_EQ(empty.DetectBorders(0, 8, 2, 0, 5, 40), (TRectI{-1, -1, -1, -1}));
}

TEST(PictureMeasures, UniformColumnCountsItsSamples) {
    // A column of 1000 rows at step 5 has 200 samples; 2 % of them is 4.x, so 5 samples outside
    // the levels still count as uniform (500 / 200 = 2) and 6 do not.
    for (int outside : {5, 6}) {
        TBitmapEx b;
        b.SetSize(1, 1000);
        for (int i = 0; i < outside; ++i)
            b.Pixel(0, i * 5)[0] = b.Pixel(0, i * 5)[1] = b.Pixel(0, i * 5)[2] = 200;
        EXPECT_EQ(b.IsUniformArea(0, 0, 0, 999, 0, 8, 2, 1, 5, true), outside == 5);
        EXPECT_EQ(b.IsUniformArea(0, 0, 0, 999, 0, 8, 2, 1, 5, false), outside == 5);
    }
    // The colour test looks at each channel: red alone out of range is enough.
    TBitmapEx red;
    red.SetSize(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) red.Pixel(x, y)[2] = 24;
    EXPECT_FALSE(red.IsUniformArea(0, 0, 3, 3, 0, 8, 2, 1, 1, false));
    EXPECT_TRUE(red.IsUniformArea(0, 0, 3, 3, 0, 8, 2, 1, 1, true)); // grey (24 / 3 = 8) in range
}

TEST(PictureMeasures, Flatness) {
    TBitmapEx grey;
    grey.SetSize(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            grey.Pixel(x, y)[0] = grey.Pixel(x, y)[1] = grey.Pixel(x, y)[2] = 120;
    int first = -1, last = -1;
    float percent = 0;
    grey.MeasureFlatness(20, 1000, -1, 0, 0, 0, first, last, &percent);
    EXPECT_FLOAT_EQ(percent, 100.0f);
    EXPECT_LE(first, 120);
    EXPECT_GE(last, 120);
    EXPECT_EQ(first, 100); // the first window that holds every sample wins
    EXPECT_EQ(last, 120);

    // Half the samples at 0, half at 255: no window of 21 levels holds more than half.
    TBitmapEx split;
    split.SetSize(100, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 50; x < 100; ++x)
            split.Pixel(x, y)[0] = split.Pixel(x, y)[1] = split.Pixel(x, y)[2] = 255;
    split.MeasureFlatness(20, 1000, 0, 0, 99, 99, first, last, &percent);
    EXPECT_EQ(first, 0);
    EXPECT_NEAR(percent, 50.0f, 2.0f);
    // A picture without direct access gives 0 %, not a division by zero.
    TBitmapEx odd;
    odd.SetPixelFormat(pf16bit);
    odd.SetSize(8, 8);
    odd.MeasureFlatness(20, 1000, -1, 0, 0, 0, first, last, &percent);
    EXPECT_EQ(percent, 0.0f);
}

TEST(PictureMeasures, AspectCrop) {
    struct Case {
        int a, b, c, d;
        TRectI expected;
    } cases[] = {
        {1, 1, 300, 200, {50, 0, 249, 199}},
        {1, 1, 200, 300, {0, 50, 199, 249}},
        {4, 3, 400, 301, {0, 0, 399, 300}},
        {16, 9, 1920, 1080, {0, 0, 1919, 1079}},
        {16, 9, 1000, 1000, {0, 218, 999, 780}},
        {0, 1, 10, 10, {0, 0, 0, 0}},
        {1, 1, 10, 0, {0, 0, 0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetAspectCropRect(c.a, c.b, c.c, c.d), c.expected)
            << c.a << ":" << c.b << " " << c.c << "x" << c.d;
}
