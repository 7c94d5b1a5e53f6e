// What the decoders hand their pictures and samples to: the video frame hash, the image block
// grid and the audio fingerprint of the signature code, and the scan item's cache writers. The
// decoders see only these small interfaces; the layers above install theirs at start-up (the
// hooks record below), tests install recording ones.
#pragma once

#include "media/decode/BitmapEx.h"

#include <QString>

#include <cstdint>
#include <memory>

class TScanItem;

// The hash result of one video frame, shared by the calls made on that frame; the caller clears
// it to (0, 0, -1) first.
struct TVideoFrameResult {
    uint32_t SubHash = 0;
    int32_t HashStatus = 0; // 0 not computed; 1 a usable sub-hash; 2 none
    int32_t Flat = -1;      // -1 not tested; 0 content; 1 flat
};

// The video frame hash context of a decoder object: attaches each frame (a BMP in memory),
// finds its content inside uniform borders, tests flatness and, where the signature code
// supplies it, computes the frame's 32-bit sub-hash.
class TVideoHashBase {
public:
    virtual ~TVideoHashBase() = default;
    // The item and duration that the following frames belong to.
    virtual void SetItem(TScanItem *item, int64_t durationMs) {
        Item = item;
        DurationMs = durationMs;
    }
    // Border search (levels 0 to 8, 2 %, colour test, step 5, 40 % content); none: HashStatus 2
    // and nothing else. flatTest: Flat from the centre flatness (window 20, 1000 samples, flat
    // above 92 %). compute: SubHash and HashStatus 1 when it has 4 to 28 bits set, else 2.
    virtual void AddFrame(const uint8_t *bmp, size_t bmpSize, int angle, TVideoFrameResult &result,
                          bool flatTest, bool compute);

protected:
    // The sub-hash of the content rectangle of frame turned by angle; false when there is none.
    // The base class has no hash of its own.
    virtual bool ComputeSubHash(const TBitmapEx &frame, const TRectI &content, int angle,
                                uint32_t &hash);

    TScanItem *Item = nullptr;
    int64_t DurationMs = 0;
    TBitmapEx Work;
};

// What the image block grid learns of a still picture besides its pixels.
struct TPictureFacts {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitsPerPixel = 0;
    int32_t Angle = 0;
    int32_t CodecId = 0;
};

// The image signature's block grid, given to a decoder object by the image scan thread.
class TImageBlockGridSink {
public:
    virtual ~TImageBlockGridSink() = default;
    // rows: the bottom row of the pixel block. True when the picture is refused.
    virtual bool InitImageBlockGrid(const uint8_t *rows, uint32_t rowStride, int bitsPerPixel,
                                    int width, int height, int32_t codecId,
                                    const TPictureFacts &facts) = 0;
    virtual void FillImageBlockGrid(int angle) = 0;
};

// The audio fingerprint's intake: interleaved 16-bit samples; answers how many samples it still
// wants (0: full).
class TAudioHashSink {
public:
    virtual ~TAudioHashSink() = default;
    virtual int64_t AddSamples(const int16_t *samples, int64_t frames, int channels) = 0;
};

// The scan item's cache writers. Both answer 0 written, 1 no picture, 2 failed.
class TMediaCacheWriter {
public:
    virtual ~TMediaCacheWriter() = default;
    // Scales the picture down to fit maxWidth x maxHeight keeping its proportions, turns it by
    // angle and stores it as the item's thumbnail.
    virtual int MakeQbkCacheThumbnail(TScanItem *item, TBitmapEx &picture, int angle, int maxWidth,
                                      int maxHeight) = 0;
    // Stores the picture, turned by angle, as stripe picture number ("S%08X.jpg").
    virtual int MakeQbkCacheVideoStripe(TScanItem *item, TBitmapEx &picture, uint32_t number,
                                        int angle) = 0;
};

// A cache writer into one folder: "Thumbnail.jpg" and the stripe pictures, JPEG quality 80. Used
// by the developer tool and the tests; the scan installs the item's own writer.
class TFolderCacheWriter : public TMediaCacheWriter {
public:
    explicit TFolderCacheWriter(QString folder) : Folder(std::move(folder)) {}
    int MakeQbkCacheThumbnail(TScanItem *item, TBitmapEx &picture, int angle, int maxWidth,
                              int maxHeight) override;
    int MakeQbkCacheVideoStripe(TScanItem *item, TBitmapEx &picture, uint32_t number,
                                int angle) override;
    static QString StripeName(uint32_t number);
    QString Folder;
};

// The video frame hash of the signature code (the decoders' default).
std::unique_ptr<TVideoHashBase> NewSignatureVideoHash();

// Installed once at start-up on the UI thread, read-only afterwards.
struct TMediaDecodeHooks {
    // The video hash context of each new decoder object; null: NewSignatureVideoHash.
    std::unique_ptr<TVideoHashBase> (*NewVideoHash)() = nullptr;
    // The cache writer new decoder objects start with; null: thumbnails and stripes are not kept.
    TMediaCacheWriter *CacheWriter = nullptr;
    // The folder stripe cache folders must lie in; empty: the program's cache folder.
    QString StripeCacheRoot;
    // The screen size that bounds video thumbnails (read once from QScreen on the UI thread).
    int32_t ScreenWidth = 1920;
    int32_t ScreenHeight = 1080;
};
extern TMediaDecodeHooks gMediaDecodeHooks;

// Reads the primary screen's size into gMediaDecodeHooks; call on the UI thread with a
// QGuiApplication. Without a screen the defaults stay.
void ReadScreenSizeForDecoders();
