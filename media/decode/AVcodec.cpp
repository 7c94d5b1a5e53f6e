/*
 * Turns decoded FFmpeg output into the program's own products. Audio frames are folded into 16-bit
 * samples for an audio hash sink and copied into a WAV buffer. Video and image frames are scaled
 * with swscale and encoded to an in-memory BMP, which then feeds the video hash, the thumbnail and
 * stripe cache writer, or an image block grid. The constructor needs the FFmpeg libraries loaded
 * and takes its collaborators from gMediaDecodeHooks. Free helpers pick seek tuning, target
 * picture sizes and scale presets. Failing FFmpeg calls add their codes to LogText, and that text
 * goes with every later error log.
 */
#include "media/decode/AVcodec.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "settings/GlobalSettings.h"
#include "startup/Folders.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

const QString kUnit = QStringLiteral("AVcodec");

// Callers test a single predicate for "no output yet", whether it came from FFmpeg's EAGAIN or
// from this module's own kDecodeAgain.
bool IsAgain(int r) {
    return r == AVERROR(EAGAIN) || r == kDecodeAgain;
}

// Floating point to a saturated 16-bit sample (truncation toward zero; NaN is silence).
inline int16_t Sat16(double v) {
    // The comparison is false only for NaN. Truncation examples: 1.9 gives 1, -1.9 gives -1, and
    // 40000.0 saturates to 32767.
    if (!(v == v)) return 0;
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return int16_t(v);
}

// A double truncated toward zero into an int, saturated.
int TruncInt(double v) {
    // Same rules as Sat16 over the int32 range; a division by a tiny scale, for instance,
    // saturates to INT32_MAX instead of overflowing.
    if (!(v == v)) return 0;
    if (v >= double(INT32_MAX)) return INT32_MAX;
    if (v <= double(INT32_MIN)) return INT32_MIN;
    return int(v);
}

const uint8_t kBitsPerPixel[] = {
    12, 16, 24, 24, 16, 24, 9,  12, 8,  1,  1,  8,  12, 16, 24, 16, 12,  8,   4,  8,  8,  4,  8,
    12, 0,  32, 32, 32, 32, 16, 16, 0,  0,  20, 48, 48, 16, 16, 16, 16,  16,  16, 16, 16, 0,  24,
    24, 32, 32, 48, 48, 0,  16, 16, 16, 16, 8,  48, 48, 0,  13, 15, 15,  20,  20, 27, 27, 30, 30,
    18, 18, 24, 27, 27, 30, 30, 48, 48, 24, 32, 22, 22, 27, 27, 36, 36,  25,  25, 30, 30, 40, 40,
    40, 40, 48, 48, 44, 44, 0,  36, 36, 16, 20, 20, 44, 44, 44, 44, 16,  16,  16, 32, 44, 44, 0,
    0,  0,  0,  32, 32, 32, 32, 18, 18, 21, 21, 24, 24, 28, 28, 36, 36,  42,  42, 36, 36, 42, 42,
    12, 8,  8,  8,  8,  16, 16, 16, 16, 16, 16, 16, 16, 0,  20, 20, 24,  24,  44, 44, 0,  10, 10,
    48, 48, 40, 40, 0,  12, 12, 10, 10, 16, 16, 0,  9,  9,  96, 96, 128, 128, 0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   0,   0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
// Pins the table size, so the bound check in GetPictureBitsPerPixel always matches the table.
static_assert(sizeof(kBitsPerPixel) == 223);

} // namespace

QString AvErrorText(int error) {
    // Each code is prefixed with two carriage returns, which keeps successive codes apart once
    // they are appended to LogText.
    return QStringLiteral("\r\rAvCodecError=%1").arg(error);
}

TAudioSampleFormat MakeAudioSampleFormat(int32_t format, int32_t channels) {
    // The formats follow FFmpeg's sample format numbering: U8, S16, S32, FLT and DBL, then the
    // same five as planar. format % 5 picks the width, so format 8 gives 4 bytes and planar.
    // Out-of-range formats keep the default-constructed size and layout.
    static const int32_t bytes[] = {1, 2, 4, 4, 8};
    TAudioSampleFormat f;
    f.Format = format;
    f.Channels = channels;
    if (format >= 0 && format <= 9) {
        f.BytesPerSample = bytes[format % 5];
        f.Planar = format >= 5;
    }
    return f;
}

