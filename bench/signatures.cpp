// Speed of the perceptual signatures on decoded data: image signatures per second from pixels
// already in memory (640 × 480, 1920 × 1080 and 4000 × 3000, 32 bits, bottom row first),
// image comparisons per second (core test plus the three variant tests), audio fingerprints
// (items_per_second counts seconds of 44.1 kHz audio taken in), video frame hashes per second
// (24-bit frames), and the 24 × 24 DCT in its fast and matrix forms.
#include "media/signature/AudioHash.h"
#include "media/signature/Dct2d.h"
#include "media/signature/ImageCompare.h"
#include "media/signature/ImageHash.h"
#include "media/signature/VideoHash.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Makes a deterministic w × h picture with the given bytes per pixel: a smooth pattern of two
// waves plus noise of 0 to 15 per channel, clamped to 0..255. The fixed seed gives identical
// pixels on every run, so timings compare across runs.
std::vector<uint8_t> Picture(int w, int h, int bytes) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * size_t(bytes));
    std::mt19937 rng(1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double s = 0.5 + 0.3 * std::sin(9.0 * x / w + 4.0 * y / h) +
                             0.15 * std::cos(13.0 * y / h - 5.0 * x / w);
            uint8_t *p = &px[(size_t(y) * size_t(w) + size_t(x)) * size_t(bytes)];
            for (int c = 0; c < bytes; ++c)
                p[c] = uint8_t(std::clamp(s * 220.0 + double(rng() % 16), 0.0, 255.0));
        }
    return px;
}

void BM_ImageSignature(benchmark::State &state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto px = Picture(w, h, 4);
    TPixelView v;
    // Pixels points at the start of the last row and the stride is negative, giving the
    // bottom-row-first layout the image signature is timed on.
    v.Pixels = px.data() + size_t(h - 1) * size_t(w) * 4;
    v.Stride = -ptrdiff_t(w) * 4;
    v.Width = w;
    v.Height = h;
    v.BitsPerPixel = 32;
    TImageHash hash;
    TImageBlockGrid grid;
    TImageSignature words{};
    for (auto _ : state) {
        ComputeImageSignature(hash, grid, v, 0, words.data());
        benchmark::DoNotOptimize(words);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImageSignature)->Args({640, 480})->Args({1920, 1080})->Args({4000, 3000});

// Times one pair comparison per iteration over 4096 random signatures, with all three variant
// options on and sensibility row 3.
void BM_ImageCompare(benchmark::State &state) {
    std::mt19937 rng(3);
    std::vector<TImageSignature> sigs(4096);
    for (auto &s : sigs)
        for (auto &w : s) w = rng();
    // Half the pairs close, so the table and histogram steps run too.
    for (size_t i = 1; i < sigs.size(); i += 2) {
        // Each odd signature copies its even neighbour and flips a random subset of the low bits
        // of the four bytes in word 6. Each pair therefore differs in at most four bits.
        sigs[i] = sigs[i - 1];
        sigs[i][6] ^= rng() & 0x01010101u;
    }
    const TImageSensibility &row = ImageSensibilityRow(3);
    TImageVariantOptions o{true, true, true, row.iVariantDiffMax};
    size_t i = 0, similar = 0;
    for (auto _ : state) {
        // Masking with 4095 wraps the index over the 4096 signatures. Even i pairs a signature
        // with its near copy and odd i pairs two unrelated ones, so the close and far paths
        // alternate. Keys {i, 0} and {i + 1, 0} differ on each call.
        const auto &a = sigs[i & 4095], &b = sigs[(i + 1) & 4095];
        similar +=
            CompareImagePair(a.data(), {i, 0}, b.data(), {i + 1, 0}, row, o) != eImageMatch::None;
        ++i;
    }
    benchmark::DoNotOptimize(similar);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImageCompare);

void BM_AudioFingerprint(benchmark::State &state) {
    const int rate = 44100;
    std::mt19937 rng(5);
    std::normal_distribution<double> d(0, 20000);
    // Twenty seconds of mono samples: normal noise passed through two one-pole smoothing stages
    // with factor 0.2, clamped to the 16-bit range.
    std::vector<int16_t> x(size_t(rate) * 20);
    double a = 0, b = 0;
    for (auto &s : x) {
        a += 0.2 * (d(rng) - a);
        b += 0.2 * (a - b);
        s = int16_t(std::clamp(b, -32767.0, 32767.0));
    }
    TAudioHash hash;
    TAudioSignature words{};
    int64_t frames = 0;
    for (auto _ : state) {
        TAudioFingerprintStream s;
        s.SampleRate = rate;
        s.Channels = 1;
        s.DurationMs = 20000;
        hash.InitNewAudio(words.data(), &s);
        // The 882000 samples go in blocks of 4096, the last holding 1360. The frames total adds up
        // across all iterations, so the items count below covers every fingerprint taken.
        for (size_t f = 0; f < x.size(); f += 4096) {
            const int n = int(std::min<size_t>(4096, x.size() - f));
            frames += n;
            if (hash.AddSamples(x.data() + f, n, 1) == 0) break;
        }
        hash.ComputeSubHashes(&s);
        benchmark::DoNotOptimize(words);
    }
    // Seconds of audio taken in per second.
    state.SetItemsProcessed(frames / rate);
    // As a rate, this counter reports whole fingerprints per second beside the seconds of audio.
    state.counters["fingerprints"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioFingerprint);

void BM_VideoFrameHash(benchmark::State &state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto px = Picture(w, h, 3);
    // Frames are 24 bits per pixel and top row first: the view starts at the first byte, with a
    // positive stride of three bytes per pixel.
    TPixelView v;
    v.Pixels = px.data();
    v.Stride = ptrdiff_t(w) * 3;
    v.Width = w;
    v.Height = h;
    v.BitsPerPixel = 24;
    TVideoHash vh;
    TVideoFrameHash r;
    for (auto _ : state) {
        vh.AddFrame(v, 0, r, false, true);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VideoFrameHash)->Args({640, 360})->Args({1920, 1080});

void BM_Dct24(benchmark::State &state) {
    std::mt19937 rng(7);
    // The 576 inputs fill one 24 × 24 block with values below 60000. Argument 1 times
    // TransformFast and 0 TransformMatrix. The output Y is kept alive so the transform is not
    // optimized away.
    std::vector<int32_t> x(576);
    for (auto &v : x) v = int32_t(rng() % 60000);
    TDct2d plan(24);
    const bool fast = state.range(0) != 0;
    for (auto _ : state) {
        fast ? plan.TransformFast(x.data()) : plan.TransformMatrix(x.data());
        benchmark::DoNotOptimize(plan.Y.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(fast ? "fast" : "matrix");
}
BENCHMARK(BM_Dct24)->Arg(1)->Arg(0);

} // namespace

BENCHMARK_MAIN();
