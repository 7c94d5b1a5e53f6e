// qbtool sig: the perceptual signatures of pictures, video frames and sounds, and the pair
// tests between them, printed with every number the tests look at.
#include "Command.h"

#include "media/signature/AudioHash.h"
#include "media/signature/ImageCompare.h"
#include "media/signature/ImageHash.h"
#include "media/signature/VideoHash.h"
#include "media/signature/VideoPairTest.h"
#include "media/signature/WavPcm.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <bit>
#include <cstring>
#include <vector>

// The image decoder and information sub-commands (SigMediaCmd.cpp); -1 for another name.
int RunSigMedia(const QString &sub, const QStringList &rest);

namespace {

// 1 << 30 is 1073741824 bytes (1 GiB). ReadAll refuses any file larger than this before reading
// it.
constexpr qint64 kMaxInput = 1LL << 30;

QString Hex(uint32_t v) {
    // Eight lowercase hex digits, zero-padded, for example 255 prints as 000000ff, so the word
    // columns line up.
    return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0'));
}

bool ReadAll(const QString &path, QByteArray &bytes) {
    QFile f(path);
    // An open failure and an oversize file give the same message and the same false result.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxInput) {
        qbtool::err() << "sig: cannot read " << path << '\n';
        return false;
    }
    bytes = f.readAll();
    return true;
}

// All three default to 0 and are set only by PictureOption.
struct TPictureOptions {
    int margin = 0, mode = 0, angle = 0;
};

// The picture handed bottom row first, as the decoders hand it.
bool PictureSignature(const QString &path, const TPictureOptions &o, TImageHash &hash,
                      TImageBlockGrid &grid, uint32_t *words) {
    QImage img(path);
    if (img.isNull()) {
        qbtool::err() << "sig: cannot decode " << path << '\n';
        return false;
    }
    // Pictures narrower or shorter than 24 pixels are refused before any hashing.
    if (img.width() < 24 || img.height() < 24) {
        qbtool::err() << "sig: picture under 24 pixels: " << path << '\n';
        return false;
    }
    // Converting to RGB32 whatever the source format makes the 32 bits per pixel given to the view
    // true.
    img = img.convertToFormat(QImage::Format_RGB32);
    TPixelView view;
    // The view starts at the last scanline and steps back by one line's bytes, so its first row is
    // the bottom one. With height 100, row 0 of the view is scanline 99 and row 99 is scanline 0.
    view.Pixels = img.constScanLine(img.height() - 1);
    view.Stride = -ptrdiff_t(img.bytesPerLine());
    view.Width = img.width();
    view.Height = img.height();
    view.BitsPerPixel = 32;
    // Margin settings go into the grid before ComputeImageSignature, which reads them from there.
    grid.MarginPercent = o.margin;
    grid.MarginMode = o.mode;
    return ComputeImageSignature(hash, grid, view, o.angle, words);
}

TItemKey KeyOf(const QString &path) {
    // MD5 of the UTF-8 absolute path, so relative and absolute names of the same file give the
    // same key. Bytes 0 to 7 fill First and bytes 8 to 15 fill Second, copied in host byte order.
    const QByteArray d = QCryptographicHash::hash(QFileInfo(path).absoluteFilePath().toUtf8(),
                                                  QCryptographicHash::Md5);
    TItemKey k;
    memcpy(&k.First, d.constData(), 8);
    memcpy(&k.Second, d.constData() + 8, 8);
    return k;
}

bool PictureOption(const QStringList &args, int &i, TPictureOptions &o) {
    const QString &a = args[i];
    // When no value follows, the option is not taken. The caller then sees a "--" argument and
    // treats it as a usage error. Values are not range-checked; a non-number reads as 0.
    if (i + 1 >= args.size()) return false;
    if (a == "--margin")
        o.margin = args[++i].toInt();
    else if (a == "--margin-mode")
        o.mode = args[++i].toInt();
    else if (a == "--angle")
        o.angle = args[++i].toInt();
    else
        return false;
    return true;
}

