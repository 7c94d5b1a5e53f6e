#include "media/signature/AudioHash.h"
#include "media/signature/Sensibility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Noise low-passed to about 1.5 kHz (two one-pole stages), mono, at 44.1 kHz: most of its
// energy lies where the fingerprint looks, as with speech and music.
std::vector<int16_t> Noise(uint32_t seed, double seconds, double gain = 1.0) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> d(0.0, 20000.0);
    const size_t n = size_t(44100 * seconds);
    std::vector<int16_t> out(n);
    double a = 0, b = 0;
    for (size_t i = 0; i < n; ++i) {
        a += 0.2 * (d(rng) - a);
        b += 0.2 * (a - b);
        out[i] = int16_t(std::clamp(b * gain, -32767.0, 32767.0));
    }
    return out;
}

std::vector<int16_t> Resample(const std::vector<int16_t> &x, int from, int to) {
    const size_t n = size_t(double(x.size()) * to / from);
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double p = double(i) * from / to;
        const size_t k = size_t(p);
        const double f = p - double(k);
        const double a = x[std::min(k, x.size() - 1)], b = x[std::min(k + 1, x.size() - 1)];
        out[i] = int16_t(std::lround(a + (b - a) * f));
    }
    return out;
}

struct TRun {
    TAudioHash hash;
    TAudioSignature words{};
    TAudioFingerprintStream stream;
    // Feeds mono samples in blocks of `block` frames.
    void Feed(const std::vector<int16_t> &x, int rate, int block = 4096, uint32_t durationMs = 0) {
        stream = TAudioFingerprintStream();
        stream.SampleRate = rate;
        stream.Channels = 1;
        stream.DurationMs = durationMs ? durationMs : uint32_t(x.size() * 1000 / size_t(rate));
        words.fill(0xA5A5A5A5u);
        hash.InitNewAudio(words.data(), &stream);
        if (stream.Status != 0) return;
        for (size_t f = 0; f < x.size(); f += size_t(block)) {
            const int n = int(std::min<size_t>(size_t(block), x.size() - f));
            if (hash.AddSamples(x.data() + f, n, 1) == 0) break;
        }
        hash.ComputeSubHashes(&stream);
    }
};

bool Similar(const TAudioSignature &a, const TAudioSignature &b, int sens) {
    const TAudioSensibility &r = AudioSensibilityRow(sens);
    return CompareAudioSignatures(a.data(), b.data(), r.iBitThreshold, r.iSegmentThreshold);
}

} // namespace

TEST(AudioHash, MelBinsAndTriangles) {
    const int pairs[32][2] = {
        {16, 35},   {25, 46},   {35, 57},   {46, 68},   {57, 80},   {68, 92},   {80, 105},
        {92, 118},  {105, 131}, {118, 146}, {131, 160}, {146, 176}, {160, 192}, {176, 208},
        {192, 226}, {208, 244}, {226, 262}, {244, 282}, {262, 302}, {282, 323}, {302, 345},
        {323, 367}, {345, 391}, {367, 415}, {391, 441}, {415, 467}, {441, 495}, {467, 523},
        {495, 553}, {523, 584}, {553, 616}, {584, 650}};
    TMelFilterBank bank(32, 50, 2000);
    ASSERT_EQ(bank.Filters.size(), 32u);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(bank.Filters[size_t(i)].First, pairs[i][0]) << i;
        EXPECT_EQ(bank.Filters[size_t(i)].Last, pairs[i][1]) << i;
    }
    EXPECT_EQ(TTriangularFilter(5, 5).Weights, std::vector<float>{1.0f});
    EXPECT_EQ(TTriangularFilter(5, 6).Weights, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_TRUE(TTriangularFilter(5, 4).Weights.empty());
    const auto odd = TTriangularFilter(0, 6).Weights; // n = 7, h = 3
    const float expected[7] = {0.0f, 1.0f / 3, 2.0f / 3, 1.0f, 2.0f / 3, 1.0f / 3, 0.0f};
    ASSERT_EQ(odd.size(), 7u);
    for (size_t k = 0; k < 7; ++k) EXPECT_FLOAT_EQ(odd[k], expected[k]) << k;
    const auto even = TTriangularFilter(0, 7).Weights; // n = 8, h = 4
    EXPECT_EQ(even.size(), 8u);
    EXPECT_EQ(even[0], 0.0f);
    EXPECT_EQ(even[3], 1.0f);
    EXPECT_EQ(even[4], 1.0f);
    EXPECT_EQ(even[7], 0.0f);
    EXPECT_FLOAT_EQ(even[1], 1.0f / 3);
    EXPECT_FLOAT_EQ(even[6], 1.0f / 3);
}