int32_t GetSeekTuning(TSeekTuning &tuning, int32_t width, int32_t height, int32_t codecId,
                      int32_t samplingMode, int32_t gapHint) {
    // Codecs not listed fall into class 1.
    int codecClass = 1;
    switch (codecId) {
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_MSMPEG4V1:
    case AV_CODEC_ID_MSMPEG4V2:
    case AV_CODEC_ID_MSMPEG4V3:
    case AV_CODEC_ID_VP8: codecClass = 0; break;
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_AV1: codecClass = 2; break;
    case AV_CODEC_ID_VC1:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_VVC: codecClass = 3; break;
    default: break;
    }
    const int64_t pixels = int64_t(width) * int64_t(height);
    // For example, 1920x1080 is 2,073,600 pixels, which is class 1, and 3840x2160 is 8,294,400
    // pixels, which is class 2.
    const int pixelClass = pixels < 500000 ? 0 : pixels < 4000000 ? 1 : pixels <= 9999999 ? 2 : 3;
    // A gap hint below 1 selects the coarse columns of the table and the interpolated minimum gap.
    tuning.Coarse = gapHint < 1;
    // Sampling mode 1 ignores codec and size and uses fixed values.
    if (samplingMode == 1) {
        tuning.WindowMs = 2500;
        tuning.SpanPercent = 40;
        tuning.MinSeekGapMs = tuning.Coarse ? 5000 : 2500;
        return tuning.MinSeekGapMs;
    }
    // {window, span} fine, then coarse, by codec class and pixel class.
    static const int16_t table[4][4][4] = {
        {{3000, 50, 3000, 50}, {3000, 50, 3000, 50}, {3000, 50, 3000, 50}, {3000, 50, 3000, 40}},
        {{3000, 50, 3000, 40}, {3000, 50, 3000, 40}, {3000, 50, 3000, 40}, {3000, 50, 3000, 35}},
        {{3500, 45, 3500, 40}, {3500, 45, 3500, 40}, {4000, 40, 4000, 40}, {4000, 40, 4000, 35}},
        {{3500, 40, 3500, 35}, {3500, 40, 3500, 35}, {4000, 35, 4000, 35}, {4500, 35, 4500, 30}},
    };
    const int16_t *row = table[codecClass][pixelClass];
    tuning.WindowMs = tuning.Coarse ? row[2] : row[0];
    tuning.SpanPercent = tuning.Coarse ? row[3] : row[1];
    // Fine tuning always uses a 2500 ms minimum gap; only coarse tuning scales the gap with
    // picture size.
    if (!tuning.Coarse) {
        tuning.MinSeekGapMs = 2500;
        return tuning.MinSeekGapMs;
    }
    static const double points[3] = {500000, 4000000, 10000000};
    double values[3] = {8000, 9000, 10000};
    if (codecClass == 2) values[1] = 9500, values[2] = 11000;
    if (codecClass == 3) values[1] = 10000, values[2] = 11000;
    double v;
    // Piecewise linear interpolation of the gap between the three pixel points. For H.264 at
    // 1920x1080 (class 2): 8000 + (2073600 - 500000) / 3500000 * 1500 = 8674.4, stored as 8674 ms.
    if (pixels <= points[0])
        v = values[0];
    else if (pixels >= points[2])
        v = values[2];
    else if (pixels <= points[1])
        v = values[0] +
            (double(pixels) - points[0]) / (points[1] - points[0]) * (values[1] - values[0]);
    else
        v = values[1] +
            (double(pixels) - points[1]) / (points[2] - points[1]) * (values[2] - values[1]);
    tuning.MinSeekGapMs = int32_t(v);
    return tuning.MinSeekGapMs;
}

int GetPictureBitsPerPixel(int32_t codecId, int32_t pixelFormat) {
    // MJPEG always reports 24 bits whatever the pixel format. Negative or out-of-table formats
    // give 0.
    if (codecId == AV_CODEC_ID_MJPEG) return 24;
    if (pixelFormat < 0 || pixelFormat >= int32_t(sizeof(kBitsPerPixel))) return 0;
    return kBitsPerPixel[pixelFormat];
}

void FrameTargetSize(int width, int height, const TFrameScale *scale, int &dstWidth,
                     int &dstHeight) {
    dstWidth = width;
    dstHeight = height;
    // When the box is larger than the frame in either dimension, the frame keeps its own size;
    // pictures are never enlarged to reach a box.
    if (!scale || scale->BoxWidth > width || scale->BoxHeight > height) return;
    const double sx = scale->ScaleX, sy = scale->ScaleY;
    // A scale of 0 or below would have no size; such a rule keeps the picture's own size.
    if (!(sx > 0) || !(sy > 0)) return;
    // With the FLT_MAX presets these divisions truncate to 0, so only the box rules below decide
    // the size.
    int w = TruncInt(width / sx), h = TruncInt(height / sy);
    // A zero box means plain division; this is the stripe case.
    if (scale->BoxWidth == 0 && scale->BoxHeight == 0) {
    } else if (!scale->KeepAspect) {
        w = std::max(w, scale->BoxWidth);
        h = std::max(h, scale->BoxHeight);
    } else {
        if (scale->BoxWidth > w) {
            w = scale->BoxWidth;
            h = TruncInt(height / (double(width) / scale->BoxWidth));
        }
        if (h < scale->BoxHeight && scale->BoxHeight > 0) {
            w = TruncInt(width / (double(height) / scale->BoxHeight));
            h = scale->BoxHeight;
        }
    }
    // The result is clamped to at least 1 and at most the source size in each dimension.
    dstWidth = std::clamp(w, 1, std::max(width, 1));
    dstHeight = std::clamp(h, 1, std::max(height, 1));
}

