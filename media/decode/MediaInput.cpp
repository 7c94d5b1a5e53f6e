/*
 * Wraps one FFmpeg demuxer context and the decoder context of one of its streams, and builds three
 * whole-file decoding loops on top of it. Open runs OpenContainer, picks the best stream of the
 * asked type, and hands it to OpenStream. A failed stream-info, stream-choice or decoder step
 * closes the input again. Each loop owns a local TMediaInput plus its own packet and frame. It
 * reads packets with av_read_frame, feeds only those of StreamIndex to the decoder, and drains the
 * decoder at end of file; DecodeAudioToWave and ForEachVideoFrame also check codec.StopFlag after
 * each round.
 */
#include "media/decode/MediaInput.h"

#include "platform/FileNames.h"

#include <cmath>

// Frees the decoder and container through Close, so an input left open by an early return in a
// loop is still released.
TMediaInput::~TMediaInput() {
    Close();
}

// Frees the decoder before the container whose stream it decoded, and resets StreamIndex so
// Stream() answers null afterwards; with both pointers already null a second call only resets File
// and the index.
void TMediaInput::Close() {
    if (Decoder) gFF.avcodec_free_context(&Decoder);
    if (Format) gFF.avformat_close_input(&Format);
    File.Reset();
    StreamIndex = -1;
}

int TMediaInput::OpenContainer(const QString &path) {
    // Any earlier file is closed first, so one object can be reopened on another path.
    Close();
    int r = File.OpenFormat(&Format, path);
    if (r < 0) return r;
    r = gFF.avformat_find_stream_info(Format, nullptr);
    // Without stream information the container is closed, leaving Format null for callers that
    // test it.
    if (r < 0) Close();
    return r < 0 ? r : 0;
}

int TMediaInput::OpenStream(int index, int threads) {
    // Needs an open container and an index inside its stream table; otherwise it answers EINVAL
    // and changes nothing.
    if (!Format || index < 0 || unsigned(index) >= Format->nb_streams) return AVERROR(EINVAL);
    // A decoder already open is freed, so the input can switch to another stream of the same
    // container.
    if (Decoder) gFF.avcodec_free_context(&Decoder);
    const AVCodecParameters *par = Format->streams[index]->codecpar;
    const AVCodec *codec = gFF.avcodec_find_decoder(par->codec_id);
    if (!codec) return AVERROR_DECODER_NOT_FOUND;
    Decoder = gFF.avcodec_alloc_context3(codec);
    if (!Decoder) return AVERROR(ENOMEM);
    int r = gFF.avcodec_parameters_to_context(Decoder, par);
    if (r >= 0) {
        // Set before avcodec_open2, since the thread count is taken when the decoder opens.
        Decoder->thread_count = threads;
        r = gFF.avcodec_open2(Decoder, codec, nullptr);
    }
    // On any failure the half-built context is freed and Decoder left null.
    if (r < 0) {
        gFF.avcodec_free_context(&Decoder);
        return r;
    }
    StreamIndex = index;
    return 0;
}

int TMediaInput::Open(const QString &path, AVMediaType type, int threads) {
    int r = OpenContainer(path);
    if (r < 0) return r;
    // Answers the chosen stream index, or a negative error such as AVERROR_STREAM_NOT_FOUND that
    // skips OpenStream.
    r = gFF.av_find_best_stream(Format, type, -1, -1, nullptr, 0);
    if (r >= 0) r = OpenStream(r, threads);
    if (r < 0) Close();
    return r < 0 ? r : 0;
}

int64_t StreamTbToMs(int64_t tb, AVRational timeBase) {
    // -1 marks an unknown time; a zero denominator would otherwise divide by zero.
    if (tb == kNoTimeStamp || timeBase.den == 0) return -1;
    // Example: tb 45000 in a 1/90000 time base gives 45000 × 1 × 1000 / 90000 = 500 ms, rounded to
    // nearest; the product is formed in double, not int64.
    return std::llround(double(tb) * timeBase.num * 1000.0 / timeBase.den);
}

