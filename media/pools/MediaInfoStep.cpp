// The information step of image and video items.
#include "media/pools/MediaInfoStep.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "database/DBLiteDatabase.h"
#include "platform/FileRead.h"
#include "filetypes/IdCards.h"
#include "filetypes/ImageFormat.h"
#include "media/decode/AVcodec.h"
#include "media/decode/AudioInfoData.h"
#include "media/decode/Heif.h"
#include "media/decode/Psd.h"
#include "media/metadata/Exif.h"
#include "media/metadata/ExifData.h"
#include "media/metadata/MediaInfo.h"
#include "media/pools/ImageDecoders.h"
#include "scan/ScanHooks.h"
#include "scan/ScanItem.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <utility>

namespace nsScan {

// Counts every file read by the image, video and audio information steps; each RetrieveInfoNext
// adds one before it opens the file, even when the read then fails.
std::atomic<int64_t> gInfoFileReads{0};

namespace {

// Field numbers of the item's row in the table, as passed to SetFieldValue; the image, video and
// audio steps each write only a subset of them.
enum : uint32_t {
    kFStatus = 6,
    kFBits = 7,
    kFInfo = 11,
    kFRotation = 16,
    kFWidth = 17,
    kFHeight = 18,
    kFRate = 19,
    kFBitrate = 20,
    kFDuration = 21,
    kFAudible = 22,
    kFCodec = 23
};

// Null when there is no database, which the callers treat as "read the file but store nothing".
TDBLiteTable *TF() {
    return DbLite ? DbLite->pTF : nullptr;
}

// A thread waiting for a row another thread is filling sleeps between tries instead of spinning
// for the length of a whole file read.
constexpr int32_t kRowWaitMs = 1;

// Writes fields of the item's row under the table's exclusive lock, in the given order.
void StoreFields(TScanItem &item, std::initializer_list<std::pair<uint32_t, uint64_t>> fields) {
    TDBLiteTable *tf = TF();
    if (!tf || item.RowId == 0) return;
    // The key is taken before the lock so it can be compared with the row the id points at once
    // the lock is held.
    const TDBLiteKey128 key = item.Key();
    tf->BeginWrite();
    try {
        uint8_t *row = tf->RowFromId(item.RowId);
        TTFRow head;
        // The first 16 bytes of the stored row carry its key; if the row id now holds another
        // file's row, nothing is written.
        tf->ReadRowData(row, &head, 16);
        if (head.Key() == key)
            for (const auto &[field, value] : fields) tf->SetFieldValue(row, field, value);
    } catch (...) {
        // The exclusive lock is released before the failure goes on, so a throwing write never
        // leaves the table locked.
        tf->EndWrite();
        throw;
    }
    tf->EndWrite();
}

void StoreImageFields(TScanItem &item) {
    const TTFRowCore &r = item.Row;
    const TTFRowMedia &media = item.Media();
    // Only the image facts are written here; the codec id that SetImage may fill stays in memory.
    StoreFields(item, {{kFBits, uint8_t(media.Channels)},
                       {kFWidth, media.Width},
                       {kFHeight, media.Height},
                       {kFRotation, uint8_t(media.Rotation)},
                       {kFInfo, uint8_t(r.InfoStored)}});
}

void UnlockRow(TScanItem &item) {
    if (TDBLiteTable *tf = TF(); tf && item.RowId != 0) tf->UnlockRow(item.RowId, false);
}

// The kStoppedExtra mark is what lets Guarded tell a stop from a fault of the file.
[[noreturn]] void Stopped(const char *unit, const char *method, const QString &dump) {
    throw ExceptionEx(QString::fromLatin1(unit), __LINE__, QString::fromLatin1(method),
                      QStringLiteral("Scan stopped"), llVerbose, dump, -1, kStoppedExtra);
}

// A null flag means the caller gave no stop request, so this is never true for it; the load is
// acquire so writes made before the flag was set are visible.
bool IsStopping(const std::atomic<bool> *stop) {
    return stop && stop->load(std::memory_order_acquire);
}

// Steps 1 to 3 of the protocol: the item's row exists and is owned by the calling thread.
// Returns false when the stored values stand (the file is not read).
bool OwnRow(TScanItem &item, const std::atomic<bool> *stop, const char *unit) {
    // Without a table there is nothing to lock: the file is read only if the item's own copy has
    // no stored facts.
    TDBLiteTable *tf = TF();
    if (!tf) return !item.Row.InfoStored;
    auto terminated = [stop] { return IsStopping(stop); };
    if (item.RowId != 0) {
        // Facts already stored for a known row need neither a lock nor a read.
        if (item.Row.InfoStored) return false;
        // Waits for another thread's lock in steps of kRowWaitMs and gives up only on a stop
        // request; giving up throws the stop exception instead of returning.
        if (!tf->LockRow(item.RowId, kRowWaitMs, terminated))
            Stopped(unit, "RetrieveInfo", QString());
        // Rereads the row after the lock, so facts another thread stored while this one waited are
        // seen and the file is not read twice.
        item.FindDbRow(false);
    } else if (!item.CreateDbRow(true, false)) {
        // Creation failed, so another thread made the row first: it is found, then locked and
        // reread as above.
        item.FindDbRowShared();
        // With no row at all, the facts are read into memory only; UnlockRow later does nothing
        // because RowId stays 0.
        if (item.RowId == 0) return !item.Row.InfoStored; // no row to be had: read, don't store
        if (!tf->LockRow(item.RowId, kRowWaitMs, terminated))
            Stopped(unit, "RetrieveInfo", QString());
        item.FindDbRow(false);
    }
    return !item.Row.InfoStored;
}

// The three failure clauses: the row released, status 2 recorded (not for a stop, which marks
// the item for this scan only), the failure passed on.
template <class Body>
void Guarded(TScanItem &item, const char *unit, Body body) {
    // The unit name is used for failures raised outside the step's own exceptions.
    const QString file = QString::fromLatin1(unit);
    auto fail = [&](bool stopped) {
        // The row is released first in every failure, so a failing file does not leave other
        // threads waiting on its row.
        UnlockRow(item);
        if (stopped)
            item.SetStatusFailed();
        else
            item.SetDbStatus2();
    };
    try {
        body();
    } catch (const ExceptionEx &e) {
        // An ExceptionEx keeps its own text and level; only its mark decides whether the status is
        // the scan-only failure or status 2.
        fail(e.Extra == kStoppedExtra);
        throw;
    } catch (const std::exception &e) {
        fail(false);
        // A standard exception is wrapped as an error of RetrieveInfo, so callers only ever see
        // ExceptionEx.
        throw ExceptionEx::FromException(file, __LINE__, QStringLiteral("RetrieveInfo"), e,
                                         llError);
    } catch (...) {
        fail(false);
        throw ExceptionEx(file, __LINE__, QStringLiteral("RetrieveInfo"),
                          QStringLiteral("Exception..."), llError);
    }
}

[[noreturn]] void ImageFail(int line, const QString &description, uint32_t level,
                            const QString &dump) {
    throw ExceptionEx(QStringLiteral("ScanFileImage"), line, QStringLiteral("RetrieveInfoNext"),
                      description, level, dump);
}

// The size a Qt reader finds in the file's header; false when it cannot tell.
bool HeaderSize(const QString &path, int32_t &w, int32_t &h) {
    // QImageReader::size reads only the header, so a huge picture is measured without being
    // decoded.
    QFile file;
    if (!platform::OpenRegularFile(file, path)) return false;
    QImageReader reader(&file);
    // Auto transform is off, so the size is the stored one and not turned by the file's
    // orientation.
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid()) return false;
    w = size.width(), h = size.height();
    return true;
}

void SetImage(TScanItem &item, int32_t bits, int32_t orientation, int64_t w, int64_t h) {
    // Width and height are kept in 16 bits and channels and rotation in 8.
    TTFRowMedia &media = item.EditMedia();
    media.Channels = int8_t(bits);
    media.Rotation = int8_t(orientation);
    media.Width = uint16_t(w);
    media.Height = uint16_t(h);
    // The codec the picture's decoding would report, known from its type (<iC> and <iCF> of a
    // picture the scan did not decode).
    if (media.CodecId == 0 && item.Card) media.CodecId = FFToAVCodecId(item.Card->FF);
    // Setting this flag is what makes RetrieveInfo write the facts to the row; a branch that skips
    // SetImage leaves the row unwritten.
    item.Row.InfoStored = 1;
}

} // namespace

