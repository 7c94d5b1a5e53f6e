// The two platform-style audio readers over FFmpeg: interleaved 16-bit samples of every sample
// format, the platform reader's byte limit and its duration bisection for streams that do not
// tell their duration, the Windows Media reader over its own 64-bit file stream, and the engine
// linking no FFmpeg library at build time; threads reading side by side through their own
// readers.
#include "MediaTestUtil.h"
#include "support/TestEnv.h"

#include "core/ExceptionEx.h"
#include "media/decode/AudioInfoData.h"
#include "media/decode/FFmpegLib.h"
#include "media/decode/MediaFoundation.h"
#include "media/decode/PcmSourceReader.h"
#include "media/decode/ReadOnlyStream.h"
#include "media/decode/WindowsMediaFormat.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTone = QStringLiteral("sine=frequency=300:beep_factor=2:duration=%1");

QStringList Args(std::initializer_list<const char *> list) {
    QStringList out;
    for (const char *a : list) out << QString::fromLatin1(a);
    return out;
}

// One ffmpeg run: the lavfi inputs (a beeping tone is audible from the start, so 15 s fill the
// fingerprint), then per output its options and its name in dir.
bool Generate(const qbtest::TempDir &dir, const QStringList &inputs,
              const std::vector<std::pair<QString, QStringList>> &outputs) {
    QStringList args;
    for (const QString &in : inputs)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i") << in;
    for (const auto &[name, options] : outputs) args << options << dir.file(name);
    return qbmediatest::RunFFmpeg(args);
}

struct Started {
    Started() { MicrosoftMediaFoundation::MFStartup(); }
};

int OpenDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace

TEST(AudioReaders, InterleavedSamplesOfEveryFormat) {
    // Two frames of two channels: left +half scale then -full, right a quarter then zero.
    const uint8_t u8[] = {192, 160, 0, 128};
    const int16_t s16[] = {16384, 8192, -32768, 0};
    const int32_t s32[] = {16384 << 16, 8192 << 16, INT32_MIN, 0};
    const float flt[] = {0.5f, 0.25f, -1.0f, 0.0f};
    const double dbl[] = {0.5, 0.25, -1.0, 0.0};
    const int64_t s64[] = {int64_t(16384) << 48, int64_t(8192) << 48, INT64_MIN, 0};
    const int16_t want[] = {16384, 8192, -32768, 0};
    struct Case {
        int format;
        const void *data;
        int bytes;
    } cases[] = {
        {AV_SAMPLE_FMT_U8, u8, 1},   {AV_SAMPLE_FMT_S16, s16, 2}, {AV_SAMPLE_FMT_S32, s32, 4},
        {AV_SAMPLE_FMT_FLT, flt, 4}, {AV_SAMPLE_FMT_DBL, dbl, 8}, {AV_SAMPLE_FMT_S64, s64, 8},
    };
    for (const Case &c : cases) {
        std::vector<int16_t> out{7};
        const uint8_t *packed[] = {static_cast<const uint8_t *>(c.data)};
        EXPECT_EQ(AppendInterleavedS16(packed, c.format, 2, 2, out), 2) << c.format;
        EXPECT_EQ(out, (std::vector<int16_t>{7, want[0], want[1], want[2], want[3]})) << c.format;
        // The same samples as planes: left plane (frames 0, 1), right plane.
        std::vector<uint8_t> left(2 * c.bytes), right(2 * c.bytes);
        const auto *bytes = static_cast<const uint8_t *>(c.data);
        std::memcpy(left.data(), bytes, c.bytes);
        std::memcpy(left.data() + c.bytes, bytes + 2 * c.bytes, c.bytes);
        std::memcpy(right.data(), bytes + c.bytes, c.bytes);
        std::memcpy(right.data() + c.bytes, bytes + 3 * c.bytes, c.bytes);
        const uint8_t *planes[] = {left.data(), right.data()};
        const int planar = c.format == AV_SAMPLE_FMT_S64 ? AV_SAMPLE_FMT_S64P : c.format + 5;
        out.clear();
        EXPECT_EQ(AppendInterleavedS16(planes, planar, 2, 2, out), 2) << planar;
        EXPECT_EQ(out, (std::vector<int16_t>(want, want + 4))) << planar;
    }
    // Floats beyond full scale saturate; a mono frame for a stereo stream gets a silent right.
    const float loud[] = {3.0f, -3.0f};
    const uint8_t *plane[] = {reinterpret_cast<const uint8_t *>(loud)};
    std::vector<int16_t> out;
    EXPECT_EQ(AppendInterleavedS16(plane, AV_SAMPLE_FMT_FLT, 2, 2, out, 1), 2);
    EXPECT_EQ(out, (std::vector<int16_t>{32767, 0, -32768, 0}));
    out.clear();
    EXPECT_EQ(AppendInterleavedS16(plane, 42, 2, 2, out), 0);
    EXPECT_TRUE(out.empty());
}

