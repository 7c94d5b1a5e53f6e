// qbtool load: a picture loaded for display by a decoder code of the file-type cards, with the
// result record, optionally written as a PNG; qbtool heif: a HEIF file's size, angle and decode.
#include "Command.h"

#include "media/decode/BitmapEx.h"
#include "media/decode/FFmpegLib.h"
#include "media/decode/GetImage.h"
#include "media/decode/Heif.h"
#include "media/metadata/MediaInfo.h"

namespace {

// Arguments may come in any order: the first bare word is the input file and the second the PNG
// output, and later bare words are dropped. A missing file or a code below 0 prints the usage and
// returns 2. A non-numeric code converts to 0 and is accepted.
int RunLoad(const QStringList &args) {
    QString file, out;
    int code = -1;
    TGetImageOptions o;
    for (int i = 0; i < args.size(); ++i) {
        // An option without enough values after it fails its size check and is taken as a bare
        // word. For example, a trailing "--code" becomes the file name if none was set yet.
        // Besides the two sizes, --min sets bit 1 of JpegFlags.
        if (args[i] == "--code" && i + 1 < args.size())
            code = args[++i].toInt();
        else if (args[i] == "--min" && i + 2 < args.size())
            o.MinWidth = args[++i].toInt(), o.MinHeight = args[++i].toInt(), o.JpegFlags |= 1;
        else if (args[i] == "--preview-last")
            o.PreviewFirst = false;
        else if (file.isEmpty())
            file = args[i];
        else if (out.isEmpty())
            out = args[i];
    }
    if (file.isEmpty() || code < 0) {
        qbtool::err()
            << "usage: qbtool load FILE --code N [--min W H] [--preview-last] [OUT.png]\n";
        return 2;
    }
    // Both loaders run before the decode whatever the code is, and their results are not checked
    // here.
    InstallAndLoadLib();
    Heif::LoadRessources();
    o.LoaderCode = code;
    TBitmapEx bitmap;
    const TGetImageResult r = GetImage(file, nullptr, bitmap, &o);
    // The bits figure is BytesPerPixel times 8, so a 3-byte pixel prints 24.
    qbtool::out() << "status " << r.Status << ", size " << r.Width << "x" << r.Height
                  << ", picture angle " << r.PictureAngle << ", file angle " << r.FileAngle
                  << ", bitmap " << bitmap.ScanWidth << "x" << bitmap.ScanHeight << " at "
                  << bitmap.BytesPerPixel * 8 << " bits\n";
    // A PNG is written only for Status 1 with an output path. A failed write returns 1 even though
    // the picture decoded.
    if (r.Status == 1 && !out.isEmpty() && !SaveBitmapAsPng(bitmap, out, false)) {
        qbtool::err() << "load: cannot write " << out << '\n';
        return 1;
    }
    // Only Status 1 gives exit code 0, and it does so whether or not a PNG was asked for.
    return r.Status == 1 ? 0 : 1;
}

// GetInfo and Decode run one after the other and independently, so a failing GetInfo still lets
// the decode run and print its own result.
int RunHeif(const QStringList &args) {
    if (args.size() < 1 || args.size() > 2) {
        qbtool::err() << "usage: qbtool heif FILE [OUT.png]\n";
        return 2;
    }
    const int loaded = Heif::LoadRessources();
    // A LoadRessources result of 0 prints as loaded. Any other value prints as not loaded,
    // together with that value.
    qbtool::out() << "libheif " << (loaded == 0 ? "loaded" : "not loaded") << " (" << loaded
                  << ")\n";
    TMediaInfo info;
    const int r = Heif::GetInfo(args[0], info);
    qbtool::out() << "info " << r << ": " << info.Width << "x" << info.Height << ", angle "
                  << info.Angle << ", " << info.BitDepth << " bits\n";
    TBitmapEx b;
    const int d = Heif::Decode(args[0], b, pf24bit);
    qbtool::out() << "decode " << d << ": " << b.ScanWidth << "x" << b.ScanHeight << " (upright)\n";
    // The PNG is written only after a decode result of 0, and its write result is not checked,
    // unlike in RunLoad.
    if (d == 0 && args.size() == 2) SaveBitmapAsPng(b, args[1], false);
    // Exit code 0 needs both GetInfo and Decode to return 0.
    return r == 0 && d == 0 ? 0 : 1;
}

} // namespace

QB_COMMAND("load", "load FILE --code N [--min W H] [--preview-last] [OUT.png]", RunLoad);
QB_COMMAND("heif", "heif FILE [OUT.png]", RunHeif);
