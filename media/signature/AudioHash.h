// The audio fingerprint: the first 15 s of audible sound of a stream, kept as a mono 6300 Hz
// copy, become 24 words of 32 bits (8 segments × 3 frames; per frame a windowed power spectrum,
// 32 mel filters, ln(1 + E), a 32-point DCT and one bit per coefficient).
#pragma once

#include "media/signature/Transforms1d.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

constexpr int32_t kAudioSignatureWords = 24;
using TAudioSignature = std::array<uint32_t, kAudioSignatureWords>;

// Stream facts the fingerprint reads and the outcome it writes.
struct TAudioFingerprintStream {
    int32_t SampleRate = 0;
    int32_t Channels = 0;
    int32_t BytesPerSample = 2; // per channel sample
    uint32_t DurationMs = 0;
    // Written by AddSamples when the audible part starts: milliseconds after the leading silence.
    uint32_t AudibleDurationMs = 0;
    // 0 fingerprint written; 1 not enough audible sound; 2 too short; 99 rate or sample size.
    int32_t Status = 0;
};

class TTriangularFilter {
public:
    TTriangularFilter(int32_t first, int32_t last);
    int32_t First = 0, Last = 0, Count = 0, Half = 0;
    bool Even = false;
    std::vector<float> Weights;
};

class TMelFilterBank {
public:
    TMelFilterBank(int32_t count, int32_t lowHz, int32_t highHz);
    std::vector<TTriangularFilter> Filters;
    std::vector<float> Energies;
};

class TAudioHash {
public:
    static constexpr uint32_t kCapacity = 94500;
    static constexpr int32_t kKeptRate = 6300;
    static constexpr uint32_t kMinDurationMs = 15000;
    static constexpr int32_t kFrame = 2048;
    static constexpr int32_t kFrameStep = 204;
    static constexpr int32_t kSilence = 300;

    TAudioHash();

    // Checks the stream and starts a new intake; the words go to `words` (24 of them). The
    // caller feeds samples only when the stream's status is then 0. `itemText` heads the dump of
    // a refusal's log line.
    void InitNewAudio(uint32_t *words, TAudioFingerprintStream *stream,
                      const QString &itemText = QString());
    // Interleaved signed 16-bit samples, frames × channels; returns how many samples the buffer
    // still wants (0 when full).
    int32_t AddSamples(const int16_t *samples, int32_t frames, int32_t channels);
    // Computes the words when the buffer is full; status 0, else status 1 and nothing written.
    void ComputeSubHashes(TAudioFingerprintStream *stream);
    // The frame of the block where the audible part starts, or −1 when it is all silence.
    int32_t FindAudioStart(const int16_t *samples, int32_t frames, int32_t channels) const;

    // True once ComputeSubHashes has written the words of the current stream.
    bool Written() const { return written_; }
    uint32_t Filled() const { return filled_; }
    int32_t SkippedFrames() const { return skipped_; }
    const int16_t *Buffer() const { return buffer_.data(); }
    const TMelFilterBank &MelBank() const { return mel_; }
    TDft1d &Fft() { return fft_; }
    TDct1d &Dct() { return dct_; }

private:
    TAudioFingerprintStream *stream_ = nullptr;
    uint32_t *words_ = nullptr;
    int32_t skipped_ = 0;
    int64_t consumed_ = 0;
    int32_t expectedBytes_ = 2;
    std::vector<int16_t> buffer_;
    uint32_t filled_ = 0;
    float step_ = 1.0f;
    TDft1d fft_;
    TDct1d dct_;
    TMelFilterBank mel_;
    bool written_ = false;
};

// The pair test of two fingerprints: 8 segments of 3 words; a segment differs when all nine
// distances between its words in a and in b exceed bitThreshold; similar unless more than
// segmentThreshold segments differ.
bool CompareAudioSignatures(const uint32_t *a, const uint32_t *b, int32_t bitThreshold,
                            int32_t segmentThreshold, int32_t *differentSegments = nullptr);
// Hamming distance over all 768 bits.
int32_t AudioDistance(const uint32_t *a, const uint32_t *b);
