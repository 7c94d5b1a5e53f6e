/*
 * Picks a reader from the decoder code and runs it to fill the bitmap and the result's status,
 * size and angles. The code comes from the options, or from the card's CodecHash when no options
 * are given. Readers form chains: one that fails or finds nothing leaves a status other than 1,
 * and the next reader runs, so each reader sets Status itself. An exception from any reader
 * becomes status 3, and only a status of 1 refreshes the bitmap's scan information before the
 * result is returned.
 */
#include "media/decode/GetImage.h"

#include "core/ExceptionEx.h"
#include "filetypes/IdCards.h"
#include "filetypes/ImageFormat.h"
#include "media/decode/AVcodec.h"
#include "media/decode/BitmapEx.h"
#include "media/decode/Heif.h"
#include "media/decode/Psd.h"
#include "media/decode/ShellThumbnail.h"
#include "media/metadata/Exif.h"
#include "media/metadata/ExifData.h"
#include "media/metadata/MediaInfo.h"
#include "platform/FileRead.h"
#include "settings/GlobalSettings.h"

#include <QImage>

namespace {

// Loops because ReadAt may return fewer bytes than asked. An empty file, one over 1 GiB (1 << 30
// bytes) or a read returning zero or less gives false, with data partly filled.
bool ReadAll(const QString &path, QByteArray &data) {
    platform::TReadFile file;
    if (!file.Open(path)) return false;
    const int64_t size = file.Size();
    if (size <= 0 || size > (int64_t(1) << 30)) return false;
    data.resize(qsizetype(size));
    int64_t done = 0;
    while (done < size) {
        const int64_t n = file.ReadAt(uint64_t(done), data.data() + done, size_t(size - done));
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// Records a successful load with the bitmap's scanned size; the angles and CodecId are left as
// they are.
void Loaded(TGetImageResult &r, const TBitmapEx &g) {
    r.Status = 1;
    r.Width = g.ScanWidth;
    r.Height = g.ScanHeight;
}

// The header size is read before the full decode so that the DCT scale can be chosen from it. With
// bit 0 of JpegFlags clear the picture is decoded at full size. The angle from the file's EXIF is
// used for both angles.
void ReadJpeg(TGetImageResult &r, const QString &path, TBitmapEx &g, const TGetImageOptions &o) {
    QByteArray data;
    const auto *d = reinterpret_cast<const uint8_t *>(data.constData());
    int w = 0, h = 0;
    if (!ReadAll(path, data) || !ReadJpegSize(reinterpret_cast<const uint8_t *>(data.constData()),
                                              size_t(data.size()), w, h)) {
        r.Status = 3;
        return;
    }
    // The pointer is taken again after ReadAll, since resizing the array may have moved its
    // buffer.
    d = reinterpret_cast<const uint8_t *>(data.constData());
    const int scale = (o.JpegFlags & 1) ? ChooseJpegScale(w, h, o.MinWidth, o.MinHeight) : 1;
    if (LoadJpegFromBuffer(g, d, size_t(data.size()), true, scale) != kBitmapJpeg) {
        r.Status = 3;
        return;
    }
    Loaded(r, g);
    r.PictureAngle = r.FileAngle = GetExifAngle(path);
}

// Status 2 means no usable preview: the camera summary with '|' appended is listed in the
// excluded-camera setting, or no embedded picture fits the range. Status 3 means the EXIF could
// not be read or the picture could not be decoded. Width and height come from the EXIF dimensions,
// not from the preview bitmap.
void ReadPreviewOf(TGetImageResult &r, const QString &path, TBitmapEx &g,
                   const TGetImageOptions &o) {
    TExif exif;
    if (exif.Open(path) != 0 || exif.Analyse() != 0) {
        r.Status = 3;
        return;
    }
    const QString camera = QString::fromLatin1(exif.GetSummaryText()) + u'|';
    const QString excluded = GlobalSettings.Misc.ETDMM.Get();
    // The size test skips an empty summary, since a lone '|' would match any separator in the
    // setting.
    if (camera.size() > 1 && excluded.contains(camera)) {
        r.Status = 2;
        return;
    }
    TExifPicture *picture =
        exif.FindPictureInRange(o.MinWidth, o.MinHeight, o.PreviewLargest, o.MaxWidth, o.MaxHeight);
    if (!picture) {
        r.Status = 2;
        return;
    }
    QImage image;
    if (picture->LoadInto(image) != 0) {
        r.Status = 3;
        return;
    }
    g.FromImage(image);
    int32_t w = 0, h = 0;
    exif.GetDimensions(w, h);
    r.Status = 1;
    r.Width = w, r.Height = h;
    r.FileAngle = exif.GetAngle();
    r.PictureAngle = picture->GetAngle();
}

// A reader that raises reports a failure, so the next reader of the chain still runs.
void ReadPreview(TGetImageResult &r, const QString &path, TBitmapEx &g, const TGetImageOptions &o) {
    try {
        ReadPreviewOf(r, path, g, o);
    } catch (const std::exception &) {
        r.Status = 3;
    } catch (const ExceptionEx &) {
        r.Status = 3;
    }
}

// Asks for a thumbnail of at most 1920 x 1080. Success needs a zero return and a non-empty bitmap;
// the reported size is the media size from info, and both angles are 0.
void ReadShell(TGetImageResult &r, const QString &path, TBitmapEx &g) {
    TMediaInfo info;
    if (GetThumbnail(path, &g, nullptr, 1920, 1080, &info) == 0 && g.ScanWidth > 0) {
        r.Status = 1;
        r.Width = int32_t(info.Width), r.Height = int32_t(info.Height);
        r.PictureAngle = r.FileAngle = 0;
    } else {
        r.Status = 3;
        r.Width = r.Height = 0;
    }
}

void ReadGraphic(TGetImageResult &r, const QString &path, TBitmapEx &g) {
    if (g.LoadFromFile(path))
        Loaded(r, g);
    else
        r.Status = 3;
}

} // namespace

// Returns the largest reduction that keeps both sides at or above the minimum. Example: for 4000 x
// 3000 with a 600 x 400 minimum, 1/8 gives 500 x 375, which is too narrow, while 1/4 gives 1000 x
// 750, so 4 is returned. A zero minimum with non-negative sizes gives 8.
int ChooseJpegScale(int w, int h, int minWidth, int minHeight) {
    if (minWidth <= int(w * 0.125) && minHeight <= int(h * 0.125)) return 8;
    if (minWidth <= int(w * 0.25) && minHeight <= int(h * 0.25)) return 4;
    if (minWidth <= int(w * 0.5) && minHeight <= int(h * 0.5)) return 2;
    return 1;
}

TGetImageResult GetImage(const QString &path, const ExtIdCard *card, TBitmapEx &g,
                         const TGetImageOptions *options) {
    TGetImageResult r;
    TGetImageOptions defaults;
    // Only the defaults take the card's decoder code. Explicit options keep their own LoaderCode,
    // and 0 reaches default, which returns status 0.
    if (!options && card) defaults.LoaderCode = int32_t(card->CodecHash);
    const TGetImageOptions &o = options ? *options : defaults;
    r.CodecId = card ? FFToAVCodecId(card->FF) : 0;
    try {
        switch (o.LoaderCode) {
        case lcJpeg:
        case lcWicPreview: {
            auto own = [&]() {
                if (o.LoaderCode == lcJpeg)
                    ReadJpeg(r, path, g, o);
                else
                    ReadGraphic(r, path, g);
            };
            // With PreviewFirst, the preview runs only if PreviewFallback allows it. On failure
            // the result is reset, keeping CodecId, so the preview's status 2 or 3 does not leak
            // into the own reader's result.
            if (o.PreviewFirst) {
                if (o.PreviewFallback) {
                    ReadPreview(r, path, g, o);
                    if (r.Status == 1) break;
                }
                r = TGetImageResult{0, 0, 0, 0, 0, r.CodecId};
                own();
            } else {
                own();
                if (r.Status != 1 && o.PreviewFallback) ReadPreview(r, path, g, o);
            }
            break;
        }
        // Three-step chain: EXIF preview, then desktop thumbnail, then the image readers, each run
        // only when the one before did not load.
        case lcPreviewShellWic:
            ReadPreview(r, path, g, o);
            if (r.Status != 1) ReadShell(r, path, g);
            if (r.Status != 1) ReadGraphic(r, path, g);
            break;
        case lcExifPreview: ReadPreview(r, path, g, o); break;
        case lcPngAlpha:
            if (g.LoadPngWithAlpha(path)) {
                if (o.Premultiply) g.PremultiplyAlpha();
                Loaded(r, g);
            } else {
                r.Status = 3;
            }
            break;
        case lcGraphic:
        case lcWic: ReadGraphic(r, path, g); break;
        case lcGif: {
            QByteArray data;
            if (ReadAll(path, data) &&
                LoadGifFromBuffer(g, reinterpret_cast<const uint8_t *>(data.constData()),
                                  size_t(data.size()), true) == kBitmapGif)
                Loaded(r, g);
            else
                r.Status = 3;
            break;
        }
        // A parse failure gives 3. With PsdThumbnail off, a good parse leaves status 0 (not
        // handled), and a missing thumbnail gives 2. The reported size is the PSD canvas size, not
        // the thumbnail's.
        case lcPsdThumbnail: {
            TExifData exif;
            TPsd psd(&exif);
            psd.Open(path);
            if (psd.Parse() != 0) {
                r.Status = 3;
                break;
            }
            if (!o.PsdThumbnail) break;
            if (!psd.Thumbnail) {
                r.Status = 2;
                break;
            }
            if (psd.LoadThumbnail(g) != 0) {
                r.Status = 3;
                break;
            }
            r.Status = 1;
            r.Width = int32_t(psd.Width), r.Height = int32_t(psd.Height);
            break;
        }
        case lcHeif:
            if (Heif::Decode(path, g, pf24bit) == 0)
                Loaded(r, g);
            else
                r.Status = 3;
            break;
        case lcFFmpeg: {
            TMediaInfo info;
            TAVcodec codec(nullptr, nullptr);
            if (codec.ProcessImage(path, card ? card->FF : 0, false, 1, &info, &g) == 0) {
                Loaded(r, g);
                // An unknown angle from FFmpeg is reported as 0.
                r.PictureAngle = r.FileAngle = info.Angle == kUnknownAngle ? 0 : info.Angle;
            } else {
                r.Status = 3;
            }
            break;
        }
        case lcShellThumbnail: ReadShell(r, path, g); break;
        // Unknown codes return at once with status 0 and skip UpdateScanInfo.
        default: return r;
        }
    } catch (const std::exception &) {
        r.Status = 3;
    } catch (const ExceptionEx &) {
        r.Status = 3;
    }
    if (r.Status == 1) g.UpdateScanInfo();
    return r;
}