TEST(AudioHash, StreamChecks) {
    struct Case {
        uint32_t duration;
        int rate, bytes, status;
    };
    const Case cases[] = {{15000, 44100, 2, 0}, {14999, 44100, 2, 2},  {60000, 6300, 2, 0},
                          {60000, 6299, 2, 99}, {60000, 44100, 4, 99}, {0, 0, 2, 2}};
    TAudioHash hash;
    TAudioSignature words{};
    for (const Case &c : cases) {
        TAudioFingerprintStream s;
        s.DurationMs = c.duration;
        s.SampleRate = c.rate;
        s.BytesPerSample = c.bytes;
        s.Status = 0;
        hash.InitNewAudio(words.data(), &s, QStringLiteral("item"));
        EXPECT_EQ(s.Status, c.status) << c.duration << ' ' << c.rate << ' ' << c.bytes;
    }
}

TEST(AudioHash, FindAudioStart) {
    TAudioHash hash;
    TAudioSignature words{};
    TAudioFingerprintStream s;
    s.DurationMs = 20000;
    s.SampleRate = 44100; // jump limit 136
    hash.InitNewAudio(words.data(), &s);
    struct Case {
        std::vector<int16_t> samples;
        int channels, start;
    };
    const Case cases[] = {
        {{}, 1, -1},
        {{0}, 1, -1},
        {{5}, 1, 0},  // one frame: audible when not zero, whatever its size
        {{5}, 0, -1}, // no channel: silence
        {{0, 0, 0, 0}, 1, -1},
        {{0, 10, 20, 400, 500, 450, 300}, 1, 4},  // rising edge: the first peak after it
        {{0, -10, -400, -500, -450, -300}, 1, 3}, // falling edge: the first trough
        {{0, 10, 20, 400, 500, 600, 700}, 1, 2},  // no turn after the candidate
        {{0, 0, 0, 200, 200, 100}, 1, 4},         // a jump above 136, equal neighbours walk on
        {{0, 0, 301, 301, 0, 0}, 2, 1},           // stereo: the mean of the first two
        {{0, 0, 0, 0, 0, 0, 0, 0}, 2, -1},
    };
    for (const Case &c : cases) {
        const int frames = c.channels ? int(c.samples.size()) / c.channels : int(c.samples.size());
        EXPECT_EQ(hash.FindAudioStart(c.samples.data(), frames, c.channels), c.start)
            << c.samples.size() << " samples, " << c.channels << " channels";
    }
}

TEST(AudioHash, IntakeSkipsSilenceAndPicksFrames) {
    TRun run;
    TAudioFingerprintStream &s = run.stream;
    s.SampleRate = 44100; // step exactly 7
    s.Channels = 1;
    s.DurationMs = 60000;
    run.hash.InitNewAudio(run.words.data(), &s);
    ASSERT_EQ(s.Status, 0);
    std::vector<int16_t> zeros(1000, 0);
    EXPECT_EQ(run.hash.AddSamples(zeros.data(), 1000, 1), int32_t(TAudioHash::kCapacity));
    EXPECT_EQ(run.hash.SkippedFrames(), 1000);
    // A ramp that starts loud: kept sample j is audible frame 7j, across blocks.
    std::vector<int16_t> ramp(3000);
    for (int i = 0; i < 3000; ++i) ramp[size_t(i)] = int16_t(1000 + i);
    run.hash.AddSamples(ramp.data(), 1001, 1);
    run.hash.AddSamples(ramp.data() + 1001, 1999, 1);
    ASSERT_GT(run.hash.Filled(), 400u);
    // Frame 0 is the candidate and the walk rises to the end: the start is frame 0.
    for (uint32_t j = 0; j < run.hash.Filled(); ++j)
        ASSERT_EQ(run.hash.Buffer()[j], int16_t(1000 + 7 * int(j))) << j;
    EXPECT_EQ(s.AudibleDurationMs, 60000u - 1000u * 1000u / 44100u);
    // Stereo (−3, 0) gives −2, a third channel never counts.
    TAudioHash h2;
    TAudioSignature w2{};
    TAudioFingerprintStream s2;
    s2.SampleRate = 6300;
    s2.DurationMs = 20000;
    h2.InitNewAudio(w2.data(), &s2);
    const int16_t three[] = {1000, 1000, 9999, -3, 0, 9999, 7, 8, -9999};
    // Mono 1000, −2, 7: the start is the trough at frame 1.
    h2.AddSamples(three, 3, 3);
    ASSERT_EQ(h2.Filled(), 2u);
    EXPECT_EQ(h2.Buffer()[0], -2);
    EXPECT_EQ(h2.Buffer()[1], 7);
}

