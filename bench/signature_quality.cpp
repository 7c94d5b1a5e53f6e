// Quality of the perceptual signatures on a set of pictures and sounds with edited copies (made
// by signature_quality.sh): every original is paired with every edited file, and for each edit
// kind and sensibility the tool prints precision (pairs judged similar that belong together)
// and recall (edited copies found). Files are DIR/images/GROUP.EDIT.EXT and
// DIR/sounds/GROUP.EDIT.wav, the original of a group having the edit "orig".
#include "media/signature/AudioHash.h"
#include "media/signature/ImageCompare.h"
#include "media/signature/ImageHash.h"
#include "media/signature/WavPcm.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

// One file's signature and its place in the benchmark. Group and edit come from the file name, and
// words hold the image or sound signature. Key is set only for images, whose comparison takes it
// along with the words.
struct TEntry {
    QString group, edit;
    std::vector<uint32_t> words;
    TItemKey key;
};

// Takes the first two dot-separated fields as group and edit, so "cat.blur.jpg" gives group "cat"
// and edit "blur". A name with fewer than three fields, such as "cat.jpg", is rejected and the
// caller skips the file.
bool Split(const QString &name, QString &group, QString &edit) {
    const QStringList parts = name.split('.');
    if (parts.size() < 3) return false;
    group = parts[0];
    edit = parts[1];
    return true;
}

// Derives a stable 128-bit key from the path: the MD5 digest of its UTF-8 bytes, with the first
// eight bytes going into First and the last eight into Second. The same path therefore gets the
// same key on every run.
TItemKey KeyOf(const QString &path) {
    const QByteArray d = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5);
    TItemKey k;
    memcpy(&k.First, d.constData(), 8);
    memcpy(&k.Second, d.constData() + 8, 8);
    return k;
}