TFrameScale VideoThumbnailScale(int screenWidth, int screenHeight) {
    // Screen sides are rounded down to multiples of 16, so a 1366x768 screen gives a 1360x768 box.
    return TFrameScale{FLT_MAX, FLT_MAX, screenWidth / 16 * 16, screenHeight / 16 * 16, true};
}

TFrameScale VideoStripeScale(int frameHeight, int stripeHeight) {
    // Dividing the frame height by this scale yields the stripe height. A 1080-line frame and a
    // 120-line stripe give a scale of 9, so 1920x1080 becomes 213x120. A stripe height of 0 or
    // less keeps the original size.
    const float scale = stripeHeight > 0 ? float(frameHeight) / float(stripeHeight) : 1.0f;
    return TFrameScale{scale, scale, 0, 0, true};
}

TFrameScale ImageSignatureScale() {
    // Without aspect keeping, each side is raised to at least 1008 and then clamped to the source.
    // A frame under 1008 in either side keeps its size through the early return in
    // FrameTargetSize.
    return TFrameScale{FLT_MAX, FLT_MAX, 1008, 1008, false};
}

TFrameScale ImageThumbnailScale(int screenWidth) {
    // The square side is the screen width rounded down to a multiple of 24; a width of 1366 gives
    // 1344.
    const int side = screenWidth / 24 * 24;
    return TFrameScale{FLT_MAX, FLT_MAX, side, side, true};
}

// ---- The object ----------------------------------------------------------------------------------

TAVcodec::TAVcodec(const uint8_t *stopFlag, TImageBlockGridSink *imageBlockGrid)
    : ImageBlockGrid(imageBlockGrid), StopFlag(stopFlag) {
    // Every later gFF call depends on the libraries, so construction fails with an exception
    // rather than leaving an unusable object.
    if (!FFmpegLoaded())
        throw ExceptionEx(kUnit, __LINE__, QStringLiteral("TAVcodec"),
                          QStringLiteral("AVcodec: Error with Dlls!"), llError, QString(), -1);
    // The hook's factory is used when present; a missing hook or a null result falls back to the
    // signature video hash.
    VideoHash =
        gMediaDecodeHooks.NewVideoHash ? gMediaDecodeHooks.NewVideoHash() : NewSignatureVideoHash();
    if (!VideoHash) VideoHash = NewSignatureVideoHash();
    CacheWriter = gMediaDecodeHooks.CacheWriter;
    ScreenWidth = gMediaDecodeHooks.ScreenWidth;
    ScreenHeight = gMediaDecodeHooks.ScreenHeight;
    StripeCacheRoot = gMediaDecodeHooks.StripeCacheRoot.isEmpty()
                          ? GetCacheFolder()
                          : gMediaDecodeHooks.StripeCacheRoot;
    // IPCMD caps the WAV length in milliseconds, and zero or negative values mean 15000.
    // ConvertAudioSamples checks the cap at its end.
    const int32_t ipcmd = GlobalSettings.IPCMD.load();
    MaxWaveMs = ipcmd > 0 ? ipcmd : 15000;
}

TAVcodec::~TAVcodec() = default;

void TAVcodec::LogError(const char *method, const QString &text) {
    // LogText is passed as the detail, so each error carries all the FFmpeg codes gathered so far.
    if (gLogs) gLogs->Log(kUnit, __LINE__, QString::fromLatin1(method), text, llError, LogText, -1);
}

void TAVcodec::AppendError(int error) {
    LogText += AvErrorText(error);
}