bool CheckBmpHeader(const uint8_t *head, size_t length, uint64_t fileSize, TBmpHeaderFacts &facts) {
    // A header shorter than 54 bytes is padded with zeros, which fails the signature test at
    // offset 0.
    uint8_t b[54] = {};
    std::memcpy(b, head, std::min(length, sizeof b));
    auto u16 = [&](int o) { return uint32_t(b[o] | b[o + 1] << 8); };
    auto u32 = [&](int o) {
        return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 |
               uint32_t(b[o + 3]) << 24;
    };
    const uint32_t statedSize = u32(2), bits = u16(28);
    // Only the low 32 bits of the file size are compared; when they are zero the stated size is
    // not checked. Also required: the words at 0 and 26, bit depths from the listed set, and the
    // signed value at 30 below 14.
    const bool bmp =
        fileSize >= 1 && (uint32_t(fileSize) == 0 || statedSize == uint32_t(fileSize)) &&
        u16(0) == 0x4D42 && u16(26) == 1 && u32(34) <= statedSize &&
        (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32) &&
        int32_t(u32(30)) < 14;
    if (!bmp) return false;
    // A negative height is read as signed and made positive, so a stored height of -100 gives
    // Height 100.
    const int64_t height = int32_t(u32(22));
    facts.Bits = int32_t(bits);
    facts.Width = int32_t(u32(18));
    facts.Height = height < 0 ? -height : height;
    return true;
}

