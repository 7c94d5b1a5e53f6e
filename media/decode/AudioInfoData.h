// Audio facts and fingerprints of audio items, through the reader the file-type card names:
// 1024 the Windows Media reader (ASF over our own stream, the codec id from the stream's
// wave-format tag), 2048 the platform reader TMMF (the card's format code as codec id),
// anything else FFmpeg's ProcessAudio. RetrieveInfo keeps the facts in the item's row so a file
// is read once; a failed read is never kept as valid, and a second thread on the same file
// waits for the first.
#pragma once

#include "media/decode/AVcodec.h"
#include "media/decode/MediaFoundation.h"
#include "media/decode/WindowsMediaFormat.h"

#include <QString>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

// The FFmpeg codec id of a wave-format tag (0 for tags without one).
int32_t WaveTagToCodecId(uint32_t tag);

// The audio fields of an item's row (numbering of the signature database's "TF" table).
struct TAudioInfoFields {
    uint8_t Channels = 0;    // field 7
    uint8_t Present = 0;     // field 11: 1 once the facts were read
    uint32_t SampleRate = 0; // field 19
    uint32_t BitRate = 0;    // field 20
    int32_t DurationMs = 0;  // field 21
    int32_t AudibleMs = 0;   // field 22
    int32_t CodecId = 0;     // field 23
};

// Where the path-keyed RetrieveInfo keeps the fields, one thread at a time per row;
// TAudioInfoMemoryRows keeps them in memory. Scan items keep theirs in the signature cache's TF
// row instead (ScanFileAudio::RetrieveInfo of the media pools).
class TAudioInfoRows {
public:
    virtual ~TAudioInfoRows() = default;
    // Takes the row of path for this thread (waiting while another thread holds it) and returns
    // its fields.
    virtual TAudioInfoFields Lock(const QString &path) = 0;
    virtual void Write(const QString &path, const TAudioInfoFields &fields) = 0;
    virtual void Unlock(const QString &path) = 0;
    // The fields without taking the row (the quick test of field 11).
    virtual TAudioInfoFields Peek(const QString &path) = 0;
};

class TAudioInfoMemoryRows : public TAudioInfoRows {
public:
    TAudioInfoFields Lock(const QString &path) override;
    void Write(const QString &path, const TAudioInfoFields &fields) override;
    void Unlock(const QString &path) override;
    TAudioInfoFields Peek(const QString &path) override;

private:
    struct TRow {
        TAudioInfoFields Fields;
        bool Held = false;
    };
    std::mutex Mutex;
    std::condition_variable Freed;
    std::map<QString, TRow> Rows;
};

class TAudioInfoData {
public:
    explicit TAudioInfoData(const uint8_t *stopFlag);
    TAudioInfoData(const TAudioInfoData &) = delete;
    TAudioInfoData &operator=(const TAudioInfoData &) = delete;

    // Fills info for the file through the reader of codecHash; with infoOnly clear the samples
    // go to the fingerprint (words: its 24 sub-hashes). Throws ExceptionEx for a reader that
    // cannot be used; failures of the file arrive as Status 99.
    void ReadAudio(TAudioStreamInfo &info, const QString &path, uint32_t codecHash,
                   uint32_t formatCode, bool infoOnly, uint32_t *words = nullptr);
    // Makes sure the row of path holds the audio facts, reading them when it does not yet.
    // Returns true when a reader was called. Throws ExceptionEx.
    static bool RetrieveInfo(const QString &path, uint32_t codecHash, uint32_t formatCode,
                             TAudioInfoData &reader, TAudioInfoRows &rows);

    // Null when its construction failed; a card that selects a missing reader fails the call.
    std::unique_ptr<WindowsMediaFormat> WmfReader;
    std::unique_ptr<TMMF> MmfReader;
    std::unique_ptr<TAVcodec> AVcodecReader;
    // Files opened by each reader (for reports and tests).
    int OpenedByWindowsMedia = 0, OpenedByPlatform = 0, OpenedByFFmpeg = 0;
};
