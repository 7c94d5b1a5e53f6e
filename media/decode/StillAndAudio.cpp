// Still images and audio streams through FFmpeg (TAVcodec::ProcessImage, ProcessAudio).
#include "core/Logs.h"
#include "filetypes/IdCards.h"
#include "media/decode/AVcodec.h"
#include "media/decode/ReadOnlyStream.h"
#include "media/decode/ContainerMetadata.h"
#include "media/decode/ImageLimits.h"
#include "media/metadata/Exif.h"
#include "media/metadata/MediaInfo.h"
#include "media/signature/AudioHash.h"
#include "platform/FileNames.h"
#include "settings/GlobalSettings.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

const QString kUnit = QStringLiteral("AVcodec");

// The fingerprint of the signature code behind the decoders' sample intake.
struct TFingerprintSink : TAudioHashSink {
    TAudioHash &Hash;
    explicit TFingerprintSink(TAudioHash &hash) : Hash(hash) {}
    // Frames go over in chunks of at most 1 << 20 (1048576), and samples advances by n * channels
    // interleaved values. The loop stops once Hash answers 0 or less and returns that last answer.
    // Example: 2500000 frames go as 1048576, 1048576 and 402848. With no frames it returns 1
    // without calling Hash.
    int64_t AddSamples(const int16_t *samples, int64_t frames, int channels) override {
        int64_t wanted = 1;
        // The intake takes 32-bit counts: hand large frames over in parts.
        while (frames > 0 && wanted > 0) {
            const int32_t n = int32_t(std::min<int64_t>(frames, 1 << 20));
            wanted = Hash.AddSamples(samples, n, channels);
            samples += int64_t(n) * channels;
            frames -= n;
        }
        return wanted;
    }
};

} // namespace

