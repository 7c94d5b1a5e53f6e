/*
 * Reads audio files through TPcmSourceReader for TMMF, and holds the process-wide start state that
 * every read checks first. GetInfo and GetInfoData require StartState 1, open the file and take
 * its duration, either as told by the reader or found by BisectStreamEndHns, and then its bit
 * rate. GetInfoData additionally configures the stream in DecodeStream, derives a byte budget from
 * the duration with MmfByteLimit, and lets WriteWaveData feed 16-bit samples into the fingerprint.
 * Any failure sets LastResult, logs, and throws through Fail. The Last* fields are reset at the
 * start of each call.
 */
#include "media/decode/MediaFoundation.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "media/decode/FFmpegLib.h"

#include <QFileInfo>

#include <algorithm>

namespace {

const QString kUnit = QStringLiteral("MicrosoftMediaFoundation");
// Set by MFStartup, reset to 0 by MFShutdown, and read by TMMF::Started, which accepts only 1.
int gStartState = 0;

// Three hours in 100-ns units: the end of the search range.
constexpr int64_t kBisectionHigh = 108000000000;

} // namespace

namespace MicrosoftMediaFoundation {

int MFStartup() {
    // While FFmpeg is not loaded, the state is returned unchanged, so a later call can still start
    // once the libraries are present.
    if (!FFmpegLoaded()) return gStartState;
    if (!gFF.avio_alloc_context || !gFF.avio_context_free || !gFF.av_malloc) {
        if (gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("MFStartup"),
                       QStringLiteral("MMF: MFStartup failed!"), llWarning, QString(), -1);
        gStartState = -1;
        return gStartState;
    }
    gStartState = 1;
    return gStartState;
}

void MFShutdown() {
    // Both 1 and -1 go back to 0, so a failed start can be retried.
    if (gStartState != 0) gStartState = 0;
}

int StartState() {
    return gStartState;
}

} // namespace MicrosoftMediaFoundation

int64_t BisectStreamEndHns(const std::function<int(int64_t)> &setPosition, int *probes) {
    int64_t low = 0, high = kBisectionHigh, mid = 0;
    int n = 0;
    while (n < 100) {
        const int64_t span = high - low;
        mid = low + span / 2;
        ++n;
        const int r = setPosition(mid);
        if (r == 0) {
            low = mid;
        } else {
            high = mid;
            if (r != kPcmInvalidPosition) break;
        }
        // The test uses the span measured before this probe, so one probe is still made once the
        // span has shrunk to 1 ms or less.
        if (span <= kHnsPerMs) break;
    }
    if (probes) *probes = n;
    return mid;
}

// For example, 176,400 B/s for 30,000 ms gives (5,292,000,000 + 500) / 1000 = 5,292,000, already a
// multiple of 4. If the quotient overflows, the answer is 4,294,967,295 rounded down to alignment
// 4, which gives 4,294,967,292.
uint32_t MmfByteLimit(int64_t bytesPerSecond, int32_t limitMs, int32_t blockAlignment) {
    if (bytesPerSecond <= 0 || limitMs <= 0 || blockAlignment <= 0) return 0;
    // MulDiv rounds to the nearest and answers -1 when the result leaves 32 bits.
    const __int128 product = __int128(bytesPerSecond) * limitMs;
    const __int128 q = (product + 500) / 1000;
    if (q > INT32_MAX) return 0xFFFFFFFFu - 0xFFFFFFFFu % uint32_t(blockAlignment);
    const uint32_t limit = uint32_t(q);
    return limit - limit % uint32_t(blockAlignment);
}

TMMF::TMMF(const uint8_t *stopFlag) : StopFlag(stopFlag) {
    if (!FFmpegLoaded())
        throw ExceptionEx(kUnit, __LINE__, QStringLiteral("TMMF"),
                          QStringLiteral("MMF: %1 missing.").arg(GetAvformatDllName()), llWarning,
                          QString(), LastResult);
}

void TMMF::Log(int line, const char *method, const QString &text, uint32_t level) {
    if (gLogs)
        gLogs->Log(kUnit, line, QString::fromLatin1(method), text, level,
                   QStringLiteral("Filename=") + ItemPath, LastResult);
}

void TMMF::Fail(int line, const char *method) {
    throw ExceptionEx(kUnit, line, QString::fromLatin1(method),
                      QStringLiteral("MMF: Cannot process this file."), llVerbose, QString(), -1);
}

bool TMMF::Started(int line, const char *method) {
    if (MicrosoftMediaFoundation::StartState() == 1) return true;
    // A reader that was never started fails the call instead of answering an empty record.
    LastResult = kPcmNotOpen;
    Log(line, method, QStringLiteral("MMF: MFStartup failed!"), llWarning);
    return false;
}

