// TMMF: the platform-style audio reader of files whose type card names reader code 2048. It
// reads through TPcmSourceReader (FFmpeg): the stream's facts, and on request its interleaved
// 16-bit samples into the audio fingerprint that it is itself, bounded by a byte limit worked
// out from the duration. A stream that does not tell its duration is measured by a bisection of
// seeks. MicrosoftMediaFoundation:: holds the process-wide start state.
#pragma once

#include "media/decode/AVcodec.h"
#include "media/decode/PcmSourceReader.h"
#include "media/signature/AudioHash.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace MicrosoftMediaFoundation {
// Called once by the start-up sequence after the libraries are loaded: 1 started; unchanged
// (0) when the libraries are missing.
int MFStartup();
// Called by the shut-down sequence.
void MFShutdown();
// 0 not started, 1 started, -1 the start failed.
int StartState();
} // namespace MicrosoftMediaFoundation

// The end of a stream found by halving [0, 3 h] with setPosition (0 the position exists,
// kPcmInvalidPosition it lies beyond the end, anything else stops the search): the last probed
// position in 100-ns units, at most 3 h. *probes (may be null) gets the number of probes.
int64_t BisectStreamEndHns(const std::function<int(int64_t)> &setPosition, int *probes = nullptr);

// MulDiv(bytesPerSecond, limitMs, 1000) as an unsigned 32-bit count (0xFFFFFFFF when it does
// not fit), rounded down to a multiple of blockAlignment (> 0).
uint32_t MmfByteLimit(int64_t bytesPerSecond, int32_t limitMs, int32_t blockAlignment);

class TMMF : public TAudioHash {
public:
    // Throws ExceptionEx when the FFmpeg libraries are missing.
    explicit TMMF(const uint8_t *stopFlag);

    // Facts only: SampleRate, Channels, BytesPerSample, BitRate, DurationMs. Throws ExceptionEx
    // ("MMF: Cannot process this file.") on failure.
    void GetInfo(TAudioStreamInfo &info, const QString &path);
    // The facts, then the samples into the fingerprint (words: its 24 sub-hashes, may be null):
    // AudibleDurationMs and Status too. Throws ExceptionEx on failure.
    void GetInfoData(TAudioStreamInfo &info, const QString &path, uint32_t *words = nullptr);

    int ConfigureAudioStream(TPcmSourceReader &reader);
    int DecodeStream(TPcmSourceReader &reader, int32_t limitMs, TAudioStreamInfo &info,
                     uint32_t *words);
    int WriteWaveData(TPcmSourceReader &reader, uint32_t byteLimit, uint32_t &bytesRead,
                      TAudioStreamInfo &info, uint32_t *words);
    int GetStreamDuration(TPcmSourceReader &reader, int32_t &ms);
    // BitRate of info; false when neither the stream nor the container tells it.
    bool GetBitRate(TPcmSourceReader &reader, TAudioStreamInfo &info);

    int32_t LastResult = 0;
    QString ItemPath;
    const uint8_t *StopFlag = nullptr;

    // What the last call did, for reports and tests.
    uint32_t LastByteLimit = 0;
    uint32_t LastBytesRead = 0;
    bool LastByteLimitHit = false;
    bool LastDurationBisected = false;
    int LastProbes = 0;
    int64_t LastPacketsRead = 0;

private:
    void Log(int line, const char *method, const QString &text, uint32_t level);
    [[noreturn]] void Fail(int line, const char *method);
    bool Started(int line, const char *method);
};