// Every failure returns 3, which is the log lambda's value, and success returns 0. After the open,
// every path releases the decoder and format through close.
int TAVcodec::ProcessImage(const QString &path, uint32_t formatCode, bool thumbnail,
                           uint8_t useBits, TMediaInfo *info, TBitmapEx *bitmap) {
    Angle = 0;
    FilePath = path;
    auto log = [&](const QString &text, uint32_t level, const QString &dump) {
        if (gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("ProcessImage"), text, level, dump, -1);
        return 3;
    };
    if (!FFmpegLoaded())
        return log(QStringLiteral("AVcodec: Dll error!"), llError,
                   QStringLiteral("Filename: ") + LogText);
    // When formatCode is FfTiff the angle comes from EXIF here. ProcessImageNext1 takes it from
    // stream and frame metadata unless the decoder's codec is TIFF.
    if (formatCode == FfTiff) {
        Angle = int16_t(GetExifAngle(FilePath));
        if (info) info->Angle = Angle;
    }
    const QByteArray name = platform::NameToBytes(FilePath);
    // A path whose byte form is empty or 1000 bytes or longer is refused before any open.
    if (name.isEmpty() || name.size() >= 1000)
        return log(QStringLiteral("AVcodec: Couldn't open file! UTF8 buffer too small."), llError,
                   LogText);
    TCheckedInput file; // outlives format
    AVFormatContext *format = nullptr;
    AVCodecContext *decoder = nullptr;
    auto close = [&](int r) {
        gFF.avcodec_free_context(&decoder);
        if (format) gFF.avformat_close_input(&format);
        return r;
    };
    int r = file.OpenFormat(&format, FilePath);
    if (r != 0) {
        AppendError(r);
        return log(QStringLiteral("AVcodec: avformat_open_input failed: Couldn't open file!"),
                   llError, LogText);
    }
    r = gFF.avformat_find_stream_info(format, nullptr);
    if (r < 0) {
        AppendError(r);
        log(QStringLiteral(
                "AVcodec: avformat_find_stream_info failed: Couldn't find stream information!"),
            llError, LogText);
        return close(3);
    }
    int stream = -1;
    // The first video stream is taken as the picture.
    for (unsigned i = 0; i < format->nb_streams && stream < 0; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) stream = int(i);
    if (stream < 0) {
        log(QStringLiteral("AVcodec: No video stream found!"), llError, LogText);
        return close(3);
    }
    AVStream *st = format->streams[stream];
    CodecCard = gCodecIdCards ? gCodecIdCards->Find(st->codecpar->codec_id) : nullptr;
    const AVCodec *codec = gFF.avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        log(QStringLiteral("AVcodec: Codec not found!"), llError, LogText);
        return close(3);
    }
    decoder = gFF.avcodec_alloc_context3(codec);
    if (!decoder) {
        log(QStringLiteral("AVcodec: Failed!"), llError, LogText);
        return close(3);
    }
    r = gFF.avcodec_parameters_to_context(decoder, st->codecpar);
    if (r < 0) {
        AppendError(r);
        log(QStringLiteral("AVcodec: Failed!"), llError, LogText);
        return close(3);
    }
    // Width and height come from the stream parameters, before the decoder is opened.
    const int w = decoder->width, h = decoder->height;
    if (w == 0 || h == 0) {
        log(QStringLiteral("AVcodec: With or Height seems =0!"), llError,
            LogText + QStringLiteral("\r\nWidth=%1 Height=%2").arg(w).arg(h));
        return close(3);
    }
    if (decoder->pix_fmt == AV_PIX_FMT_NONE) {
        log(QStringLiteral("AVcodec: Pixel format NONE!"), llError, LogText);
        return close(3);
    }
    // info gets the size and depth before the size limits are checked, so a picture refused as too
    // small or too large still reports them along with result 3.
    if (info) {
        info->BitDepth = uint32_t(GetPictureBitsPerPixel(decoder->codec_id, decoder->pix_fmt));
        info->Width = uint32_t(w), info->Height = uint32_t(h);
        info->Present |= miImageSize | miBitDepth;
    }
    if (IsImageTooSmall(w, h) || IsImageTooLarge(w, h)) {
        log(QStringLiteral("AVcodec: Bad image dimension!"), llVerbose,
            LogText + QStringLiteral(" %1x%2").arg(w).arg(h));
        return close(3);
    }
    // With no bitmap, no thumbnail and no signature bits, only info was wanted, so the decoder is
    // never opened.
    if (!bitmap && !thumbnail && useBits == 0) return close(0);
    decoder->thread_count = 1;
    if (gFF.avcodec_open2(decoder, codec, nullptr) < 0 ||
        ProcessImageNext1(stream, format, decoder, thumbnail, useBits, info, bitmap) != 0) {
        log(QStringLiteral("AVcodec: failed!"), llError, LogText);
        return close(3);
    }
    return close(0);
}

