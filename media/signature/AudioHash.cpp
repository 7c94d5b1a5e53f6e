/*
 * Turns decoded 16-bit audio into the 24-word fingerprint and compares two fingerprints. The calls
 * go in order: InitNewAudio checks the stream and resets the intake, AddSamples is fed blocks
 * until it returns 0, then ComputeSubHashes turns the full buffer into words. AddSamples skips the
 * leading silence of the first audible block and keeps one input frame per step_ as a mono sample
 * in the 94500-sample buffer. ComputeSubHashes runs 24 frames through the FFT, the mel bank, a log
 * and the DCT, and keeps one sign bit per coefficient.
 */
#include "media/signature/AudioHash.h"

#include "core/Logs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace {

// With two or more channels only the first two are averaged and any others are ignored; a channel
// count of 0 or less gives silence. For example, −3 and 0 sum to −3, and −3 >> 1 gives −2.
inline int16_t Mono(const int16_t *s, int32_t k, int32_t c) {
    if (c <= 0) return 0;
    if (c == 1) return s[k];
    const int32_t sum = int32_t(s[size_t(k) * size_t(c)]) + int32_t(s[size_t(k) * size_t(c) + 1]);
    return int16_t(sum >> 1); // floor of half the sum
}

void Warn(const QString &description, const QString &dump) {
    if (gLogs)
        gLogs->Log(QStringLiteral("AudioHash"), __LINE__, QStringLiteral("InitNewAudio"),
                   description, llWarning, dump, -1, false);
}

// Inverts the mel scale to Hz and scales Hz to a bin of the 2048-point frame at the 6300 Hz kept
// rate. For example, mel 1125·ln 2 ≈ 779.8 gives 700 Hz, and 700·2048/6300 ≈ 227.6 truncates to
// bin 227.
int32_t MelBin(float mel) {
    const float e = float(mel / 1125.0f);
    return int32_t(700.0 * (std::exp(double(e)) - 1.0) * 2048.0 / 6300.0);
}

} // namespace

// Weights rise from 0 at the first bin to 1 in the middle and fall back. For example, bins 10 to
// 14 give Count 5 and Half 2, so the weights are 0, 0.5, 1, 0.5, 0. Six bins give Half 3 and the
// weights 0, 0.5, 1, 1, 0.5, 0. A last bin before the first gives Count 0 and no weights.
TTriangularFilter::TTriangularFilter(int32_t first, int32_t last)
    : First(first), Last(last), Count(std::max(0, last - first + 1)), Half(Count >> 1),
      Even(Count % 2 == 0) {
    const int32_t n = Count, h = Half;
    Weights.assign(size_t(n), 0.0f);
    if (n == 0) return;
    // These sizes are flat because the even branch would divide by h − 1, which is 0 when there
    // are two bins.
    if (n == 1 || n == 2) {
        std::fill(Weights.begin(), Weights.end(), 1.0f);
        return;
    }
    if (Even) {
        Weights[size_t(h - 1)] = Weights[size_t(h)] = 1.0f;
        const float c = 1.0f / float(h - 1);
        for (int32_t k = 1; k <= h - 2; ++k) Weights[size_t(k)] = Weights[size_t(k - 1)] + c;
        for (int32_t j = 1; j <= n - 2 - h; ++j)
            Weights[size_t(h + j)] = Weights[size_t(h + j - 1)] - c;
    } else {
        Weights[size_t(h)] = 1.0f;
        const float c = 1.0f / float(h);
        for (int32_t k = 1; k <= h - 1; ++k) Weights[size_t(k)] = Weights[size_t(k - 1)] + c;
        for (int32_t j = 1; j <= h - 1; ++j)
            Weights[size_t(h + j)] = Weights[size_t(h + j - 1)] - c;
    }
}

// The mel range is split into count + 1 half-steps. Filter i spans i to i + 2 half-steps, so
// neighbours overlap by half and filter count − 1 ends exactly at highHz. With 32 filters the last
// one ends at melLow + 33 half-steps.
TMelFilterBank::TMelFilterBank(int32_t count, int32_t lowHz, int32_t highHz) {
    const float melLow = float(1125.0 * std::log(double(float(1.0 + lowHz / 700.0))));
    const float melHigh = float(1125.0 * std::log(double(float(1.0 + highHz / 700.0))));
    const float step = float((melHigh - melLow) / ((count + 1) * 0.5));
    const float halfStep = float(step * 0.5);
    Filters.reserve(size_t(std::max(0, count)));
    for (int32_t i = 0; i < count; ++i) {
        const float m = float(melLow + float(i) * halfStep);
        Filters.emplace_back(MelBin(m), MelBin(step + m));
    }
    Energies.assign(size_t(std::max(0, count)), 0.0f);
}

