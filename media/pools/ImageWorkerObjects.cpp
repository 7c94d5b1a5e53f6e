// The image worker's decoder objects.
#include "media/pools/ImageWorkerObjects.h"

#include "core/ExceptionEx.h"
#include "media/decode/AVcodec.h"
#include "media/decode/BitmapEx.h"

namespace nsScan {

// Width and height describe the rows handed over; the picture's own size, depth, angle and codec
// travel as a copied facts record, and the angle applied comes from those facts.
bool TImageGridSink::InitImageBlockGrid(const uint8_t *rows, uint32_t rowStride, int bitsPerPixel,
                                        int width, int height, int32_t codecId,
                                        const TPictureFacts &facts) {
    const TImageFacts image{facts.Width, facts.Height, facts.BitsPerPixel, facts.Angle,
                            facts.CodecId};
    return ::InitImageBlockGrid(grid_, rows, int32_t(rowStride), bitsPerPixel, width, height,
                                facts.Angle, codecId, &image);
}

void TImageGridSink::FillImageBlockGrid(int angle) {
    ::FillImageBlockGrid(grid_, angle);
}

TImageWorkerObjects::TImageWorkerObjects(const uint8_t *stopFlag, int32_t marginPercent,
                                         int32_t marginMode, bool withFFmpeg)
    : StopFlag(stopFlag) {
    // The grid points at this worker's own Hash; the deleted copy operations keep that pointer and
    // GridSink's reference from ever naming another worker's members.
    Grid.Owner = &Hash;
    Grid.MarginPercent = marginPercent;
    Grid.MarginMode = marginMode;
    if (withFFmpeg) {
        try {
            // Any failure while creating the decoder is swallowed and leaves AVcodec null.
            AVcodec = std::make_unique<TAVcodec>(stopFlag, &GridSink);
        } catch (...) {
            // Without the libraries the FFmpeg route answers "Cannot be processed".
            AVcodec.reset();
        }
    }
}

TImageWorkerObjects::~TImageWorkerObjects() = default;

void TImageWorkerObjects::ClearSlots() {
    WorkBitmap.reset();
    PngImage.reset();
    GifImage.reset();
}

} // namespace nsScan
