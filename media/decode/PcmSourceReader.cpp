/*
 * Turns one audio stream of a container into interleaved signed 16-bit samples, one demuxed packet
 * per call. Opening, by file name or through a CROStream's custom I/O, ends in FinishOpen, which
 * reads stream information and picks the first audio stream. ConfigurePcm must then open its
 * decoder before ReadSample gives data. SetCurrentPosition seeks, reads ahead until a packet of
 * the stream ends past the target, and leaves it in Packet with Pending set; ReadSample consumes
 * it before reading more. Times cross between stream time bases and 100-ns units through ToHns and
 * FromHns, and AppendInterleavedS16 converts every decoded frame.
 */
#include "media/decode/PcmSourceReader.h"

#include "media/decode/FFmpegLib.h"
#include "media/decode/ReadOnlyStream.h"
#include "platform/FileNames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Packets read at most to find out whether a position lies within the stream.
constexpr int kMaxPacketsPerPositionCheck = 100000;

// Maps the range -1..1 onto 16 bits with clamping: 1.0 gives 32768, stored as 32767; -1.0 gives
// -32768; 0.5 gives 16384.
int16_t FromDouble(double v) {
    if (!(v == v)) return 0; // NaN
    const double s = std::nearbyint(v * 32768.0);
    return int16_t(s > 32767.0 ? 32767.0 : s < -32768.0 ? -32768.0 : s);
}

// Stream ticks to 100-ns units; the 128-bit product keeps ts × num × 10^7 from overflowing.
// Example: 44100 ticks at 1/44100 give 10,000,000. A zero denominator gives 0.
int64_t ToHns(int64_t ts, AVRational tb) {
    if (tb.den == 0) return 0;
    return int64_t(__int128(ts) * tb.num * kHnsPerSecond / tb.den);
}

// Inverse of ToHns, truncating. Example: 5,000,000 hns at 1/48000 give 5,000,000 × 48000 / 10^7 =
// 24000 ticks.
int64_t FromHns(int64_t hns, AVRational tb) {
    if (tb.num == 0) return 0;
    return int64_t(__int128(hns) * tb.den / (__int128(tb.num) * kHnsPerSecond));
}

} // namespace

int64_t AppendInterleavedS16(const uint8_t *const *planes, int format, int64_t frames, int channels,
                             std::vector<int16_t> &out, int sourceChannels) {
    // A sourceChannels of 0 or less means the frame has exactly `channels` channels.
    if (sourceChannels <= 0) sourceChannels = channels;
    if (!planes || !planes[0] || frames <= 0 || channels <= 0) return 0;
    bool planar;
    int base;
    // Packed formats index kBytes by their own FFmpeg value. Planar ones sit five after their
    // packed form in FFmpeg's enumeration, and both 64-bit forms share index 10.
    switch (format) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL: planar = false, base = format; break;
    case AV_SAMPLE_FMT_U8P:
    case AV_SAMPLE_FMT_S16P:
    case AV_SAMPLE_FMT_S32P:
    case AV_SAMPLE_FMT_FLTP:
    case AV_SAMPLE_FMT_DBLP: planar = true, base = format - 5; break;
    case AV_SAMPLE_FMT_S64: planar = false, base = 10; break;
    case AV_SAMPLE_FMT_S64P: planar = true, base = 10; break;
    default: return 0;
    }
    static const int kBytes[] = {1, 2, 4, 4, 8, 0, 0, 0, 0, 0, 8};
    const int bytes = kBytes[base];
    // Only channels present in both are copied: extra source channels are dropped, missing ones
    // stay zero.
    const int used = std::min(channels, sourceChannels);
    // Planar input needs one plane per copied channel; one missing plane rejects the whole frame
    // before out grows.
    if (planar)
        for (int c = 1; c < used; ++c)
            if (!planes[c]) return 0;
    const size_t first = out.size();
    // Channels the frame lacks stay silent.
    out.resize(first + size_t(frames) * size_t(channels), 0);
    int16_t *dst = out.data() + first;
    for (int c = 0; c < used; ++c) {
        // Packed samples of channel c start c samples into the one buffer and advance a whole
        // frame per step, e.g. 4 bytes for stereo s16; planar ones advance one sample in their own
        // plane.
        const uint8_t *p = planar ? planes[c] : planes[0] + size_t(c) * bytes;
        const size_t step = planar ? size_t(bytes) : size_t(bytes) * size_t(sourceChannels);
        int16_t *d = dst + c;
        for (int64_t i = 0; i < frames; ++i, p += step, d += channels) {
            switch (base) {
            // Unsigned 8-bit is centred at 128: 200 becomes 72 × 256 = 18432.
            case 0: *d = int16_t((int(*p) - 128) * 256); break;
            // Native-endian s16 is copied as is; memcpy avoids unaligned reads.
            case 1: std::memcpy(d, p, 2); break;
            // Keeps the 16 most significant bits and drops the rest without rounding; the 64-bit
            // case below does the same.
            case 2: {
                int32_t v;
                std::memcpy(&v, p, 4);
                *d = int16_t(v >> 16);
                break;
            }
            case 3: {
                float v;
                std::memcpy(&v, p, 4);
                *d = FromDouble(v);
                break;
            }
            case 4: {
                double v;
                std::memcpy(&v, p, 8);
                *d = FromDouble(v);
                break;
            }
            default: {
                int64_t v;
                std::memcpy(&v, p, 8);
                *d = int16_t(v >> 48);
                break;
            }
            }
        }
    }
    return frames;
}

