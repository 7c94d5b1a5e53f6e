// TAVcodec: the decoder object of one thread (a scan worker, the grid, the viewer). It holds the
// state of the file being decoded and wraps FFmpeg's send/receive interface: packets to frames,
// audio frames to 16-bit samples for the fingerprint and to WAV data for the player, decoded
// pictures to BMP data for the frame hash, the block grid, thumbnails and stripe pictures.
// Every FFmpeg call goes through the run-time entry-point table of FFmpegLib.h.
#pragma once

#include "media/decode/FFmpegLib.h"
#include "media/decode/MediaHooks.h"
#include "media/decode/VideoSampling.h"
#include "media/decode/WaveBuffer.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class TScanItem;
class TMediaInfo;

// Whether the stop byte a decoder object watches is raised (an atomic read: the owner raises it
// from another thread).
inline bool StopRequested(const uint8_t *flag) {
    return flag && __atomic_load_n(flag, __ATOMIC_ACQUIRE) != 0;
}

// FFmpeg's "no time stamp".
constexpr int64_t kNoTimeStamp = INT64_MIN;
static_assert(kNoTimeStamp == AV_NOPTS_VALUE);
// The second spelling of "needs more input" that the decoders accept beside EAGAIN.
constexpr int kDecodeAgain = -42;
constexpr int kAvErrorEof = -541478725;
constexpr int kAvErrorBug = int(0xDEB8AABEu);
static_assert(kAvErrorEof == AVERROR_EOF && kAvErrorBug == AVERROR_BUG && AVERROR(EAGAIN) == -11);
static_assert(AV_PIX_FMT_YUV420P == 0 && AV_PIX_FMT_RGB24 == 2 && AV_PIX_FMT_BGR24 == 3 &&
              AV_PIX_FMT_GRAY8 == 8 && AV_PIX_FMT_MONOWHITE == 9 && AV_PIX_FMT_MONOBLACK == 10 &&
              AV_PIX_FMT_NV21 == 24 && AV_PIX_FMT_ARGB == 25 && AV_PIX_FMT_BGRA == 28);
static_assert(AV_SAMPLE_FMT_U8 == 0 && AV_SAMPLE_FMT_S16 == 1 && AV_SAMPLE_FMT_S32 == 2 &&
              AV_SAMPLE_FMT_FLT == 3 && AV_SAMPLE_FMT_DBL == 4 && AV_SAMPLE_FMT_U8P == 5 &&
              AV_SAMPLE_FMT_DBLP == 9);

// The layout of decoded audio samples.
struct TAudioSampleFormat {
    int32_t Format = 0; // FFmpeg sample format: 0-4 packed u8/s16/s32/flt/dbl, 5-9 planar
    int32_t BytesPerSample = 1;
    int32_t Channels = 0;
    bool Planar = false;
};
TAudioSampleFormat MakeAudioSampleFormat(int32_t format, int32_t channels);

// The facts every audio reader fills (zeroed by the caller before each call).
struct TAudioStreamInfo {
    int32_t SampleRate = 0;
    int32_t Channels = 0;
    int32_t BytesPerSample = 0; // of the decoded samples the fingerprint reads
    // Of the stream as stored (24-bit PCM or FLAC: 3); 0 where the reader does not tell.
    int32_t FileBytesPerSample = 0;
    int32_t BitRate = 0;
    int32_t CodecId = 0;
    int32_t DurationMs = 0;
    int32_t AudibleDurationMs = 0;
    int32_t Status = 0;
};

// Gap completion's tuning of seeks, by codec, picture size and sampling mode.
struct TSeekTuning {
    bool Coarse = false;
    int32_t WindowMs = 0;
    int32_t SpanPercent = 0;
    int32_t MinSeekGapMs = 0;
};
int32_t GetSeekTuning(TSeekTuning &tuning, int32_t width, int32_t height, int32_t codecId,
                      int32_t samplingMode, int32_t gapHint);
// Bits per pixel of a decoded picture (24 for MJPEG; 0 for formats not converted).
int GetPictureBitsPerPixel(int32_t codecId, int32_t pixelFormat);

// Size rule of a converted picture.
struct TFrameScale {
    float ScaleX = 1.0f;
    float ScaleY = 1.0f;
    int32_t BoxWidth = 0;
    int32_t BoxHeight = 0;
    bool KeepAspect = false;
};
// The converted size of a width x height picture under scale (null: its own size).
void FrameTargetSize(int width, int height, const TFrameScale *scale, int &dstWidth,
                     int &dstHeight);

