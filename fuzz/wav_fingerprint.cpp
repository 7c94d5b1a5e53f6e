// Audio fingerprint intake on arbitrary WAV images: the WAV reader must stay inside the buffer,
// and silence search and decimation must accept any channel count and block size.
// Input: one byte of channel count (0..8), one of block frames, then the WAV image; when it is not
// a WAV image the bytes themselves are fed as samples.
#include "media/signature/AudioHash.h"
#include "media/signature/WavPcm.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    static TAudioHash hash;
    static TAudioSignature words;
    const int32_t forcedChannels = data[0] % 9;
    const size_t block = size_t(data[1]) + 1;
    data += 2;
    size -= 2;
    TWavPcm wav;
    TAudioFingerprintStream stream;
    const uint8_t *samples = data;
    size_t frames;
    int32_t channels;
    if (ReadWavPcm(data, size, wav)) {
        if (wav.Data < data ||
            wav.Data + wav.Frames * size_t(wav.Channels) * ((wav.BitsPerSample + 7) / 8) >
                data + size)
            __builtin_trap();
        samples = wav.Data;
        channels = wav.BitsPerSample == 16 ? wav.Channels : forcedChannels;
        stream.SampleRate = wav.SampleRate;
    } else {
        channels = forcedChannels;
        stream.SampleRate = 6300 + int32_t(block) * 97;
    }
    const size_t frameBytes = size_t(channels ? channels : 1) * 2;
    frames = size_t((data + size) - samples) / frameBytes;
    stream.DurationMs = 20000;
    hash.InitNewAudio(words.data(), &stream);
    if (stream.Status != 0) return 0;
    std::vector<int16_t> buffer;
    for (size_t f = 0; f < frames; f += block) {
        const size_t n = std::min(block, frames - f);
        buffer.resize(n * frameBytes / 2);
        memcpy(buffer.data(), samples + f * frameBytes, n * frameBytes);
        if (hash.AddSamples(buffer.data(), int32_t(n), channels) == 0) break;
    }
    hash.ComputeSubHashes(&stream);
    return 0;
}