std::vector<TEntry> LoadImages(const QString &dir) {
    std::vector<TEntry> out;
    TImageHash hash;
    TImageBlockGrid grid;
    for (const QFileInfo &fi : QDir(dir).entryInfoList(QDir::Files, QDir::Name)) {
        TEntry e;
        if (!Split(fi.fileName(), e.group, e.edit)) continue;
        QImage img(fi.filePath());
        if (img.isNull() || img.width() < 24 || img.height() < 24) {
            fprintf(stderr, "skipped %s\n", qPrintable(fi.fileName()));
            continue;
        }
        // Converting to RGB32 gives four bytes per pixel whatever the file held, which matches
        // BitsPerPixel 32 below.
        img = img.convertToFormat(QImage::Format_RGB32);
        // The view starts at the last scan line and steps backwards, so the signature reads the
        // picture bottom row first without copying it.
        TPixelView v;
        v.Pixels = img.constScanLine(img.height() - 1);
        v.Stride = -ptrdiff_t(img.bytesPerLine());
        v.Width = img.width();
        v.Height = img.height();
        v.BitsPerPixel = 32;
        e.words.assign(kImageSignatureWords, 0);
        ComputeImageSignature(hash, grid, v, 0, e.words.data());
        e.key = KeyOf(fi.filePath());
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<TEntry> LoadSounds(const QString &dir) {
    std::vector<TEntry> out;
    TAudioHash hash;
    for (const QFileInfo &fi : QDir(dir).entryInfoList(QDir::Files, QDir::Name)) {
        TEntry e;
        if (!Split(fi.fileName(), e.group, e.edit)) continue;
        QFile f(fi.filePath());
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = f.readAll();
        TWavPcm wav;
        if (!ReadWavPcm(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()),
                        wav)) {
            fprintf(stderr, "skipped %s\n", qPrintable(fi.fileName()));
            continue;
        }
        TAudioSignature words{};
        TAudioFingerprintStream s;
        s.SampleRate = wav.SampleRate;
        s.Channels = wav.Channels;
        // Rounds bits up to whole bytes: 16 bits give 2, and 24 bits give 3.
        s.BytesPerSample = (wav.BitsPerSample + 7) / 8;
        s.DurationMs = wav.DurationMs();
        hash.InitNewAudio(words.data(), &s);
        if (s.Status == 0) {
            std::vector<int16_t> block;
            const size_t c = size_t(wav.Channels);
            // Feeds the interleaved samples in blocks of at most 4096 frames, so 10000 frames go
            // in as 4096, 4096 and 1808. An AddSamples result of 0 stops feeding early, and the
            // sub-hashes are still computed from what was taken.
            for (size_t i = 0; i < wav.Frames; i += 4096) {
                const size_t n = std::min<size_t>(4096, wav.Frames - i);
                block.resize(n * c);
                memcpy(block.data(), wav.Data + i * c * 2, n * c * 2);
                if (hash.AddSamples(block.data(), int32_t(n), wav.Channels) == 0) break;
            }
            hash.ComputeSubHashes(&s);
        }
        // Status is read again here, so a failure from either InitNewAudio or ComputeSubHashes
        // drops the file.
        if (s.Status != 0) {
            fprintf(stderr, "no fingerprint for %s (status %d)\n", qPrintable(fi.fileName()),
                    s.Status);
            continue;
        }
        e.words.assign(words.begin(), words.end());
        out.push_back(std::move(e));
    }
    return out;
}

// Prints one row per edit kind, in the map's alphabetical order, with precision and recall for
// sensibilities 0 to 5. A final row gives unrelated originals judged similar. Every original is
// tried against every edited file of the kind, and a similar pair counts as true when both share a
// group. With 10 blurred files, where 8 match their own original and 2 a foreign one, precision is
// 8/10 and recall 8/10. Recall divides by the file count, taking each edited file to have one
// original.
template <typename Similar>
void Report(const char *title, const std::vector<TEntry> &all, Similar similar) {
    std::vector<const TEntry *> originals;
    std::map<QString, std::vector<const TEntry *>> byEdit;
    for (const TEntry &e : all)
        (e.edit == "orig" ? originals.push_back(&e) : byEdit[e.edit].push_back(&e));
    printf("\n%s: %zu originals\n%-12s", title, originals.size(), "edit");
    for (int s = 0; s <= 5; ++s) printf("   sens %d P/R  ", s);
    printf("\n");
    for (const auto &[edit, files] : byEdit) {
        printf("%-12s", qPrintable(edit));
        for (int s = 0; s <= 5; ++s) {
            int tp = 0, fp = 0;
            for (const TEntry *o : originals)
                for (const TEntry *f : files)
                    if (similar(*o, *f, s)) (o->group == f->group ? tp : fp)++;
            const int groups = int(files.size());
            // When nothing at all was judged similar, precision has no value and is printed as a
            // dash, with recall 0.
            if (tp + fp == 0)
                printf("    -  /%5.2f  ", 0.0);
            else
                printf("  %5.2f/%5.2f  ", double(tp) / (tp + fp), double(tp) / groups);
        }
        printf("\n");
    }
    // Unrelated originals judged similar.
    printf("%-12s", "orig-vs-orig");
    for (int s = 0; s <= 5; ++s) {
        int fp = 0, pairs = 0;
        // Each unordered pair of originals is tried once, so 20 originals give 190 pairs. Both
        // counts start again for each sensibility.
        for (size_t i = 0; i < originals.size(); ++i)
            for (size_t j = i + 1; j < originals.size(); ++j, ++pairs)
                fp += similar(*originals[i], *originals[j], s);
        printf("  %3d of %4d   ", fp, pairs);
    }
    printf("\n");
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Without a directory argument the tool prints its usage and exits with 2.
    if (argc < 2) {
        fprintf(stderr, "usage: %s DIR (made by bench/signature_quality.sh)\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const auto images = LoadImages(dir + "/images");
    const auto sounds = LoadSounds(dir + "/sounds");
    // Variant 0 runs the image report with default options. Variant 1 switches on rotation and
    // mirror tests in both the pre-check and the variant comparison.
    for (int variant = 0; variant < 2; ++variant) {
        const bool withOptions = variant == 1;
        Report(withOptions ? "Images, rotation and mirror tests on" : "Images, default options",
               images, [&](const TEntry &a, const TEntry &b, int s) {
                   const TImageSensibility &row = ImageSensibilityRow(s);
                   TPreCheckRow pre;
                   pre.BlockDiffMax = row.iBlockDiffMax;
                   pre.NegativeMargin = row.iNegativeMargin;
                   TPreCheckScan scan;
                   scan.IncludeRot = scan.IncludeSym = withOptions;
                   // The block-difference pre-check runs first, and a pair it rejects counts as
                   // dissimilar without the full comparison.
                   if (!BlockDiffPasses(a.words.data(), b.words.data(), pre, scan)) return false;
                   TImageVariantOptions o{withOptions, withOptions, false, row.iVariantDiffMax};
                   return CompareImagePair(a.words.data(), a.key, b.words.data(), b.key, row, o) !=
                          eImageMatch::None;
               });
    }
    // Sounds get one report, with the sensibility row supplying the bit and segment thresholds
    // handed to the comparison.
    Report("Sounds", sounds, [](const TEntry &a, const TEntry &b, int s) {
        const TAudioSensibility &row = AudioSensibilityRow(s);
        return CompareAudioSignatures(a.words.data(), b.words.data(), row.iBitThreshold,
                                      row.iSegmentThreshold);
    });
    return 0;
}