TEST(AudioReaders, DurationBisectionAndByteLimit) {
    struct Case {
        int64_t endHns; // the stream's end
        int failAt;     // probe number that answers a failure other than "beyond the end"
        int64_t wantMs;
        int maxProbes;
    } cases[] = {
        {200000000, 0, 20000, 30},       // 20 s
        {12345670000, 0, 1234567, 30},   // 20 min 34.567 s
        {500000000000, 0, 10800000, 30}, // five hours: at most three
        {200000000, 1, 5400000, 1},      // the first probe fails: the search stops
    };
    for (const Case &c : cases) {
        int calls = 0;
        int probes = 0;
        const int64_t end = BisectStreamEndHns(
            [&](int64_t at) {
                ++calls;
                if (calls == c.failAt) return -5;
                return at < c.endHns ? 0 : kPcmInvalidPosition;
            },
            &probes);
        EXPECT_NEAR(double(end / kHnsPerMs), double(c.wantMs), 1.0) << c.endHns;
        EXPECT_LE(end, int64_t(108000000000));
        EXPECT_EQ(probes, calls);
        EXPECT_LE(probes, c.maxProbes);
    }

    struct Limit {
        int64_t bytesPerSecond;
        int32_t ms;
        int32_t alignment;
        uint32_t want;
    } limits[] = {
        {176400, 20000, 4, 3528000},
        {132300, 3, 6, 396},                 // 396.9 rounds to 397, down to 396
        {176400, INT32_MAX, 4, 0xFFFFFFFCu}, // too large for 32 bits: all, aligned
        {176400, 0, 4, 0},
        {176400, 20000, 0, 0},
    };
    for (const Limit &l : limits)
        EXPECT_EQ(MmfByteLimit(l.bytesPerSecond, l.ms, l.alignment), l.want) << l.ms;
}

TEST(AudioReaders, PlatformReaderMeasuresStreamsWithoutDuration) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    Started started;
    qbtest::TempDir dir;
    // Raw ADTS AAC and an MP3 without a Xing header tell no duration (FFmpeg only estimates one
    // from the bit rate: 19.59 s for this AAC); an M4A tells it.
    ASSERT_TRUE(Generate(
        dir, {kTone.arg(20)},
        {{QStringLiteral("t.aac"), Args({"-c:a", "aac", "-b:a", "64k"})},
         {QStringLiteral("t.mp3"), Args({"-c:a", "libmp3lame", "-b:a", "64k", "-write_xing", "0"})},
         {QStringLiteral("t.m4a"), Args({"-c:a", "aac", "-b:a", "64k"})}}));
    const QString aac = dir.file(QStringLiteral("t.aac")), mp3 = dir.file(QStringLiteral("t.mp3")),
                  m4a = dir.file(QStringLiteral("t.m4a"));
    TMMF reader(nullptr);
    struct Case {
        QString path;
        bool bisected;
    } cases[] = {{aac, true}, {mp3, true}, {m4a, false}};
    for (const Case &c : cases) {
        TAudioStreamInfo info;
        reader.GetInfo(info, c.path);
        EXPECT_EQ(reader.LastDurationBisected, c.bisected) << qPrintable(c.path);
        EXPECT_NEAR(info.DurationMs, 20000, 80) << qPrintable(c.path);
        EXPECT_EQ(info.SampleRate, 44100);
        EXPECT_EQ(info.Channels, 1);
        EXPECT_EQ(info.BytesPerSample, 2);
        // The file's average where the stream tells no duration (its first frames' guess said
        // about 98 kbit/s for this AAC).
        EXPECT_NEAR(info.BitRate, 66000, 8000) << qPrintable(c.path);
        if (c.bisected) {
            EXPECT_LE(reader.LastProbes, 30);
        }

        uint32_t words[24] = {};
        TAudioStreamInfo data;
        reader.GetInfoData(data, c.path, words);
        EXPECT_EQ(data.Status, 0) << qPrintable(c.path);
        EXPECT_NE(std::count(words, words + 24, 0u), 24);
        // Reading stopped when the fingerprint was full, well before the 20 s end.
        EXPECT_FALSE(reader.LastByteLimitHit);
        EXPECT_LT(reader.LastBytesRead, reader.LastByteLimit * 0.9) << qPrintable(c.path);
    }

    // A limit shorter than the stream ends the intake exactly there.
    TPcmSourceReader source;
    ASSERT_EQ(source.OpenUrl(aac), 0);
    TAudioStreamInfo limited;
    limited.DurationMs = 20000;
    EXPECT_EQ(reader.DecodeStream(source, 2000, limited, nullptr), 0);
    EXPECT_TRUE(reader.LastByteLimitHit);
    EXPECT_EQ(reader.LastByteLimit, 2u * 44100 * 2);
    EXPECT_EQ(reader.LastBytesRead, reader.LastByteLimit);
    EXPECT_EQ(limited.Status, 1); // the fingerprint is not full
}

