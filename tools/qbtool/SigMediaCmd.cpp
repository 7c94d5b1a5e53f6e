// qbtool sig decode / file / info: an image file through one signature decoder, through the
// file signature's own choice of route, and the information step of an image or video file
// with a signature cache (a second run reads the values from the cache).
#include "Command.h"
#include "SearchEnvironment.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "database/DBLiteDatabase.h"
#include "filetypes/IdCards.h"
#include "media/decode/AVcodec.h"
#include "media/decode/FFmpegLib.h"
#include "media/decode/Heif.h"
#include "media/pools/ImageFileSignature.h"
#include "media/pools/MediaInfoStep.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "scan/Scan.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"
#include "settings/GlobalSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <memory>

using namespace nsScan;

namespace {

using qbtool::err;
using qbtool::out;

// Formats a word as eight zero-padded lowercase hex digits so every word prints at the same width,
// e.g. 255 gives "000000ff".
QString Hex(uint32_t v) {
    return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0'));
}

// Reads the worker's Grid as the last decode left it: first the source image's size, bits, angle
// and codec, then the block grid's size and depth.
void PrintGrid(const TImageWorkerObjects &w) {
    const TImageBlockGrid &g = w.Grid;
    out() << "image " << g.Image.Width << "x" << g.Image.Height << " bits " << g.Image.BitsPerPixel
          << " angle " << g.Image.Angle << " codec " << g.Image.CodecId << '\n';
    out() << "grid " << g.Width << "x" << g.Height << " depth " << g.BitsPerPixel << '\n';
}

// Expects words to hold at least kImageSignatureWords entries and prints all of them on one line.
void PrintWords(const uint32_t *words) {
    out() << "words";
    for (int i = 0; i < kImageSignatureWords; ++i) out() << ' ' << Hex(words[i]);
    out() << '\n';
}

// Prints the exception's fields to the normal output, not the error stream, and returns 1 so
// callers can use the result directly as the exit code.
int Fail(const ExceptionEx &e) {
    out() << "failed: " << e.Description << " [" << e.Method << "] level " << e.Level << " dump \""
          << e.Dump << "\"\n";
    return 1;
}

// Only InstallAndLoadLib returning 0 counts as FFmpeg being loaded. The Heif resources are loaded
// whatever that result is, and the return value reports FFmpeg alone.
bool LoadLibraries() {
    const bool ffmpeg = InstallAndLoadLib() == 0;
    Heif::LoadRessources();
    return ffmpeg;
}

// Every argument that is not a recognised option with a value becomes the file, so the last one
// wins: "--decoder png a.png b.png" decodes b.png. The "--angle" value goes through toInt, so a
// non-numeric value gives 0.
int RunDecode(const QStringList &args) {
    QString decoder, file;
    int angle = 0;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--decoder" && i + 1 < args.size())
            decoder = args[++i];
        else if (args[i] == "--angle" && i + 1 < args.size())
            angle = args[++i].toInt();
        else
            file = args[i];
    }
    // Exit code 2 means usage: the decoder name or the file is missing.
    if (decoder.isEmpty() || file.isEmpty()) return 2;
    qbtool::SearchEnvironment env; // the file-type cards
    if (!env.Open("sig decode", QString())) return 1;
    LoadLibraries();
    // One worker object collects the grid and the hash state that the chosen decoding function
    // fills.
    TImageWorkerObjects w(nullptr, 0, 0, true);
    // The path is made absolute first, so a relative path resolves against the current directory.
    const TImageSource src = TImageSource::FromPath(QFileInfo(file).absoluteFilePath());
    try {
        // Each name selects one decoding function, and only "jpeg" and "qt" take the angle. An
        // unknown name returns 2 before anything is decoded.
        if (decoder == "png")
            File2HashMethod_TPngImage(w, src);
        else if (decoder == "bmp")
            File2HashMethod_TBitmap(w, src);
        else if (decoder == "jpeg")
            File2HashMethod_TJPEGImage(w, src, angle);
        else if (decoder == "ffmpeg")
            File2HashMethod_LibAvCodec(w, src);
        else if (decoder == "gif")
            File2HashMethod_TGIFImage(w, src);
        else if (decoder == "heif")
            File2HashMethod_THeifImage(w, src);
        else if (decoder == "qt")
            File2HashMethod_TWICImage(w, src, angle);
        else if (decoder == "raw")
            File2HashMethod_Thumbnail2Image(w, src);
        else
            return 2;
    } catch (const ExceptionEx &e) {
        // Only ExceptionEx is turned into exit code 1 here, with its details printed.
        return Fail(e);
    }
    // The signature is built in two calls on the same array: Compute fills words from the hash
    // state, then HistogramHash is given the grid's histogram together with those words.
    uint32_t words[kImageSignatureWords];
    w.Hash.Compute(words);
    TImageHash::HistogramHash(w.Grid.Histogram.data(), words);
    PrintGrid(w);
    PrintWords(words);
    return 0;
}

