/*
 * Converts colours between packed RGB and hue, saturation and lightness, all as floats in 0..1.
 * THsl keeps both forms: setting either one recomputes the other. Shifts clamp each part to 0..1;
 * hue is clamped, not wrapped. The free functions do the same for a single colour.
 */
#include "core/Hsl.h"

#include <algorithm>

namespace {

struct Parts {
    float h = 0, s = 0, l = 0;
};

// Red is the low byte, green the next, blue the third; the top byte is ignored. Greys return h = s
// = 0. Pure green 0x00FF00 gives h = (0 - 0) / 1 + 2 = 2, then 2 / 6 = 1/3.
Parts PartsOf(int32_t c) {
    const float r = float(c & 0xFF) / 255.0f;
    const float g = float((c >> 8) & 0xFF) / 255.0f;
    const float b = float((c >> 16) & 0xFF) / 255.0f;
    const float mx = std::max(r, std::max(g, b));
    const float mn = std::min(r, std::min(g, b));
    Parts p;
    p.l = (mx + mn) * 0.5f;
    if (mx == mn) return p;
    const float d = mx - mn;
    p.s = p.l > 0.5f ? d / (2.0f - mx - mn) : d / (mx + mn);
    if (mx == r)
        p.h = (g - b) / d + (g < b ? 6.0f : 0.0f);
    else if (mx == g)
        p.h = (b - r) / d + 2.0f;
    else
        p.h = (r - g) / d + 4.0f;
    p.h /= 6.0f;
    return p;
}

float Channel(float p, float q, float t) {
    // t is wrapped once, which is enough for h within 0..1 plus or minus 1/3.
    if (t < 0.0f) t += 1.0f;
    if (t > 1.0f) t -= 1.0f;
    if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}

// Channel value times 255 cut toward zero; kept to a byte so that out-of-range input (a
// lightness above 1 given to SetHsl) cannot spill into the next channel.
int32_t ToByte(float v) {
    const float x = v * 255.0f;
    // Also catches NaN, which fails every comparison.
    if (!(x > 0.0f)) return 0;
    if (x >= 255.0f) return 255;
    return int32_t(x);
}

int32_t ColourOf(float h, float s, float l) {
    int32_t r, g, b;
    if (s == 0.0f) {
        r = g = b = ToByte(l);
    } else {
        const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
        const float p = 2.0f * l - q;
        r = ToByte(Channel(p, q, h + 1.0f / 3.0f));
        g = ToByte(Channel(p, q, h));
        b = ToByte(Channel(p, q, h - 1.0f / 3.0f));
    }
    // Packs in the same byte order PartsOf reads.
    return r + g * 256 + b * 65536;
}

float Limit(float v) {
    return std::min(std::max(v, 0.0f), 1.0f);
}

} // namespace

void THsl::SetColor(int32_t c) {
    colour = c;
    const Parts p = PartsOf(c);
    hue = p.h;
    saturation = p.s;
    lightness = p.l;
}

void THsl::SetHsl(float h, float s, float l) {
    hue = h;
    saturation = s;
    lightness = l;
    colour = ColourOf(h, s, l);
}

void THsl::Shift(float dLightness, float dSaturation, float dHue) {
    SetHsl(Limit(hue + dHue), Limit(saturation + dSaturation), Limit(lightness + dLightness));
}

void THsl::SetColorParts(int32_t c, bool keepLightness, bool keepSaturation, bool keepHue) {
    const Parts p = PartsOf(c);
    // Kept parts come from the current fields, the others from c, and SetHsl then recomputes the
    // colour.
    SetHsl(keepHue ? hue : p.h, keepSaturation ? saturation : p.s, keepLightness ? lightness : p.l);
}

int32_t ShiftColorHsl(int32_t colour, float dLightness, float dSaturation, float dHue) {
    const Parts p = PartsOf(colour);
    return ColourOf(Limit(p.h + dHue), Limit(p.s + dSaturation), Limit(p.l + dLightness));
}

int32_t ContrastColorHsl(int32_t colour, float lightnessAmount, float saturationAmount,
                         float hueAmount) {
    const Parts p = PartsOf(colour);
    // Each part moves away from 0.5: lightness 0.8 with amount 0.3 becomes 1.1, clamped to 1;
    // lightness 0.5 moves down.
    auto away = [](float v, float amount) { return Limit(v > 0.5f ? v + amount : v - amount); };
    return ColourOf(away(p.h, hueAmount), away(p.s, saturationAmount), away(p.l, lightnessAmount));
}
