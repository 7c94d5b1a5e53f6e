// A bounded reader of 16-bit PCM WAV images held in memory, for tools and tests that feed the
// audio fingerprint without the decoding layer.
#pragma once

#include <cstddef>
#include <cstdint>

struct TWavPcm {
    int32_t SampleRate = 0;
    int32_t Channels = 0;
    int32_t BitsPerSample = 0;
    const uint8_t *Data = nullptr; // interleaved little-endian samples
    size_t Frames = 0;             // whole frames available in Data
    uint32_t DurationMs() const {
        return SampleRate > 0 ? uint32_t(uint64_t(Frames) * 1000 / uint64_t(SampleRate)) : 0;
    }
};

// RIFF/WAVE with a PCM (or extensible PCM) format chunk and a data chunk; false for anything
// else. A data chunk longer than the buffer is cut to the whole frames present.
bool ReadWavPcm(const uint8_t *data, size_t size, TWavPcm &out);
