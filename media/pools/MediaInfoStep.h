// The information step of image, video and audio items: width, height, bit depth and
// orientation of an image; displayed size, orientation, frame rate, duration and codec of a
// video; sample rate, channels, bit rate, duration and codec of a sound. The values go
// into the item's row copy and its TF row, so a later scan of the unchanged file reads them from
// the cache without opening it. One thread at a time reads a file's facts (the row lock).
#pragma once

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>

class TAVcodec;
class TAudioInfoData;
class TScanItem;

namespace nsScan {

// ExceptionEx::Extra of a step ended because the scan is stopping: the item gets analysis
// status 3 in memory only, nothing is written to the cache.
constexpr int32_t kStoppedExtra = 3;

// The BMP reader's rules over the file's first bytes (a short file's missing bytes read as 0)
// and its size: bit count, width and the magnitude of the height; false when it is not a BMP.
struct TBmpHeaderFacts {
    int32_t Bits = 0;
    int32_t Width = 0;
    int64_t Height = 0;
};
bool CheckBmpHeader(const uint8_t *head, size_t length, uint64_t fileSize, TBmpHeaderFacts &facts);

// How many times a reader opened a file (for tools and tests).
extern std::atomic<int64_t> gInfoFileReads;

namespace ScanFileImage {
// The cache protocol around RetrieveInfoNext; throws ExceptionEx (after status 2 is recorded,
// except for a stop).
void RetrieveInfo(TScanItem &item, TAVcodec *codec, const std::atomic<bool> *stop);
// Reads the file by the card's information reader into TF fields 7, 11, 16, 17, 18 of the item's
// row copy. Reads headers only: no picture is decoded to learn its size.
void RetrieveInfoNext(TScanItem &item, TAVcodec *codec, const std::atomic<bool> *stop);
} // namespace ScanFileImage

namespace ScanFileVideo {
void RetrieveInfo(TScanItem &item, TAVcodec &codec, const std::atomic<bool> *stop);
// FFmpeg's information mode into fields 11, 16-19, 21, 23 of the row copy and the row.
void RetrieveInfoNext(TScanItem &item, TAVcodec &codec, const std::atomic<bool> *stop);
} // namespace ScanFileVideo

namespace ScanFileAudio {
// The same protocol for sounds, through the reader the item's card names. A read that fails
// (the reader's status 99 included) records status 2 and leaves field 11 at 0, so the next
// scan tries the file again instead of trusting zeros.
void RetrieveInfo(TScanItem &item, TAudioInfoData &reader, const std::atomic<bool> *stop);
// Fields 7, 11, 19-23 of the row copy and the row (22, the audible duration, stays 0: only the
// fingerprint's decoding learns it).
void RetrieveInfoNext(TScanItem &item, TAudioInfoData &reader, const std::atomic<bool> *stop);
} // namespace ScanFileAudio

// Installs the three steps as the scan model's information readers (source: a TAVcodec, a
// TAudioInfoData for sounds, or null: an item without one gets a reader of the calling thread).
void InstallMediaInfoHooks();

} // namespace nsScan