TEST(AudioHash, NotEnoughSoundLeavesTheWordsAlone) {
    TRun run;
    run.Feed(Noise(1, 14.0), 44100, 4096, 20000);
    EXPECT_EQ(run.stream.Status, 1);
    EXPECT_FALSE(run.hash.Written());
    for (uint32_t w : run.words) EXPECT_EQ(w, 0xA5A5A5A5u);
}

TEST(AudioHash, StatedDurationShorterThanTheSilenceDoesNotWrap) {
    // The stream claims 15 s but opens with 20 s of silence.
    std::vector<int16_t> x(size_t(44100) * 20, 0);
    const auto noise = Noise(3, 16.0);
    x.insert(x.end(), noise.begin(), noise.end());
    TRun run;
    run.Feed(x, 44100, 4096, 15000);
    EXPECT_EQ(run.stream.Status, 0);
    EXPECT_EQ(run.stream.AudibleDurationMs, 0u);
}

TEST(AudioHash, EqualCoefficientsGiveAClearBitZero) {
    // One loud sample then silence: the window zeroes sample 0, every spectrum is 0, every
    // energy ln(1) = 0, so c[2] = c[3] = 0 and each word is 0.
    std::vector<int16_t> x(size_t(44100) * 16, 0);
    x[0] = 301;
    TRun run;
    run.Feed(x, 44100);
    EXPECT_EQ(run.stream.Status, 0);
    EXPECT_TRUE(run.hash.Written());
    for (uint32_t w : run.words) EXPECT_EQ(w, 0u);
}

TEST(AudioHash, NoiseFingerprintSurvivesEditsAndTellsSeedsApart) {
    const auto base = Noise(1, 25.0);
    TRun a, b;
    a.Feed(base, 44100);
    ASSERT_EQ(a.stream.Status, 0);
    b.Feed(base, 44100, 1234);
    EXPECT_EQ(AudioDistance(a.words.data(), b.words.data()), 0); // block size does not matter
    // Leading silence: same words, audible duration shorter by the silence.
    std::vector<int16_t> delayed(size_t(44100) * 3, 0);
    delayed.insert(delayed.end(), base.begin(), base.end());
    b.Feed(delayed, 44100);
    EXPECT_EQ(b.words, a.words);
    EXPECT_EQ(b.stream.AudibleDurationMs, b.stream.DurationMs - 3000);
    // Quieter, and resampled to 48 kHz: similar at row 3.
    TRun c;
    c.Feed(Noise(1, 25.0, 0.5), 44100);
    EXPECT_TRUE(Similar(a.words, c.words, 3)) << AudioDistance(a.words.data(), c.words.data());
    c.Feed(Resample(base, 44100, 48000), 48000);
    EXPECT_TRUE(Similar(a.words, c.words, 3)) << AudioDistance(a.words.data(), c.words.data());
    c.Feed(Noise(2, 25.0), 44100);
    EXPECT_FALSE(Similar(a.words, c.words, 3));
    EXPECT_FALSE(Similar(a.words, c.words, 0));
}
