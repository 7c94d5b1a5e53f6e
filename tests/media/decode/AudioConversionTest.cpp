// Decoded audio to mono 16-bit fingerprint samples and to the player's WAV data: every sample
// format packed and planar, saturation instead of wrap-around, the player's length limit, the
// chunked buffer and its file, and a generated tone cut at the default 15 s.
#include "MediaTestUtil.h"
#include "support/TestEnv.h"

#include "media/decode/AVcodec.h"
#include "media/decode/MediaInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Keeps only the batch from the latest AddSamples call, because assign replaces what came before.
// It records that batch's pointer so a test can tell whether the caller's buffer was passed
// through untouched. It returns Want, which keeps intake going; with Want set to 0,
// ConvertAudioSamples answers false.
struct RecordingSink : TAudioHashSink {
    std::vector<int16_t> Got;
    const int16_t *LastPointer = nullptr;
    int64_t Want = 1 << 20;
    int64_t AddSamples(const int16_t *samples, int64_t frames, int channels) override {
        // Every fingerprint batch must arrive as mono, whatever the source's channel count.
        EXPECT_EQ(channels, 1);
        LastPointer = samples;
        Got.assign(samples, samples + frames);
        return Want;
    }
};

// Copies the values' raw bytes in host byte order, so the cases can build plane buffers of any
// sample type.
template <class T>
std::vector<uint8_t> Bytes(std::initializer_list<T> values) {
    std::vector<uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

// Returns null when FFmpeg is unavailable, and callers ASSERT on the result, so such a run fails
// rather than skips.
std::unique_ptr<TAVcodec> NewCodec() {
    if (!qbmediatest::EnsureFFmpeg()) return nullptr;
    return std::make_unique<TAVcodec>(nullptr, nullptr);
}

// Only the sample rate is set; every other stream field keeps its default.
TAudioStreamInfo Rate(int rate) {
    TAudioStreamInfo info;
    info.SampleRate = rate;
    return info;
}

} // namespace

TEST(AudioConversion, FingerprintSamplesOfEveryFormat) {
    auto codec = NewCodec();
    ASSERT_TRUE(codec);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int32_t i32max = std::numeric_limits<int32_t>::max();
    const int32_t i32min = std::numeric_limits<int32_t>::min();
    // Each case holds one frame, so the sink must receive exactly one converted sample.
    struct Case {
        const char *what;
        int format, channels;
        std::vector<uint8_t> plane0, plane1;
        int16_t expected;
    } cases[] = {
        {"u8 stereo", 0, 2, Bytes<uint8_t>({255, 0}), {}, -128},
        {"u8 stereo planar", 5, 2, Bytes<uint8_t>({255}), Bytes<uint8_t>({0}), -128},
        {"u8 mono low", 0, 1, Bytes<uint8_t>({0}), {}, -32768},
        {"u8 mono high", 5, 1, Bytes<uint8_t>({255}), {}, 32512},
        {"s16 stereo rounds down", 1, 2, Bytes<int16_t>({-3, 0}), {}, -2},
        {"s16 stereo planar", 6, 2, Bytes<int16_t>({32767}), Bytes<int16_t>({32767}), 32767},
        {"s16 three channels take the first two",
         1,
         3,
         Bytes<int16_t>({100, 300, -32768}),
         {},
         200},
        {"s32 mono high half", 2, 1, Bytes<int32_t>({0x7fff0000}), {}, 32767},
        {"s32 stereo no overflow", 2, 2, Bytes<int32_t>({i32max, i32max}), {}, 32767},
        {"s32 stereo planar low", 7, 2, Bytes<int32_t>({i32min}), Bytes<int32_t>({i32min}), -32768},
        {"float 1.0", 3, 1, Bytes<float>({1.0f}), {}, 26624},
        {"float 1.5 saturates", 3, 1, Bytes<float>({1.5f}), {}, 32767},
        {"float -1.5 saturates", 8, 1, Bytes<float>({-1.5f}), {}, -32768},
        {"float truncates", 3, 1, Bytes<float>({-0.00003f}), {}, 0},
        {"float stereo", 3, 2, Bytes<float>({1.0f, 0.0f}), {}, 13312},
        {"float stereo planar loud", 8, 2, Bytes<float>({4.0f}), Bytes<float>({4.0f}), 32767},
        {"double 1.0", 4, 1, Bytes<double>({1.0}), {}, 26624},
        {"double NaN is silence", 4, 1, Bytes<double>({nan}), {}, 0},
        {"double stereo planar", 9, 2, Bytes<double>({-1.0}), Bytes<double>({0.0}), -13312},
    };
    // A fresh sink per case means Got holds only this case's sample.
    for (const Case &c : cases) {
        RecordingSink sink;
        const TAudioSampleFormat format = MakeAudioSampleFormat(c.format, c.channels);
        // An empty second plane is passed as null, and the null wave buffer means only the
        // fingerprint path runs.
        EXPECT_TRUE(codec->ConvertAudioSamples(&sink, Rate(44100), format, c.plane0.data(),
                                               c.plane1.empty() ? nullptr : c.plane1.data(), 1,
                                               c.channels, nullptr))
            << c.what;
        ASSERT_EQ(sink.Got.size(), 1u) << c.what;
        EXPECT_EQ(sink.Got[0], c.expected) << c.what;
    }
}

