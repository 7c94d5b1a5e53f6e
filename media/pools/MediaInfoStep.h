// The information step of image and video items: width, height, bit depth and orientation of an
// image; displayed size, orientation, frame rate, duration and codec of a video. The values go
// into the item's row copy and its TF row, so a later scan of the unchanged file reads them from
// the cache without opening it. One thread at a time reads a file's facts (the row lock).
#pragma once

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>

class TAVcodec;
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

// Installs the two steps as the scan model's information readers (source: a TAVcodec or null;
// a video item without one gets a decoder object of the calling thread).
void InstallMediaInfoHooks();

} // namespace nsScan