TPcmSourceReader::~TPcmSourceReader() {
    Close();
}

// The format context, whose pb may be Io, closes before Io is freed. All counters and the stream
// choice reset so a reopen starts from zero.
void TPcmSourceReader::Close() {
    if (Decoder) gFF.avcodec_free_context(&Decoder);
    if (Packet) gFF.av_packet_free(&Packet);
    if (Frame) gFF.av_frame_free(&Frame);
    if (Format) gFF.avformat_close_input(&Format);
    CROStream::FreeIoContext(Io);
    Checked.Reset();
    Audio = -1;
    Rate = ChannelCount = 0;
    Drained = Pending = false;
    PacketsRead = DamagedPackets = 0;
    Samples.clear();
}

int TPcmSourceReader::OpenUrl(const QString &path) {
    Close();
    if (!FFmpegLoaded()) return kPcmNotOpen;
    // An empty path fails with ENOENT before FFmpeg sees it.
    if (path.isEmpty()) return AVERROR(ENOENT);
    const int r = Checked.OpenFormat(&Format, path);
    if (r != 0) return r;
    return FinishOpen();
}

int TPcmSourceReader::OpenStream(CROStream *stream, const char *formatName) {
    Close();
    if (!FFmpegLoaded() || !stream) return kPcmNotOpen;
    const AVInputFormat *input = formatName ? gFF.av_find_input_format(formatName) : nullptr;
    // A demuxer name FFmpeg does not know is reported as kPcmNoCodec.
    if (formatName && !input) return kPcmNoCodec;
    Io = stream->CreateIoContext();
    Format = Io ? gFF.avformat_alloc_context() : nullptr;
    if (!Format) {
        CROStream::FreeIoContext(Io);
        return AVERROR(ENOMEM);
    }
    Format->pb = Io;
    // The custom-I/O flag keeps avformat_close_input from closing pb, which Close frees itself
    // through FreeIoContext.
    Format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure the context is freed and nulled; the I/O context stays ours.
    const int r = gFF.avformat_open_input(&Format, "", input, nullptr);
    if (r != 0) {
        Format = nullptr;
        CROStream::FreeIoContext(Io);
        return r;
    }
    return FinishOpen();
}

int TPcmSourceReader::FinishOpen() {
    int r = gFF.avformat_find_stream_info(Format, nullptr);
    if (r < 0) {
        Close();
        return r;
    }
    // The first audio stream wins. With none, Audio stays -1 and opening still succeeds, leaving
    // ConfigurePcm to answer kPcmNoAudio.
    for (unsigned i = 0; i < Format->nb_streams && Audio < 0; ++i)
        if (Format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) Audio = int(i);
    Packet = gFF.av_packet_alloc();
    Frame = gFF.av_frame_alloc();
    if (!Packet || !Frame) {
        Close();
        return AVERROR(ENOMEM);
    }
    return 0;
}