int RunGrid(const QStringList &args) {
    TPictureOptions o;
    QString file;
    for (int i = 0; i < args.size(); ++i) {
        if (PictureOption(args, i, o)) continue;
        // Exactly one picture is accepted. An unknown option or a second file returns 2, which
        // RunSig turns into the usage text.
        if (args[i].startsWith("--") || !file.isEmpty()) return 2;
        file = args[i];
    }
    if (file.isEmpty()) return 2;
    TImageHash hash;
    TImageBlockGrid grid;
    TImageSignature words{};
    if (!PictureSignature(file, o, hash, grid, words.data())) return 1;
    // Large picks the "sampled" label over "weighted". The grid then follows as kImageGridSize
    // rows in row-major order, then the 64 histogram bins, then the signature words.
    qbtool::out() << "size " << grid.Width << 'x' << grid.Height << " margins " << grid.MarginX
                  << ' ' << grid.MarginY << " steps " << grid.StepX << ' ' << grid.StepY
                  << (grid.Large ? " sampled\n" : " weighted\n");
    for (int r = 0; r < kImageGridSize; ++r) {
        QStringList cells;
        for (int c = 0; c < kImageGridSize; ++c)
            cells << QString::number(hash.Grid()[r * kImageGridSize + c]);
        qbtool::out() << cells.join(' ') << '\n';
    }
    QStringList hist;
    for (int b = 0; b < 64; ++b) hist << QString::number(grid.Histogram[size_t(b)]);
    qbtool::out() << "histogram " << hist.join(' ') << '\n';
    QStringList w;
    for (uint32_t v : words) w << Hex(v);
    qbtool::out() << "words " << w.join(' ') << '\n';
    return 0;
}

int RunCmp(const QStringList &args) {
    TPictureOptions o;
    QStringList files;
    int sens = 3;
    TImageVariantOptions variants;
    for (int i = 0; i < args.size(); ++i) {
        if (PictureOption(args, i, o)) continue;
        if (args[i] == "--sens" && i + 1 < args.size())
            sens = args[++i].toInt();
        else if (args[i] == "--rot")
            variants.IncludeRot = true;
        else if (args[i] == "--sym")
            variants.IncludeSym = true;
        else if (args[i] == "--neg")
            variants.IncludeNegative = true;
        else if (!args[i].startsWith("--"))
            files << args[i];
        else
            return 2;
    }
    // Sensibility rows exist for 0..6 only; any other value, or other than two files, is a usage
    // error.
    if (files.size() != 2 || sens < 0 || sens > 6) return 2;
    TImageHash hash;
    TImageBlockGrid grid;
    TImageSignature a{}, b{};
    // The hash and grid objects are reused for the second picture. Only the two signature arrays
    // are compared afterwards.
    if (!PictureSignature(files[0], o, hash, grid, a.data()) ||
        !PictureSignature(files[1], o, hash, grid, b.data()))
        return 1;
    const TImageSensibility &row = ImageSensibilityRow(sens);
    variants.MaxDiff = row.iVariantDiffMax;
    TPreCheckRow pre;
    pre.BlockDiffMax = row.iBlockDiffMax;
    pre.NegativeMargin = row.iNegativeMargin;
    TPreCheckScan scan;
    scan.IncludeRot = variants.IncludeRot;
    scan.IncludeSym = variants.IncludeSym;
    scan.IncludeNegative = variants.IncludeNegative;
    // The number of differing bits in signature words 2 and 3. For example a[2] = 0xF0 and b[2] =
    // 0x0F differ in 8 bits, plus whatever word 3 adds.
    const int blockDiff = std::popcount(a[2] ^ b[2]) + std::popcount(a[3] ^ b[3]);
    const bool prePass = BlockDiffPasses(a.data(), b.data(), pre, scan);
    TImageCompareTrace t;
    // The full comparison runs even when the pre-filter fails, so its trace numbers are always
    // printed. The verdict still reports the pre-filter failure first.
    const eImageMatch m = CompareImagePair(a.data(), KeyOf(files[0]), b.data(), KeyOf(files[1]),
                                           row, variants, false, &t);
    // Indexed by the integer value of the eImageMatch result.
    static const char *const kMatch[] = {"not similar", "similar", "similar (rotated)",
                                         "similar (mirrored)", "similar (negative)"};
    qbtool::out() << "d1 " << t.D1 << " d2 " << t.D2 << " h " << t.H << " pA " << t.PA << " pB "
                  << t.PB << " limit " << t.Limit << " p " << t.P << '\n'
                  << "block-diff " << blockDiff << (prePass ? " pass" : " fail") << '\n'
                  << "verdict " << (prePass ? kMatch[int(m)] : "not similar (pre-filter)") << '\n';
    return 0;
}

int RunFrame(const QStringList &args) {
    QStringList files;
    int rotation = 0;
    bool flat = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--rotation" && i + 1 < args.size())
            rotation = args[++i].toInt();
        else if (args[i] == "--flat")
            flat = true;
        else if (!args[i].startsWith("--"))
            files << args[i];
        else
            return 2;
    }
    // At least one frame is needed. Every BMP goes to the same TVideoHash, and a file name
    // prefixes each line only when several frames are given.
    if (files.isEmpty()) return 2;
    TVideoHash vh;
    for (const QString &file : files) {
        QByteArray bytes;
        if (!ReadAll(file, bytes)) return 1;
        TVideoFrameHash r;
        vh.AddFrameBmp(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()),
                       rotation, r, flat, true);
        // Read right after AddFrameBmp, so it is the content rectangle of the frame just added.
        const TContentRect &c = vh.LastContent();
        if (files.size() > 1) qbtool::out() << file << ": ";
        qbtool::out() << "content " << c.Left << ' ' << c.Top << ' ' << c.Right << ' ' << c.Bottom
                      << " subhash " << Hex(r.SubHash) << " bits " << std::popcount(r.SubHash)
                      << " status " << r.Status << " flat " << r.Flat << '\n';
    }
    return 0;
}

