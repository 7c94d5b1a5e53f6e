/*
 * Opens a file as ASF through a TPcmSourceReader reading a CROStream, records its duration and
 * stream layout in TAudioStreamInfo, then decodes the chosen audio stream to PCM and feeds it to
 * the TAudioHash fingerprint. CReader keeps one reader across files: Open closes the previous file
 * before it releases that file's stream and creates the next. ProcessSamples relies on the
 * AudioIndex that Open's stream scan set. WindowsMediaFormat runs each request as Open, then
 * optionally SetReadOptions and ProcessSamples, and always Close, and turns an open or close
 * failure into an ExceptionEx.
 */
#include "media/decode/WindowsMediaFormat.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "media/decode/AudioInfoData.h"
#include "media/decode/FFmpegLib.h"
#include "media/decode/ReadOnlyStream.h"

#include <algorithm>

namespace {

const QString kUnit = QStringLiteral("WMFreader");

} // namespace

CReader::CReader(const uint8_t *stopFlag) : StopFlag(stopFlag) {}

CReader::~CReader() {
    // The reader was opened over Stream, so it is destroyed first and the stream's reference is
    // released only afterwards.
    SyncReader.reset();
    if (Stream) Stream->Release();
}

void CReader::Log(int line, const char *method, const QString &text, int32_t code) {
    // Every entry is logged at error level with the current ItemPath attached. When no global log
    // exists, nothing is written.
    if (gLogs)
        gLogs->Log(kUnit, line, QString::fromLatin1(method), text, llError,
                   QStringLiteral("Filename=") + ItemPath, code);
}

int32_t CReader::Open(const QString &path, TAudioStreamInfo &info) {
    ItemPath = path;
    // The stream identifiers are reset, so a failed open leaves no values from the previous file.
    AudioStreamNumber = VideoStreamNumber = 0;
    AudioIndex = -1;
    if (!SyncReader) {
        // Without the FFmpeg library loaded, Open fails with kHrFail before it touches the file.
        if (!FFmpegLoaded() || !gFF.avio_alloc_context) {
            Log(__LINE__, "Open", QStringLiteral("WMF: Could not create reader"), kHrFail);
            return kHrFail;
        }
        SyncReader = std::make_unique<TPcmSourceReader>();
    }
    // The previous file is closed before its stream goes.
    SyncReader->Close();
    if (Stream) Stream->Release();
    Stream = new CROStream();
    int32_t r = Stream->Open(path);
    if (r < 0) {
        Log(__LINE__, "Open", QStringLiteral("WMF: Could not open file"), r);
        return r;
    }
    r = SyncReader->OpenStream(Stream, "asf");
    if (r < 0) {
        Log(__LINE__, "Open", QStringLiteral("WMF: Could not open file"), r);
        return r;
    }
    // A missing duration is logged but does not fail Open: DurationMs keeps its earlier value, and
    // the result comes from the stream scan alone.
    GetDuration(info.DurationMs);
    r = GetStreamNumbers(info);
    if (r < 0) Log(__LINE__, "Open", QStringLiteral("WMF: Could not stream numbers"), r);
    return r;
}

int32_t CReader::GetDuration(int32_t &ms) {
    const AVFormatContext *format = SyncReader ? SyncReader->Context() : nullptr;
    if (!format || format->duration == AV_NOPTS_VALUE || format->duration < 0) {
        Log(__LINE__, "GetDuration", QStringLiteral("WMF: GetDuration failed"), kPcmNoDuration);
        return kPcmNoDuration;
    }
    // FFmpeg durations are in microseconds, so dividing by 1000 gives milliseconds: 215,000,000
    // becomes 215,000. Larger values saturate at INT32_MAX.
    ms = int32_t(std::min<int64_t>(format->duration / 1000, INT32_MAX));
    return 0;
}