// Sends the packet and receives at most one frame. A return of 0 means a frame arrived, and
// AVERROR_EOF passes through unlogged. Without retry, the first EAGAIN returns kDecodeAgain. With
// retry, the same packet is sent again before each receive. attempts starts at -1, so the 101st
// consecutive EAGAIN returns kAvErrorBug.
int TAVcodec::Decode(AVCodecContext *decoder, AVFrame *frame, AVPacket *packet, bool retry) {
    int attempts = -1;
    for (;;) {
        int r = gFF.avcodec_send_packet(decoder, packet);
        if (r < 0) {
            AppendError(r);
            LogError("Decode", QStringLiteral("AVcodec failed!"));
            return r;
        }
        r = gFF.avcodec_receive_frame(decoder, frame);
        if (IsAgain(r)) {
            if (++attempts >= 100) {
                LogError("Decode", QStringLiteral("AVcodec failed! infinite EAGAIN loop!"));
                return kAvErrorBug;
            }
            if (retry) continue;
            return kDecodeAgain;
        }
        if (r == AVERROR_EOF) return r;
        if (r >= 0) return r;
        AppendError(r);
        LogError("Decode", QStringLiteral("AVcodec failed!"));
        return r;
    }
}

int TAVcodec::Encode(AVCodecContext *encoder, AVPacket *packet, AVFrame *frame) {
    int r = gFF.avcodec_send_frame(encoder, frame);
    if (r < 0) {
        AppendError(r);
        LogError("Encode", QStringLiteral("AVcodec failed!"));
        return r;
    }
    r = gFF.avcodec_receive_packet(encoder, packet);
    // EOF and EAGAIN also count as success, so 0 does not promise a packet; callers must check the
    // packet size.
    if (r >= 0 || r == AVERROR_EOF || IsAgain(r)) return 0;
    AppendError(r);
    LogError("Encode", QStringLiteral("AVcodec failed!"));
    return r;
}

// Sends one packet and then drains every frame it yields. Frames without samples are skipped. The
// channel count comes from the decoder context, and a second plane is passed only for planar
// multi-channel audio. When ConvertAudioSamples clears wantMore, draining stops and any remaining
// frames stay in the decoder.
int TAVcodec::DecodeAudio(AVCodecContext *decoder, AVFrame *frame, AVPacket *packet,
                          const TAudioStreamInfo &info, const TAudioSampleFormat &format,
                          TAudioHashSink *hash, bool &wantMore, TWaveBuffer *wave) {
    int r = gFF.avcodec_send_packet(decoder, packet);
    if (r < 0) {
        AppendError(r);
        LogError("DecodeAudio", QStringLiteral("AVcodec failed!"));
        return r;
    }
    for (;;) {
        r = gFF.avcodec_receive_frame(decoder, frame);
        if (r == AVERROR_EOF || IsAgain(r)) return 0;
        if (r < 0) {
            AppendError(r);
            LogError("DecodeAudio", QStringLiteral("AVcodec failed!"));
            return r;
        }
        if (frame->nb_samples <= 0) continue;
        const int channels = decoder->ch_layout.nb_channels;
        const uint8_t *second = format.Planar && channels > 1 ? frame->extended_data[1] : nullptr;
        wantMore = ConvertAudioSamples(hash, info, format, frame->extended_data[0], second,
                                       frame->nb_samples, channels, wave);
        if (!wantMore) return 0;
    }
}

int64_t TAVcodec::GetStreamDurationTB(AVFormatContext *format, int stream,
                                      AVCodecContext *decoder) {
    // Duration sources are tried in order: the stream duration, then the frame count, then the
    // container duration, and finally a decoding pass.
    if (!format || stream < 0 || unsigned(stream) >= format->nb_streams) return kNoTimeStamp;
    const AVStream *st = format->streams[stream];
    if (st->duration != AV_NOPTS_VALUE) return st->duration;
    // FrameRate and TimeBase are members set elsewhere. Example: 250 frames at 25/1 with a 1/1000
    // time base give 250 * 1 * 1000 / (1 * 25) = 10000.
    if (st->nb_frames != 0) {
        const double den = double(TimeBase.num) * double(FrameRate.num);
        if (den == 0) return kNoTimeStamp;
        const double frames = double(int32_t(st->nb_frames));
        return std::llround(frames * FrameRate.den * TimeBase.den / den);
    }
    // The container duration is in AV_TIME_BASE microseconds and is cut to milliseconds first. Ten
    // seconds with a 1/90000 time base gives 10000 * 90000 / 1000 = 900000.
    if (format->duration != 0 && format->duration != AV_NOPTS_VALUE) {
        if (TimeBase.num == 0) return kNoTimeStamp;
        const int32_t ms = int32_t(format->duration / 1000);
        return std::llround(double(ms) * TimeBase.den / (TimeBase.num * 1000.0));
    }
    if (!decoder) return kNoTimeStamp;
    return MeasureStreamDurationTB(format, stream, decoder);
}