TEST(AudioReaders, PlatformReaderRefusals) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    ASSERT_TRUE(Generate(dir, {kTone.arg(5), QStringLiteral("testsrc=size=64x64:duration=1")},
                         {{QStringLiteral("s.flac"), Args({"-map", "0:a", "-c:a", "flac"})},
                          {QStringLiteral("p.png"), Args({"-map", "1:v", "-frames:v", "1"})}}));
    const QString shortTone = dir.file(QStringLiteral("s.flac"));
    const QString picture = dir.file(QStringLiteral("p.png"));
    TMMF reader(nullptr);
    // Never started: the call fails instead of answering an empty record.
    MicrosoftMediaFoundation::MFShutdown();
    TAudioStreamInfo info;
    EXPECT_THROW(reader.GetInfo(info, shortTone), ExceptionEx);
    EXPECT_EQ(MicrosoftMediaFoundation::MFStartup(), 1);

    // Short audio: the facts, no samples, Status 99 and no failure.
    TAudioStreamInfo data;
    EXPECT_NO_THROW(reader.GetInfoData(data, shortTone, nullptr));
    EXPECT_EQ(data.Status, 99);
    EXPECT_NEAR(data.DurationMs, 5000, 50);
    EXPECT_EQ(data.SampleRate, 44100);
    EXPECT_EQ(reader.LastBytesRead, 0u);
    // No audio stream, and no file at all.
    for (const QString &path : {picture, dir.file(QStringLiteral("none.m4a"))}) {
        TAudioStreamInfo none;
        try {
            reader.GetInfo(none, path);
            ADD_FAILURE() << qPrintable(path);
        } catch (const ExceptionEx &e) {
            EXPECT_EQ(e.Description, QStringLiteral("MMF: Cannot process this file."));
        }
    }
}