// Mono s16 is already the fingerprint format, so the sink should get the caller's own pointer with
// no copy.
TEST(AudioConversion, MonoS16PassesUnconvertedAndFullFingerprintStops) {
    auto codec = NewCodec();
    ASSERT_TRUE(codec);
    const std::vector<int16_t> samples{1, -2, 3, -4};
    RecordingSink sink;
    EXPECT_TRUE(codec->ConvertAudioSamples(&sink, Rate(8000), MakeAudioSampleFormat(1, 1),
                                           reinterpret_cast<const uint8_t *>(samples.data()),
                                           nullptr, 4, 1, nullptr));
    EXPECT_EQ(sink.LastPointer, samples.data());
    // A zero return from the sink means the fingerprint is full, so the conversion reports false.
    sink.Want = 0;
    EXPECT_FALSE(codec->ConvertAudioSamples(&sink, Rate(8000), MakeAudioSampleFormat(1, 1),
                                            reinterpret_cast<const uint8_t *>(samples.data()),
                                            nullptr, 4, 1, nullptr));
    // Formats beyond the ten answer the lowest bit of their number and convert nothing.
    RecordingSink none;
    EXPECT_FALSE(codec->ConvertAudioSamples(&none, Rate(8000), MakeAudioSampleFormat(10, 1),
                                            reinterpret_cast<const uint8_t *>(samples.data()),
                                            nullptr, 4, 1, nullptr));
    EXPECT_TRUE(codec->ConvertAudioSamples(&none, Rate(8000), MakeAudioSampleFormat(11, 1),
                                           reinterpret_cast<const uint8_t *>(samples.data()),
                                           nullptr, 4, 1, nullptr));
    // Neither of the unknown formats reached the sink.
    EXPECT_TRUE(none.Got.empty());
}