namespace ScanFileImage {

void RetrieveInfoNext(TScanItem &item, TAVcodec *codec, const std::atomic<bool> *stop) {
    const QString path = item.CacheFile4Analysis(true, stop);
    const QString text = item.GetLogText(2);
    // The card's reader code picks the branch below; an item without a card takes the default,
    // header-only branch.
    const uint32_t reader = item.Card ? item.Card->CodecInfo : 0;
    const uint16_t ff = item.Card ? item.Card->FF : 0;
    ++gInfoFileReads;
    switch (reader) {
    case 1: {
        TPngHeader h;
        if (!ReadPngHeader(path, h))
            ImageFail(__LINE__, QStringLiteral("LoadFromFile failed!"), llVerbose, text);
        if (h.Width == 0 || h.Height == 0)
            ImageFail(__LINE__, QStringLiteral("Image with dimension(s)=0"), llVerbose, text);
        int32_t bits = 0;
        // Bits per pixel are the depth times the samples of the colour type: type 2 at depth 8
        // gives 24, type 6 at depth 8 gives 32, an unknown type gives 0.
        switch (h.ColourType) {
        case 0:
        case 3: bits = h.BitDepth; break;
        case 2: bits = 3 * h.BitDepth; break;
        case 4: bits = 2 * h.BitDepth; break;
        case 6: bits = 4 * h.BitDepth; break;
        default: break;
        }
        SetImage(item, bits, 1, h.Width, h.Height);
        break;
    }
    case 2: {
        uint8_t b[54] = {};
        uint64_t size = 0;
        bool opened = false;
        {
            QFile f;
            // The file is closed at the end of this block, before the header is checked.
            if (platform::OpenRegularFile(f, path)) {
                opened = true;
                size = uint64_t(f.size());
                f.read(reinterpret_cast<char *>(b), sizeof b); // a short file reads as zeros
            } else if (gLogs) {
                gLogs->Log("ScanFileImage", __LINE__, "RetrieveInfoNext", "CreateFile failed!",
                           llError, path);
            }
        }
        TBmpHeaderFacts facts;
        if (!opened || !CheckBmpHeader(b, sizeof b, size, facts))
            ImageFail(__LINE__, QStringLiteral("File is not a BMP!"), llVerbose, text);
        SetImage(item, facts.Bits, 1, facts.Width, facts.Height);
        break;
    }
    case 16: {
        TExifData exif;
        TPsd psd(&exif);
        // A file that fails to open or parse throws nothing here: the facts stay unset and
        // RetrieveInfo stores nothing.
        if (psd.Open(path) == 0 && psd.Parse() == 0)
            SetImage(item, psd.Depth, 1, psd.Width, psd.Height);
        break;
    }
    case 128: {
        TExif exif;
        int32_t w = 0, h = 0;
        if (exif.Open(path) == 0 && exif.Analyse() == 0 && (exif.GetDimensions(w, h), w && h)) {
            const int32_t orientation = exif.Data() ? exif.GetOrientation() : 0;
            // For a turned picture the stored width and height are swapped, so 4000 by 3000 with a
            // turning orientation is recorded as 3000 by 4000.
            if (IsOrientationRotated(uint8_t(orientation))) std::swap(w, h);
            SetImage(item, exif.GetBitsPerPixel(), orientation, w, h);
        } else {
            // Without usable EXIF dimensions the Qt header size is used, with 24 bits and
            // orientation 0.
            if (!HeaderSize(path, w, h))
                ImageFail(__LINE__, QStringLiteral("LoadFromFile failed!"), llVerbose, text);
            SetImage(item, 24, 0, w, h);
        }
        break;
    }
    case 256: {
        TMediaInfo info;
        if (Heif::GetInfo(path, info) != 0)
            ImageFail(__LINE__, QStringLiteral("Retrieve media dimension failed!"), llVerbose,
                      text);
        // Only the low byte of the bit depth is kept, and the angle is turned into an orientation
        // value.
        SetImage(item, int32_t(info.BitDepth & 0xFF), AngleToOrientation(info.Angle), info.Width,
                 info.Height);
        break;
    }
    case 512: {
        TExif exif;
        int32_t w = 0, h = 0, o = 0;
        bool done = false;
        if (exif.Open(path) == 0 && exif.Analyse() == 0) {
            exif.GetDimensions(w, h);
            o = exif.GetOrientation();
            if (IsAngleQuarterTurn(OrientationToAngle(uint8_t(o), false))) std::swap(w, h);
            // The EXIF facts are kept only for a non-zero size and a usable picture; otherwise the
            // general media reader below fills them.
            if (w && h && exif.HasUsablePicture()) {
                SetImage(item, exif.GetBitsPerPixel(), o, w, h);
                done = true;
            }
        }
        if (!done) {
            TMediaInfo info;
            // This second read gets no stop flag.
            RetreiveInfo(info, item.Card, item.CacheFile4Analysis(true, nullptr), 8195);
            SetImage(item, int32_t(info.BitDepth & 0xFF), AngleToOrientation(info.Angle),
                     info.Width, info.Height);
        }
        break;
    }
    case 8192: {
        // A null codec, possible through the image hook, fails only this branch; the other
        // branches do not use the codec.
        if (!codec) ImageFail(__LINE__, QStringLiteral("Avcodec not found!"), llError, text);
        TMediaInfo info;
        codec->LogText = text;
        if (codec->ProcessImage(path, ff, false, 0, &info, nullptr) != 0)
            ImageFail(__LINE__, QStringLiteral("Retrieve media dimension failed!"), llVerbose,
                      text);
        SetImage(item, int32_t(info.BitDepth & 0xFF), AngleToOrientation(info.Angle), info.Width,
                 info.Height);
        break;
    }
    default: {
        int32_t w = 0, h = 0;
        if (!HeaderSize(path, w, h))
            ImageFail(__LINE__, QStringLiteral("LoadFromFile failed!"), llVerbose, text);
        // Only three file formats get a known bit depth; all others are stored with 0 bits.
        const int32_t bits = ff == 4101 ? 8 : ff == 4113 ? 24 : ff == 4102 ? 32 : 0;
        SetImage(item, bits, 1, w, h);
        break;
    }
    }
}

void RetrieveInfo(TScanItem &item, TAVcodec *codec, const std::atomic<bool> *stop) {
    // The stored values stand: no lock, no file access.
    if (item.RowId != 0 && item.Row.InfoStored) return;
    Guarded(item, "ScanFileImage", [&] {
        if (OwnRow(item, stop, "ScanFileImage")) {
            RetrieveInfoNext(item, codec, stop);
            if (item.Row.InfoStored) StoreImageFields(item);
        }
        // Reached also when OwnRow returned false, so a row locked only to find its facts already
        // stored is released.
        UnlockRow(item);
    });
}

} // namespace ScanFileImage

