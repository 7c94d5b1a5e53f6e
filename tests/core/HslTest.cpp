/*
 * Checks THsl, which holds a packed colour beside hue, saturation and lightness, each in 0..1.
 * SetColor derives the three from a colour, SetHsl builds the colour from them, and Shift and
 * SetColorParts change some of them and rebuild the colour. ShiftColorHsl and ContrastColorHsl
 * work directly on packed colours. Fixed cases with worked numbers check exact values, and 100000
 * seeded random colours check that a round trip stays within one step per channel.
 */
#include "core/Hsl.h"

#include <gtest/gtest.h>

#include <random>

namespace {
// Packs red into the low byte, green into the next and blue into the third; e.g. Rgb(1, 2, 3) is
// 0x030201.
int32_t Rgb(int r, int g, int b) {
    return r + g * 256 + b * 65536;
}
} // namespace

TEST(Hsl, ColourToHslAndBack) {
    struct Case {
        int32_t colour;
        float hue, saturation, lightness;
    };
    // Worked case (200,150,100): max 200, min 100, so lightness is 300/510 = 150/255; lightness is
    // above one half, so saturation is 100/(510-300) = 0.4761905; red is the max, so hue is
    // (150-100)/100/6 = 1/12. For (255,0,128) the same hue formula gives -128/255/6, and adding
    // one gives 0.9163399.
    const Case cases[] = {
        {Rgb(255, 0, 0), 0, 1, 0.5f},
        {Rgb(0, 255, 0), 1.0f / 3, 1, 0.5f},
        {Rgb(0, 0, 255), 2.0f / 3, 1, 0.5f},
        {Rgb(128, 128, 128), 0, 0, 128 / 255.0f},
        {Rgb(255, 255, 255), 0, 0, 1},
        {Rgb(0, 0, 0), 0, 0, 0},
        {Rgb(255, 0, 128), 0.9163399f, 1, 0.5f}, // max is red with green below blue: hue + 6
        {Rgb(200, 150, 100), 1.0f / 12, 0.4761905f, 150 / 255.0f},
    };
    for (const Case &c : cases) {
        THsl h;
        h.SetColor(c.colour);
        EXPECT_EQ(h.colour, c.colour);
        EXPECT_NEAR(h.hue, c.hue, 1e-6) << std::hex << c.colour;
        EXPECT_NEAR(h.saturation, c.saturation, 1e-6) << std::hex << c.colour;
        EXPECT_NEAR(h.lightness, c.lightness, 1e-6) << std::hex << c.colour;
        THsl back;
        back.SetHsl(h.hue, h.saturation, h.lightness);
        // Only the red channel is compared here; the random test checks all three.
        EXPECT_NEAR(back.colour & 0xFF, c.colour & 0xFF, 1); // channels are cut, not rounded
    }
    THsl red;
    red.SetHsl(0, 1, 0.5f);
    EXPECT_EQ(red.colour, Rgb(255, 0, 0));
    red.SetHsl(1, 1, 0.5f); // hue 1 is hue 0
    EXPECT_EQ(red.colour, Rgb(255, 0, 0));
}

// Converting there and back loses at most one step per channel (channels are cut, not rounded).
TEST(Hsl, RoundTripOfRandomColoursStaysWithinOneStep) {
    // A fixed seed makes the 100000 colours the same on every run.
    std::mt19937 rng(3);
    for (int i = 0; i < 100000; ++i) {
        const int32_t c = int32_t(rng() & 0xFFFFFF);
        THsl h;
        h.SetColor(c);
        THsl back;
        back.SetHsl(h.hue, h.saturation, h.lightness);
        for (int shift = 0; shift < 24; shift += 8) {
            const int a = (c >> shift) & 0xFF, b = (back.colour >> shift) & 0xFF;
            ASSERT_LE(std::abs(a - b), 1) << std::hex << c << ' ' << back.colour;
        }
        // Bits above the 24 colour bits must stay zero after SetHsl.
        ASSERT_EQ(back.colour & ~0xFFFFFF, 0);
    }
}