// The scale rules of the callers: a video thumbnail covers the screen rounded down to multiples
// of 16 keeping its proportions; a stripe frame is stripeHeight high; still images go to the
// signature's 1008 x 1008 box or to a thumbnail box of the screen width rounded down to 24.
TFrameScale VideoThumbnailScale(int screenWidth, int screenHeight);
TFrameScale VideoStripeScale(int frameHeight, int stripeHeight);
TFrameScale ImageSignatureScale();
TFrameScale ImageThumbnailScale(int screenWidth);

// Use bits of AVFrame2BMP.
enum eFrameUse : int32_t {
    fuHash = 1,
    fuThumbnail = 2,
    fuFlatTest = 4,
    fuStripe = 8,
};

class TAVcodec {
public:
    // Throws ExceptionEx ("AVcodec: Error with Dlls!") when the libraries are not loaded.
    TAVcodec(const uint8_t *stopFlag, TImageBlockGridSink *imageBlockGrid);
    ~TAVcodec();
    TAVcodec(const TAVcodec &) = delete;
    TAVcodec &operator=(const TAVcodec &) = delete;

    // ---- Packets and samples ----
    // The stream's duration in time-base units, measured at the end of the stream when neither
    // the stream nor the container tells it and a decoder is given; kNoTimeStamp when unknown.
    int64_t GetStreamDurationTB(AVFormatContext *format, int stream, AVCodecContext *decoder);
    // The measure alone: from the last key frame on, the latest packet time stamp plus the last
    // frame's duration, less the stream's start time.
    int64_t MeasureStreamDurationTB(AVFormatContext *format, int stream, AVCodecContext *decoder);
    // 0 a frame; kDecodeAgain needs more input (without retry); AVERROR_EOF; AVERROR_BUG after
    // 100 answers of "again"; another negative FFmpeg error.
    int Decode(AVCodecContext *decoder, AVFrame *frame, AVPacket *packet, bool retry);
    int Encode(AVCodecContext *encoder, AVPacket *packet, AVFrame *frame);
    int DecodeAudio(AVCodecContext *decoder, AVFrame *frame, AVPacket *packet,
                    const TAudioStreamInfo &info, const TAudioSampleFormat &format,
                    TAudioHashSink *hash, bool &wantMore, TWaveBuffer *wave);
    // Converts n sample frames of c channels: mono 16-bit to the fingerprint, PCM to the wave
    // buffer. Answers whether more samples are wanted.
    bool ConvertAudioSamples(TAudioHashSink *hash, const TAudioStreamInfo &info,
                             const TAudioSampleFormat &format, const uint8_t *plane0,
                             const uint8_t *plane1, int64_t n, int c, TWaveBuffer *wave);

    // ---- Container metadata ----
    // Fills info from the tags of the file's container, its video and attachment streams and,
    // for the formats that carry covers (formatCode JPEG, MP3, Matroska audio), its attached
    // pictures. 0 the file was read; 3 it could not be opened or a picture stream failed.
    int ProcessMetadata(const QString &path, TMediaInfo &info, uint32_t mask, bool cover,
                        uint32_t formatCode);

    // ---- Still images and audio ----
    // Opens a still picture: facts into info (may be null); with a bitmap, the display picture
    // in its own proportions (fitted into 1008 x 1008 when both sides reach 1008); with the
    // thumbnail flag, the item's thumbnail; with use bit 1, the block grid. 0 success, 3 failure.
    int ProcessImage(const QString &path, uint32_t formatCode, bool thumbnail, uint8_t useBits,
                     TMediaInfo *info, TBitmapEx *bitmap);
    int ProcessImageNext1(int stream, AVFormatContext *format, AVCodecContext *decoder,
                          bool thumbnail, uint8_t useBits, TMediaInfo *info, TBitmapEx *bitmap);
    // Opens an audio stream: facts into info; unless infoOnly, decodes into the wave buffer or,
    // without one, into the audio fingerprint (words: its 24 sub-hashes, may be null).
    // 0 success; 1 stopped; 3 failure (Status 99). PacketsRead counts the packets read.
    int ProcessAudio(const QString &path, TAudioStreamInfo &info, bool infoOnly, TWaveBuffer *wave,
                     uint32_t *words = nullptr);
    int ProcessAudioNext1(TAudioStreamInfo &info, const TAudioSampleFormat &format, int stream,
                          AVFormatContext *context, AVCodecContext *decoder, TAudioHashSink *hash,
                          TWaveBuffer *wave);
    int64_t PacketsRead = 0;