TEST(AudioReaders, WindowsMediaReaderOverItsOwnStream) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    // Audio alone, and audio with video in one ASF file (only the audio reaches the
    // fingerprint); MP3 and PCM in ASF; an MP3 file.
    ASSERT_TRUE(Generate(
        dir, {kTone.arg(20), QStringLiteral("testsrc=size=96x64:rate=10:duration=20")},
        {{QStringLiteral("a.wma"), Args({"-map", "0:a", "-c:a", "wmav2"})},
         {QStringLiteral("v.wmv"),
          Args({"-map", "1:v", "-map", "0:a", "-c:v", "wmv2", "-c:a", "wmav2"})},
         {QStringLiteral("m.asf"), Args({"-map", "0:a", "-c:a", "libmp3lame", "-f", "asf"})},
         {QStringLiteral("p.asf"), Args({"-map", "0:a", "-c:a", "pcm_s16le", "-f", "asf"})},
         {QStringLiteral("a.mp3"), Args({"-map", "0:a", "-c:a", "libmp3lame"})}}));
    const QString wma = dir.file(QStringLiteral("a.wma")), wmv = dir.file(QStringLiteral("v.wmv"));
    WindowsMediaFormat reader(nullptr);
    const int descriptors = OpenDescriptors();
    uint32_t audioWords[24] = {};
    for (const QString &path : {wma, wmv, wma}) {
        TAudioStreamInfo info;
        uint32_t words[24] = {};
        reader.GetInfoData(info, path, words);
        EXPECT_EQ(info.CodecId, 0x15008) << qPrintable(path);
        EXPECT_EQ(info.Status, 0);
        EXPECT_EQ(info.SampleRate, 44100);
        EXPECT_EQ(info.Channels, 1);
        EXPECT_EQ(info.BytesPerSample, 2);
        EXPECT_GT(info.BitRate, 0);
        EXPECT_NEAR(info.DurationMs, 20000, 200);
        EXPECT_NE(reader.Reader->AudioStreamNumber, 0);
        EXPECT_EQ(reader.Reader->VideoStreamNumber != 0, path == wmv);
        // Stopped once full: 15 s of the 20 s at most.
        EXPECT_LE(reader.Reader->FramesRead, 16 * 44100);
        if (path == wma)
            std::copy(words, words + 24, audioWords);
        else // the same audio beside a video stream: the same fingerprint
            EXPECT_TRUE(std::equal(words, words + 24, audioWords));
        EXPECT_NE(std::count(words, words + 24, 0u), 24);
        // Only the file of the last Open stays open.
        EXPECT_EQ(OpenDescriptors(), descriptors + 1);
    }
    // The codec id from the wave-format tag; a tag outside the table gives 0.
    struct Tag {
        const char *name;
        int32_t codecId;
    } tags[] = {{"a.wma", 0x15008}, {"m.asf", 0x15001}, {"p.asf", 0}};
    for (const Tag &t : tags) {
        TAudioStreamInfo info;
        reader.GetInfo(info, dir.file(QLatin1String(t.name)));
        EXPECT_EQ(info.CodecId, t.codecId) << t.name;
        EXPECT_EQ(info.BytesPerSample, 2) << t.name;
        EXPECT_EQ(info.Status, 0);
        EXPECT_EQ(info.AudibleDurationMs, 0);
    }

    // Not ASF, a pipe and a missing file: the reader cannot open them.
    const QString mp3 = dir.file(QStringLiteral("a.mp3"));
    const QString fifo = dir.file(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    for (const QString &path : {mp3, fifo, dir.file(QStringLiteral("none.wma"))}) {
        TAudioStreamInfo bad;
        EXPECT_THROW(reader.GetInfoData(bad, path), ExceptionEx) << qPrintable(path);
        EXPECT_THROW(reader.GetInfo(bad, path), ExceptionEx) << qPrintable(path);
    }
    CROStream *pipe = new CROStream();
    EXPECT_EQ(pipe->Open(fifo), kHrFail);
    EXPECT_EQ(pipe->Release(), 0u);

    // A read that fails part-way gives no fingerprint (Status 99), never a success with
    // empty words: the file's descriptor is made to answer EISDIR once the header is read.
    {
        TAudioStreamInfo info;
        ASSERT_EQ(reader.Reader->Open(wma, info), 0);
        reader.Reader->SetReadOptions(uint32_t(info.DurationMs), false, true, false, false);
        const int folder = ::open(dir.path().toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(folder, 0);
        ASSERT_GE(::dup2(folder, reader.Reader->Stream->Descriptor()), 0);
        ::close(folder);
        uint32_t words[24] = {};
        EXPECT_LT(reader.Reader->ProcessSamples(info, words), 0);
        EXPECT_EQ(info.Status, 99);
        reader.Reader->Close();
    }

    // Through the card's reader code.
    TAudioInfoData audio(nullptr);
    TAudioStreamInfo viaCard;
    audio.ReadAudio(viaCard, wma, 1024, 0x4005, true);
    EXPECT_EQ(viaCard.CodecId, 0x15008);
    EXPECT_EQ(audio.OpenedByWindowsMedia, 1);
}

TEST(AudioReadersThreaded, EachThreadReadsThroughItsOwnReaders) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    ASSERT_TRUE(Generate(dir, {kTone.arg(16)},
                         {{QStringLiteral("a.wma"), Args({"-c:a", "wmav2"})},
                          {QStringLiteral("a.aac"), Args({"-c:a", "aac"})}}));
    const QString wma = dir.file(QStringLiteral("a.wma")), aac = dir.file(QStringLiteral("a.aac"));
    struct Result {
        uint32_t Wma[24] = {}, Aac[24] = {};
        int32_t WmaStatus = -1, AacStatus = -1, AacMs = 0;
    };
    std::vector<Result> results(4);
    std::vector<std::thread> threads;
    for (Result &r : results)
        threads.emplace_back([&] {
            TAudioInfoData reader(nullptr);
            TAudioStreamInfo a, b;
            reader.ReadAudio(a, wma, 1024, 0x4005, false, r.Wma);
            reader.ReadAudio(b, aac, 2048, 0x4002, false, r.Aac);
            r.WmaStatus = a.Status, r.AacStatus = b.Status, r.AacMs = b.DurationMs;
        });
    for (std::thread &t : threads) t.join();
    for (const Result &r : results) {
        EXPECT_EQ(r.WmaStatus, 0);
        EXPECT_EQ(r.AacStatus, 0);
        EXPECT_NEAR(r.AacMs, 16000, 80);
        EXPECT_TRUE(std::equal(r.Wma, r.Wma + 24, results[0].Wma));
        EXPECT_TRUE(std::equal(r.Aac, r.Aac + 24, results[0].Aac));
    }
}

