/*
 * Reads audio facts and fingerprints through one of three readers, chosen by a card value, and
 * keeps the facts per path in a row store so that concurrent callers read each file once.
 * TAudioInfoData builds the readers at construction. ReadAudio sends a call to one of them and
 * fills a missing bit rate from the file size. RetrieveInfo wraps ReadAudio in the Peek, Lock,
 * Write and Unlock sequence of a TAudioInfoRows. The in-memory form here blocks a second thread on
 * the same path until the first one unlocks.
 */
#include "media/decode/AudioInfoData.h"

#include <QFileInfo>
#include <algorithm>
#include <climits>

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "platform/FileNames.h"

// Several tags share one codec id, and any tag without a case answers 0.
int32_t WaveTagToCodecId(uint32_t tag) {
    switch (tag) {
    case 0x0055: return 0x15001;
    case 0x0160: return 0x15007;
    case 0x0161:
    case 0x0162: return 0x15008;
    case 0x0163: return 0x15026;
    case 0x674F:
    case 0x6750:
    case 0x6751:
    case 0x676F:
    case 0x6770:
    case 0x6771: return 0x15005;
    case 0x704F: return 0x1503C;
    case 0x7361: return 0x12000;
    case 0x7362:
    case 0x7363: return 0x12001;
    case 0xF1AC: return 0x1500C;
    default: return 0;
    }
}

TAudioInfoFields TAudioInfoMemoryRows::Lock(const QString &path) {
    std::unique_lock<std::mutex> lock(Mutex);
    // operator[] creates an empty row for a new path. The reference stays valid across the wait
    // because std::map does not move its nodes when other threads insert rows.
    TRow &row = Rows[path];
    // Waits until the holder calls Unlock. The predicate rechecks Held, so spurious wakeups and
    // notifications meant for other paths simply wait again.
    Freed.wait(lock, [&] { return !row.Held; });
    row.Held = true;
    // A copy: the caller edits it and hands it back through Write.
    return row.Fields;
}

void TAudioInfoMemoryRows::Write(const QString &path, const TAudioInfoFields &fields) {
    std::lock_guard<std::mutex> lock(Mutex);
    // Also creates the row when none exists, and leaves Held as it is.
    Rows[path].Fields = fields;
}

void TAudioInfoMemoryRows::Unlock(const QString &path) {
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Rows[path].Held = false;
    }
    // Notifies after the mutex is released. Waiters on every path share one condition variable, so
    // all are woken and each rechecks its own row.
    Freed.notify_all();
}

TAudioInfoFields TAudioInfoMemoryRows::Peek(const QString &path) {
    std::lock_guard<std::mutex> lock(Mutex);
    const auto it = Rows.find(path);
    // Unlike Lock, this creates no row for an unknown path. Such a path reads as default fields
    // with Present 0.
    return it == Rows.end() ? TAudioInfoFields() : it->second.Fields;
}

TAudioInfoData::TAudioInfoData(const uint8_t *stopFlag) {
    // A failed FFmpeg reader is logged and left null, and ReadAudio then throws for cards that
    // select it.
    try {
        AVcodecReader = std::make_unique<TAVcodec>(stopFlag, nullptr);
    } catch (const ExceptionEx &e) {
        if (gLogs) gLogs->LogExceptionEx(e);
    }
    // Built without a handler, so an exception here propagates out of the constructor.
    WmfReader = std::make_unique<WindowsMediaFormat>(stopFlag);
    try {
        MmfReader = std::make_unique<TMMF>(stopFlag);
    } catch (const ExceptionEx &) {
        // Without the libraries the reader is missing; the cards that name it fail their calls.
    }
}

void TAudioInfoData::ReadAudio(TAudioStreamInfo &info, const QString &path, uint32_t codecHash,
                               uint32_t formatCode, bool infoOnly, uint32_t *words) {
    // Only builds the exception, so each branch decides whether to throw it; __LINE__ is the line
    // of this lambda.
    auto missing = [&](const char *what) {
        return ExceptionEx(QStringLiteral("AudioInfoData"), __LINE__, QStringLiteral("ReadAudio"),
                           QStringLiteral("%1: Error with Dlls!").arg(QLatin1String(what)), llError,
                           path, -1);
    };
    if (codecHash == 1024) {
        if (!WmfReader) throw missing("WMF");
        ++OpenedByWindowsMedia;
        if (infoOnly)
            WmfReader->GetInfo(info, path);
        else
            WmfReader->GetInfoData(info, path, words);
    } else if (codecHash == 2048) {
        if (!MmfReader) throw missing("MMF");
        ++OpenedByPlatform;
        if (infoOnly)
            MmfReader->GetInfo(info, path);
        else
            MmfReader->GetInfoData(info, path, words);
        // After the read, the card's format code replaces whatever codec id the platform reader
        // set.
        info.CodecId = int32_t(formatCode);
    } else {
        if (!AVcodecReader) throw missing("AVcodec");
        ++OpenedByFFmpeg;
        // No wave buffer is passed, so decoded samples go to the fingerprint words.
        AVcodecReader->ProcessAudio(path, info, infoOnly, nullptr, words);
    }
    // Lossless and variable-rate streams (FLAC above all) state no bit rate: their average over
    // the whole file is what the user compares.
    if (info.Status != 99 && info.BitRate <= 0 && info.DurationMs > 0) {
        // Bits per second = bytes * 8000 / ms. For example, 4,000,000 bytes over 200,000 ms gives
        // 160,000. The result is clamped to INT32_MAX for a large file with a short stated
        // duration.
        const qint64 bytes = QFileInfo(path).size();
        if (bytes > 0)
            info.BitRate = int32_t(std::min<int64_t>(bytes * 8000 / info.DurationMs, INT32_MAX));
    }
}

bool TAudioInfoData::RetrieveInfo(const QString &path, uint32_t codecHash, uint32_t formatCode,
                                  TAudioInfoData &reader, TAudioInfoRows &rows) {
    // Fast path that does not take the row: facts already present mean nothing is read.
    if (rows.Peek(path).Present == 1) return false;
    TAudioInfoFields fields = rows.Lock(path);
    bool read = false;
    try {
        // Another thread may have read the file while this one waited for the row.
        if (fields.Present != 1) {
            TAudioStreamInfo info;
            // With infoOnly set, no fingerprint is computed here.
            reader.ReadAudio(info, path, codecHash, formatCode, true);
            read = true;
            // A read that failed is not kept: the next call tries the file again.
            if (info.Status != 99) {
                fields.DurationMs = info.DurationMs;
                fields.AudibleMs = info.AudibleDurationMs;
                fields.SampleRate = uint32_t(info.SampleRate);
                fields.Channels = uint8_t(info.Channels);
                fields.BitRate = uint32_t(info.BitRate);
                fields.CodecId = info.CodecId;
                fields.Present = 1;
                rows.Write(path, fields);
            }
        }
    } catch (...) {
        // The row is released before rethrowing, so threads waiting in Lock are not blocked
        // forever.
        rows.Unlock(path);
        throw;
    }
    rows.Unlock(path);
    // True whenever a reader ran, even when it reported Status 99 and nothing was stored.
    return read;
}