// Wave output behaves as follows. Packed float stays stereo, and wider s16 input is cut to its
// first two channels. Packed u8 is copied raw at 8 bits. Planar s32, double and u8 collapse to one
// channel holding the same mono value the fingerprint path computes. For example, the two
// 0x40000000 planes give the high half 0x4000 = 16384.
TEST(AudioConversion, WaveFormsByFormat) {
    auto codec = NewCodec();
    ASSERT_TRUE(codec);
    struct Case {
        const char *what;
        int format, channels;
        std::vector<uint8_t> plane0, plane1;
        int waveChannels, bits;
        std::vector<uint8_t> data;
    } cases[] = {
        {"float stereo keeps left and right",
         3,
         2,
         Bytes<float>({0.5f, -0.5f}),
         {},
         2,
         16,
         Bytes<int16_t>({13312, -13312})},
        {"float planar stereo", 8, 2, Bytes<float>({-0.5f}), Bytes<float>({2.0f}), 2, 16,
         Bytes<int16_t>({-13312, 32767})},
        {"u8 packed raw", 0, 3, Bytes<uint8_t>({1, 2, 3}), {}, 3, 8, Bytes<uint8_t>({1, 2, 3})},
        {"s16 five channels to stereo",
         1,
         5,
         Bytes<int16_t>({7, 8, 9, 10, 11}),
         {},
         2,
         16,
         Bytes<int16_t>({7, 8})},
        {"s32 packed high half",
         2,
         2,
         Bytes<int32_t>({0x12340000, -0x10000}),
         {},
         2,
         16,
         Bytes<int16_t>({0x1234, -1})},
        {"s32 planar through the mono value", 7, 2, Bytes<int32_t>({0x40000000}),
         Bytes<int32_t>({0x40000000}), 1, 16, Bytes<int16_t>({16384})},
        {"double planar mono value", 9, 2, Bytes<double>({1.0}), Bytes<double>({0.0}), 1, 16,
         Bytes<int16_t>({13312})},
        {"u8 planar mono value", 5, 2, Bytes<uint8_t>({255}), Bytes<uint8_t>({0}), 1, 16,
         Bytes<int16_t>({-128})},
    };
    for (const Case &c : cases) {
        TWaveBuffer wave;
        // A null sink limits this call to the wave buffer alone.
        EXPECT_TRUE(codec->ConvertAudioSamples(
            nullptr, Rate(22050), MakeAudioSampleFormat(c.format, c.channels), c.plane0.data(),
            c.plane1.empty() ? nullptr : c.plane1.data(), 1, c.channels, &wave))
            << c.what;
        EXPECT_EQ(wave.Header.FormatTag, 1) << c.what;
        EXPECT_EQ(wave.Header.Channels, c.waveChannels) << c.what;
        EXPECT_EQ(wave.Header.BitsPerSample, c.bits) << c.what;
        // For example, stereo 16-bit gives a block of 2*16/8 = 4 bytes, which at 22050 Hz is 88200
        // bytes per second.
        EXPECT_EQ(wave.Header.BlockAlign, c.waveChannels * c.bits / 8) << c.what;
        EXPECT_EQ(wave.Header.BytesPerSecond, 22050u * wave.Header.BlockAlign) << c.what;
        ASSERT_EQ(wave.TotalFrames, 1) << c.what;
        ASSERT_EQ(wave.Chunks.size(), 1u);
        // Only the leading data.size() bytes of the first chunk are compared.
        EXPECT_EQ(std::memcmp(wave.Chunks[0].get(), c.data.data(), c.data.size()), 0) << c.what;
    }
}

