// The signature of a media item: from its own rows in the signature cache, else from the rows
// of a file with the same content, else by decoding the file (CalculateHash of each kind), with
// the item's TF row owned by the worker meanwhile.
#include "media/pools/MediaHashStep.h"

#include "media/pools/ImageFileSignature.h"
#include "media/pools/MediaInfoStep.h"

#include "media/decode/AVcodec.h"
#include "media/decode/AudioInfoData.h"
#include "media/metadata/MediaInfo.h"
#include "media/pools/ScanFileAudio.h"
#include "media/pools/ScanFileImage.h"
#include "media/pools/ScanFileVideo.h"
#include "media/signature/ImageHash.h"

#include "scan/Scan.h"
#include "scan/ScanItem.h"
#include "scan/ScanItemSignature.h"
#include "scan/pools/ContentHash.h"

#include "scan/Crashfiles.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "database/DBLiteDatabase.h"
#include "filetypes/IdCards.h"
#include "settings/GlobalSettings.h"

#include <QImage>
#include <QImageReader>

#include <cstring>
#include <exception>
#include <mutex>

namespace nsScan {

TMediaScanHooks gMediaScanHooks;

namespace {

std::mutex gCountersLock;
TMediaHashCounters gCounters;

void Count(int64_t TMediaHashCounters::*field) {
    std::lock_guard<std::mutex> lock(gCountersLock);
    ++(gCounters.*field);
}

bool VerboseOn() {
    return gLogs && (gLogs->LevelMask.load() & llVerbose);
}

void Log(const char *file, int32_t line, const QString &method, const QString &text, uint32_t level,
         const QString &dump = QString()) {
    if (gLogs) gLogs->Log(file, line, method, text, level, dump);
}

// The crash guard's entry of the file being decoded: removed on every way out (a dead process
// alone leaves it behind).
class TProcessingEntry {
public:
    TProcessingEntry(const QString &entry, bool force) : entry_(entry), force_(force) {
        CrashGuardAddProcessing(entry_, force_);
    }
    ~TProcessingEntry() { CrashGuardRemoveProcessing(entry_, force_); }
    TProcessingEntry(const TProcessingEntry &) = delete;
    TProcessingEntry &operator=(const TProcessingEntry &) = delete;

private:
    QString entry_;
    bool force_;
};

ExceptionEx Aborted(const char *file, const TScanItem &item) {
    return ExceptionEx(file, __LINE__, "CalculateHash", "Scan aborted by user", llError,
                       item.GetLogText(2) + " iReturn=1");
}

// The refusal of a picture for its size (ImagePixelSizeMin, ImageResolutionMax).
bool IsSizeRefusal(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ExceptionEx &e) {
        return e.Extra == kSizeRefusedExtra;
    } catch (...) {
        return false;
    }
}

// Rethrows the exception being handled as ExceptionEx.
[[noreturn]] void RethrowAsExceptionEx(const char *file, const char *method, const char *other) {
    try {
        throw;
    } catch (const ExceptionEx &) {
        throw;
    } catch (const std::exception &e) {
        throw ExceptionEx::FromException(file, __LINE__, method, e, llError, QString());
    } catch (...) {
        throw ExceptionEx(file, __LINE__, method, other, llError, QString());
    }
}

} // namespace

void CrashGuardAddProcessing(const QString &entry, bool force) {
    if (gMediaScanHooks.AddProcessingFile)
        gMediaScanHooks.AddProcessingFile(entry, force);
    else if (gCrashFiles)
        gCrashFiles->AddProcessingFile(entry, force);
}

void CrashGuardRemoveProcessing(const QString &entry, bool force) {
    if (gMediaScanHooks.RemoveProcessingFile)
        gMediaScanHooks.RemoveProcessingFile(entry, force);
    else if (gCrashFiles)
        gCrashFiles->RemoveProcessingFile(entry, force);
}