int TAVcodec::ProcessImageNext1(int stream, AVFormatContext *format, AVCodecContext *decoder,
                                bool thumbnail, uint8_t useBits, TMediaInfo *info,
                                TBitmapEx *bitmap) {
    // The default is a grey signature picture with the caller's bits. A bitmap or thumbnail
    // request switches to BGR24 colour.
    int32_t bits = useBits;
    int32_t pixelFormat = AV_PIX_FMT_GRAY8;
    TFrameScale scale = ImageSignatureScale();
    if (bitmap) {
        // The display picture keeps its proportions: a picture at least 1008 on both sides is
        // fitted into 1008 x 1008 (the signature alone takes the square), smaller ones keep
        // their size.
        bits = 0;
        pixelFormat = AV_PIX_FMT_BGR24;
        scale = TFrameScale{1.0f, 1.0f, 0, 0, true};
        const int w = decoder->width, h = decoder->height;
        // Example: 4000 x 3000 gives f = 4000 / 1008 ≈ 3.97, so about 1008 x 756. A 1500 x 800
        // picture keeps its size because one side is under 1008.
        if (w >= 1008 && h >= 1008) {
            const float f = float(std::max(w, h)) / 1008.0f;
            scale.ScaleX = scale.ScaleY = f;
        }
    } else if (thumbnail) {
        bits = fuThumbnail;
        pixelFormat = AV_PIX_FMT_BGR24;
        scale = ImageThumbnailScale(ScreenWidth);
    } else if (bits & fuThumbnail) {
        // Signature bits that include fuThumbnail use the thumbnail scale but keep the grey
        // format.
        scale = ImageThumbnailScale(ScreenWidth);
    }
    AVPacket *packet = gFF.av_packet_alloc();
    AVFrame *frame = gFF.av_frame_alloc();
    // Packet and frame are released on every exit, and the packet is unreferenced before it is
    // freed.
    auto done = [&](int r) {
        if (packet) gFF.av_packet_unref(packet);
        gFF.av_packet_free(&packet);
        gFF.av_frame_free(&frame);
        return r;
    };
    if (!packet || !frame) return done(-1);
    int r;
    // Packets of other streams are dropped, and only the first packet of the picture's stream is
    // decoded.
    while ((r = gFF.av_read_frame(format, packet)) >= 0 && packet->stream_index != stream)
        gFF.av_packet_unref(packet);
    if (r < 0) {
        AppendError(r);
        if (gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("ProcessImageNext1"),
                       QStringLiteral("AVcodec failed!"), llError, LogText, -1);
        return done(-1);
    }
    // Only kDecodeAgain gets a second chance, by flushing with a null packet. Any other error, or
    // a flush that yields no frame, returns -1.
    r = Decode(decoder, frame, packet, false);
    if (r < 0) {
        // A single picture: the decoder may hold it until it is drained.
        if (r != kDecodeAgain || gFF.avcodec_send_packet(decoder, nullptr) < 0 ||
            gFF.avcodec_receive_frame(decoder, frame) < 0)
            return done(-1);
    }
    if (decoder->codec_id != AV_CODEC_ID_TIFF) {
        Angle = int16_t(GetRotationAngle(format->streams[stream], frame->metadata));
        if (info) {
            info->Angle = Angle;
            info->Present |= miAngle;
            // A quarter turn (90, 270 or -90) swaps the reported width and height to match the
            // turned picture.
            if (Angle == 90 || Angle == 270 || Angle == -90) std::swap(info->Width, info->Height);
        }
    }
    if (info) info->Present |= miImageSize;
    // Any nonzero AVFrame2BMP result becomes -1.
    const int ok =
        AVFrame2BMP(decoder, frame, 1, pixelFormat, bits, nullptr, &scale, nullptr, bitmap);
    return done(ok == 0 ? 0 : -1);
}