int64_t TAVcodec::MeasureStreamDurationTB(AVFormatContext *format, int stream,
                                          AVCodecContext *decoder) {
    if (!format || !decoder || stream < 0 || unsigned(stream) >= format->nb_streams)
        return kNoTimeStamp;
    AVPacket *packet = gFF.av_packet_alloc();
    AVFrame *frame = gFF.av_frame_alloc();
    int64_t result = kNoTimeStamp;
    // Seeking backward to INT64_MAX lands on the last key frame before the end. The decoder is
    // flushed so that frames from before the seek do not mix in.
    if (packet && frame &&
        gFF.av_seek_frame(format, stream, INT64_MAX, AVSEEK_FLAG_BACKWARD) >= 0) {
        gFF.avcodec_flush_buffers(decoder);
        // The first packet of this stream after the seek: its time stamp starts the count.
        int r;
        int reads = 0;
        // Packets of other streams are skipped, for at most 10000 reads.
        while ((r = gFF.av_read_frame(format, packet)) >= 0 && packet->stream_index != stream &&
               ++reads < 10000)
            gFF.av_packet_unref(packet);
        if (r >= 0 && packet->stream_index == stream) {
            // The end is the latest time stamp of the stream's packets after the last key frame
            // plus the duration of the last decoded frame.
            int64_t lastDuration = 0;
            for (;;) {
                if (packet->stream_index == stream) {
                    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                    // Keeps the largest pts (or dts) seen, together with the packet duration where
                    // one is known. A decoded frame's duration, when positive, takes precedence.
                    if (ts != AV_NOPTS_VALUE && (result == kNoTimeStamp || ts > result)) {
                        result = ts;
                        lastDuration = packet->duration > 0 ? packet->duration : lastDuration;
                    }
                    const int d = Decode(decoder, frame, packet, false);
                    if (d == 0 && frame->pkt_duration > 0) lastDuration = frame->pkt_duration;
                }
                gFF.av_packet_unref(packet);
                // The stop flag ends the scan with the largest time stamp so far and without the
                // end adjustment.
                if (Stopped()) break;
                if (gFF.av_read_frame(format, packet) < 0) {
                    if (result != kNoTimeStamp) {
                        // The end becomes the last time stamp plus one frame duration. The
                        // stream's start time is then subtracted, but only when it does not exceed
                        // the end.
                        result += lastDuration;
                        const int64_t start = format->streams[stream]->start_time;
                        if (start != AV_NOPTS_VALUE && start <= result) result -= start;
                    }
                    break;
                }
            }
        } else if (r >= 0) {
            gFF.av_packet_unref(packet);
        }
    }
    // Both are freed on every path, including a failed allocation or seek.
    gFF.av_frame_free(&frame);
    gFF.av_packet_free(&packet);
    return result;
}

// ---- Audio conversion --------------------------------------------------------------------------