    // ---- Video sampling ----
    // Opens the video, fills info and, unless infoOnly, samples its windows into the item's
    // signature (hash mode) or decodes the first window until its thumbnail (thumbOnly).
    // 0 done; 1 stopped by the stop byte; 3 the file could not be processed.
    int ProcessVideo(TVideoSampleItem &item, TVideoStreamInfo &info, bool infoOnly, bool thumbOnly,
                     int32_t samplingMode);
    // One window: 0 done; 1 the stream ended (or the window lies after it); -1 failure.
    int ProcessVideoNext1(AVFormatContext *format, int stream, AVCodecContext *decoder,
                          const TVideoScanPlan &plan, const TVideoSampleRequest &request,
                          int window, bool thumbOnly, bool stripe);
    // Gap completion after a window of the hash mode; always 0.
    int CompleteWindow(AVFormatContext *format, int stream, AVCodecContext *decoder,
                       const TVideoScanPlan &plan, const TVideoSampleRequest &request, int window,
                       int entries);
    // 0 done; 1 stopped; negative: the failing window result.
    int CompleteGaps(AVFormatContext *format, int stream, AVCodecContext *decoder,
                     const TVideoScanPlan &plan, int window, int32_t gapHint);
    int64_t ToTB(int64_t ms) const;
    int32_t ToMs(int64_t ts) const;

    TVideoSampleSettings VideoSettings;
    TVideoSampleSignature *Signature = nullptr;
    // The folder every stripe cache folder must lie in (the program's cache folder).
    QString StripeCacheRoot;
    // Counts of the current call, for reports and tests.
    int64_t SeekCount = 0;
    int64_t HashedFrames = 0;

    // ---- Pictures ----
    // Converts frame to dstFormat at the size of scale, encodes it as a BMP in memory and hands
    // it on by kind (1 still image, 2 video frame) and use bits. 0 success, 1 failure.
    int AVFrame2BMP(AVCodecContext *decoder, AVFrame *frame, uint8_t kind, int32_t dstFormat,
                    int32_t useBits, void *unused, const TFrameScale *scale,
                    TVideoFrameResult *result, TBitmapEx *bitmap);
    // false when the picture went to the cache writer, true when the BMP could not be loaded.
    bool CreateVideoThumbnail(const uint8_t *bmp, size_t bmpSize);
    bool CreateVideoStripe(const uint8_t *bmp, size_t bmpSize, uint32_t number);

    // ---- State of the file being decoded ----
    bool SamplingFlag = false;
    std::unique_ptr<TVideoHashBase> VideoHash;
    TImageBlockGridSink *ImageBlockGrid = nullptr;
    std::map<uint32_t, uint32_t> Timestamps;
    int32_t SampleBufferCapacity = 0;
    std::vector<int16_t> SampleBuffer;
    int32_t SamplingMode = 0;
    AVRational TimeBase{0, 0};
    AVRational FrameRate{0, 0};
    int64_t StartTime = 0;
    QString FilePath;
    QString LogText;
    TScanItem *ScanItem = nullptr;
    int16_t Angle = 0;
    const void *CodecCard = nullptr;
    int64_t DurationTB = kNoTimeStamp;
    const uint8_t *StopFlag = nullptr;

    // Where thumbnails and stripe pictures go, and the screen that bounds thumbnails (from the
    // hooks record at construction).
    TMediaCacheWriter *CacheWriter = nullptr;
    int32_t ScreenWidth = 0;
    int32_t ScreenHeight = 0;
    // Upper bound of the player's WAV data in milliseconds (the IPCMD setting at construction).
    int32_t MaxWaveMs = 15000;

private:
    bool Stopped() const { return StopRequested(StopFlag); }
    void LogError(const char *method, const QString &text);
    void AppendError(int error);
    std::vector<int16_t> WaveScratch;
};

// "AVcodecError=" history text of err, for reports.
QString AvErrorText(int error);