bool LoadVideoJson(const QString &path, TVideoSignature &sig, TVideoPairItem &item,
                   TVideoSectionPlan &plan) {
    QByteArray bytes;
    if (!ReadAll(path, bytes)) return false;
    QJsonParseError e;
    // Success is judged by the parse error, not by the object. A missing field reads as 0 through
    // the Qt defaults.
    const QJsonObject o = QJsonDocument::fromJson(bytes, &e).object();
    if (e.error != QJsonParseError::NoError) {
        qbtool::err() << "sig: " << path << ": " << e.errorString() << '\n';
        return false;
    }
    item.DurationMs = o.value("duration").toInt();
    item.Size = uint64_t(o.value("size").toDouble());
    item.KeyLow = uint64_t(o.value("key").toDouble());
    plan.Head = {o.value("head").toObject().value("start").toInt(),
                 o.value("head").toObject().value("length").toInt()};
    plan.Tail = {o.value("tail").toObject().value("start").toInt(),
                 o.value("tail").toObject().value("length").toInt()};
    for (const QJsonValue &v : o.value("frames").toArray()) {
        const QJsonObject f = v.toObject();
        bool ok = false;
        // Base 0 lets a hash be written as "0x1f" (hex), with a leading 0 (octal), or as plain
        // decimal. An unparsable hash aborts the whole file.
        const uint32_t h = f.value("hash").toString().toUInt(&ok, 0);
        if (!ok) {
            qbtool::err() << "sig: " << path << ": bad hash " << f.value("hash").toString() << '\n';
            return false;
        }
        sig.Add(f.value("section").toInt(), uint32_t(f.value("time").toInt()), h);
    }
    // item keeps only a pointer to sig, so the caller must keep both alive together; RunVpair
    // declares them side by side.
    item.Signature = &sig;
    return true;
}

int RunVpair(const QStringList &args) {
    QStringList files;
    int sens = 3;
    bool trace = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--sens" && i + 1 < args.size())
            sens = args[++i].toInt();
        else if (args[i] == "--trace")
            trace = true;
        else if (!args[i].startsWith("--"))
            files << args[i];
        else
            return 2;
    }
    if (files.size() != 2 || sens < 0 || sens > 6) return 2;
    TVideoSignature sa, sb;
    TVideoPairItem a, b;
    TVideoSectionPlan pa, pb;
    if (!LoadVideoJson(files[0], sa, a, pa) || !LoadVideoJson(files[1], sb, b, pb)) return 1;
    const TVideoPairParams &row = VideoPairRow(sens);
    // Each signature is completed with the chosen row's masks and its own head and tail plan
    // before the pair test.
    sa.Complete(row.IndexMask, row.CandidateMask, pa);
    sb.Complete(row.IndexMask, row.CandidateMask, pb);
    // The capacity comes from fixed arguments, not from the loaded files.
    TVideoPairTest test(VideoPairCapacity(95000, 95000, 1000), row);
    QStringList lines;
    // Trace lines are collected only with --trace and are printed before the verdict.
    if (trace) test.Trace = &lines;
    const bool similar = test.AreSimilar(a, b, sens);
    for (const QString &l : lines) qbtool::out() << l << '\n';
    qbtool::out() << "verdict " << (similar ? "similar" : "not similar") << '\n';
    return 0;
}