bool TAVcodec::ConvertAudioSamples(TAudioHashSink *hash, const TAudioStreamInfo &info,
                                   const TAudioSampleFormat &format, const uint8_t *plane0,
                                   const uint8_t *plane1, int64_t n, int c, TWaveBuffer *wave) {
    const int f = format.Format;
    if (f < 0 || f > 9) return f & 1;
    // Empty input or no channels is not an error; returning true lets the caller keep feeding
    // frames.
    if (!plane0 || n <= 0 || c <= 0) return true;
    const bool planar = f >= 5;
    const int base = f % 5;
    const bool multi = c >= 2;
    // Planar multi-channel input without a second plane is skipped, while decoding continues.
    if (multi && planar && !plane1) return true;
    const uint8_t *p1 = planar ? plane1 : plane0;
    // Sample i of channel 0 and channel 1.
    const int64_t stride = planar ? 1 : c;
    const int64_t second = planar ? 0 : 1;

    // Mono S16 is already in the hash's format and is used in place without copying.
    const bool monoS16 = base == 1 && !multi;
    // For planar U8, S32 and DBL, the WAV reuses the same mono downmix built for the hash.
    const bool waveFromFingerprint = wave && planar && (base == 0 || base == 2 || base == 4);
    const int16_t *mono = nullptr;
    bool wantMore = true;
    if (hash || waveFromFingerprint) {
        if (monoS16) {
            mono = reinterpret_cast<const int16_t *>(plane0);
        } else {
            // The buffer grows to twice the needed count and is reused across calls; it never
            // shrinks.
            if (int64_t(SampleBuffer.size()) < n) {
                const int64_t capacity = 2 * n;
                SampleBuffer.assign(size_t(capacity), 0);
                SampleBufferCapacity = int32_t(std::min<int64_t>(capacity, INT32_MAX));
            }
            int16_t *out = SampleBuffer.data();
            switch (base) {
            case 0: {
                const uint8_t *a = plane0, *b = p1;
                for (int64_t i = 0; i < n; ++i)
                    out[i] = multi ? int16_t((a[i * stride] + b[i * stride + second]) * 128 - 32768)
                                   : int16_t((a[i * stride] - 128) * 256);
                break;
            }
            case 1: {
                auto *a = reinterpret_cast<const int16_t *>(plane0);
                auto *b = reinterpret_cast<const int16_t *>(p1);
                for (int64_t i = 0; i < n; ++i)
                    out[i] = int16_t((int32_t(a[i * stride]) + b[i * stride + second]) >> 1);
                break;
            }
            case 2: {
                auto *a = reinterpret_cast<const int32_t *>(plane0);
                auto *b = reinterpret_cast<const int32_t *>(p1);
                for (int64_t i = 0; i < n; ++i)
                    out[i] = multi
                                 ? int16_t((int64_t(a[i * stride]) + b[i * stride + second]) >> 17)
                                 : int16_t(a[i * stride] >> 16);
                break;
            }
            case 3: {
                auto *a = reinterpret_cast<const float *>(plane0);
                auto *b = reinterpret_cast<const float *>(p1);
                for (int64_t i = 0; i < n; ++i)
                    out[i] =
                        multi
                            ? Sat16((0.5 * a[i * stride] + 0.5 * b[i * stride + second]) * 26624.0)
                            : Sat16(double(a[i * stride]) * 26624.0);
                break;
            }
            case 4: {
                auto *a = reinterpret_cast<const double *>(plane0);
                auto *b = reinterpret_cast<const double *>(p1);
                for (int64_t i = 0; i < n; ++i)
                    out[i] =
                        multi
                            ? Sat16((0.5 * a[i * stride] + 0.5 * b[i * stride + second]) * 26624.0)
                            : Sat16(a[i * stride] * 26624.0);
                break;
            }
            }
            mono = out;
        }
        // A zero result from the hash sink ends decoding.
        if (hash) wantMore = hash->AddSamples(mono, n, 1) != 0;
    }
    if (!wave) return wantMore;

    // The WAV form of this sample format.
    const bool raw8 = base == 0 && !planar;
    const int outChannels = raw8 ? c : (waveFromFingerprint || !multi) ? 1 : 2;
    const int bytes = raw8 ? 1 : 2;
    TWaveHeader &header = wave->Header;
    // The header is filled only on the first call, while FormatTag is still 0, and chunks and
    // counters are reset at that point. Example: 44100 Hz stereo 16-bit gives BlockAlign 4 and
    // BytesPerSecond 176400.
    if (header.FormatTag == 0) {
        header.FormatTag = 1;
        header.SampleRate = uint32_t(std::max(info.SampleRate, 0));
        header.Channels = uint16_t(outChannels);
        header.BlockAlign = uint16_t(outChannels * bytes);
        header.BitsPerSample = uint16_t(bytes * 8);
        header.BytesPerSecond = header.SampleRate * header.BlockAlign;
        wave->Chunks.clear();
        wave->TotalFrames = 0;
        wave->LastChunkFrames = header.BlockAlign ? wave->ChunkSize / header.BlockAlign : 0;
    }
    // Returning false stops the caller once frame layouts no longer match the header.
    if (header.BlockAlign != outChannels * bytes) return false; // the stream changed its layout
    int64_t appended;
    if (raw8) {
        appended = AppendWaveFrames(*wave, plane0, n);
    } else if (waveFromFingerprint || (monoS16 && mono)) {
        appended = AppendWaveFrames(*wave, reinterpret_cast<const uint8_t *>(mono), n);
    } else {
        // The scratch buffer interleaves up to two channels. S32 keeps each channel's top 16 bits
        // without averaging.
        WaveScratch.resize(size_t(n * outChannels));
        int16_t *out = WaveScratch.data();
        for (int64_t i = 0; i < n; ++i) {
            for (int ch = 0; ch < outChannels; ++ch) {
                const uint8_t *plane = ch == 0 ? plane0 : p1;
                const int64_t at = i * stride + (ch == 0 ? 0 : second);
                int16_t v = 0;
                switch (base) {
                case 1: v = reinterpret_cast<const int16_t *>(plane)[at]; break;
                case 2: v = int16_t(reinterpret_cast<const int32_t *>(plane)[at] >> 16); break;
                case 3:
                    v = Sat16(double(reinterpret_cast<const float *>(plane)[at]) * 26624.0);
                    break;
                case 4: v = Sat16(reinterpret_cast<const double *>(plane)[at] * 26624.0); break;
                }
                out[i * outChannels + ch] = v;
            }
        }
        appended = AppendWaveFrames(*wave, reinterpret_cast<const uint8_t *>(out), n);
    }
    // A short append means the buffer took no more, which also stops decoding.
    if (appended < n) return false;
    if (info.SampleRate <= 0) return false;
    // Decoding continues only while the WAV is shorter than MaxWaveMs. With the 15000 ms default,
    // 661500 frames at 44100 Hz reach exactly 15000 and stop.
    return wave->TotalFrames * 1000 / info.SampleRate < MaxWaveMs;
}

