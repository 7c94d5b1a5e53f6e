/*
 * Supplies the default bodies behind the decoders' hook interfaces and defines gMediaDecodeHooks
 * with its defaults. For each frame, the base frame hash attaches a BMP, finds content inside the
 * borders, then optionally tests flatness and computes a sub-hash. TSignatureVideoHash instead
 * routes each frame to TVideoHash. TFolderCacheWriter scales and turns pictures and writes them as
 * JPEG files into one folder. ReadScreenSizeForDecoders replaces the default screen size with the
 * primary screen's physical pixel size.
 */
#include "media/decode/MediaHooks.h"

#include "media/signature/VideoHash.h"

#include <QGuiApplication>
#include <QScreen>

#include <bit>

TMediaDecodeHooks gMediaDecodeHooks;

void TVideoHashBase::AddFrame(const uint8_t *bmp, size_t bmpSize, int angle,
                              TVideoFrameResult &result, bool flatTest, bool compute) {
    // Work is detached before attaching and on each exit after a successful attach, so it never
    // keeps pointing at a previous frame's buffer.
    Work.Detach();
    if (Work.AttachBmpBuffer(bmp, bmpSize, false) != kBitmapBmp) {
        result.HashStatus = 2;
        return;
    }
    const TRectI content = Work.DetectBorders(0, 8, 2, 0, 5, 40);
    // A negative Left means no content rectangle was found.
    if (content.Left < 0) {
        result.HashStatus = 2;
        Work.Detach();
        return;
    }
    if (flatTest) {
        int first = 0, last = 0;
        float percent = 0;
        Work.MeasureFlatness(20, 1000, content.Left, content.Top, content.Right, content.Bottom,
                             first, last, &percent);
        result.Flat = percent > 92.0f ? 1 : 0;
    }
    if (compute) {
        uint32_t hash = 0;
        if (ComputeSubHash(Work, content, angle, hash)) {
            result.SubHash = hash;
            const int bits = std::popcount(hash);
            // For example, 0x0000000F (4 bits set) is usable, while 0x00000007 (3 bits) or
            // 0xFFFFFFFF (32 bits) is not.
            result.HashStatus = bits >= 4 && bits <= 28 ? 1 : 2;
        } else {
            result.HashStatus = 2;
        }
    }
    Work.Detach();
}

// With this base body, compute always ends in HashStatus 2 unless a subclass overrides it.
bool TVideoHashBase::ComputeSubHash(const TBitmapEx &, const TRectI &, int, uint32_t &) {
    return false;
}

QString TFolderCacheWriter::StripeName(uint32_t number) {
    // For example, 26 becomes "S0000001a.jpg", and uppercasing gives "S0000001A.JPG". The
    // extension is then restored to lower case while the hex digits stay upper case.
    return QStringLiteral("S%1.jpg")
        .arg(number, 8, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QStringLiteral(".JPG"), QStringLiteral(".jpg"));
}

int TFolderCacheWriter::MakeQbkCacheThumbnail(TScanItem *, TBitmapEx &picture, int angle,
                                              int maxWidth, int maxHeight) {
    if (!picture.ScanBase || picture.ScanWidth <= 0 || picture.ScanHeight <= 0) return 1;
    try {
        TBitmapEx scaled;
        const TBitmapEx *src = &picture;
        // Scaling happens only when both bounds are positive and the picture exceeds one of them.
        if (maxWidth > 0 && maxHeight > 0 &&
            (picture.ScanWidth > maxWidth || picture.ScanHeight > maxHeight)) {
            // The smaller ratio keeps the proportions. For example, 4000 x 1000 into 320 x 240
            // gives f = 0.08, so 320 x 80. Each side is truncated and kept at 1 or more.
            const double f = std::min(double(maxWidth) / picture.ScanWidth,
                                      double(maxHeight) / picture.ScanHeight);
            scaled.SetPixelFormat(picture.PixelFormat());
            scaled.SetSize(std::max(1, int(picture.ScanWidth * f)),
                           std::max(1, int(picture.ScanHeight * f)));
            scaled.ResampleFrom(picture);
            src = &scaled;
        }
        TBitmapEx turned;
        if (angle != 0) {
            turned.RotateFrom(*src, angle);
            // If the rotation yields no pixels, the picture is saved unturned.
            if (turned.ScanBase && turned.BytesPerPixel) src = &turned;
        }
        return SaveBitmapAsJpeg(*src, Folder + QStringLiteral("/Thumbnail.jpg"), 80) ? 0 : 2;
    } catch (const std::exception &) {
        return 2;
    }
}

int TFolderCacheWriter::MakeQbkCacheVideoStripe(TScanItem *, TBitmapEx &picture, uint32_t number,
                                                int angle) {
    if (!picture.ScanBase || picture.ScanWidth <= 0 || picture.ScanHeight <= 0) return 1;
    try {
        TBitmapEx turned;
        const TBitmapEx *src = &picture;
        if (angle != 0) {
            turned.RotateFrom(picture, angle);
            if (turned.ScanBase && turned.BytesPerPixel) src = &turned;
        }
        return SaveBitmapAsJpeg(*src, Folder + u'/' + StripeName(number), 80) ? 0 : 2;
    } catch (const std::exception &) {
        return 2;
    }
}

void ReadScreenSizeForDecoders() {
    // Without a QGuiApplication, as in console tools or tests, the defaults stay.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // The result is in physical pixels; for example, 1440 x 900 at ratio 2 gives 2880 x 1800.
    const QSize size = screen->size() * screen->devicePixelRatio();
    if (size.width() > 0 && size.height() > 0) {
        gMediaDecodeHooks.ScreenWidth = size.width();
        gMediaDecodeHooks.ScreenHeight = size.height();
    }
}

namespace {
// The signature code's frame hash behind the decoders' interface.
class TSignatureVideoHash : public TVideoHashBase {
public:
    void SetItem(TScanItem *item, int64_t durationMs) override {
        TVideoHashBase::SetItem(item, durationMs);
        // TVideoHash takes a 32-bit duration, so it is clamped to [0, INT32_MAX].
        Hash.SetItem(item, int32_t(std::clamp<int64_t>(durationMs, 0, INT32_MAX)));
    }
    void AddFrame(const uint8_t *bmp, size_t bmpSize, int angle, TVideoFrameResult &result,
                  bool flatTest, bool compute) override {
        TVideoFrameHash r;
        // The result is copied into TVideoFrameHash and back, so the calls made on one frame keep
        // sharing its state. The base AddFrame is not used here.
        r.SubHash = result.SubHash, r.Status = result.HashStatus, r.Flat = result.Flat;
        Hash.AddFrameBmp(bmp, bmpSize, angle, r, flatTest, compute);
        result.SubHash = r.SubHash, result.HashStatus = r.Status, result.Flat = r.Flat;
    }

private:
    TVideoHash Hash;
};
} // namespace

std::unique_ptr<TVideoHashBase> NewSignatureVideoHash() {
    return std::make_unique<TSignatureVideoHash>();
}
