// One colour both as a platform colour value (red in the low byte, green in the second, blue in
// the third) and as hue, saturation and lightness (each 0..1), with the shifts the themes and
// grids use to derive shades. All arithmetic is single precision.
#pragma once

#include <cstdint>

struct THsl {
    float hue = 0;
    float saturation = 0;
    float lightness = 0;
    int32_t colour = 0;

    // Stores the colour and its hue, saturation and lightness.
    void SetColor(int32_t c);
    // Stores the three values as given and recomputes the colour.
    void SetHsl(float h, float s, float l);
    // Adds each delta, limits each value to 0..1 (the hue is limited, not wrapped), then SetHsl.
    void Shift(float dLightness, float dSaturation, float dHue);
    // Takes the parts of c whose keep flag is off, keeps the stored others, then SetHsl; the
    // stored colour is not taken from c.
    void SetColorParts(int32_t c, bool keepLightness, bool keepSaturation, bool keepHue);
};

// The colour with each delta added to its lightness, saturation and hue, each limited to 0..1.
int32_t ShiftColorHsl(int32_t colour, float dLightness, float dSaturation, float dHue);
// The colour with each part moved away from 0.5 by its amount (a part at exactly 0.5 goes down),
// each limited to 0..1.
int32_t ContrastColorHsl(int32_t colour, float lightnessAmount, float saturationAmount,
                         float hueAmount);