int TAVcodec::ProcessAudio(const QString &path, TAudioStreamInfo &info, bool infoOnly,
                           TWaveBuffer *wave, uint32_t *words) {
    FilePath = path;
    PacketsRead = 0;
    // Every failure sets info.Status to 99 and returns 3. close(fail(...)) logs first and then
    // frees the decoder and format.
    auto fail = [&](const QString &text, const QString &dump) {
        info.Status = 99;
        if (gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("ProcessAudio"), text, llError, dump, -1);
        return 3;
    };
    if (!FFmpegLoaded()) return fail(QStringLiteral("AVcodec: Dll error!"), LogText);
    const QByteArray name = platform::NameToBytes(FilePath);
    if (name.isEmpty() || name.size() >= 1000)
        return fail(QStringLiteral("AVcodec: Couldn't open file! UTF8 buffer too small."), LogText);
    TCheckedInput file; // outlives format
    AVFormatContext *format = nullptr;
    AVCodecContext *decoder = nullptr;
    auto close = [&](int r) {
        gFF.avcodec_free_context(&decoder);
        if (format) gFF.avformat_close_input(&format);
        return r;
    };
    int r = file.OpenFormat(&format, FilePath);
    if (r != 0) {
        AppendError(r);
        return fail(QStringLiteral("AVcodec: avformat_open_input failed: Couldn't open file!"),
                    LogText);
    }
    r = gFF.avformat_find_stream_info(format, nullptr);
    if (r < 0) {
        AppendError(r);
        return close(fail(QStringLiteral("AVcodec: Failed!"), LogText));
    }
    int stream = -1;
    for (unsigned i = 0; i < format->nb_streams && stream < 0; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) stream = int(i);
    // A container without a known duration is refused even when the audio stream has one of its
    // own.
    if (format->nb_streams == 0 || format->duration == AV_NOPTS_VALUE || stream < 0)
        return close(fail(QStringLiteral("AVcodec: Failed!"), LogText));
    AVStream *st = format->streams[stream];
    TimeBase = st->time_base;
    CodecCard = gCodecIdCards ? gCodecIdCards->Find(st->codecpar->codec_id) : nullptr;
    const AVCodec *codec = gFF.avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return close(fail(QStringLiteral("AVcodec: Codec not found!"), LogText));
    decoder = gFF.avcodec_alloc_context3(codec);
    r = decoder ? gFF.avcodec_parameters_to_context(decoder, st->codecpar) : -1;
    if (r < 0 && decoder) AppendError(r);
    if (r == 0) r = gFF.avcodec_open2(decoder, codec, nullptr);
    if (r != 0) return close(fail(QStringLiteral("AVcodec: Failed!"), LogText));
    // The stream's own duration, else its frame count at the stream's frame rate (when it has
    // one), else the container's.
    DurationTB = kNoTimeStamp;
    const AVRational rate =
        st->avg_frame_rate.num && st->avg_frame_rate.den ? st->avg_frame_rate : st->r_frame_rate;
    if (st->duration != AV_NOPTS_VALUE) {
        DurationTB = st->duration;
    } else if (st->nb_frames != 0 && rate.num && rate.den && TimeBase.num) {
        // Example: 1000 frames at 25/1 with time base 1/44100 give 1000 * 1 * 44100 / (25 * 1) =
        // 1764000 ticks, which is 40 s.
        DurationTB = std::llround(double(st->nb_frames) * rate.den * TimeBase.den /
                                  (double(rate.num) * TimeBase.num));
    } else if (format->duration != 0 && TimeBase.num) {
        // The container duration is in AV_TIME_BASE microseconds, so dividing by 1000 gives whole
        // milliseconds held in 32 bits. Example: 5000000 gives m = 5000, which is 240000 ticks at
        // time base 1/48000.
        const uint32_t m = uint32_t(format->duration / 1000);
        DurationTB = std::llround(double(m) * TimeBase.den / (1000.0 * TimeBase.num));
    }
    if (DurationTB == kNoTimeStamp || DurationTB == 0 || TimeBase.den == 0)
        return close(fail(QStringLiteral("AVcodec: Failed! Audio duration undefined."),
                          LogText + QStringLiteral(" Duration=%1").arg(DurationTB)));
    const TAudioSampleFormat sampleFormat =
        MakeAudioSampleFormat(decoder->sample_fmt, decoder->ch_layout.nb_channels);
    info.SampleRate = decoder->sample_rate;
    info.Channels = decoder->ch_layout.nb_channels;
    // BytesPerSample is the decoded width handed to the fingerprint intake, which takes int16_t
    // samples. FileBytesPerSample below is the stored width.
    info.BytesPerSample = 2;
    {
        // The stored sample size: lossless and PCM streams name their bits; for the others the
        // decoder's own sample format is the closest fact.
        const AVCodecParameters *par = st->codecpar;
        const int bits = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample
                                                      : par->bits_per_coded_sample;
        // Bits round up to whole bytes, capped at 8: 24 bits give 3 and 12 bits give 2.
        info.FileBytesPerSample =
            bits > 0 ? std::min((bits + 7) / 8, 8) : int32_t(sampleFormat.BytesPerSample);
    }
    info.BitRate = int32_t(decoder->bit_rate);
    // Ticks are converted to milliseconds, rounded and clamped to int32. Example: 240000 ticks at
    // 1/48000 give 5000 ms.
    info.DurationMs = int32_t(
        std::clamp<double>(std::round(double(DurationTB) * TimeBase.num * 1000.0 / TimeBase.den),
                           INT32_MIN, INT32_MAX));
    info.CodecId = decoder->codec_id;
    // infoOnly stops once info is filled, and the file is never decoded.
    if (infoOnly) return close(0);
    // With wave the fingerprint is skipped and info.Status is not reset here. ProcessAudioNext1
    // therefore decodes only if the caller left info.Status at 0.
    if (wave)
        return close(ProcessAudioNext1(info, sampleFormat, stream, format, decoder, nullptr, wave));
    TAudioHash hash;
    TAudioFingerprintStream fs;
    fs.SampleRate = info.SampleRate, fs.Channels = info.Channels, fs.BytesPerSample = 2;
    fs.DurationMs = uint32_t(std::max(info.DurationMs, 0));
    uint32_t local[kAudioSignatureWords] = {};
    // Without words the signature goes to local and is dropped on return. InitNewAudio sets
    // fs.Status, and a nonzero value makes ProcessAudioNext1 read nothing.
    hash.InitNewAudio(words ? words : local, &fs, LogText);
    // Every refusal (too short, rate too low, sample size) is "cannot be fingerprinted".
    info.Status = fs.Status == 0 ? 0 : 99;
    TFingerprintSink sink(hash);
    r = ProcessAudioNext1(info, sampleFormat, stream, format, decoder, &sink, nullptr);
    // Sub-hashes are computed only for an accepted stream, and their status then replaces
    // info.Status.
    if (fs.Status == 0) {
        hash.ComputeSubHashes(&fs);
        info.Status = fs.Status;
        info.AudibleDurationMs = int32_t(fs.AudibleDurationMs);
    }
    // close returns r from the decoding loop: 0 on success, 1 when stopped or 3 on failure.
    return close(r);
}