void CrashGuardAddCrashFile(const QString &entry) {
    if (gMediaScanHooks.AddCrashFile)
        gMediaScanHooks.AddCrashFile(entry);
    else if (gCrashFiles)
        gCrashFiles->AddCrashFile(entry);
}

TMediaHashCounters GetMediaHashCounters() {
    std::lock_guard<std::mutex> lock(gCountersLock);
    return gCounters;
}

void ResetMediaHashCounters() {
    std::lock_guard<std::mutex> lock(gCountersLock);
    gCounters = TMediaHashCounters();
}

// ---- The flow, common to the three kinds ----

bool TMediaWorkerTh::LoadCachedSignature(TScanItem &item) {
    const int32_t expected = ExpectedLoadCount();
    const int32_t loaded = item.LoadSignatureFromDb(uint32_t(expected > 0 ? expected : 10));
    if (loaded < 0 && Pool->PoolIndex != 2) {
        item.SetStatusFailed();
        Log(Pool->FileName(), __LINE__, "RetrieveData", "Wrong number of SubHash", llWarning,
            item.GetLogText(2) + "\r\nNumSubHash=-1 Expected=" +
                QString::number(Pool->PoolIndex == 1 ? expected : 24));
        return false;
    }
    if (loaded < 0)
        item.SetStatusFailed();
    else
        Count(&TMediaHashCounters::FromCache);
    return loaded >= 0;
}

bool TMediaWorkerTh::TwinSearch(TScanItem &item) {
    const int64_t limit = RecopyLimit();
    if (limit <= 0 || SkipTwinSearch(item)) return false;
    if (!item.IsInDb(2) && int64_t(EffectiveSize(item)) < limit) {
        ComputeHashPart(item, 12, Pool->HashSettings, TerminateAtomic());
        if (Stopped()) return false;
    }
    const uint64_t twin = item.FindSameContentRow();
    if (twin == 0) return false;
    item.CopyFromSameContentRow(twin);
    if (item.Media().SignatureSize == 0) return false;
    if (Pool->PoolIndex != 2) {
        // The copy read the twin's rows for the item (all ten image sub-hashes).
        if (item.LoadSignatureFromDb(uint32_t(std::max(ExpectedLoadCount(), 10))) < 0) {
            item.EditMedia().SignatureSize = 0;
            return false;
        }
    } else {
        item.LoadSignatureFromDb(0);
    }
    KeepSignature(item);
    Count(&TMediaHashCounters::FromTwin);
    return true;
}

void TMediaWorkerTh::RetrieveData(TScanItem &item) {
    const char *file = Pool->FileName();
    if (VerboseOn())
        Log(file, __LINE__, "RetrieveData", "Begin processing file", llVerbose,
            item.GetLogText(2) +
                (Pool->PoolIndex == 1 ? " FileSize=" + QString::number(item.Size) : QString()));
    auto ending = [&](const char *text) {
        if (VerboseOn()) Log(file, __LINE__, "RetrieveData", text, llVerbose, item.GetLogText(2));
    };
    if (item.RowId != 0 && item.Media().SignatureSize != 0) {
        LoadCachedSignature(item);
        ending("End processing file");
        return;
    }
    TDBLiteTable *tf = DbLite ? DbLite->pTF : nullptr;
    bool owned = false;
    if (tf) {
        if (item.RowId == 0) {
            owned = item.CreateDbRow(true, false);
            if (!owned) item.FindDbRowShared();
        }
        if (item.RowId != 0 && !owned) {
            owned = tf->LockRow(item.RowId, 0, [this] { return Stopped(); });
            if (!owned) {
                ending("End processing file");
                return; // stopped while waiting
            }
            item.FindDbRow(true);
        }
    }
    auto release = [&] {
        if (owned) tf->UnlockRow(item.RowId, false);
        owned = false;
    };
    if (item.Media().SignatureSize != 0) {
        LoadCachedSignature(item);
        release();
        ending("End processing file");
        return;
    }
    try {
        if (!TwinSearch(item) && !Stopped()) {
            AllocateForHash(item);
            CalculateHash(item);
            KeepSignature(item);
        }
    } catch (...) {
        release();
        ending("End processing file (With exception)");
        RethrowAsExceptionEx(file, "RetrieveData",
                             Pool->PoolIndex == 3 ? "Exception" : "Exception...");
    }
    release();
    ending("End processing file");
}