TEST(Hsl, ShiftsAndContrasts) {
    struct Case {
        int32_t colour;
        float dl, ds, dh;
        int32_t shifted;
    };
    // Grey 128 lowered by 0.05 has lightness 0.45196, times 255 is 115.25, cut to 115. Red lowered
    // by 0.25 has lightness 0.25 and red channel 0.25 × 2 × 255 = 127.5, cut to 127. Red with
    // saturation taken to 0 is grey at lightness 0.5, again 127.5 cut to 127.
    const Case cases[] = {
        {Rgb(128, 128, 128), -0.05f, 0, 0, Rgb(115, 115, 115)},
        {Rgb(255, 255, 255), 0.1f, 0, 0, Rgb(255, 255, 255)},
        {Rgb(255, 0, 0), 0, 0, 2.0f, Rgb(255, 0, 0)}, // hue stops at 1, which is red again
        {Rgb(0, 0, 0), -0.5f, -1, -1, Rgb(0, 0, 0)},
        {Rgb(255, 0, 0), -0.25f, 0, 0, Rgb(127, 0, 0)},
        {Rgb(255, 0, 0), 0, -1, 0, Rgb(127, 127, 127)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShiftColorHsl(c.colour, c.dl, c.ds, c.dh), c.shifted) << std::hex << c.colour;

    THsl h;
    h.SetColor(Rgb(128, 128, 128));
    // Grey starts with saturation and hue at 0, so the results show that Shift adds its arguments.
    h.Shift(-0.05f, 0.5f, 0.3f);
    EXPECT_NEAR(h.lightness, 128 / 255.0f - 0.05f, 1e-6);
    EXPECT_FLOAT_EQ(h.saturation, 0.5f);
    EXPECT_FLOAT_EQ(h.hue, 0.3f);
    // Adding 2 clamps lightness at 1, which is white whatever hue and saturation hold.
    h.Shift(2, 2, 2);
    EXPECT_EQ(h.lightness, 1.0f);
    EXPECT_EQ(h.colour, Rgb(255, 255, 255));

    // Lightness exactly 0.5 (pure red) goes down; lightness below goes down, above goes up.
    THsl out;
    out.SetColor(ContrastColorHsl(Rgb(255, 0, 0), 0.1f, 0, 0));
    EXPECT_LT(out.lightness, 0.5f);
    out.SetColor(ContrastColorHsl(Rgb(200, 200, 200), 0.1f, 0, 0));
    EXPECT_GT(out.lightness, 200 / 255.0f);
    // 10/255 is below one half, so lightness moves down by 0.2 and stops at 0, which is black.
    EXPECT_EQ(ContrastColorHsl(Rgb(10, 10, 10), 0.2f, 0, 0), Rgb(0, 0, 0));
}

TEST(Hsl, ColourPartsKeepTheChosenOnes) {
    THsl h;
    h.SetColor(Rgb(64, 64, 64)); // the base lightness
    const float baseLightness = h.lightness;
    // The first flag keeps the lightness, and hue and saturation come from red. Red at lightness
    // 64/255 and saturation 1 has red channel 2 × 64/255 × 255 = 128.
    h.SetColorParts(Rgb(255, 0, 0), true, false, false);
    EXPECT_EQ(h.lightness, baseLightness);
    EXPECT_EQ(h.saturation, 1.0f);
    EXPECT_EQ(h.hue, 0.0f);
    EXPECT_EQ(h.colour, Rgb(128, 0, 0)); // red at the base's lightness

    h.SetHsl(0.5f, 0.25f, 0.75f);
    // Here the last two flags keep hue and saturation, and only the lightness 0.5 of pure blue is
    // taken.
    h.SetColorParts(Rgb(0, 0, 255), false, true, true);
    EXPECT_EQ(h.hue, 0.5f);
    EXPECT_EQ(h.saturation, 0.25f);
    EXPECT_EQ(h.lightness, 0.5f);
}
