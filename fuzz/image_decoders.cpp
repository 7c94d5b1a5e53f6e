// The signature's image decoders and the file signature over arbitrary file content: PNG, JPEG,
// BMP, GIF, the generic readers, raw previews and the EXIF-thumbnail route either fill the grid
// or throw ExceptionEx; nothing reads outside its data and no declared size drives an
// allocation past the size limit. Also the BMP header rules of the information step.
// Input: the file's bytes.
#include "core/ExceptionEx.h"
#include "media/pools/ImageFileSignature.h"
#include "media/pools/MediaInfoStep.h"
#include "settings/GlobalSettings.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QString FilePath() {
    static QString path = [] {
        char name[] = "/tmp/qb_fuzz_image_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return QString::fromLocal8Bit(name);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace nsScan;
    // Keeps every accepted picture small.
    GlobalSettings.Misc.ImageResolutionMax = 4000000;
    nsScan::TBmpHeaderFacts facts;
    CheckBmpHeader(data, size, size, facts);
    const QString path = FilePath();
    if (FILE *f = std::fopen(path.toLocal8Bit().constData(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    static TImageWorkerObjects w(nullptr, 0, 0, false);
    TImageSource src;
    src.Path = path;
    src.LogText = path;
    auto guard = [](auto fn) {
        try {
            fn();
        } catch (const ExceptionEx &) {
        }
    };
    src.FF = 4098;
    guard([&] { File2HashMethod_TPngImage(w, src); });
    src.FF = 4097;
    guard([&] { File2HashMethod_TJPEGImage(w, src, 0); });
    src.FF = 4099;
    guard([&] { File2HashMethod_TBitmap(w, src); });
    src.FF = 4101;
    guard([&] { File2HashMethod_TGIFImage(w, src); });
    src.FF = 4100;
    guard([&] { File2HashMethod_TWICImage(w, src, 0); });
    src.FF = 4116;
    guard([&] { File2HashMethod_Thumbnail2Image(w, src); });
    TMediaScanParams params;
    params.bExifThumbnailHash = true;
    src.FF = 4097;
    src.CodecHash = 4;
    uint32_t words[kImageSignatureWords];
    guard([&] { File2Hash(w, src, params, words); });
    return 0;
}