bool AudioFingerprint(const QString &path, TAudioHash &hash, TAudioSignature &words,
                      TAudioFingerprintStream &stream) {
    QByteArray bytes;
    if (!ReadAll(path, bytes)) return false;
    TWavPcm wav;
    if (!ReadWavPcm(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()),
                    wav)) {
        qbtool::err() << "sig: not a PCM WAV file: " << path << '\n';
        return false;
    }
    stream.SampleRate = wav.SampleRate;
    stream.Channels = wav.Channels;
    // Bits per sample are rounded up to whole bytes: 16 gives 2, 24 gives 3, 12 gives 2.
    stream.BytesPerSample = (wav.BitsPerSample + 7) / 8;
    stream.DurationMs = wav.DurationMs();
    stream.Status = 0;
    words.fill(0);
    hash.InitNewAudio(words.data(), &stream, path);
    // A nonzero status after initialisation means no samples are fed. True is still returned, so
    // the caller prints the status, and the words stay zero.
    if (stream.Status != 0) return true;
    // Blocks of 4096 frames, copied so that the samples are aligned.
    std::vector<int16_t> block;
    const size_t frameSamples = size_t(wav.Channels);
    for (size_t f = 0; f < wav.Frames;) {
        // At most 4096 frames per step: 10000 frames go in as 4096, 4096 and 1808.
        const size_t n = std::min<size_t>(4096, wav.Frames - f);
        block.resize(n * frameSamples);
        // The offset and length count 2 bytes per sample to match the int16_t block.
        memcpy(block.data(), wav.Data + f * frameSamples * 2, n * frameSamples * 2);
        // A zero return stops feeding early; the sub-hashes are still computed from what was
        // added.
        if (hash.AddSamples(block.data(), int32_t(n), wav.Channels) == 0) break;
        f += n;
    }
    hash.ComputeSubHashes(&stream);
    return true;
}

int RunAudio(const QStringList &args) {
    QStringList files;
    // -1 prints all seven rows 0..6; a value in range prints only that row; any other value prints
    // no row.
    int sens = -1;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--sens" && i + 1 < args.size())
            sens = args[++i].toInt();
        else if (!args[i].startsWith("--"))
            files << args[i];
        else
            return 2;
    }
    if (files.isEmpty() || files.size() > 2) return 2;
    TAudioHash hash;
    // One hash object serves both files in turn; each file keeps its own words.
    TAudioSignature words[2];
    for (int k = 0; k < files.size(); ++k) {
        TAudioFingerprintStream s;
        if (!AudioFingerprint(files[k], hash, words[k], s)) return 1;
        qbtool::out() << files[k] << ": status " << s.Status << " duration " << s.DurationMs
                      << " audible " << s.AudibleDurationMs << '\n';
        // A file with nonzero status prints no words, but with two files its zero words still
        // enter the distance and the comparisons.
        if (s.Status != 0) continue;
        QStringList w;
        for (uint32_t v : words[k]) w << Hex(v);
        qbtool::out() << "words " << w.join(' ') << '\n';
    }
    if (files.size() == 2) {
        qbtool::out() << "distance " << AudioDistance(words[0].data(), words[1].data()) << '\n';
        for (int r = 0; r < 7; ++r) {
            if (sens >= 0 && r != sens) continue;
            const TAudioSensibility &row = AudioSensibilityRow(r);
            int32_t diff = 0;
            const bool ok = CompareAudioSignatures(words[0].data(), words[1].data(),
                                                   row.iBitThreshold, row.iSegmentThreshold, &diff);
            qbtool::out() << "sens " << r << " segments differing " << diff << ' '
                          << (ok ? "similar" : "not similar") << '\n';
        }
    }
    return 0;
}

int RunSig(const QStringList &args) {
    const QString sub = args.value(0);
    const QStringList rest = args.mid(1);
    int rc = 2;
    // The media sub-commands are tried first. They return -1 for a name that is not theirs, and
    // the names below are then checked.
    if (const int media = RunSigMedia(sub, rest); media != -1)
        rc = media;
    else if (sub == "grid")
        rc = RunGrid(rest);
    else if (sub == "cmp")
        rc = RunCmp(rest);
    else if (sub == "frame")
        rc = RunFrame(rest);
    else if (sub == "vpair")
        rc = RunVpair(rest);
    else if (sub == "audio")
        rc = RunAudio(rest);
    // Code 2, from an unknown sub-command or from any parser's argument error, prints the full
    // usage. Exit codes 0 and 1 pass through silently.
    if (rc == 2)
        qbtool::err() << "usage: qbtool sig grid PICTURE [--margin P --margin-mode M --angle A]\n"
                         "       qbtool sig cmp A B [--sens 0..6] [--rot] [--sym] [--neg]\n"
                         "       qbtool sig frame FRAME.bmp... [--rotation R] [--flat]\n"
                         "       qbtool sig vpair A.json B.json [--sens N] [--trace]\n"
                         "       qbtool sig audio FILE.wav [OTHER.wav] [--sens N]\n"
                         "       qbtool sig decode --decoder png|bmp|jpeg|ffmpeg|gif|heif|qt|raw "
                         "FILE [--angle A]\n"
                         "       qbtool sig file FILE [-v] [--exif-thumbnail] [--libjpeg]\n"
                         "       qbtool sig info FILE [--data DIR]\n";
    return rc;
}

} // namespace

// The short text here is the registration's usage line; the full per-sub-command forms are in
// RunSig.
QB_COMMAND("sig", "sig grid|cmp|frame|vpair|audio|decode|file|info ...", RunSig);