int RunFile(const QStringList &args) {
    QStringList files;
    bool verbose = false, quiet = false;
    TMediaScanParams params;
    for (const QString &a : args) {
        if (a == "-v")
            verbose = true;
        else if (a == "-q")
            quiet = true;
        else if (a == "--exif-thumbnail")
            params.bExifThumbnailHash = true;
        else if (a == "--libjpeg")
            GlobalSettings.JpegAlt = 1;
        else
            files << a;
    }
    if (files.isEmpty()) return 2;
    qbtool::SearchEnvironment env; // the file-type cards
    if (!env.Open("sig file", QString())) return 1;
    LoadLibraries();
    // A single worker is reused for every file, so PrintGrid shows this file's grid only because
    // it runs right after this file's successful File2Hash.
    TImageWorkerObjects w(nullptr, 0, 0, true);
    // With -q, a failure is only counted: the loop continues before Fail, so rc stays 0 and no
    // output is printed.
    int rc = 0, failed = 0;
    QElapsedTimer timer;
    timer.start();
    for (const QString &file : files) {
        const TImageSource src = TImageSource::FromPath(QFileInfo(file).absoluteFilePath());
        uint32_t words[kImageSignatureWords];
        // A fresh trace for each file means the route printed after a failure belongs to the file
        // that failed.
        TFile2HashTrace trace;
        try {
            File2Hash(w, src, params, words, &trace);
        } catch (const ExceptionEx &e) {
            ++failed;
            if (quiet) continue;
            // The file name is printed as a header only when more than one file was given.
            if (files.size() > 1) out() << file << '\n';
            if (verbose) out() << "route " << trace.Route << '\n';
            rc = Fail(e);
            continue;
        }
        if (quiet) continue;
        if (files.size() > 1) out() << file << '\n';
        if (verbose) {
            out() << "card FF " << src.FF << " CodecHash " << src.CodecHash << '\n';
            out() << "route " << trace.Route << " angle " << trace.Angle << '\n';
            // The thumbnail line appears only when a thumbnail was tried and the route taken is
            // exactly "EXIF thumbnail".
            if (trace.ThumbnailTried && trace.Route == "EXIF thumbnail") {
                out() << "thumbnail " << trace.ThumbWidth << "x" << trace.ThumbHeight;
                if (trace.Cropped)
                    out() << " cropped to rows " << trace.Crop.Top << ".." << trace.Crop.Bottom
                          << " columns " << trace.Crop.Left << ".." << trace.Crop.Right;
                else
                    out() << " not cropped";
                out() << '\n';
            }
            PrintGrid(w);
        }
        PrintWords(words);
    }
    // The summary appears only for several files. The rate is files divided by seconds, e.g. 10
    // files in 2.50 s prints "4.0 images/s", and zero elapsed time prints 0.0 instead of dividing.
    if (files.size() > 1) {
        const double s = double(timer.nsecsElapsed()) / 1e9;
        out() << files.size() << " files, " << failed << " failed, " << QString::number(s, 'f', 2)
              << " s, " << QString::number(s > 0 ? files.size() / s : 0.0, 'f', 1) << " images/s\n";
    }
    return rc;
}

