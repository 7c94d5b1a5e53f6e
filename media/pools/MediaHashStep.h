// What the media workers call beyond the pools: the crash guard's entries for the file being
// decoded, the crash report, and the image file hash (decoding a picture into its 20-word
// signature and the facts of the file's own image). The program installs the real ones at
// start-up; tests install recorders. Empty crash-guard members fall back to the program's guard;
// an empty image hash uses the built-in reader.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class TScanItem;

namespace nsScan {

class TScanFileImageTh;

struct TImageFileFacts {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitsPerPixel = 0;
    int32_t Angle = 0;
    int32_t CodecId = 0;
};

struct TMediaScanHooks {
    // The crash guard: a file about to be decoded (force: whatever the crash mode) and the same
    // file done with; a file a worker held when it crashed.
    std::function<void(const QString &entry, bool force)> AddProcessingFile;
    std::function<void(const QString &entry, bool force)> RemoveProcessingFile;
    std::function<void(const QString &entry)> AddCrashFile;
    std::function<void(const QString &entry)> SendThreadCrashEvent;
    // Decodes the item's picture into words (20) and facts; throws ExceptionEx on failure.
    std::function<void(TScanFileImageTh &worker, TScanItem &item, uint32_t *words,
                       TImageFileFacts &facts)>
        ImageFileHash;
};

extern TMediaScanHooks gMediaScanHooks;

// The hooks when set, else the program's crash guard (gCrashFiles) when there is one.
void CrashGuardAddProcessing(const QString &entry, bool force);
void CrashGuardRemoveProcessing(const QString &entry, bool force);
void CrashGuardAddCrashFile(const QString &entry);

// The built-in picture reader of the image hash (Qt's readers, the picture's size checked from
// its header before it is decoded).
void ReadImageFileHash(TScanFileImageTh &worker, TScanItem &item, uint32_t *words,
                       TImageFileFacts &facts);

// Counters of the hash step, process-wide, for tools and tests.
struct TMediaHashCounters {
    int64_t Decoded = 0;      // files decoded for a signature
    int64_t FromCache = 0;    // signatures read from the item's own rows
    int64_t FromTwin = 0;     // signatures copied from a file of the same content
    int64_t DecodeFailed = 0; // decodings that failed
};
TMediaHashCounters GetMediaHashCounters();
void ResetMediaHashCounters();

} // namespace nsScan