// The FFT takes kFrame points; there is a 32-point DCT and 32 mel filters over 50 to 2000 Hz.
TAudioHash::TAudioHash() : buffer_(kCapacity, 0), fft_(kFrame), dct_(32), mel_(32, 50, 2000) {}

void TAudioHash::InitNewAudio(uint32_t *words, TAudioFingerprintStream *stream,
                              const QString &itemText) {
    words_ = words;
    stream_ = stream;
    written_ = false;
    // The checks run in order: duration (status 2), then rate (99), then sample size (99), and the
    // first one that fails wins. A refused stream keeps the counters of the previous intake, so it
    // must not be fed.
    if (stream->DurationMs < kMinDurationMs) {
        stream->Status = 2;
        Warn(QStringLiteral("Cannot process this audio file. Audio stream duration too short."),
             itemText + QStringLiteral("\r\nDuration: ") + QString::number(stream->DurationMs) +
                 QStringLiteral("ms. Should be greater or equal to ") +
                 QString::number(kMinDurationMs) + QStringLiteral("ms."));
        return;
    }
    if (stream->SampleRate < kKeptRate) {
        stream->Status = 99;
        Warn(QStringLiteral("Cannot process this audio file. Audio stream sample rate too low."),
             itemText + QStringLiteral("\r\nSample rate: ") + QString::number(stream->SampleRate) +
                 QStringLiteral("Hz. Should be greater or equal to ") + QString::number(kKeptRate) +
                 QStringLiteral("Hz."));
        return;
    }
    if (stream->BytesPerSample != expectedBytes_) {
        stream->Status = 99;
        Warn(QStringLiteral("Cannot process this audio file. Channel sample size should be 2 "
                            "bytes."),
             itemText + QStringLiteral("\r\nThis file has ") +
                 QString::number(stream->BytesPerSample) +
                 QStringLiteral(" bytes channel sample size."));
        return;
    }
    skipped_ = 0;
    consumed_ = 0;
    filled_ = 0;
    // The step is input frames per kept sample. For example, 44100 Hz gives 7.0, so kept sample k
    // is audible frame 7k.
    step_ = float(double(stream->SampleRate) / double(kKeptRate));
}

// The jump limit shrinks as the rate grows; for example, 44100 Hz gives 136. The first pair that
// jumps more than this, or a sample louder than kSilence, marks the onset. The scan then follows
// the slope and returns the frame where it first turns, which is the next peak or trough. If the
// slope never turns, the onset frame itself is returned.
int32_t TAudioHash::FindAudioStart(const int16_t *s, int32_t n, int32_t c) const {
    const int32_t rate = stream_ ? stream_->SampleRate : 0;
    const int32_t jump = rate > 0 ? 6000000 / rate : 6000000;
    if (n <= 0) return -1;
    if (n == 1) {
        if (c <= 0) return -1;
        return Mono(s, 0, c) != 0 ? 0 : -1;
    }
    int32_t i = 0;
    for (; i <= n - 2; ++i) {
        const int32_t a = Mono(s, i, c), b = Mono(s, i + 1, c);
        if (std::abs(b - a) > jump || std::abs(a) > kSilence) break;
    }
    // No frame is loud or steep enough, so the whole block counts as silence.
    if (i > n - 2) return -1;
    const bool rising = Mono(s, i + 1, c) > Mono(s, i, c);
    for (int32_t k = i; k <= n - 2; ++k) {
        const int32_t a = Mono(s, k, c), b = Mono(s, k + 1, c);
        if (rising ? b < a : b > a) return k;
    }
    return i;
}