namespace ScanFileVideo {

void RetrieveInfoNext(TScanItem &item, TAVcodec &codec, const std::atomic<bool> *stop) {
    TVideoStreamInfo info;
    TVideoSampleItem sample;
    sample.Item = &item;
    sample.Path = item.CacheFile4Analysis(true, stop);
    sample.LogText = item.GetLogText(2);
    ++gInfoFileReads;
    int r = 0;
    try {
        // An ExceptionEx passes unchanged; a standard exception is wrapped at verbose level with
        // the file's log text.
        r = codec.ProcessVideo(sample, info, true, false, 0);
    } catch (const ExceptionEx &) {
        throw;
    } catch (const std::exception &e) {
        throw ExceptionEx::FromException(QStringLiteral("ScanFileVideo"), __LINE__,
                                         QStringLiteral("RetrieveInfoNext"), e, llVerbose,
                                         sample.LogText);
    }
    // A stop is not a fault of the file: nothing is recorded for it.
    if (r == 1 || StopRequested(codec.StopFlag) || IsStopping(stop))
        Stopped("ScanFileVideo", "RetrieveInfoNext", QStringLiteral("iReturn=%1").arg(r));
    // Any other non-zero result is a fault of the file, so Guarded records status 2 for it.
    if (r != 0)
        throw ExceptionEx(QStringLiteral("ScanFileVideo"), __LINE__,
                          QStringLiteral("RetrieveInfoNext"),
                          QStringLiteral("Cannot process this file"), llWarning,
                          QStringLiteral("iReturn=%1").arg(r));
    TTFRowCore &row = item.Row;
    TTFRowMedia &media = item.EditMedia();
    media.Rate = uint32_t(info.FpsX1000);
    media.Width = uint16_t(info.Width);
    media.Height = uint16_t(info.Height);
    media.CodecId = info.CodecId;
    // The duration goes through 32 unsigned bits before being stored as a signed value.
    media.DurationMs = int32_t(uint32_t(uint64_t(info.DurationMs)));
    media.Rotation = int8_t(AngleToOrientation(info.Rotation));
    // The sound's channel count (0: a silent video) is a fact of the video too: the quality
    // order weighs it and the side grid shows it.
    media.Channels = int8_t(std::clamp(info.AudioChannels, 0, 127));
    row.InfoStored = 1;
    // The video step writes its own fields here, with the info flag last, instead of in
    // RetrieveInfo as the image step does.
    StoreFields(item, {{kFDuration, uint32_t(media.DurationMs)},
                       {kFBits, uint8_t(media.Channels)},
                       {kFRate, media.Rate},
                       {kFCodec, uint32_t(media.CodecId)},
                       {kFRotation, uint8_t(media.Rotation)},
                       {kFWidth, media.Width},
                       {kFHeight, media.Height},
                       {kFInfo, 1}});
}

void RetrieveInfo(TScanItem &item, TAVcodec &codec, const std::atomic<bool> *stop) {
    if (item.RowId != 0 && item.Row.InfoStored) return;
    Guarded(item, "ScanFileVideo", [&] {
        if (OwnRow(item, stop, "ScanFileVideo")) RetrieveInfoNext(item, codec, stop);
        UnlockRow(item);
    });
}

} // namespace ScanFileVideo