// ---- Image ----

int32_t TScanFileImageTh::ExpectedLoadCount() const {
    return ImagePool()->SubHashCount;
}

int64_t TScanFileImageTh::RecopyLimit() const {
    return GlobalSettings.RecopyImage.load();
}

bool TScanFileImageTh::SkipTwinSearch(const TScanItem &item) const {
    return ImagePool()->MediaParams.bExifThumbnailHash && item.Card && item.Card->FF == 4097;
}

void TScanFileImageTh::RetrieveInfo(TScanItem &item) {
    ScanFileImage::RetrieveInfo(item, Image.AVcodec.get(), TerminateAtomic());
}

void TScanFileVideoTh::RetrieveInfo(TScanItem &item) {
    if (!AVcodec)
        throw ExceptionEx("ScanFileVideo", __LINE__, "RetrieveInfo", "AVcodec: Error with Dlls!",
                          llError, item.GetLogText(2));
    ScanFileVideo::RetrieveInfo(item, *AVcodec, TerminateAtomic());
}

void TScanFileAudioTh::RetrieveInfo(TScanItem &item) {
    if (!AudioReader)
        throw ExceptionEx("ScanFileAudio", __LINE__, "RetrieveInfo", "No audio reader", llError,
                          item.GetLogText(2));
    ScanFileAudio::RetrieveInfo(item, *AudioReader, TerminateAtomic());
}

void TScanFileImageTh::AllocateForHash(TScanItem &item) {
    item.AllocSubHashes(10);
}

void TScanFileImageTh::KeepSignature(TScanItem &item) {
    auto *sig = dynamic_cast<TImageItemSignature *>(item.Signature());
    if (sig && sig->Count > 5 && ImagePool()->SubHashCount == 5)
        CopySignatureToHeap(*sig, &Pool->Heap);
}

void TScanFileImageTh::CalculateHash(TScanItem &item) {
    const char *file = "ScanFileImage";
    auto *sig = dynamic_cast<TImageItemSignature *>(item.Signature());
    if (!sig || !sig->Block || sig->Count < 10)
        throw ExceptionEx(file, __LINE__, "CalculateHash", "No signature block", llError,
                          item.GetLogText(2));
    TImageFileFacts facts;
    uint32_t words[kImageSignatureWords] = {};
    {
        TProcessingEntry entry(item.GetLogText(1), false);
        try {
            if (gMediaScanHooks.ImageFileHash)
                gMediaScanHooks.ImageFileHash(*this, item, words, facts);
            else
                ReadImageFileHash(*this, item, words, facts);
        } catch (...) {
            Count(&TMediaHashCounters::DecodeFailed);
            // A stop is no failure of the file: nothing is written for it.
            if (Stopped()) throw Aborted(file, item);
            // Nor is a picture refused by the size limits, which are settings: a later scan
            // with other limits tries it again (its header alone is read to refuse it).
            if (!IsSizeRefusal(std::current_exception())) item.SetDbStatus1();
            RethrowAsExceptionEx(file, "CalculateHash", "Exception ...");
        }
        if (Stopped()) throw Aborted(file, item);
        Count(&TMediaHashCounters::Decoded);
    }
    std::memcpy(sig->Block, words, sizeof words);
    item.StoreSignatureToDb();
    TTFRowCore &r = item.Row;
    TTFRowMedia &media = item.EditMedia();
    // The size, depth and orientation stored are those the information step stores (displayed
    // size, EXIF orientation code): the decoders describe the picture they hand to the grid,
    // which for some routes is the stored size with the turn still to apply. Whichever step
    // fills the row first, the criteria compare the same values. Facts stored before stand.
    if (!r.InfoStored) {
        bool read = false;
        try {
            ScanFileImage::RetrieveInfoNext(item, Image.AVcodec.get(), TerminateAtomic());
            read = r.InfoStored != 0;
        } catch (const ExceptionEx &) {
            if (Stopped()) throw Aborted(file, item);
        }
        if (!read) {
            media.Width = uint16_t(std::clamp(facts.Width, 0, 65535));
            media.Height = uint16_t(std::clamp(facts.Height, 0, 65535));
            media.Channels = int8_t(facts.BitsPerPixel);
            media.Rotation = int8_t(AngleToOrientation(facts.Angle));
        }
    }
    r.InfoStored = 1;
    media.SignatureSize = 10;
    media.CodecId = facts.CodecId;
    if (item.RowId) item.WriteRow();
}