int32_t CReader::GetStreamNumbers(TAudioStreamInfo &info) {
    const AVFormatContext *format = SyncReader ? SyncReader->Context() : nullptr;
    if (!format) return kHrInvalidArg;
    AudioStreamNumber = VideoStreamNumber = 0;
    int32_t r = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *st = format->streams[i];
        // The ASF stream number (1 to 127); the index stands in for containers without one.
        const uint16_t number = uint16_t(st->id > 0 ? st->id : int(i) + 1);
        // r is reset for every stream, so the returned value is that of the last stream scanned.
        r = 0;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            // With several audio streams the last one wins.
            AudioStreamNumber = number;
            AudioIndex = int(i);
            r = RetreiveStreamAudioDesc(int(i), info);
        } else if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            VideoStreamNumber = number;
        }
    }
    return r;
}

int32_t CReader::RetreiveStreamAudioDesc(int stream, TAudioStreamInfo &info) {
    const AVFormatContext *format = SyncReader ? SyncReader->Context() : nullptr;
    if (!format || stream < 0 || unsigned(stream) >= format->nb_streams) {
        Log(__LINE__, "RetreiveStreamAudioDesc", QStringLiteral("WMF: GetMediatype failed"),
            kHrInvalidArg);
        return kHrInvalidArg;
    }
    // The stream's wave format as the ASF header gives it.
    const AVCodecParameters *p = format->streams[stream]->codecpar;
    // Only the low 16 bits of the codec tag are used, as the wave-format tag.
    const uint32_t tag = p->codec_tag & 0xffff;
    info.Channels = p->ch_layout.nb_channels;
    info.BitRate = int32_t(std::min<int64_t>(p->bit_rate, INT32_MAX));
    info.SampleRate = p->sample_rate;
    info.CodecId = WaveTagToCodecId(tag);
    const int bits = p->bits_per_coded_sample;
    // Bytes per sample depend on the tag. One tag is fixed at 2 bytes. Three tags take the coded
    // bit depth divided by 8 as is, which can be 0. Any other tag uses the depth when one is given
    // and otherwise falls back to 2. For example, 24 coded bits give 3.
    if (tag == 0x0055)
        info.BytesPerSample = 2;
    else if (tag == 0x0050 || tag == 0x0161 || tag == 0xFFFE)
        info.BytesPerSample = bits / 8;
    else
        info.BytesPerSample = bits != 0 ? bits / 8 : 2;
    info.FileBytesPerSample = info.BytesPerSample; // the header's own wave format
    return 0;
}

int32_t CReader::SetReadOptions(uint32_t endMs, bool readCompressed, bool audioOn, bool videoOn,
                                bool rangeInFrames) {
    RangeStart = 0;
    // The end of the range is milliseconds times 10000, so 215,000 ms becomes 2,150,000,000.
    // ProcessSamples compares it with each sample's time.
    RangeEnd = uint64_t(endMs) * 10000;
    ReadCompressed = readCompressed;
    AudioOn = audioOn;
    VideoOn = videoOn;
    RangeInFrames = rangeInFrames;
    return 0;
}