// ---- Pictures ----------------------------------------------------------------------------------

namespace {
// Little-endian readers for the BMP header fields used below.
uint32_t Le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}
} // namespace

// Scales the frame to the target size, encodes it as an in-memory BMP, and routes the result by
// kind. Returns 1 on failure or when a thumbnail fails. An encode that yields nothing, or a packet
// shorter than the 54-byte BMP header, returns 0.
int TAVcodec::AVFrame2BMP(AVCodecContext *decoder, AVFrame *frame, uint8_t kind, int32_t dstFormat,
                          int32_t useBits, void *, const TFrameScale *scale,
                          TVideoFrameResult *result, TBitmapEx *bitmap) {
    if (!decoder || !frame || frame->width <= 0 || frame->height <= 0) {
        LogError("AVFrame2BMP", QStringLiteral("AVcodec: Failed!"));
        return 1;
    }
    const int w = frame->width, h = frame->height;
    int dstW, dstH;
    FrameTargetSize(w, h, scale, dstW, dstH);
    // The frame's own format: a stream may change it mid-way, and the planes follow the frame.
    const AVPixelFormat srcFormat =
        frame->format >= 0 ? AVPixelFormat(frame->format) : decoder->pix_fmt;

    int status = 0;
    AVPacket *packet = gFF.av_packet_alloc();
    AVFrame *converted = gFF.av_frame_alloc();
    SwsContext *sws = nullptr;
    AVCodecContext *encoder = nullptr;
    // Every exit path runs this lambda; the FFmpeg free functions accept null pointers, so a
    // partial setup is released as well.
    auto cleanUp = [&]() {
        gFF.sws_freeContext(sws);
        if (packet) gFF.av_packet_unref(packet);
        gFF.av_packet_free(&packet);
        gFF.av_frame_free(&converted);
        gFF.avcodec_free_context(&encoder);
    };
    if (!packet || !converted) {
        cleanUp();
        LogError("AVFrame2BMP", QStringLiteral("AVcodec: Failed!"));
        return 1;
    }
    // SWS_POINT uses nearest-neighbour sampling.
    sws = gFF.sws_getContext(w, h, srcFormat, dstW, dstH, AVPixelFormat(dstFormat), SWS_POINT,
                             nullptr, nullptr, nullptr);
    if (!sws) {
        cleanUp();
        LogError("AVFrame2BMP", QStringLiteral("AVcodec: Failed!"));
        return 1;
    }
    // A reference-counted picture: the encoder takes a reference instead of a copy.
    converted->width = dstW;
    converted->height = dstH;
    converted->format = dstFormat;
    // The planes are allocated with 32-byte alignment.
    if (gFF.av_frame_get_buffer(converted, 32) < 0) {
        cleanUp();
        LogError("AVFrame2BMP", QStringLiteral("AVcodec: Failed!"));
        return 1;
    }
    gFF.sws_scale(sws, frame->data, frame->linesize, 0, h, converted->data, converted->linesize);

    // FFmpeg's BMP encoder places a complete BMP file in the packet, header included.
    const AVCodec *bmpCodec = gFF.avcodec_find_encoder(AV_CODEC_ID_BMP);
    encoder = bmpCodec ? gFF.avcodec_alloc_context3(bmpCodec) : nullptr;
    if (!encoder) {
        cleanUp();
        LogError("AVFrame2BMP", QStringLiteral("AVcodec failed!"));
        return 1;
    }
    encoder->width = dstW;
    encoder->height = dstH;
    encoder->pix_fmt = AVPixelFormat(dstFormat);
    encoder->codec_type = AVMEDIA_TYPE_VIDEO;
    // Encoders need a time base before avcodec_open2.
    encoder->time_base = AVRational{1, 30};
    encoder->bit_rate = 0;
    if (gFF.avcodec_open2(encoder, bmpCodec, nullptr) < 0) {
        cleanUp();
        LogError("AVFrame2BMP", QStringLiteral("AVcodec failed!"));
        return 1;
    }
    if (Encode(encoder, packet, converted) != 0 || packet->size < 54) {
        cleanUp();
        return 0;
    }
    const uint8_t *bmp = packet->data;
    const size_t bmpSize = size_t(packet->size);
    if (bitmap) {
        // The optional bitmap receives a decoded copy of the same BMP.
        if (LoadBmpFromBuffer(*bitmap, bmp, bmpSize) != kBitmapBmp) {
            cleanUp();
            LogError("AVFrame2BMP", QStringLiteral("LoadFromBmp failed!"));
            return 1;
        }
    }
    // For kind 2, the hash pass runs first. Thumbnail and stripe output need r.Flat; while it is
    // still -1, a non-hashing AddFrame computes it. Output is made only for frames with Flat equal
    // to 0. Without a caller's result, a local one is used.
    if (kind == 2) {
        TVideoFrameResult local;
        TVideoFrameResult &r = result ? *result : local;
        const bool flatTest = useBits & fuFlatTest;
        if (useBits & fuHash) VideoHash->AddFrame(bmp, bmpSize, Angle, r, flatTest, true);
        if (useBits & fuThumbnail) {
            if (r.Flat == -1) VideoHash->AddFrame(bmp, bmpSize, Angle, r, flatTest, false);
            if (r.Flat == 0) status = CreateVideoThumbnail(bmp, bmpSize) ? 1 : 0;
        }
        if (useBits & fuStripe) {
            if (r.Flat == -1) VideoHash->AddFrame(bmp, bmpSize, Angle, r, flatTest, false);
            // The packet dts, truncated to 32 bits, serves as the stripe number.
            if (r.Flat == 0 && CreateVideoStripe(bmp, bmpSize, uint32_t(frame->pkt_dts)))
                status = 1;
        }
    } else if (kind == 1) {
        if (useBits & fuThumbnail) status = CreateVideoThumbnail(bmp, bmpSize) ? 1 : 0;
        if ((useBits & fuHash) && ImageBlockGrid) {
            TPictureFacts facts;
            // For quarter turns, the decoder's width and height are swapped.
            const bool quarter = Angle == 90 || Angle == 270 || Angle == -90;
            facts.Width = quarter ? decoder->height : decoder->width;
            facts.Height = quarter ? decoder->width : decoder->height;
            facts.BitsPerPixel = GetPictureBitsPerPixel(decoder->codec_id, decoder->pix_fmt);
            facts.Angle = Angle;
            facts.CodecId = decoder->codec_id;
            // Standard BMP header offsets: 10 holds the pixel data offset, 18 and 22 the width and
            // height, 28 the bit count, and 34 the image size. imageSize / bh gives the row size
            // in bytes.
            const uint32_t offset = Le32(bmp + 10), imageSize = Le32(bmp + 34);
            const int32_t bw = int32_t(Le32(bmp + 18)), bh = int32_t(Le32(bmp + 22));
            const int bits = Le16(bmp + 28);
            // The pixel data must lie inside the packet, and the height must be positive.
            const bool sound =
                bw > 0 && bh > 0 && offset <= bmpSize && uint64_t(imageSize) <= bmpSize - offset;
            if (!sound ||
                ImageBlockGrid->InitImageBlockGrid(bmp + offset, imageSize / uint32_t(bh), bits, bw,
                                                   bh, decoder->codec_id, facts)) {
                cleanUp();
                LogError("AVFrame2BMP", QStringLiteral("AVcodec failed!"));
                return 1;
            }
            ImageBlockGrid->FillImageBlockGrid(Angle);
        }
    }
    cleanUp();
    return status;
}

