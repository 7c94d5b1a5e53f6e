// Photoshop documents: the header and image-resource walk never read outside the data, a
// thumbnail found lies inside it and starts and ends like a JPEG, and the EXIF block handed on
// is read within its own bounds.
// Input: the document's bytes.
#include "media/decode/BitmapEx.h"
#include "media/decode/Psd.h"
#include "media/metadata/ExifData.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> copy(data, data + size);
    TExifData exif;
    TPsd psd(&exif);
    const int r = psd.AnalyseData(copy.data(), copy.size(), QStringLiteral("fuzz.psd"));
    if (r < 0 || r > 2) __builtin_trap();
    if (psd.Thumbnail) {
        const uint8_t *end = copy.data() + copy.size();
        if (psd.Thumbnail < copy.data() || psd.Thumbnail + psd.ThumbnailSize > end ||
            psd.Thumbnail[0] != 0xFF || psd.Thumbnail[psd.ThumbnailSize - 1] != 0xD9)
            __builtin_trap();
        TBitmapEx b;
        psd.LoadThumbnail(b);
    }
    return 0;
}
