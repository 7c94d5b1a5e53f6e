// The image file signature.
#include "media/pools/ImageFileSignature.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "media/decode/ImageLimits.h"
#include "media/metadata/Exif.h"
#include "media/metadata/ExifData.h"
#include "media/metadata/MediaInfo.h"
#include "settings/GlobalSettings.h"

#include <QImage>

#include <utility>

namespace nsScan {

namespace {

// FF codes that pick the decoder inside the shared case of codec hashes 4, 32 and 512.
constexpr uint16_t kFfJpeg = 4097, kFfTiff = 4100, kFfRaw = 4116;

// The EXIF-thumbnail route; true when the grid was filled from the thumbnail. angle receives
// the main image's angle for the decoders that follow otherwise.
bool HashExifThumbnail(TImageWorkerObjects &w, const TImageSource &src, const QString &path,
                       int32_t &angle, TFile2HashTrace *trace) {
    TExif exif;
    // Both calls must return 0. Any other result sends the file to the full decoders with angle
    // left at the caller's value.
    if (exif.Open(path) != 0 || exif.Analyse() != 0) return false;
    // The summary text plus a trailing '|' is matched as a substring of the '|'-separated camera
    // list, so an entry is found only with its separator.
    const QString key = QString::fromLatin1(exif.GetSummaryText()) + u'|';
    // Before the settings are loaded, their default list.
    const QString cameras = GlobalSettings.DefaultsApplied.load()
                                ? GlobalSettings.Misc.ETDMM.Get()
                                : QStringLiteral("Panasonic:DMC-FX12|");
    // Cameras on the list never use their thumbnail; their files are decoded in full.
    const bool listed = cameras.contains(key);
    // The angle is set before the remaining early returns, so the decoders that follow still get
    // the EXIF orientation when the thumbnail is refused.
    angle = OrientationToAngle(uint8_t(exif.GetOrientation()), false);
    TExifPicture *thumb = exif.GetSmallestPicture(1);
    if (!thumb) thumb = exif.GetSmallestPicture(2);
    int32_t W = 0, H = 0;
    exif.GetDimensions(W, H);
    // W and H become the displayed size. For example, a 4000x3000 image turned a quarter is
    // treated as 3000x4000.
    if (IsAngleQuarterTurn(angle)) std::swap(W, H);
    if (listed || !thumb || W == 0 || H == 0 || !exif.HasUsablePicture()) return false;
    // Marked as tried before the size check, so a refused size still shows the thumbnail as tried.
    if (trace) trace->ThumbnailTried = true;
    // A 64-bit product: a stated size whose product overflows 32 bits is refused, not passed.
    if (IsImageSizeRefused(W, H))
        throw ExceptionEx(QStringLiteral("ScanFileImage"), __LINE__, QStringLiteral("File2Hash"),
                          QStringLiteral("Bad image dimension!"), llVerbose,
                          src.LogText + QStringLiteral(" %1x%2").arg(W).arg(H), -1,
                          kSizeRefusedExtra);
    // The minimum side is at least 24. A setting of 16 gives 24, 100 gives 100, and 0 or less
    // falls back to 8 and then becomes 24.
    const int32_t minSide = std::max(24, GlobalSettings.Misc.ImagePixelSizeMin.load() > 0
                                             ? GlobalSettings.Misc.ImagePixelSizeMin.load()
                                             : 8);
    if (thumb->Width < minSide || thumb->Height < minSide) return false;
    try {
        QImage loaded;
        if (thumb->LoadInto(loaded) != 0 || loaded.isNull()) return false;
        TBitmapEx bitmap;
        // The thumbnail is converted to BGR888 whatever its source format, so the bitmap always
        // holds 24-bit pixels.
        bitmap.FromImage(loaded.convertToFormat(QImage::Format_BGR888));
        const int32_t bw = bitmap.Width(), bh = bitmap.Height();
        const int32_t ta = thumb->GetAngle();
        const bool quarter = ta == 90 || ta == 270;
        // When the thumbnail is turned a quarter, its stored width and height are swapped so that
        // its aspect is compared with the main image's displayed W and H.
        TRectI r = GetAspectCropRect(W, H, quarter ? bh : bw, quarter ? bw : bh);
        TBitmapEx cropped;
        TBitmapEx *use = &bitmap;
        if (r.Left != 0 || r.Top != 0) {
            // The crop rectangle is swapped back to the thumbnail's stored orientation before
            // cutting.
            if (quarter) std::swap(r.Left, r.Top), std::swap(r.Right, r.Bottom);
            cropped.CropFrom(bitmap, r.Left, r.Top, r.Right, r.Bottom);
            // A crop that produced no pixels falls back to the full decode.
            if (!cropped.ScanBase) return false;
            use = &cropped;
            if (trace) trace->Cropped = true, trace->Crop = r;
        }
        if (trace) trace->ThumbWidth = use->Width(), trace->ThumbHeight = use->Height();
        // The thumbnail goes with the main image's size, bit depth and orientation; its own angle
        // becomes the grid angle.
        TPreparedBitmap prepared{0, use, ta, W, H, exif.GetBitsPerPixel(), angle};
        File2HashMethod_TBitmap(w, src, &prepared);
        return true;
    } catch (...) {
        // The full picture is decoded instead.
        if (trace) trace->Cropped = false;
        // Anything thrown while loading, cropping or by File2HashMethod_TBitmap ends here. The
        // size refusal above is outside the try, so it reaches the caller.
        return false;
    }
}

} // namespace

// Chooses the decoder by CodecHash, and by FF inside the shared case; the decoder fills w's grid,
// then the hash and the histogram hash are written into words.
void File2Hash(TImageWorkerObjects &w, const TImageSource &src, const TMediaScanParams &params,
               uint32_t *words, TFile2HashTrace *trace) {
    // Used only by the EXIF routes; the decoders resolve the file themselves from src.
    const QString path = src.LocalPath(w.StopAtomic);
    // Nothing of the previous file may be hashed again.
    w.Grid.Pixels = nullptr;
    auto route = [&](const char *name) {
        if (trace) trace->Route = QString::fromLatin1(name);
    };
    switch (src.CodecHash) {
    case 1:
        route("File2HashMethod_TPngImage");
        File2HashMethod_TPngImage(w, src);
        break;
    case 2:
        route("File2HashMethod_TBitmap");
        File2HashMethod_TBitmap(w, src);
        break;
    case 4:
    case 32:
    case 512: {
        int32_t angle = 0;
        bool done = false;
        // The thumbnail route is open only to the JPEG and TIFF codes, and only when the scan
        // parameters enable it.
        if (src.FF == kFfJpeg || src.FF == kFfTiff) {
            if (params.bExifThumbnailHash) {
                done = HashExifThumbnail(w, src, path, angle, trace);
                if (done) route("EXIF thumbnail");
            }
        }
        if (trace) trace->Angle = angle;
        if (done) break;
        if (src.FF == kFfJpeg) {
            // A JpegAlt of 0 selects the FFmpeg decoder, which receives no orientation angle.
            if (GlobalSettings.JpegAlt.load() == 0) {
                route("File2HashMethod_LibAvCodec");
                File2HashMethod_LibAvCodec(w, src);
            } else {
                route("File2HashMethod_TJPEGImage");
                // With thumbnail hashing on, the angle was already read there (0 when EXIF could
                // not be opened); otherwise it is read here.
                const int32_t a = params.bExifThumbnailHash ? angle : GetExifAngle(path);
                if (trace) trace->Angle = a;
                File2HashMethod_TJPEGImage(w, src, a);
            }
        } else if (src.FF == kFfTiff) {
            route("File2HashMethod_TWICImage");
            File2HashMethod_TWICImage(w, src, angle);
        } else if (src.FF == kFfRaw) {
            route("File2HashMethod_Thumbnail2Image");
            File2HashMethod_Thumbnail2Image(w, src);
        } else {
            // A card changed to these codes for another format has no decoder here.
            throw ExceptionEx(
                QStringLiteral("ScanFileImage"), __LINE__, QStringLiteral("File2Hash"),
                QStringLiteral("File skipped: Cannot be processed!"), llVerbose, src.LogText);
        }
        break;
    }
    case 8:
        route("File2HashMethod_TGIFImage");
        File2HashMethod_TGIFImage(w, src);
        break;
    case 256:
        route("File2HashMethod_THeifImage");
        File2HashMethod_THeifImage(w, src);
        break;
    case 8192:
        route("File2HashMethod_LibAvCodec");
        File2HashMethod_LibAvCodec(w, src);
        break;
    default:
        // Every codec hash not listed goes to the generic readers without rotation.
        route("File2HashMethod_TWICImage");
        File2HashMethod_TWICImage(w, src, 0);
        break;
    }
    // Both hashes write into words, the histogram one after the grid one.
    w.Hash.Compute(words);
    TImageHash::HistogramHash(w.Grid.Histogram.data(), words);
}

} // namespace nsScan