int TMMF::ConfigureAudioStream(TPcmSourceReader &reader) {
    const int r = reader.ConfigurePcm();
    // These two codes are logged as verbose and returned as they are; any other negative code is
    // logged as a media-type failure.
    if (r == kPcmNoCodec || r == kPcmNoAudio) {
        LastResult = r;
        Log(__LINE__, "ConfigureAudioStream",
            QStringLiteral("MMF: SetCurrentMediaType failed. No codec for this file."), llVerbose);
        return r;
    }
    if (r < 0) {
        LastResult = r;
        Log(__LINE__, "ConfigureAudioStream", QStringLiteral("MMF: GetCurrentMediaType failed."),
            llVerbose);
        return r;
    }
    // Only the audio stream stays selected for the sample reads that follow.
    reader.SelectOnly(reader.AudioStream());
    return 0;
}

int TMMF::GetStreamDuration(TPcmSourceReader &reader, int32_t &ms) {
    LastDurationBisected = false;
    LastProbes = 0;
    int64_t hns = 0;
    if (reader.GetDuration(hns) == 0) {
        // A told duration is converted from 100-ns units to milliseconds and capped at INT32_MAX.
        ms = int32_t(std::min<int64_t>(hns / kHnsPerMs, INT32_MAX));
        return 0;
    }
    // No duration: find the end by seeking.
    LastDurationBisected = true;
    const int64_t end =
        BisectStreamEndHns([&](int64_t at) { return reader.SetCurrentPosition(at); }, &LastProbes);
    // Probing leaves the reader at an arbitrary position. Rewinding and flushing lets a following
    // WriteWaveData start at the beginning. The flush's code becomes the return value.
    reader.SetCurrentPosition(0);
    const int r = reader.Flush();
    // The bisected end is at most 3 h, which is 10,800,000 ms, so it fits without a cap.
    ms = int32_t(end / kHnsPerMs);
    return r;
}

bool TMMF::GetBitRate(TPcmSourceReader &reader, TAudioStreamInfo &info) {
    int64_t bitRate = 0;
    const QFileInfo file(ItemPath);
    if (LastDurationBisected && info.DurationMs > 0 && file.size() > 0) {
        // A stream without a told duration has no told bit rate either (the first frames'
        // guess): the file's average over the measured duration.
        bitRate = file.size() * 8000 / info.DurationMs;
    } else if (reader.GetBitRate(bitRate) != 0) {
        return false;
    }
    info.BitRate = int32_t(std::min<int64_t>(bitRate, INT32_MAX));
    return true;
}

int TMMF::WriteWaveData(TPcmSourceReader &reader, uint32_t byteLimit, uint32_t &bytesRead,
                        TAudioStreamInfo &info, uint32_t *words) {
    TAudioFingerprintStream fs;
    fs.SampleRate = info.SampleRate;
    fs.Channels = info.Channels;
    fs.BytesPerSample = info.BytesPerSample;
    // A negative duration is clamped to 0 for the fingerprint's unsigned field.
    fs.DurationMs = uint32_t(std::max(info.DurationMs, 0));
    // Scratch sub-hash storage, used when the caller passes no words.
    uint32_t local[kAudioSignatureWords] = {};
    InitNewAudio(words ? words : local, &fs, QStringLiteral("Filename=") + ItemPath);
    // Every refusal (too short, rate too low, sample size) is "cannot be fingerprinted".
    info.Status = fs.Status == 0 ? 0 : 99;
    // On a refusal no sample is read and bytesRead is left as the caller set it.
    if (info.Status != 0) return 0;
    bytesRead = 0;
    int result = 0;
    const int channels = reader.Channels();
    // Bytes per interleaved frame of 16-bit samples; for example, 4 for stereo.
    const uint32_t frameBytes = uint32_t(2 * channels);
    for (;;) {
        const int r = reader.ReadSample();
        if (r < 0) {
            result = r;
            LastResult = r;
            Log(__LINE__, "WriteWaveData", QStringLiteral("MMF: ReadSample failed."), llWarning);
            break;
        }
        if (r == 1) {
            Log(__LINE__, "WriteWaveData", QStringLiteral("MMF: End of input file."), llWarning);
            break;
        }
        if (reader.Samples.empty()) {
            Log(__LINE__, "WriteWaveData", QStringLiteral("MMF: No sample."), llWarning);
            continue;
        }
        const uint64_t have = uint64_t(reader.Samples.size()) * 2;
        // The bytes of this packet are capped to what the budget still allows. The loop ends once
        // bytesRead reaches byteLimit, so byteLimit - bytesRead does not underflow. For example,
        // with 2,000 bytes left and 4,096 stereo samples (8,192 bytes), 500 frames are added.
        const uint32_t length = uint32_t(std::min<uint64_t>(have, byteLimit - bytesRead));
        const int32_t wanted =
            AddSamples(reader.Samples.data(), int32_t(length / frameBytes), channels);
        bytesRead += length;
        if (bytesRead >= byteLimit) {
            LastByteLimitHit = true;
            break;
        }
        // The fingerprint answers 0 when it wants no more samples.
        if (wanted == 0) break;
        if (StopFlag && *StopFlag) break;
    }
    // Runs after a read error, the end of input or a stop as well, over whatever was added. Its
    // Status replaces the earlier 0.
    ComputeSubHashes(&fs);
    info.Status = fs.Status;
    info.AudibleDurationMs = int32_t(fs.AudibleDurationMs);
    return result;
}

