// GPS coordinate texts and decimal texts from user input and metadata: parsing never fails
// other than by its result, and the distance of any two points (also of non-finite ones) is never
// NaN and cuts to an integer without undefined behaviour.
// Input: the text; when at least 16 bytes, the first 16 are also read as four raw floats.
#include "core/TextConv.h"

#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    float lat = 0, lon = 0;
    const int rc = ParseGpsCoordinates(text, &lat, &lon);
    if (rc != 0 && (lat != 0 || lon != 0)) __builtin_trap();
    // The patterns take up to two integer digits for the latitude and three for the longitude;
    // in float, a text just below the bound (99.999999994) rounds to the bound itself.
    if (rc == 0 && (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 100 ||
                    std::fabs(lon) > 1000))
        __builtin_trap();
    ParseGpsCoordinates(text, nullptr, &lon);
    if (std::isnan(GeoDistance(lat, lon, -lat, lon + 180))) __builtin_trap();
    GeoDistanceMetres(lat, lon, 0, 0);

    try {
        const long double v = StrToFloatDot(text);
        if (std::isnan(v)) __builtin_trap();
    } catch (const EConvertError &) {
    }
    StrToFloatDotDef(text, 0);

    if (size >= 16) {
        float f[4];
        std::memcpy(f, data, sizeof f);
        if (std::isnan(GeoDistance(f[0], f[1], f[2], f[3]))) __builtin_trap();
        GeoDistanceMetres(f[0], f[1], f[2], f[3]);
    }
    return 0;
}
