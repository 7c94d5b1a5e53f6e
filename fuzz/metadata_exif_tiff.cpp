// The EXIF reader on arbitrary bytes, as a whole file (JPEG, TIFF, raw containers) and as a
// bare TIFF block in both byte orders: the directory walk, the pictures it locates and joins,
// their agreement and choice, and loading a chosen picture.
#include "media/metadata/Exif.h"

#include <QImage>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

void UsePictures(const TExifData &exif) {
    (void)exif.FindPicture(512, 512, 0, INT32_MAX);
    (void)exif.FindPictureInRange(16, 16, true, 4000, 4000);
    int loads = 0;
    for (const auto &p : exif.Pictures) {
        (void)p->GetAngle();
        // Raw strips are cheap to load; decode at most one embedded JPEG per input.
        if (p->State == ePictureState::UsableImage && (p->RawData || loads++ == 0)) {
            QImage image;
            p->LoadInto(image);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    {
        TExif exif;
        exif.AnalyseStep1(copy.get(), size);
        int32_t w, h;
        exif.GetDimensions(w, h);
        (void)exif.GetSmallestPicture(0);
        if (exif.Data()) UsePictures(*exif.Data());
    }
    for (uint16_t magic : {uint16_t(42), uint16_t(0x4F52)}) {
        TExifData exif;
        exif.AnalyseData(copy.get(), size, magic, QString());
        UsePictures(exif);
        (void)exif.Dump();
    }
    return 0;
}