int TAVcodec::ProcessAudioNext1(TAudioStreamInfo &info, const TAudioSampleFormat &format,
                                int stream, AVFormatContext *context, AVCodecContext *decoder,
                                TAudioHashSink *hash, TWaveBuffer *wave) {
    // A stream already refused (Status not 0) returns 0 at once with nothing read.
    if (info.Status != 0) return 0;
    bool wantMore = true;
    AVPacket *packet = gFF.av_packet_alloc();
    AVFrame *frame = gFF.av_frame_alloc();
    // result stays 0 while running, becomes 3 on failure and 1 when stopped.
    int result = packet && frame ? 0 : 3;
    while (result == 0 && wantMore) {
        const int r = gFF.av_read_frame(context, packet);
        // At the end of the file DecodeAudio gets a null packet so the decoder's last frames come
        // out, and its result is not checked.
        if (r == AVERROR_EOF) {
            // Drain the decoder's last frames.
            DecodeAudio(decoder, frame, nullptr, info, format, hash, wantMore, wave);
            wantMore = false;
            break;
        }
        if (r < 0) {
            info.Status = 99;
            result = 3;
            break;
        }
        // PacketsRead counts packets of every stream, but only the chosen stream's packets are
        // decoded. DecodeAudio may clear wantMore, which ends the loop without the draining step.
        ++PacketsRead;
        if (packet->stream_index == stream &&
            DecodeAudio(decoder, frame, packet, info, format, hash, wantMore, wave) < 0) {
            info.Status = 99;
            result = 3;
        }
        gFF.av_packet_unref(packet);
        // Stopped is checked after each packet. A stop turns 0 into 1 but keeps an earlier 3.
        if (Stopped()) {
            result = result == 0 ? 1 : result;
            break;
        }
    }
    gFF.av_frame_free(&frame);
    gFF.av_packet_free(&packet);
    return result;
}