TEST(AudioReaders, StreamSeeksAndSizeBeyondFourGiB) {
    qbtest::TempDir dir;
    const QString path = dir.file(QStringLiteral("big.bin"));
    const int64_t size = (int64_t(5) << 30) + 123;
    const int64_t marker = (int64_t(4) << 30) + 4097;
    {
        // A sparse file: 5 GiB long, a few bytes written.
        const int fd = ::open(path.toLocal8Bit().constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ASSERT_EQ(::pwrite(fd, "MARK", 4, marker), 4);
        ASSERT_EQ(::pwrite(fd, "END", 3, size - 3), 3);
        ::close(fd);
    }
    CROStream *stream = new CROStream();
    ASSERT_EQ(stream->Open(path), kHrOk);
    uint64_t at = 0;
    EXPECT_EQ(stream->Stat(&at), kHrOk);
    EXPECT_EQ(at, uint64_t(size));
    EXPECT_EQ(CROStream::IoSeek(stream, 0, AVSEEK_SIZE), size);
    struct Seek {
        int64_t offset;
        int whence;
        int64_t want;
    } seeks[] = {
        {marker, SEEK_SET, marker},
        {-4, SEEK_CUR, marker - 4},
        {4, SEEK_CUR, marker},
        {-3, SEEK_END, size - 3},
        {marker, SEEK_SET | AVSEEK_FORCE, marker},
    };
    for (const Seek &s : seeks) {
        EXPECT_EQ(CROStream::IoSeek(stream, s.offset, s.whence), s.want) << s.offset;
        uint8_t buffer[4] = {};
        const int n = CROStream::IoRead(stream, buffer, 4);
        if (s.want == marker) {
            EXPECT_EQ(n, 4);
            EXPECT_EQ(std::memcmp(buffer, "MARK", 4), 0);
        }
        EXPECT_EQ(CROStream::IoSeek(stream, s.want, SEEK_SET), s.want);
    }
    EXPECT_EQ(CROStream::IoSeek(stream, 0, SEEK_END), size);
    uint8_t byte = 0;
    EXPECT_EQ(CROStream::IoRead(stream, &byte, 1), AVERROR_EOF);
    EXPECT_EQ(CROStream::IoSeek(stream, -1, SEEK_SET), AVERROR(EINVAL));
    EXPECT_EQ(CROStream::IoSeek(stream, 0, 7), AVERROR(EINVAL));
    EXPECT_EQ(stream->Seek(0, 3, nullptr), kHrInvalidArg);
    EXPECT_EQ(stream->Write("x", 1, nullptr), kHrNotImpl);
    EXPECT_EQ(stream->AddRef(), 2u);
    EXPECT_EQ(stream->Release(), 1u);
    EXPECT_EQ(stream->Release(), 0u);
}

TEST(AudioReaders, EngineLinksNoFFmpegLibrary) {
    // FFmpeg is opened at run time only: this test program holds every engine library up to
    // the media one, and none of its needed libraries is FFmpeg's.
    const QString self = QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe"));
    const QString dynamic =
        qbmediatest::RunProgram(QStringLiteral("readelf"), {QStringLiteral("-d"), self});
    ASSERT_TRUE(dynamic.contains(QStringLiteral("NEEDED")));
    for (const char *lib :
         {"libavcodec", "libavformat", "libavutil", "libswscale", "libswresample"})
        EXPECT_FALSE(dynamic.contains(QLatin1String(lib))) << lib;
}