void SetStreamFields(TAVcodec &codec, TMediaInput &input) {
    AVStream *st = input.Stream();
    if (!st) return;
    codec.TimeBase = st->time_base;
    // The average frame rate is preferred, then the real base rate; {0, 0} when neither has both
    // terms non-zero.
    codec.FrameRate = st->avg_frame_rate.num && st->avg_frame_rate.den ? st->avg_frame_rate
                      : st->r_frame_rate.num && st->r_frame_rate.den   ? st->r_frame_rate
                                                                       : AVRational{0, 0};
    // An unknown start counts as 0, so GrabVideoFrame can add it to its target without a check.
    codec.StartTime = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    codec.DurationTB = codec.GetStreamDurationTB(input.Format, input.StreamIndex, input.Decoder);
}

int DecodeAudioToWave(TAVcodec &codec, const QString &path, TWaveBuffer &wave, int64_t *packets) {
    if (packets) *packets = 0;
    TMediaInput input;
    // Any open failure maps to the status 3 the callers expect, not the FFmpeg error.
    if (input.Open(path, AVMEDIA_TYPE_AUDIO) < 0) return 3;
    codec.FilePath = path;
    TAudioStreamInfo info;
    info.SampleRate = input.Decoder->sample_rate;
    info.Channels = input.Decoder->ch_layout.nb_channels;
    const TAudioSampleFormat format =
        MakeAudioSampleFormat(input.Decoder->sample_fmt, info.Channels);
    AVPacket *packet = gFF.av_packet_alloc();
    AVFrame *frame = gFF.av_frame_alloc();
    // A failed allocation skips the loop and answers 3; the frees below accept null.
    int status = packet && frame ? 0 : 3;
    bool wantMore = true;
    // The loop ends on a decode error, at end of file, or once DecodeAudio turns wantMore false.
    while (status == 0 && wantMore) {
        const int r = gFF.av_read_frame(input.Format, packet);
        if (r < 0) {
            // The end: drain what the decoder still holds.
            codec.DecodeAudio(input.Decoder, frame, nullptr, info, format, nullptr, wantMore,
                              &wave);
            break;
        }
        // Every packet read counts, those of other streams too.
        if (packets) ++*packets;
        if (packet->stream_index == input.StreamIndex &&
            codec.DecodeAudio(input.Decoder, frame, packet, info, format, nullptr, wantMore,
                              &wave) < 0)
            status = 3;
        // Each packet is released before the next read, whichever stream it came from.
        gFF.av_packet_unref(packet);
        if (StopRequested(codec.StopFlag)) break;
    }
    gFF.av_frame_free(&frame);
    gFF.av_packet_free(&packet);
    return status;
}

int64_t ForEachVideoFrame(TAVcodec &codec, const QString &path, int threads,
                          const std::function<bool(AVCodecContext *, AVFrame *)> &onFrame) {
    TMediaInput input;
    const int opened = input.Open(path, AVMEDIA_TYPE_VIDEO, threads);
    // Open's negative error is passed through, which callers tell apart from a non-negative frame
    // count.
    if (opened < 0) return opened;
    codec.FilePath = path;
    AVPacket *packet = gFF.av_packet_alloc();
    AVFrame *frame = gFF.av_frame_alloc();
    int64_t count = 0;
    // Without a packet or frame the loop never runs and the count is 0.
    bool go = packet && frame;
    bool draining = false;
    while (go) {
        if (!draining) {
            const int r = gFF.av_read_frame(input.Format, packet);
            if (r < 0) {
                draining = true;
                // A null packet puts the decoder into draining, so the receive loop below yields
                // its buffered frames until it fails.
                gFF.avcodec_send_packet(input.Decoder, nullptr);
            } else if (packet->stream_index != input.StreamIndex) {
                gFF.av_packet_unref(packet);
                continue;
            } else {
                const int s = gFF.avcodec_send_packet(input.Decoder, packet);
                gFF.av_packet_unref(packet);
                // A send error skips this round's receive and goes on to read the next packet.
                if (s < 0 && s != AVERROR(EAGAIN)) continue; // a damaged packet is skipped
            }
        }
        for (;;) {
            const int r = gFF.avcodec_receive_frame(input.Decoder, frame);
            if (r < 0) {
                // Outside draining a receive failure only means more input is needed; while
                // draining it means every frame is out.
                if (draining) go = false;
                break;
            }
            ++count;
            // The frame is unreferenced right after the callback, so onFrame must copy whatever it
            // keeps.
            if (!onFrame(input.Decoder, frame)) go = false;
            gFF.av_frame_unref(frame);
            if (!go) break;
        }
        if (StopRequested(codec.StopFlag)) break;
    }
    gFF.av_frame_free(&frame);
    gFF.av_packet_free(&packet);
    return count;
}

