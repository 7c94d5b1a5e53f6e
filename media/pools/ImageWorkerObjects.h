// What an image worker decodes with: its FFmpeg decoder, the signature hash and the block grid
// bound to it, and three slots (work bitmap, PNG image, GIF image) that the decoders fill and
// empty for each file. The slots own what they hold, so nothing leaks when a decoder fails.
#pragma once

#include "media/decode/MediaHooks.h"
#include "media/signature/ImageHash.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <memory>

class TAVcodec;
class TBitmapEx;

namespace nsScan {

// The block grid behind the FFmpeg decoder's picture interface.
class TImageGridSink : public TImageBlockGridSink {
public:
    explicit TImageGridSink(TImageBlockGrid &grid) : grid_(grid) {}
    bool InitImageBlockGrid(const uint8_t *rows, uint32_t rowStride, int bitsPerPixel, int width,
                            int height, int32_t codecId, const TPictureFacts &facts) override;
    void FillImageBlockGrid(int angle) override;

private:
    TImageBlockGrid &grid_;
};

struct TImageWorkerObjects {
    // stopFlag: the worker's terminate byte (may be null); margin from the scan parameters.
    // withFFmpeg: try to create the FFmpeg decoder (none when that fails).
    TImageWorkerObjects(const uint8_t *stopFlag, int32_t marginPercent, int32_t marginMode,
                        bool withFFmpeg = true);
    ~TImageWorkerObjects();
    TImageWorkerObjects(const TImageWorkerObjects &) = delete;
    TImageWorkerObjects &operator=(const TImageWorkerObjects &) = delete;

    // Empties the three slots.
    void ClearSlots();

    const uint8_t *StopFlag;
    // The same flag for the local-copy step (may be null).
    const std::atomic<bool> *StopAtomic = nullptr;
    TImageHash Hash{kImageGridSize};
    TImageBlockGrid Grid;
    TImageGridSink GridSink{Grid};
    // Null when the FFmpeg libraries could not be used.
    std::unique_ptr<TAVcodec> AVcodec;
    // The slots, empty between files.
    std::unique_ptr<TBitmapEx> WorkBitmap;
    std::unique_ptr<QImage> PngImage;
    std::unique_ptr<QImage> GifImage;
};

} // namespace nsScan