int TMMF::DecodeStream(TPcmSourceReader &reader, int32_t limitMs, TAudioStreamInfo &info,
                       uint32_t *words) {
    int r = ConfigureAudioStream(reader);
    if (r < 0) return r;
    info.SampleRate = reader.SampleRate();
    info.Channels = reader.Channels();
    info.BytesPerSample = 2;
    const int32_t alignment = reader.BlockAlignment();
    // MmfByteLimit needs an alignment above 0.
    if (alignment <= 0) return kPcmNoCodec;
    LastBytesRead = 0;
    LastByteLimitHit = false;
    // The limit spans the duration passed in. With a duration of 0 the limit is 0, and the loop
    // stops after its first packet without adding any frames.
    LastByteLimit = MmfByteLimit(reader.AvgBytesPerSecond(), limitMs, alignment);
    return WriteWaveData(reader, LastByteLimit, LastBytesRead, info, words);
}

void TMMF::GetInfo(TAudioStreamInfo &info, const QString &path) {
    ItemPath = path;
    // Reset before anything can fail, so a thrown call leaves no values from an earlier file.
    LastByteLimit = LastBytesRead = 0;
    LastByteLimitHit = false;
    LastPacketsRead = 0;
    if (!Started(__LINE__, "GetInfo")) Fail(__LINE__, "GetInfo");
    TPcmSourceReader reader;
    LastResult = reader.OpenUrl(path);
    if (LastResult < 0) {
        Log(__LINE__, "GetInfo", QStringLiteral("MMF: MFCreateSourceReaderFromURL failed."),
            llWarning);
        Fail(__LINE__, "GetInfo");
    }
    LastResult = ConfigureAudioStream(reader);
    if (LastResult < 0) {
        Log(__LINE__, "GetInfo", QStringLiteral("MMF: ConfigureAudioStream failed."), llWarning);
        Fail(__LINE__, "GetInfo");
    }
    LastResult = GetStreamDuration(reader, info.DurationMs);
    if (LastResult < 0) {
        Log(__LINE__, "GetInfo", QStringLiteral("MMF: GetDuration failed."), llWarning);
        Fail(__LINE__, "GetInfo");
    }
    // A missing bit rate is only logged; the call still succeeds.
    if (!GetBitRate(reader, info))
        Log(__LINE__, "GetInfo", QStringLiteral("MMF: GetBitRate failed."), llWarning);
    info.SampleRate = reader.SampleRate();
    info.Channels = reader.Channels();
    // The reader delivers 16-bit PCM, hence 2 bytes per sample.
    info.BytesPerSample = 2;
    LastPacketsRead = reader.PacketsRead;
}

void TMMF::GetInfoData(TAudioStreamInfo &info, const QString &path, uint32_t *words) {
    ItemPath = path;
    LastByteLimit = LastBytesRead = 0;
    LastByteLimitHit = false;
    LastPacketsRead = 0;
    if (!Started(__LINE__, "GetInfoData")) Fail(__LINE__, "GetInfoData");
    TPcmSourceReader reader;
    LastResult = reader.OpenUrl(path);
    if (LastResult < 0) {
        Log(__LINE__, "GetInfoData", QStringLiteral("MMF: MFCreateSourceReaderFromURL failed."),
            llWarning);
        Fail(__LINE__, "GetInfoData");
    }
    // Unlike GetInfo, the duration and bit rate are taken before the stream is configured. The
    // configuration happens inside DecodeStream.
    LastResult = GetStreamDuration(reader, info.DurationMs);
    if (LastResult < 0) {
        Log(__LINE__, "GetInfoData", QStringLiteral("MMF: GetDuration failed."), llWarning);
        Fail(__LINE__, "GetInfoData");
    }
    if (!GetBitRate(reader, info))
        Log(__LINE__, "GetInfoData", QStringLiteral("MMF: GetBitRate failed."), llWarning);
    LastResult = DecodeStream(reader, info.DurationMs, info, words);
    // Recorded before the failure check, so the count is still available after the exception.
    LastPacketsRead = reader.PacketsRead;
    if (LastResult < 0) Fail(__LINE__, "GetInfoData");
}