int32_t TAudioHash::AddSamples(const int16_t *samples, int32_t n, int32_t c) {
    // An empty block, a full buffer or a missing stream changes nothing and reports what is still
    // wanted.
    if (n <= 0 || filled_ >= kCapacity || !stream_) return int32_t(kCapacity - filled_);
    // This runs only before any audible frame is taken. A silent block returns before consumed_
    // grows, so the next block is searched for the onset again.
    if (filled_ == 0 && consumed_ == 0) {
        const int32_t k = FindAudioStart(samples, n, c);
        if (k == -1) {
            skipped_ += n;
            return int32_t(kCapacity);
        }
        skipped_ += k;
        const int64_t rate = stream_->SampleRate > 0 ? stream_->SampleRate : 1;
        // Subtracts the skipped frames as milliseconds. For example, 30000 ms with 44100 frames
        // skipped at 44100 Hz gives 29000.
        const int64_t audible = int64_t(stream_->DurationMs) - int64_t(skipped_) * 1000 / rate;
        // A stated duration shorter than the silence found must not wrap around.
        stream_->AudibleDurationMs = uint32_t(std::max<int64_t>(0, audible));
        n -= k;
        // Advances past the k silent frames of every channel.
        samples += size_t(k) * size_t(std::max(c, 0));
    }
    while (filled_ < kCapacity) {
        // Gives the position of the next kept sample inside this block, with consumed_ counting
        // the audible frames of earlier blocks. For example, step 7, filled 100 and consumed 500
        // give index 200. An index past the block waits for the next block.
        const int64_t idx = int64_t(double(filled_) * double(step_)) - consumed_;
        if (idx >= n) break;
        buffer_[filled_++] = Mono(samples, int32_t(idx), c);
    }
    consumed_ += n;
    return int32_t(kCapacity - filled_);
}

void TAudioHash::ComputeSubHashes(TAudioFingerprintStream *stream) {
    stream->Status = 0;
    if (filled_ != kCapacity) {
        stream->Status = 1;
        return;
    }
    // 2456 is one 2048-point frame plus two 204-frame steps, so (94500 − 2456) / 7 gives a hop of
    // 13149. The last frame then starts at 92451 and ends at 94499, inside the buffer.
    const uint32_t hop = (kCapacity - 2456) / 7;
    float energies[32];
    for (int32_t s = 0; s < 8; ++s)
        for (int32_t f = 0; f < 3; ++f) {
            const int16_t *frame = buffer_.data() + s * hop + f * kFrameStep;
            fft_.FastDFT(frame, true);
            const TSpectrumBin *p = fft_.Output.data();
            for (size_t i = 0; i < mel_.Filters.size() && i < 32; ++i) {
                const TTriangularFilter &flt = mel_.Filters[i];
                float e = 0.0f;
                for (int32_t j = 0; j < flt.Count; ++j)
                    e += flt.Weights[size_t(j)] * p[flt.First + j].Power;
                // ln(1 + e) keeps an empty filter at exactly 0 instead of minus infinity.
                energies[i] = float(std::log(double(float(1.0f + e))));
                mel_.Energies[i] = energies[i];
            }
            dct_.FastDCT(energies);
            float *c = dct_.Output.data();
            // Bit 0 comes from comparing coefficients 2 and 3 rather than from the DC term; bits 1
            // to 31 are the signs of coefficients 1 to 31. Overwriting c[0] changes only the DCT
            // output, not this word.
            uint32_t word = c[2] > c[3] ? 1u : 0u;
            c[0] = c[2] - c[3];
            for (int k = 1; k < 32; ++k)
                if (c[k] > 0.0f) word |= 1u << k;
            // Segment s owns words 3s to 3s + 2, the layout CompareAudioSignatures reads.
            if (words_) words_[3 * s + f] = word;
        }
    written_ = words_ != nullptr;
}

// A segment matches as soon as any of its nine word pairs is within bitThreshold. When no count is
// asked for, the first differing segment beyond the threshold ends the test early; otherwise every
// segment is counted. For example, with threshold 2 the third differing segment makes the pair not
// similar.
bool CompareAudioSignatures(const uint32_t *a, const uint32_t *b, int32_t bitThreshold,
                            int32_t segmentThreshold, int32_t *differentSegments) {
    if (!a || !b) return false;
    int32_t different = 0;
    bool similar = true;
    for (int s = 0; s < 8; ++s) {
        bool differs = true;
        for (int i = 0; i < 3 && differs; ++i)
            for (int j = 0; j < 3; ++j)
                if (std::popcount(a[3 * s + i] ^ b[3 * s + j]) <= bitThreshold) {
                    differs = false;
                    break;
                }
        if (differs && ++different > segmentThreshold) {
            similar = false;
            if (!differentSegments) return false;
        }
    }
    if (differentSegments) *differentSegments = different;
    return similar;
}

int32_t AudioDistance(const uint32_t *a, const uint32_t *b) {
    int32_t d = 0;
    // Both arrays are read for all 24 words; the result ranges from 0 to 768.
    for (int w = 0; w < kAudioSignatureWords; ++w) d += std::popcount(a[w] ^ b[w]);
    return d;
}