// With 1000 frames at 1000 Hz, each call adds 1000 ms toward the 15000 ms cap.
TEST(AudioConversion, PlayerLimitAndChunkedFile) {
    auto codec = NewCodec();
    ASSERT_TRUE(codec);
    codec->MaxWaveMs = 15000;
    std::vector<int16_t> second(1000, 5);
    TWaveBuffer wave;
    int calls = 0;
    // The calls < 100 bound stops the loop if the cap never ends intake. calls counts only true
    // answers, so the 15th call is appended but not counted.
    while (codec->ConvertAudioSamples(nullptr, Rate(1000), MakeAudioSampleFormat(1, 1),
                                      reinterpret_cast<const uint8_t *>(second.data()), nullptr,
                                      1000, 1, &wave) &&
           calls < 100)
        ++calls;
    EXPECT_EQ(calls, 14); // the 15th second reaches 15000 ms and ends the intake
    // The final call's frames were still kept, giving 15 full seconds.
    EXPECT_EQ(wave.TotalFrames, 15000);

    // Chunks that do not divide into whole frames: only whole frames reach the file.
    qbtest::TempDir dir;
    struct Case {
        int chunk;
        int frames;
        int64_t fileSize;
    } cases[] = {{8, 4, 44 + 16}, {10, 5, 44 + 20}, {786432, 3, 44 + 12}};
    for (const Case &c : cases) {
        TWaveBuffer w;
        w.ChunkSize = c.chunk;
        // No conversion ran on this buffer, so the header fields are set by hand for 16-bit
        // stereo.
        w.Header.FormatTag = 1, w.Header.Channels = 2, w.Header.BitsPerSample = 16,
        w.Header.BlockAlign = 4;
        std::vector<int16_t> pcm;
        // Counting values 1, 2, 3 and so on make any reordered or dropped bytes show up in the
        // memcmp.
        for (int i = 0; i < c.frames * 2; ++i) pcm.push_back(int16_t(i + 1));
        EXPECT_EQ(AppendWaveFrames(w, reinterpret_cast<const uint8_t *>(pcm.data()), c.frames),
                  c.frames);
        EXPECT_EQ(w.Header.DataSize, uint32_t(c.frames * 4));
        // The RIFF size is the data size plus the 36 header bytes that follow the RIFF size field.
        EXPECT_EQ(w.Header.RiffSize, uint32_t(c.frames * 4 + 36));
        const QString path = dir.file(QStringLiteral("w%1.wav").arg(c.chunk));
        ASSERT_EQ(SaveWaveBufferToFile(w, path), 0);
        const QByteArray file = qbtest::ReadFile(path);
        ASSERT_EQ(file.size(), c.fileSize);
        EXPECT_EQ(std::memcmp(file.constData() + 44, pcm.data(), size_t(c.frames) * 4), 0)
            << c.chunk;
    }
    TWaveBuffer empty;
    // A folder that does not exist makes the save fail with 1.
    EXPECT_EQ(SaveWaveBufferToFile(empty, dir.file(QStringLiteral("no/such/folder/x.wav"))), 1);
}

// Twenty seconds of a stereo 440 Hz tone are encoded with each codec, decoded under a 15000 ms
// cap, saved, and measured with sox.
TEST(AudioConversion, ToneBecomesFifteenSecondsOfWave) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    struct Case {
        const char *file;
        QStringList codec;
        double frameSeconds;
    } cases[] = {
        {"tone.m4a", {QStringLiteral("-c:a"), QStringLiteral("aac")}, 1024.0 / 44100},
        {"tone.mp3", {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}, 1152.0 / 44100},
        {"tone.flac", {QStringLiteral("-c:a"), QStringLiteral("flac")}, 4608.0 / 44100},
    };
    for (const Case &c : cases) {
        const QString source = dir.file(QString::fromLatin1(c.file));
        ASSERT_TRUE(qbmediatest::RunFFmpeg(
            QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=440:duration=20:sample_rate=44100"),
                        QStringLiteral("-ac"), QStringLiteral("2")} +
            c.codec + QStringList{source}));
        TAVcodec codec(nullptr, nullptr);
        codec.MaxWaveMs = 15000;
        TWaveBuffer wave;
        int64_t packets = 0;
        // The packet count is filled in but not checked here.
        ASSERT_EQ(DecodeAudioToWave(codec, source, wave, &packets), 0) << c.file;
        const QString out = dir.file(QString::fromLatin1(c.file) + QStringLiteral(".wav"));
        ASSERT_EQ(SaveWaveBufferToFile(wave, out), 0);
        // sox --i -D prints the file's duration in seconds, and -c prints its channel count.
        const QString seconds = qbmediatest::RunProgram(
            QStringLiteral("sox"), {QStringLiteral("--i"), QStringLiteral("-D"), out});
        ASSERT_FALSE(seconds.isEmpty());
        const double d = seconds.toDouble();
        EXPECT_GE(d, 15.0) << c.file;
        // Intake stops with the decoded frame that reaches 15 s, so the wave may overshoot by up
        // to one codec frame. For AAC that is 1024/44100, about 0.023 s.
        EXPECT_LE(d, 15.0 + c.frameSeconds + 1e-6) << c.file;
        EXPECT_EQ(qbmediatest::RunProgram(QStringLiteral("sox"),
                                          {QStringLiteral("--i"), QStringLiteral("-c"), out}),
                  QStringLiteral("2"));
    }
}