int32_t CReader::ProcessSamples(TAudioStreamInfo &info, uint32_t *words) {
    // The counters start at zero, so a failed run reports only its own progress.
    FramesRead = PacketsRead = 0;
    TAudioFingerprintStream fs;
    fs.SampleRate = info.SampleRate;
    fs.Channels = info.Channels;
    fs.BytesPerSample = info.BytesPerSample;
    fs.DurationMs = uint32_t(std::max(info.DurationMs, 0));
    // When the caller passes no words, the sub-hashes go to this local array and are discarded.
    uint32_t local[kAudioSignatureWords] = {};
    Hash.InitNewAudio(words ? words : local, &fs, QStringLiteral("Filename=") + ItemPath);
    // If the fingerprint rejects the stream format, Status becomes 99 and the call returns 0:
    // nothing is decoded, and the caller sees no error code.
    info.Status = fs.Status == 0 ? 0 : 99;
    if (info.Status != 0) return 0;
    // Only the audio stream is demuxed and decoded (video off), and only as PCM.
    if (!SyncReader || AudioIndex < 0 || !SyncReader->UseAudioStream(AudioIndex)) {
        info.Status = 99;
        Log(__LINE__, "ProcessSamples", QStringLiteral("WMF: SetStreamsSelected failed"), kHrFail);
        return kHrFail;
    }
    SyncReader->SelectOnly(AudioIndex);
    int32_t r = SyncReader->ConfigurePcm();
    if (r < 0) {
        info.Status = 99;
        Log(__LINE__, "ProcessSamples", QStringLiteral("WMF: SetReadStreamSamples failed"), r);
        return r;
    }
    // Samples are interleaved, so a buffer of 4410 values with 2 channels is 2205 frames.
    const int channels = SyncReader->Channels();
    for (;;) {
        int64_t at = -1;
        r = SyncReader->ReadSample(&at);
        // A result of 1 marks the end of the stream, and the run finishes normally with r set to
        // 0.
        if (r == 1) {
            r = 0;
            break;
        }
        if (r < 0) {
            // No fingerprint from a stream that could not be read to its end.
            info.Status = 99;
            PacketsRead = SyncReader->PacketsRead;
            Log(__LINE__, "ProcessSamples", QStringLiteral("WMF: GetNextSample failed"), r);
            return r;
        }
        // The decode stops at the first sample whose time reaches the range end. A RangeEnd of 0,
        // or an unknown time of -1, never stops it.
        if (RangeEnd != 0 && at >= 0 && uint64_t(at) >= RangeEnd) break;
        const int64_t frames = int64_t(SyncReader->Samples.size()) / channels;
        if (frames == 0) continue;
        FramesRead += frames;
        const int32_t wanted =
            Hash.AddSamples(SyncReader->Samples.data(), int32_t(frames), channels);
        // The hash answers 0 once it wants no more samples. The stop flag, polled after each
        // buffer, also ends the run early. In both cases the sub-hashes are still computed below.
        if (wanted == 0) break;
        if (StopFlag && *StopFlag) break;
    }
    PacketsRead = SyncReader->PacketsRead;
    Hash.ComputeSubHashes(&fs);
    info.Status = fs.Status;
    info.AudibleDurationMs = int32_t(fs.AudibleDurationMs);
    return r;
}

int32_t CReader::Close() {
    if (SyncReader) SyncReader->Close();
    return 0;
}

WindowsMediaFormat::WindowsMediaFormat(const uint8_t *stopFlag)
    : Reader(std::make_unique<CReader>(stopFlag)), StopFlag(stopFlag) {}

WindowsMediaFormat::~WindowsMediaFormat() = default;

void WindowsMediaFormat::GetInfo(TAudioStreamInfo &info, const QString &path) {
    const int32_t r = Reader->Open(path, info);
    // Close runs whether or not Open succeeded, and a failure of either one throws.
    if (Reader->Close() < 0 || r < 0)
        throw ExceptionEx(QStringLiteral("WindowsMediaFormat"), __LINE__, QStringLiteral("GetInfo"),
                          QStringLiteral("WMF: Cannot retrive info."), llVerbose,
                          QStringLiteral("Filename=") + path, -1);
}

void WindowsMediaFormat::GetInfoData(TAudioStreamInfo &info, const QString &path, uint32_t *words) {
    const int32_t r = Reader->Open(path, info);
    // The whole file is decoded: the range ends at the duration (a negative duration becomes 0,
    // which turns the range check off), video is off, and the output is PCM.
    if (r >= 0 && Reader->SetReadOptions(uint32_t(std::max(info.DurationMs, 0)), false, true, false,
                                         false) >= 0)
        Reader->ProcessSamples(info, words);
    // A failure inside ProcessSamples does not throw here; it shows only in info.Status.
    if (Reader->Close() < 0 || r < 0)
        throw ExceptionEx(QStringLiteral("WindowsMediaFormat"), __LINE__,
                          QStringLiteral("GetInfoData"),
                          QStringLiteral("WMF: Cannot process this file."), llVerbose,
                          QStringLiteral("Filename=") + path, -1);
}