bool TPcmSourceReader::UseAudioStream(int index) {
    if (!Format || index < 0 || unsigned(index) >= Format->nb_streams ||
        Format->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return false;
    Audio = index;
    return true;
}

void TPcmSourceReader::SelectOnly(int stream) {
    if (!Format) return;
    // Discarded streams are dropped by the demuxer; a negative stream restores all.
    for (unsigned i = 0; i < Format->nb_streams; ++i)
        Format->streams[i]->discard =
            stream < 0 || int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

int TPcmSourceReader::ConfigurePcm() {
    if (!Format) return kPcmNotOpen;
    if (Audio < 0) return kPcmNoAudio;
    // Calling again reopens a decoder for the current Audio, e.g. after UseAudioStream.
    if (Decoder) gFF.avcodec_free_context(&Decoder);
    const AVStream *st = Format->streams[Audio];
    const AVCodec *codec = gFF.avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return kPcmNoCodec;
    Decoder = gFF.avcodec_alloc_context3(codec);
    if (!Decoder) return AVERROR(ENOMEM);
    int r = gFF.avcodec_parameters_to_context(Decoder, st->codecpar);
    if (r >= 0) {
        // One thread, set before avcodec_open2 reads it.
        Decoder->thread_count = 1;
        r = gFF.avcodec_open2(Decoder, codec, nullptr);
    }
    // A decoder that opens but reports no rate or channels is refused, since BlockAlignment and
    // AvgBytesPerSecond would be zero.
    if (r >= 0 && (Decoder->sample_rate <= 0 || Decoder->ch_layout.nb_channels <= 0))
        r = AVERROR_INVALIDDATA;
    if (r < 0) {
        gFF.avcodec_free_context(&Decoder);
        return r == AVERROR_DECODER_NOT_FOUND ? kPcmNoCodec : r;
    }
    // Rate and ChannelCount are fixed here; later frames are converted to this channel count
    // whatever they carry.
    Rate = Decoder->sample_rate;
    ChannelCount = Decoder->ch_layout.nb_channels;
    Drained = false;
    return 0;
}

int TPcmSourceReader::GetDuration(int64_t &hns) const {
    if (!Format || Audio < 0) return kPcmNotOpen;
    // A duration worked out from the bit rate and the file size is a guess, not the stream's.
    if (Format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return kPcmNoDuration;
    const AVStream *st = Format->streams[Audio];
    // The stream's own duration comes first, in its time base; then the container's.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        hns = ToHns(st->duration, st->time_base);
        return 0;
    }
    if (Format->duration != AV_NOPTS_VALUE && Format->duration > 0) {
        // Container durations are in AV_TIME_BASE units (microseconds), each worth 10 hns:
        // 3,000,000 µs give 30,000,000.
        hns = Format->duration * (kHnsPerSecond / AV_TIME_BASE);
        return 0;
    }
    return kPcmNoDuration;
}

int TPcmSourceReader::GetBitRate(int64_t &bitsPerSecond) const {
    if (!Format || Audio < 0) return kPcmNotOpen;
    const int64_t own = Format->streams[Audio]->codecpar->bit_rate;
    // The stream's rate first, then the container's; 0 when neither is positive.
    bitsPerSecond = own > 0 ? own : Format->bit_rate > 0 ? Format->bit_rate : 0;
    return bitsPerSecond > 0 ? 0 : AVERROR(ENODATA);
}

int TPcmSourceReader::SetCurrentPosition(int64_t hns) {
    if (!Format || Audio < 0) return kPcmNotOpen;
    if (hns < 0) return kPcmInvalidPosition;
    const AVStream *st = Format->streams[Audio];
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    // Target in stream ticks, offset by the start time: 10,000,000 hns at 1/44100 with start 0
    // give 44100.
    const int64_t target = start + FromHns(hns, st->time_base);
    // A packet left by an earlier check is dropped, since the seek moves past it.
    if (Pending) {
        gFF.av_packet_unref(Packet);
        Pending = false;
    }
    Drained = false;
    int r = gFF.av_seek_frame(Format, Audio, target, AVSEEK_FLAG_BACKWARD);
    // Flushed whether or not the seek worked, so frames decoded before it never come out.
    Flush();
    if (r < 0) {
        // A seekable file that cannot go there does not reach that far.
        const bool seekable = Format->pb && (Format->pb->seekable & AVIO_SEEKABLE_NORMAL);
        return seekable ? kPcmInvalidPosition : r;
    }
    // The position is valid when a packet of the stream ends after it.
    for (int n = 0; n < kMaxPacketsPerPositionCheck; ++n) {
        r = gFF.av_read_frame(Format, Packet);
        // End of file before such a packet means the position lies past the last sample.
        if (r == AVERROR_EOF) return kPcmInvalidPosition;
        if (r < 0) return r;
        ++PacketsRead;
        if (Packet->stream_index == Audio) {
            const int64_t ts = Packet->pts != AV_NOPTS_VALUE ? Packet->pts : Packet->dts;
            if (ts == AV_NOPTS_VALUE || ts + std::max<int64_t>(Packet->duration, 0) > target) {
                // The packet stays in Packet for ReadSample to decode first.
                Pending = true;
                return 0;
            }
        }
        gFF.av_packet_unref(Packet);
    }
    // After the cap the answer is ERANGE, with the read position wherever the reads stopped.
    return AVERROR(ERANGE);
}

int TPcmSourceReader::Flush() {
    if (Decoder) gFF.avcodec_flush_buffers(Decoder);
    return 0;
}

int TPcmSourceReader::ReceiveFrames() {
    for (;;) {
        // Pulls every frame the decoder has ready, appending each to Samples.
        const int r = gFF.avcodec_receive_frame(Decoder, Frame);
        // Needing input or being fully drained both end this pass without error.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
        // A damaged frame ends the pass and counts like a damaged packet.
        if (r == AVERROR_INVALIDDATA) {
            ++DamagedPackets;
            return 0;
        }
        if (r < 0) return r;
        AppendInterleavedS16(Frame->extended_data, Frame->format, Frame->nb_samples, ChannelCount,
                             Samples, Frame->ch_layout.nb_channels);
        gFF.av_frame_unref(Frame);
    }
}

int TPcmSourceReader::ReadSample(int64_t *timeHns) {
    // Samples only ever hold the current call's output.
    Samples.clear();
    if (!Format || !Decoder) return kPcmNotOpen;
    // Once drained, every further call answers 1 without reading.
    if (Drained) return 1;
    for (;;) {
        int r = 0;
        // A packet kept by SetCurrentPosition is used instead of reading a new one.
        if (Pending)
            Pending = false;
        else
            r = gFF.av_read_frame(Format, Packet);
        if (r == AVERROR_EOF) {
            // The decoder's last frames.
            Drained = true;
            if (gFF.avcodec_send_packet(Decoder, nullptr) >= 0) {
                r = ReceiveFrames();
                if (r < 0) return r;
            }
            // The draining call answers 0 when the last frames gave samples, and 1 when nothing
            // was left.
            return Samples.empty() ? 1 : 0;
        }
        if (r < 0) return r;
        ++PacketsRead;
        if (Packet->stream_index != Audio) {
            gFF.av_packet_unref(Packet);
            continue;
        }
        // The time is the packet's, relative to the stream start; -1 when it has neither pts nor
        // dts.
        if (timeHns) {
            const AVStream *st = Format->streams[Audio];
            const int64_t ts = Packet->pts != AV_NOPTS_VALUE ? Packet->pts : Packet->dts;
            const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
            *timeHns = ts == AV_NOPTS_VALUE ? -1 : ToHns(ts - start, st->time_base);
        }
        r = gFF.avcodec_send_packet(Decoder, Packet);
        gFF.av_packet_unref(Packet);
        if (r == AVERROR_INVALIDDATA) {
            // A damaged packet is skipped as the platform decoders do.
            ++DamagedPackets;
            return 0;
        }
        if (r < 0) return r;
        // Answers after one audio packet, so Samples may be empty while the decoder still buffers.
        return ReceiveFrames();
    }
}
