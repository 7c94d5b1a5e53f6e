// TPcmSourceReader: the source reader behind the two platform-style audio readers. It opens a
// file (by name or through a CROStream), picks its first audio stream, decodes it with FFmpeg
// and hands out interleaved signed 16-bit samples one packet at a time, with the stream's
// duration, bit rate and positioning in 100-ns units. One object per thread.
#pragma once

#include "media/decode/ReadOnlyStream.h"

#include <QString>

#include <cstdint>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVIOContext;
struct AVPacket;
struct AVFrame;
class CROStream;

// Results beside 0 and FFmpeg's negative errors.
constexpr int kPcmInvalidPosition = int(0xC00D36E5u); // the position lies beyond the stream
constexpr int kPcmNoDuration = int(0xC00D36E6u);
constexpr int kPcmNoAudio = int(0xC00D36E7u);
constexpr int kPcmNoCodec = int(0xC00D5212u);
constexpr int kPcmNotOpen = int(0xC00D36B2u);

// 100-ns units per millisecond and per second.
constexpr int64_t kHnsPerMs = 10000;
constexpr int64_t kHnsPerSecond = 10000000;

// Appends the frames of a decoded audio frame as interleaved signed 16-bit samples (sample
// format: FFmpeg's, packed or planar u8/s16/s32/flt/dbl/s64) with `channels` channels per
// frame; a frame of sourceChannels (0: the same) gives its first channels and silence for the
// ones it lacks. Answers the frames appended; 0 for a format it does not know.
int64_t AppendInterleavedS16(const uint8_t *const *planes, int format, int64_t frames, int channels,
                             std::vector<int16_t> &out, int sourceChannels = 0);

class TPcmSourceReader {
public:
    TPcmSourceReader() = default;
    ~TPcmSourceReader();
    TPcmSourceReader(const TPcmSourceReader &) = delete;
    TPcmSourceReader &operator=(const TPcmSourceReader &) = delete;

    // Opens the file by name (FFmpeg's own file I/O) or over stream with the demuxer named
    // formatName (null: probed). 0 or a negative error. A previous file is closed first.
    int OpenUrl(const QString &path);
    int OpenStream(CROStream *stream, const char *formatName);
    void Close();
    bool IsOpen() const { return Format != nullptr; }

    // The audio stream read (the first one after opening; -1 none) and the container.
    int AudioStream() const { return Audio; }
    // Reads the audio stream of index instead (before ConfigurePcm); false when it is none.
    bool UseAudioStream(int index);
    AVFormatContext *Context() const { return Format; }
    // Only the given stream is read (the others are discarded by the demuxer); -1: all.
    void SelectOnly(int stream);

    // Opens the decoder of the first audio stream with 16-bit interleaved output: kPcmNoAudio,
    // kPcmNoCodec (no decoder for the file), or another negative error.
    int ConfigurePcm();
    int SampleRate() const { return Rate; }
    int Channels() const { return ChannelCount; }
    int BlockAlignment() const { return ChannelCount * 2; }
    int64_t AvgBytesPerSecond() const { return int64_t(Rate) * BlockAlignment(); }

    // The stream's duration; kPcmNoDuration when the container does not tell it (a duration
    // FFmpeg only estimated from the bit rate is no duration).
    int GetDuration(int64_t &hns) const;
    // Bits per second of the stream, else of the container; AVERROR(ENODATA) when neither
    // says.
    int GetBitRate(int64_t &bitsPerSecond) const;
    // Moves the reading position to hns after the stream's start: 0, kPcmInvalidPosition when no
    // sample of the stream lies at or after it, or another negative error.
    int SetCurrentPosition(int64_t hns);
    // Drops what the decoder holds.
    int Flush();

    // Reads the next packet of the audio stream and decodes it into Samples (interleaved, may be
    // empty); timeHns (may be null) gets its time. 0; 1 at the end of the stream (the decoder's
    // last frames come with the call before); a negative error.
    int ReadSample(int64_t *timeHns = nullptr);
    std::vector<int16_t> Samples;
    // Packets read by ReadSample and SetCurrentPosition since the file was opened.
    int64_t PacketsRead = 0;
    // Packets the decoder refused as damaged (skipped).
    int64_t DamagedPackets = 0;

private:
    int FinishOpen();
    int ReceiveFrames();
    AVFormatContext *Format = nullptr;
    AVIOContext *Io = nullptr;
    TCheckedInput Checked; // the file opened by name
    AVCodecContext *Decoder = nullptr;
    AVPacket *Packet = nullptr;
    AVFrame *Frame = nullptr;
    int Audio = -1;
    int Rate = 0;
    int ChannelCount = 0;
    bool Drained = false;
    // A packet read while the position was checked waits in Packet for the next ReadSample.
    bool Pending = false;
};