// Returns true on failure and false on success; AVFrame2BMP turns true into status 1. Without a
// cache writer the frame is still reported as a success.
bool TAVcodec::CreateVideoThumbnail(const uint8_t *bmp, size_t bmpSize) {
    TBitmapEx bitmap;
    if (LoadBmpFromBuffer(bitmap, bmp, bmpSize) != kBitmapBmp) {
        if (gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("CreateVideoThumbnail"),
                       QStringLiteral("LoadFromBmp failed!"), llError, LogText, -1);
        return true;
    }
    if (CacheWriter)
        CacheWriter->MakeQbkCacheThumbnail(ScanItem, bitmap, Angle, ScreenWidth, ScreenHeight);
    return false;
}

// Same result convention as CreateVideoThumbnail; the number is passed to the cache writer with
// the bitmap.
bool TAVcodec::CreateVideoStripe(const uint8_t *bmp, size_t bmpSize, uint32_t number) {
    TBitmapEx bitmap;
    if (LoadBmpFromBuffer(bitmap, bmp, bmpSize) != kBitmapBmp) {
        if (gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("CreateVideoStripe"),
                       QStringLiteral("LoadFromBmp failed!"), llError, LogText, -1);
        return true;
    }
    if (CacheWriter) CacheWriter->MakeQbkCacheVideoStripe(ScanItem, bitmap, number, Angle);
    return false;
}