int GrabVideoFrame(TAVcodec &codec, const QString &path, int64_t ms, TBitmapEx &bitmap) {
    TMediaInput input;
    if (input.Open(path, AVMEDIA_TYPE_VIDEO) < 0) return 3;
    codec.FilePath = path;
    SetStreamFields(codec, input);
    AVStream *st = input.Stream();
    // Target in stream time-base units. Example: ms 1500 with a 1/90000 time base gives 1500 ×
    // 90000 / 1000 = 135000, plus StartTime; a negative ms counts as 0.
    const int64_t target =
        codec.StartTime + std::llround(double(std::max<int64_t>(ms, 0)) * st->time_base.den /
                                       (1000.0 * st->time_base.num));
    // Seeks only for a positive time; a successful backward seek lands on an earlier key frame,
    // and the flush drops frames buffered from before it.
    if (ms > 0 &&
        gFF.av_seek_frame(input.Format, input.StreamIndex, target, AVSEEK_FLAG_BACKWARD) >= 0)
        gFF.avcodec_flush_buffers(input.Decoder);
    AVPacket *packet = gFF.av_packet_alloc();
    // Two frames in turn: the newest decoded one and the one before it, so that a time past
    // the end gives the last frame.
    AVFrame *frames[2] = {gFF.av_frame_alloc(), gFF.av_frame_alloc()};
    int current = 0;
    bool haveLast = false;
    int status = 3;
    bool draining = false;
    bool done = !packet || !frames[0] || !frames[1];
    while (!done) {
        if (!draining) {
            if (gFF.av_read_frame(input.Format, packet) < 0) {
                draining = true;
                gFF.avcodec_send_packet(input.Decoder, nullptr);
            } else {
                if (packet->stream_index == input.StreamIndex)
                    gFF.avcodec_send_packet(input.Decoder, packet);
                gFF.av_packet_unref(packet);
            }
        }
        int r;
        while (!done && (r = gFF.avcodec_receive_frame(input.Decoder, frames[current])) >= 0) {
            const int64_t ts = frames[current]->best_effort_timestamp;
            // The first frame at or past target is converted, and so is a frame with no timestamp.
            if (ts == AV_NOPTS_VALUE || ts >= target) {
                status = codec.AVFrame2BMP(input.Decoder, frames[current], 0, AV_PIX_FMT_BGR24, 0,
                                           nullptr, nullptr, nullptr, &bitmap) == 0
                             ? 0
                             : 3;
                done = true;
                break;
            }
            haveLast = true;
            // The frame just decoded becomes the previous one; the other slot, holding the frame
            // before it, is emptied for the next receive.
            current ^= 1;
            gFF.av_frame_unref(frames[current]);
        }
        // Drained input with nothing reaching target: the last decoded frame stands in, and with
        // none decoded the status stays 3.
        if (!done && draining && r < 0) {
            if (haveLast)
                status = codec.AVFrame2BMP(input.Decoder, frames[current ^ 1], 0, AV_PIX_FMT_BGR24,
                                           0, nullptr, nullptr, nullptr, &bitmap) == 0
                             ? 0
                             : 3;
            done = true;
        }
    }
    gFF.av_frame_free(&frames[0]);
    gFF.av_frame_free(&frames[1]);
    gFF.av_packet_free(&packet);
    return status;
}