void ReadImageFileHash(TScanFileImageTh &worker, TScanItem &item, uint32_t *words,
                       TImageFileFacts &facts) {
    TImageWorkerObjects &w = worker.Image;
    File2Hash(w, TImageSource::FromItem(item), worker.ImagePool()->MediaParams, words);
    // The grid describes the file's own picture (for an EXIF thumbnail, the main image).
    facts.Width = w.Grid.Image.Width;
    facts.Height = w.Grid.Image.Height;
    facts.BitsPerPixel = w.Grid.Image.BitsPerPixel;
    facts.Angle = w.Grid.Image.Angle;
    facts.CodecId = w.Grid.Image.CodecId;
}

// ---- Audio ----

int32_t TScanFileAudioTh::ExpectedLoadCount() const {
    return 0;
}

int64_t TScanFileAudioTh::RecopyLimit() const {
    return GlobalSettings.RecopyAudio.load();
}

void TScanFileAudioTh::AllocateForHash(TScanItem &item) {
    item.AllocSubHashes(24);
}

void TScanFileAudioTh::CalculateHash(TScanItem &item) {
    const char *file = "ScanFileAudio";
    auto *sig = dynamic_cast<TAudioItemSignature *>(item.Signature());
    if (!sig || !sig->Words || !AudioReader)
        throw ExceptionEx(file, __LINE__, "CalculateHash", "No audio reader", llError,
                          item.GetLogText(2));
    std::memset(sig->Words, 0, 96);
    TAudioStreamInfo info;
    // Only the fingerprint's last step reports success; a reader that returns before it
    // reaches that step has failed, whatever it left in the record.
    info.Status = 99;
    {
        TProcessingEntry entry(item.GetLogText(1), false);
        try {
            AudioReader->ReadAudio(info, item.CacheFile4Analysis(true), item.Card->CodecHash,
                                   item.Card->FF, false, sig->Words);
        } catch (...) {
            Count(&TMediaHashCounters::DecodeFailed);
            if (Stopped()) throw Aborted(file, item);
            item.SetDbStatus1();
            RethrowAsExceptionEx(file, "CalculateHash", "Exception...");
        }
        // A stop during decoding leaves a short fingerprint: nothing of it is kept.
        if (Stopped()) throw Aborted(file, item);
        Count(info.Status == 0 ? &TMediaHashCounters::Decoded : &TMediaHashCounters::DecodeFailed);
    }
    TTFRowCore &r = item.Row;
    TTFRowMedia &media = item.EditMedia();
    bool written = false;
    for (int i = 0; i < 24 && !written; ++i) written = sig->Words[i] != 0;
    if (info.Status == 0) {
        media.SignatureSize = written ? 24 : 0;
        if (written)
            item.StoreSignatureToDb();
        else
            sig->Free(); // no fingerprint: nothing to compare
    } else {
        item.SetDbStatus1();
        media.SignatureSize = 0;
        sig->Free();
    }
    // A sound too short for a fingerprint still has its facts; a file that could not be read has
    // none, and zeros kept as its facts would show it as a sound of 0 ms to every later scan.
    if (info.Status != 99 || info.SampleRate > 0) {
        r.InfoStored = 1;
        media.DurationMs = info.DurationMs;
        media.AudioValue = std::max(info.AudibleDurationMs, 0);
        media.Rate = uint32_t(std::max(info.SampleRate, 0));
        media.Channels = int8_t(info.Channels);
        media.Bitrate = uint32_t(std::max(info.BitRate, 0));
        media.CodecId = info.CodecId;
    }
    if (item.RowId) item.WriteRow();
}