// The default data folder has a fixed name under the temporary path, and this command never
// deletes it, so a second run on the same file finds the signature row the first run stored.
int RunInfo(const QStringList &args) {
    QString file, work = QDir::tempPath() + QStringLiteral("/qbtool-info");
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--data" && i + 1 < args.size())
            work = args[++i];
        else
            file = args[i];
    }
    if (file.isEmpty()) return 2;
    // The cards, and the signature database (with the log) of the data folder.
    qbtool::SearchEnvironment env;
    if (!env.Open("sig info", work)) return 1;
    LoadLibraries();
    const QString path = QFileInfo(file).absoluteFilePath();
    // The card's file type is clamped into 0..3 before it is used as a pool kind. Kind 2 takes the
    // video route below, and every other value takes the image route.
    const int kind = std::clamp<int>(gExtIdCards->GetFT(path.toLower()), 0, 3);
    TScan scan;
    TGroupPool pool(&scan, int8_t(kind), int8_t(kind));
    TGroopPoolDevice share(&pool, true);
    int rc = 0;
    {
        platform::FileFacts facts;
        QString folder, name;
        platform::SplitParent(path, folder, name);
        // A non-zero result from GetFileFacts means the file could not be read: the message goes
        // to the error stream and the exit code is 1.
        if (platform::GetFileFacts(path, facts) != 0) {
            err() << "sig info: cannot read " << path << '\n';
            rc = 1;
        } else {
            const TFindData fd = MakeFindData(facts, name);
            TFoundFile found;
            found.Folder = folder;
            found.FindData = &fd;
            // Adopt takes ownership of the new item, and item refers to the stored object, so it
            // is valid only while share holds it.
            TScanItem &item = *share.Adopt(std::make_unique<TScanItem>(&share, found));
            // Both snapshots are taken before retrieval. The cached flag reflects whether a stored
            // row with info existed beforehand, and the difference of the global read counter
            // gives the file reads this retrieval made.
            const bool cached = item.RowId != 0 && item.Row.InfoStored;
            const int64_t reads = gInfoFileReads;
            try {
                std::unique_ptr<TAVcodec> codec;
                // A codec exists only when FFmpeg loaded. The video route requires one and
                // otherwise throws "no FFmpeg", while the image route accepts a null codec.
                if (FFmpegLoaded()) codec = std::make_unique<TAVcodec>(nullptr, nullptr);
                if (kind == 2) {
                    if (!codec) throw ExceptionEx("qbtool", 0, "info", "no FFmpeg", 4);
                    ScanFileVideo::RetrieveInfo(item, *codec, nullptr);
                } else {
                    ScanFileImage::RetrieveInfo(item, codec.get(), nullptr);
                }
                // The row is read only after retrieval has filled it; each printed number is just
                // a label in front of its field.
                const TTFRow r = item.TableRow();
                out() << (cached ? "from cache" : "read from the file") << " (file reads "
                      << (gInfoFileReads - reads) << ")\n";
                if (kind == 2)
                    out() << "16 orientation " << r.Rotation << "\n17 width " << r.Width
                          << "\n18 height " << r.Height << "\n19 fps x1000 " << r.Rate
                          << "\n21 duration ms " << r.DurationMs << "\n23 codec " << r.CodecId
                          << '\n';
                else
                    out() << "7 bits " << r.Channels << "\n11 info " << r.InfoStored
                          << "\n16 orientation " << r.Rotation << "\n17 width " << r.Width
                          << "\n18 height " << r.Height << '\n';
            } catch (const ExceptionEx &e) {
                rc = Fail(e);
                // After a failure, the row's status is printed following the exception details.
                out() << "6 status " << item.Row.Status << '\n';
            }
        }
    }
    // Clearing the items here releases them while share, pool and scan still exist, before those
    // locals are destroyed in reverse order.
    share.Items.clear();
    return rc;
}

} // namespace

// The sub-commands of "qbtool sig" kept here; -1 when sub is none of them.
int RunSigMedia(const QString &sub, const QStringList &rest) {
    if (sub == "decode") return RunDecode(rest);
    if (sub == "file") return RunFile(rest);
    if (sub == "info") return RunInfo(rest);
    return -1;
}
