// One media file opened through FFmpeg with the decoder of its best stream of one kind, freed
// on destruction; and the small decoding loops that the developer tool, the benchmarks and the
// player's WAV extraction share (the scan's sampling loops build on the same pieces).
#pragma once

#include "media/decode/AVcodec.h"
#include "media/decode/ReadOnlyStream.h"

#include <QString>

#include <cstdint>
#include <functional>

class TMediaInput {
public:
    TMediaInput() = default;
    ~TMediaInput();
    TMediaInput(const TMediaInput &) = delete;
    TMediaInput &operator=(const TMediaInput &) = delete;

    // Opens path and the decoder of its best stream of type (threads: the decoder's thread
    // count, explicit so that seeks behave alike on every machine). 0, or a negative FFmpeg
    // error (AVERROR_STREAM_NOT_FOUND, AVERROR_DECODER_NOT_FOUND...).
    int Open(const QString &path, AVMediaType type, int threads = 1);
    // Opens the container only (stream information read).
    int OpenContainer(const QString &path);
    // With the container open: (re)opens the decoder of stream index.
    int OpenStream(int index, int threads = 1);
    void Close();
    AVStream *Stream() const {
        return Format && StreamIndex >= 0 ? Format->streams[StreamIndex] : nullptr;
    }

    AVFormatContext *Format = nullptr;
    AVCodecContext *Decoder = nullptr;
    int StreamIndex = -1;

private:
    TCheckedInput File;
};

// Copies the opened stream's time base, frame rate and start time into codec and sets
// DurationTB (measured at the end of the stream when nothing tells it).
void SetStreamFields(TAVcodec &codec, TMediaInput &input);
// Stream time-base units to milliseconds; -1 for kNoTimeStamp or a zero time base.
int64_t StreamTbToMs(int64_t tb, AVRational timeBase);

// Decodes the best audio stream of path into wave until the player's limit (codec.MaxWaveMs)
// or the end. 0 done, 3 failure; *packets gets the packets read.
int DecodeAudioToWave(TAVcodec &codec, const QString &path, TWaveBuffer &wave,
                      int64_t *packets = nullptr);

// Decodes every video frame of path and hands each to onFrame (false stops). The frame count,
// or a negative FFmpeg error.
int64_t ForEachVideoFrame(TAVcodec &codec, const QString &path, int threads,
                          const std::function<bool(AVCodecContext *, AVFrame *)> &onFrame);

// The first frame at or after ms (a backward seek to the key frame, then forward decoding),
// converted to 24 bits at its own size. 0 success; 3 failure.
int GrabVideoFrame(TAVcodec &codec, const QString &path, int64_t ms, TBitmapEx &bitmap);