// ---- Video ----

int32_t TScanFileVideoTh::ExpectedLoadCount() const {
    return 0;
}

int64_t TScanFileVideoTh::RecopyLimit() const {
    return GlobalSettings.RecopyVideo.load();
}

void TScanFileVideoTh::CalculateHash(TScanItem &item) {
    const char *file = "ScanFileVideo";
    auto *holder = dynamic_cast<TVideoItemSignature *>(item.Signature());
    if (!holder || !AVcodec)
        throw ExceptionEx(file, __LINE__, "CalculateHash", "No video decoder", llError,
                          item.GetLogText(2));
    TVideoSampleSignature sampled;
    TVideoSampleItem sample;
    sample.Item = &item;
    sample.LogText = item.GetLogText(2);
    sample.Signature = &sampled;
    // The decoder empties (or makes) the item's own stripe folder before it samples; without it
    // the decoder has no folder of the cache to work in and logs a failure for every video.
    sample.StripeFolder = item.GetStripeCachePath();
    TVideoStreamInfo info;
    int r = 0;
    {
        // Every video is recorded, and the entry goes on every way out (a decoder exception
        // included): only a dead process leaves it behind.
        TProcessingEntry entry(item.GetLogText(1), true);
        try {
            sample.Path = item.CacheFile4Analysis(true);
            r = AVcodec->ProcessVideo(sample, info, false, false,
                                      VideoPool()->MediaParams.VideoAnalysisMode);
        } catch (...) {
            item.FreeSignature();
            throw;
        }
    }
    if (r != 0 || Stopped()) {
        item.FreeSignature();
        if (r == 1 || Stopped()) throw Aborted(file, item);
        Count(&TMediaHashCounters::DecodeFailed);
        item.SetDbStatus1();
        throw ExceptionEx(file, __LINE__, "CalculateHash", "Cannot process this file", llError,
                          item.GetLogText(2) + " iReturn=" + QString::number(r));
    }
    Count(&TMediaHashCounters::Decoded);
    holder->Maps[0].clear();
    holder->Maps[1].clear();
    holder->Compare.reset();
    for (int s = 0; s < 2; ++s)
        for (const auto &[time, e] : sampled.Windows[s]) {
            if (time < 0) continue;
            TVideoNode node;
            node.SubHash = e.SubHash;
            node.Flag0 = e.KeyFrame ? 1 : 0;
            node.Flag1 = e.Filled ? 1 : 0;
            holder->Maps[s][uint32_t(time)] = node;
        }
    TTFRowCore &row = item.Row;
    TTFRowMedia &media = item.EditMedia();
    media.SignatureSize = uint16_t(std::min<size_t>(holder->NodeCount(), 65535));
    if (media.SignatureSize == 0)
        item.SetDbStatus1();
    else
        item.StoreSignatureToDb();
    const bool turned = info.Rotation == 90 || info.Rotation == 270;
    media.DurationMs = int32_t(std::clamp<int64_t>(info.DurationMs, 0, INT32_MAX));
    media.Rate = uint32_t(std::max(info.FpsX1000, 0));
    media.Bitrate = uint32_t(std::max(info.BitRate, 0));
    media.Width = uint16_t(std::clamp(turned ? info.Height : info.Width, 0, 65535));
    media.Height = uint16_t(std::clamp(turned ? info.Width : info.Height, 0, 65535));
    media.CodecId = info.CodecId;
    media.Channels = int8_t(info.AudioChannels);
    media.Rotation = int8_t(AngleToOrientation(info.Rotation));
    row.InfoStored = 1;
    if (item.RowId) item.WriteRow();
}

} // namespace nsScan