namespace ScanFileAudio {

void RetrieveInfoNext(TScanItem &item, TAudioInfoData &reader, const std::atomic<bool> *stop) {
    const QString text = item.GetLogText(2);
    TAudioStreamInfo info;
    ++gInfoFileReads;
    try {
        reader.ReadAudio(info, item.CacheFile4Analysis(true, stop),
                         item.Card ? item.Card->CodecHash : 0, item.Card ? item.Card->FF : 0, true);
    } catch (const ExceptionEx &) {
        throw;
    } catch (const std::exception &e) {
        throw ExceptionEx::FromException(QStringLiteral("AudioInfoData"), __LINE__,
                                         QStringLiteral("RetrieveInfoNext"), e, llVerbose, text);
    }
    // The stop is checked after the read, so a read cut short by a stop is not taken for the
    // file's facts.
    if (IsStopping(stop) || (reader.AVcodecReader && StopRequested(reader.AVcodecReader->StopFlag)))
        Stopped("AudioInfoData", "RetrieveInfoNext", QString());
    // Zeros from a file that could not be read are no facts: keeping them would show a sound
    // of 0 ms at 0 Hz until the file changes.
    if (info.Status == 99)
        throw ExceptionEx(QStringLiteral("AudioInfoData"), __LINE__,
                          QStringLiteral("RetrieveInfoNext"),
                          QStringLiteral("Cannot process this file"), llVerbose, text);
    TTFRowCore &row = item.Row;
    TTFRowMedia &media = item.EditMedia();
    media.DurationMs = info.DurationMs;
    media.AudioValue = info.AudibleDurationMs;
    // A negative sample rate or bit rate is stored as 0.
    media.Rate = uint32_t(std::max(info.SampleRate, 0));
    media.Channels = int8_t(info.Channels);
    media.Bitrate = uint32_t(std::max(info.BitRate, 0));
    media.CodecId = info.CodecId;
    row.InfoStored = 1;
    StoreFields(item, {{kFDuration, uint32_t(media.DurationMs)},
                       {kFAudible, uint32_t(media.AudioValue)},
                       {kFRate, media.Rate},
                       {kFBits, uint8_t(media.Channels)},
                       {kFBitrate, media.Bitrate},
                       {kFCodec, uint32_t(media.CodecId)},
                       {kFInfo, 1}});
}

void RetrieveInfo(TScanItem &item, TAudioInfoData &reader, const std::atomic<bool> *stop) {
    if (item.RowId != 0 && item.Row.InfoStored) return;
    Guarded(item, "AudioInfoData", [&] {
        // As for video, the row is written inside RetrieveInfoNext, and Guarded handles every
        // failure of it.
        if (OwnRow(item, stop, "AudioInfoData")) RetrieveInfoNext(item, reader, stop);
        UnlockRow(item);
    });
}

} // namespace ScanFileAudio

void InstallMediaInfoHooks() {
    // The hooks pass no stop flag, so only the codec's or reader's own stop flag can end a read;
    // the integer argument is not used.
    gScanMediaHooks.ImageRetrieveInfo = [](TScanItem &item, void *source, int32_t) {
        ScanFileImage::RetrieveInfo(item, static_cast<TAVcodec *>(source), nullptr);
    };
    gScanMediaHooks.VideoRetrieveInfo = [](TScanItem &item, void *source, int32_t) {
        if (source) {
            ScanFileVideo::RetrieveInfo(item, *static_cast<TAVcodec *>(source), nullptr);
            return;
        }
        // A video call without a codec uses one made on the calling thread at its first such call
        // and kept for the rest of that thread's life.
        thread_local std::unique_ptr<TAVcodec> own;
        if (!own) own = std::make_unique<TAVcodec>(nullptr, nullptr);
        ScanFileVideo::RetrieveInfo(item, *own, nullptr);
    };
    gScanMediaHooks.AudioRetrieveInfo = [](TScanItem &item, void *source) {
        if (source) {
            ScanFileAudio::RetrieveInfo(item, *static_cast<TAudioInfoData *>(source), nullptr);
            return;
        }
        // As for video, a call without a reader uses one per thread, made once and reused.
        thread_local std::unique_ptr<TAudioInfoData> own;
        if (!own) own = std::make_unique<TAudioInfoData>(nullptr);
        ScanFileAudio::RetrieveInfo(item, *own, nullptr);
    };
}

} // namespace nsScan
