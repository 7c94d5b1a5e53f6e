/*
 * Checks the content-hash code against independent definitions: CRC-32 and CRC-64 check values and
 * a bitwise CRC-64, MurmurHash3 x64_128 vectors, and XXH3 against the xxhash library and the
 * xxhsum tool. The file hashers TCrc3264File, TMurmurHash3File and TXxHashFile report each window
 * they read through their Trace callback, so the tests compare the offsets and lengths of window
 * walks, gap curves and 64 KiB-aligned views. Other tests check how values chain between windows
 * and start offsets, cancellation, truncation by another process, and threads running side by
 * side. ComputeFileHashPart is always called for part 1 first, and that value is passed in when
 * asking for part 2 or 3.
 */
#include "HashFixtures.h"

#include "core/ExceptionEx.h"
#include "filetypes/FileHash.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>
#include <xxhash.h>
#include <zlib.h>

namespace {

// Integer codes of eHashAlgo, the type THashSettings::HashAlgo is assigned from below.
constexpr int32_t kCrc32 = int32_t(eHashAlgo::Crc32), kCrc64 = int32_t(eHashAlgo::Crc64),
                  kMurmur3 = int32_t(eHashAlgo::Murmur3), kXxh3 = int32_t(eHashAlgo::Xxh3);

using Windows = std::vector<std::pair<uint64_t, uint64_t>>;

// Byte-at-a-time CRC-64 (Jones, reflected), the definition the table-driven code must match.
uint64_t Crc64Reference(uint64_t c, const QByteArray &bytes) {
    // No inversion before or after the loop, so c is the running state itself; a value returned
    // here can be fed back in to continue over more bytes.
    for (unsigned char b : bytes) {
        c ^= b;
        // Each of the eight steps drops the low bit, XORing in the reflected polynomial when that
        // bit was 1.
        for (int i = 0; i < 8; ++i) c = (c & 1) ? (c >> 1) ^ 0x95AC9329AC4BC9B5ull : c >> 1;
    }
    return c;
}

const uint8_t *Bytes(const QByteArray &a) {
    // A view of the array's own bytes as unsigned, for the uint8_t-taking hash functions.
    return reinterpret_cast<const uint8_t *>(a.constData());
}

TEST(ContentHash, CheckValuesAndTables) {
    const QByteArray digits = "123456789";
    EXPECT_EQ(Crc32Update(0, Bytes(digits), 9), 0xCBF43926u);
    EXPECT_EQ(Crc64Update(0, Bytes(digits), 9), 0xE9C6D914C4B8D9CAull);
    // A CRC table is linear: entry 3 is entry 1 XOR entry 2, e.g. 0x7A^0xF5 = 0x8F in the top
    // byte.
    EXPECT_EQ(Crc64TableEntry(1), 0x7AD870C830358979ull);
    EXPECT_EQ(Crc64TableEntry(2), 0xF5B0E190606B12F2ull);
    EXPECT_EQ(Crc64TableEntry(3), 0x8F689158505E9B8Bull);

    // The sliced CRC-64 against the bitwise definition, over lengths around the 8-byte stride.
    const QByteArray data = hashfix::SeededBytes(1000, 5);
    // 7, 8 and 9 straddle one 8-byte stride, 15, 16 and 17 the next; 999 ends on a 7-byte tail and
    // 1000 on a whole stride.
    for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 999, 1000}) {
        const QByteArray part = data.left(n);
        EXPECT_EQ(Crc64Update(0x1234, Bytes(part), size_t(n)), Crc64Reference(0x1234, part)) << n;
    }

    // MurmurHash3_x64_128: the verification value of the reference test suite (the hashes of
    // 0..255 bytes with seeds 256..1, hashed again) and a plain vector.
    uint8_t key[256];
    // 16 bytes per length: h1 then h2, each stored low byte first.
    uint8_t hashes[256 * 16];
    for (int i = 0; i < 256; ++i) {
        key[i] = uint8_t(i);
        const TMurmurHash128 h = MurmurHash3_x64_128(key, size_t(i), uint32_t(256 - i));
        for (int b = 0; b < 8; ++b) {
            hashes[i * 16 + b] = uint8_t(h.h1 >> (8 * b));
            hashes[i * 16 + 8 + b] = uint8_t(h.h2 >> (8 * b));
        }
    }
    const TMurmurHash128 all = MurmurHash3_x64_128(hashes, sizeof hashes, 0);
    // Only the low 32 bits of h1 from the final hash are compared.
    EXPECT_EQ(uint32_t(all.h1), 0x6384BA69u);
    EXPECT_EQ(MurmurHash3_x64_128("hello", 5, 0),
              (TMurmurHash128{0xCBD8A7B341BD9B02ull, 0x5B1E906A48AE1D19ull}));
    EXPECT_EQ(MurmurHash3_x64_128("", 0, 0), (TMurmurHash128{0, 0}));

    // XXH3 as this machine runs it (vector code chosen at run time) against the shared library.
    const QByteArray big = hashfix::SeededBytes((1 << 20) + 3, 21);
    // 16, 128 and 240 are the bounds between XXH3's short-input paths; the larger sizes reach its
    // long-input loop.
    for (int n : {0, 1, 16, 17, 128, 129, 240, 241, 1024, 4096, 65536, (1 << 20) + 3})
        EXPECT_EQ(Xxh3_64(big.constData(), size_t(n)), XXH3_64bits(big.constData(), size_t(n)))
            << n;
}

TEST(ContentHash, HashPartsOfTheCheckString) {
    qbtest::TempDir dir;
    const QString path = dir.file("digits");
    qbtest::WriteFile(path, "123456789");
    THashSettings s;
    for (int part : {1, 2, 3}) {
        SCOPED_TRACE(part);
        s.HashAlgo = kCrc32;
        const uint64_t p1 = ComputeFileHashPart(path, 9, 1, nullptr, s, nullptr);
        // Part 1 takes no earlier value, and parts 2 and 3 take part 1's; for a 9-byte file every
        // part equals the whole-file check value.
        EXPECT_EQ(ComputeFileHashPart(path, 9, part, part == 1 ? nullptr : &p1, s, nullptr),
                  0xCBF43926u);
        s.HashAlgo = kCrc64;
        const uint64_t q1 = ComputeFileHashPart(path, 9, 1, nullptr, s, nullptr);
        EXPECT_EQ(ComputeFileHashPart(path, 9, part, part == 1 ? nullptr : &q1, s, nullptr),
                  0xE9C6D914C4B8D9CAull);
    }
    s.HashAlgo = kXxh3;
    // One 9-byte window hashes to plain XXH3 of the bytes.
    EXPECT_EQ(ComputeFileHashPart(path, 9, 1, nullptr, s, nullptr), Xxh3_64("123456789", 9));
    // A file of size 0 is not opened: every part is 0, even when the path names nothing.
    EXPECT_EQ(ComputeFileHashPart(dir.file("missing"), 0, 2, nullptr, s, nullptr), 0u);
}

TEST(ContentHash, OneWindowXxh3EqualsXxhsum) {
    qbtest::TempDir dir;
    for (int n : {1, 100, 4096}) {
        const QString path = hashfix::SeededFile(dir, QString("f%1").arg(n), n, uint64_t(n));
        THashSettings s;
        // Default settings; the match with xxhsum -H3 shows they hash a file of up to 4096 bytes
        // as plain XXH3.
        const uint64_t ours = ComputeFileHashPart(path, uint64_t(n), 1, nullptr, s, nullptr);
        QProcess p;
        p.start("xxhsum", {"-H3", path});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString line = QString::fromUtf8(p.readAllStandardOutput());
        // Takes the last 16 lowercase hex digits at the end of the output as the hash, whatever
        // name precedes them.
        const QRegularExpressionMatch m = QRegularExpression("([0-9a-f]{16})\\s*$").match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        EXPECT_EQ(ours, m.captured(1).toULongLong(nullptr, 16)) << n;
    }
}

struct WalkCase {
    const char *name;
    // These codes select a hasher in Walk only; they are not eHashAlgo values.
    int algo; // 0 CRC, 3 MurmurHash3, 4 XXH3
    uint64_t size;
    // window is the bytes read per window (0 means the default view); gap is the bytes skipped
    // after each.
    uint32_t window, gap;
    uint64_t start;
    Windows want;
};

// Builds the hasher for the case, records every window it reports, and walks from c.start with a
// zero or null initial value.
Windows Walk(const QString &path, const WalkCase &c) {
    Windows got;
    auto trace = [&got](uint64_t off, uint64_t len) { got.emplace_back(off, len); };
    if (c.algo == 0) {
        TCrc3264File f(c.window, c.gap, true);
        f.Trace = trace;
        f.Open(path, 0);
        f.CalculateCrc(c.start, 0, nullptr);
    } else if (c.algo == 3) {
        TMurmurHash3File f(c.window, c.gap);
        f.Trace = trace;
        f.Open(path, 0);
        f.CalculateHash(c.start, nullptr, nullptr);
    } else {
        TXxHashFile f(c.window, c.gap);
        f.Trace = trace;
        f.Open(path, 0);
        f.CalculateHash(c.start, false, 0, nullptr);
    }
    return got;
}

TEST(ContentHash, WindowWalks) {
    // With window 4096 and gap 5000 the second window starts at 4096+5000 = 9096. CRC then takes
    // the short tail of 904 bytes to 10,000. MurmurHash3 and XXH3 instead move their last window
    // back to a full 4096 ending at the file end, so on 20,000 bytes it starts at 15,904. The
    // default view follows 1 MiB boundaries: from 4096 it runs 1,044,480 bytes to 1,048,576.
    const WalkCase cases[] = {
        {"crc from 0", 0, 10'000, 4096, 0, 0, {{0, 4096}, {4096, 4096}, {8192, 1808}}},
        {"crc from 4096", 0, 10'000, 4096, 0, 4096, {{4096, 4096}, {8192, 1808}}},
        {"crc gap keeps going", 0, 10'000, 4096, 5000, 0, {{0, 4096}, {9096, 904}}},
        {"crc default view",
         0,
         3'000'000,
         0,
         0,
         4096,
         {{4096, 1'044'480}, {1'048'576, 1'048'576}, {2'097'152, 902'848}}},
        {"murmur end rule", 3, 20'000, 4096, 5000, 0, {{0, 4096}, {9096, 4096}, {15'904, 4096}}},
        {"xxh3 end rule", 4, 20'000, 4096, 5000, 0, {{0, 4096}, {9096, 4096}, {15'904, 4096}}},
        {"xxh3 short file", 4, 3000, 4096, 0, 0, {{0, 3000}}},
        {"xxh3 start past end", 4, 3000, 4096, 0, 4096, {}},
    };
    qbtest::TempDir dir;
    for (const WalkCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the file name.
        const QString path = hashfix::SeededFile(dir, c.name, qsizetype(c.size));
        EXPECT_EQ(Walk(path, c), c.want);
    }
}

TEST(ContentHash, SampleGapCurve) {
    const THashSettings s;
    // Sizes up to exactly 50 MiB get no gap. Above that the values fit a line from 10 MiB at 50
    // MiB to 100 MiB at 1 GiB, rounded down to a multiple of 1024: 60 MiB gives 11,454,644, which
    // becomes 11,454,464. The gap stays at 100 MiB beyond 1 GiB.
    const std::pair<uint64_t, uint32_t> cases[] = {
        {0, 0},
        {52'428'800, 0},
        {52'428'801, 10'485'760},
        {62'914'560, 11'454'464},
        {104'857'600, 15'330'304},
        {209'715'200, 25'019'392},
        {536'870'912, 55'248'896},
        {1'073'741'824, 104'857'600},
        {10'737'418'240, 104'857'600},
    };
    for (const auto &[size, gap] : cases) EXPECT_EQ(SampleGap(size, s), gap) << size;
    THashSettings odd;
    odd.BlockGapP0y = -50'000'000; // a curve below zero gives no gap rather than a huge one
    odd.BlockGapP1y = -1;
    EXPECT_EQ(SampleGap(100'000'000, odd), 0u);
    odd.BlockSize = -1; // a negative window is the default view length, not 4 GiB
    EXPECT_EQ(SampleWindow(odd), 0u);

    // A record built later hashes with the settings as they are then; one built before keeps
    // its copy.
    GlobalSettings.BlockGapP0x = 100'000'000;
    GlobalSettings.BlockSize = 65'536;
    const THashSettings later;
    EXPECT_EQ(SampleGap(62'914'560, later), 0u);
    EXPECT_EQ(SampleWindow(later), 65'536u);
    EXPECT_EQ(SampleGap(62'914'560, s), 11'454'464u);
    // Puts the forced defaults back, so later tests start from first-start settings.
    RegistryDefaults(true);
}

// Part 3 of XXH3 with the default settings on large sparse files: the window lists with the
// 64 KiB granularity and 16-granule views.
TEST(ContentHash, SampledPartWindowLists) {
    qbtest::TempDir dir;
    struct Case {
        qint64 size;
        uint32_t gap;
        size_t count;
        Windows head; // the first windows
        std::pair<uint64_t, uint64_t> last;
    };
    // Each window after a gap starts at the previous end plus the gap and runs to the end of the
    // 16-granule view holding it. For example, 26,067,968 = 1,048,576 + 25,019,392 lies 50,176
    // bytes into granule 397, so it runs 998,400 bytes to granule 413 at 27,066,368. The last
    // window ends at the file size.
    const Case cases[] = {
        {209'715'200,
         25'019'392,
         10,
         {{4096, 1'044'480},
          {26'067'968, 998'400},
          {52'085'760, 998'400},
          {78'103'552, 998'400},
          {104'121'344, 998'400},
          {130'139'136, 998'400},
          {156'156'928, 998'400},
          {182'174'720, 998'400},
          {208'192'512, 998'400},
          {209'241'088, 474'112}},
         {209'241'088, 474'112}},
        {62'914'560, 11'454'464, 6, {{4096, 1'044'480}}, {61'865'984, 1'048'576}},
        {10'737'418'240, 104'857'600, 103, {{4096, 1'044'480}}, {10'736'369'664, 1'048'576}},
    };
    const THashSettings s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const QString path = hashfix::SparseFile(dir, QString("sparse%1").arg(c.size), c.size);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(SampleGap(uint64_t(c.size), s), c.gap);
        Windows got;
        const uint64_t part1 = ComputeFileHashPart(path, uint64_t(c.size), 1, nullptr, s, nullptr);
        // The trailing lambda receives each window that part 3 reads.
        ComputeFileHashPart(path, uint64_t(c.size), 3, &part1, s, nullptr,
                            [&got](uint64_t off, uint64_t len) { got.emplace_back(off, len); });
        ASSERT_EQ(got.size(), c.count);
        EXPECT_EQ(Windows(got.begin(), got.begin() + qsizetype(c.head.size())), c.head);
        EXPECT_EQ(got.back(), c.last);
    }
}

TEST(ContentHash, ChainedValuesMatchTheirDefinition) {
    qbtest::TempDir dir;
    const QByteArray data = hashfix::SeededBytes(20'000, 9);
    const QString path = dir.file("twenty-thousand");
    qbtest::WriteFile(path, data);
    const std::pair<qsizetype, qsizetype> windows[] = {{0, 4096}, {9096, 4096}, {15'904, 4096}};

    // Each window's XXH3 is folded into the accumulator with Xxh3Fold; the walk given 77 must give
    // the same result.
    uint64_t acc = 77; // chained from an initial value
    for (auto [off, len] : windows)
        acc = Xxh3Fold(acc, Xxh3_64(data.constData() + off, size_t(len)));
    TXxHashFile x(4096, 5000);
    x.Open(path, 0);
    EXPECT_EQ(x.CalculateHash(0, true, 77, nullptr), acc);

    // MurmurHash3: the first window starts the chain; each next one is hashed with it.
    TMurmurHash128 m = MurmurHash3_x64_128(data.constData(), 4096, 0);
    for (size_t i = 1; i < 3; ++i) {
        const TMurmurHash128 w = MurmurHash3_x64_128(data.constData() + windows[i].first, 4096, 0);
        QByteArray pair;
        // A step hashes 32 bytes with seed 0: the chain's h1 and h2, then the window's, each low
        // byte first.
        for (uint64_t v : {m.h1, m.h2, w.h1, w.h2})
            for (int b = 0; b < 8; ++b) pair.append(char(v >> (8 * b)));
        m = MurmurHash3_x64_128(pair.constData(), 32, 0);
    }
    TMurmurHash3File mf(4096, 5000);
    mf.Open(path, 0);
    EXPECT_EQ(mf.CalculateHash(0, nullptr, nullptr), m);
}

TEST(ContentHash, CrcContinuesAcrossWindowsAndStartOffsets) {
    qbtest::TempDir dir;
    const QByteArray data = hashfix::SeededBytes(2'500'000, 11);
    const QString path = dir.file("crc");
    qbtest::WriteFile(path, data);
    // zlib's crc32_z with initial 0 is the CRC-32 mode's whole-file value.
    const uint32_t whole32 = uint32_t(crc32_z(0, Bytes(data), size_t(data.size())));
    const uint64_t whole64 = Crc64Reference(0, data);
    // 1000 and 70,000 are not multiples of 4096, so window edges fall mid-page.
    for (uint32_t window : {0u, 1000u, 4096u, 70'000u}) {
        SCOPED_TRACE(window);
        for (bool crc32Mode : {true, false}) {
            TCrc3264File head(window, 0, crc32Mode);
            head.Open(path, 4096);
            // Opened with 4096, this walk must cover exactly bytes 0 to 4095, since rest continues
            // its value from offset 4096 to give the whole-file CRC.
            const uint64_t first = head.CalculateCrc(0, 0, nullptr);
            TCrc3264File rest(window, 0, crc32Mode);
            rest.Open(path, 0);
            TCrc3264File all(window, 0, crc32Mode);
            all.Open(path, 0);
            const uint64_t want = crc32Mode ? whole32 : whole64;
            EXPECT_EQ(rest.CalculateCrc(4096, first, nullptr), want);
            EXPECT_EQ(all.CalculateCrc(0, 0, nullptr), want);
        }
    }
}

TEST(ContentHash, NothingAtTheStartGivesTheInitialValueBack) {
    qbtest::TempDir dir;
    const QString path = hashfix::SeededFile(dir, "small", 4096);
    TCrc3264File c(0, 0, true);
    c.Open(path, 0);
    // A start at or past the end reads nothing and returns the initial value unchanged.
    EXPECT_EQ(c.CalculateCrc(4096, 0xAABBCCDD11223344ull, nullptr), 0xAABBCCDD11223344ull);
    TXxHashFile x(4096, 0);
    x.Open(path, 0);
    EXPECT_EQ(x.CalculateHash(5000, true, 42, nullptr), 42u);
    TMurmurHash3File m(4096, 0);
    m.Open(path, 0);
    const TMurmurHash128 seed{5, 6};
    EXPECT_EQ(m.CalculateHash(4096, &seed, nullptr), seed);
}

TEST(ContentHash, ACancelledWalkStopsAfterItsFirstWindow) {
    qbtest::TempDir dir;
    const QByteArray data = hashfix::SeededBytes(50'000, 13);
    const QString path = dir.file("f");
    qbtest::WriteFile(path, data);
    // The flag is set before the walk begins, yet one window is still hashed.
    const std::atomic<bool> cancel{true};
    int windows = 0;
    TXxHashFile x(4096, 0);
    x.Trace = [&windows](uint64_t, uint64_t) { ++windows; };
    x.Open(path, 0);
    EXPECT_EQ(x.CalculateHash(0, true, 3, &cancel), Xxh3Fold(3, Xxh3_64(data.constData(), 4096)));
    EXPECT_EQ(windows, 1);
    TCrc3264File c(4096, 0, false);
    c.Open(path, 0);
    // Setting Stop also ends the CRC walk after its first window, giving CRC-64 of 4096 bytes.
    c.Stop = true;
    EXPECT_EQ(c.CalculateCrc(0, 0, nullptr), Crc64Reference(0, data.left(4096)));
}

// Another process truncates the file between two windows of a walk: the walk raises the
// mapped file's error and this process goes on.
TEST(ContentHash, TruncationDuringAWalkIsAnError) {
    qbtest::TempDir dir;
    const QString path = dir.file("victim");
    for (int algo : {kCrc32, kMurmur3, kXxh3}) {
        SCOPED_TRACE(algo);
        // Rewrites the full 8 MiB file on each pass, since the previous pass truncated it.
        hashfix::SeededFile(dir, "victim", 8 * 1'048'576);
        THashSettings s;
        s.HashAlgo = algo;
        int windows = 0;
        bool raised = false;
        try {
            ComputeFileHashPart(path, 8 * 1'048'576, 3, nullptr, s, nullptr,
                                [&](uint64_t, uint64_t) {
                                    // Only the first traced window truncates the file to 1000
                                    // bytes; the next window's read must throw.
                                    if (windows++ == 0)
                                        QProcess::execute("truncate", {"-s", "1000", path});
                                });
        } catch (const ExceptionEx &e) {
            raised = true;
            EXPECT_EQ(e.Description, "MapViewOfFile failed!!");
        }
        EXPECT_TRUE(raised);
        EXPECT_EQ(windows, 1);
    }
}

// Worker threads hash files side by side, each with its own hashers, and one of them is
// cancelled from outside: the others' values are those of a lone run.
TEST(ContentHashThreaded, ParallelWalksAgreeWithALoneRun) {
    qbtest::TempDir dir;
    std::vector<QString> paths;
    for (int i = 0; i < 4; ++i)
        paths.push_back(
            hashfix::SeededFile(dir, QString("p%1").arg(i), 3'000'000 + i * 4099, uint64_t(i)));
    // Ordered by path, then algorithm, so path t's four values sit at 4t to 4t+3.
    std::vector<uint64_t> alone;
    THashSettings s;
    for (const QString &p : paths)
        for (int algo : {kCrc32, kCrc64, kMurmur3, kXxh3}) {
            s.HashAlgo = algo;
            const uint64_t size = uint64_t(QFileInfo(p).size());
            const uint64_t p1 = ComputeFileHashPart(p, size, 1, nullptr, s, nullptr);
            alone.push_back(ComputeFileHashPart(p, size, 2, &p1, s, nullptr));
        }
    std::vector<uint64_t> parallel(alone.size());
    std::atomic<bool> cancel{false};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < paths.size(); ++t)
        threads.emplace_back([&, t] {
            THashSettings ts;
            const uint64_t size = uint64_t(QFileInfo(paths[t]).size());
            // Matches the order of alone, so the two vectors compare element by element.
            size_t k = t * 4;
            for (int algo : {kCrc32, kCrc64, kMurmur3, kXxh3}) {
                ts.HashAlgo = algo;
                const uint64_t p1 = ComputeFileHashPart(paths[t], size, 1, nullptr, ts, nullptr);
                parallel[k++] = ComputeFileHashPart(paths[t], size, 2, &p1, ts, nullptr);
            }
        });
    // Sets the flag while the main thread walks paths[0] with its own hasher; that result is
    // discarded, and only the other threads' values are checked.
    std::thread canceller([&] { cancel = true; });
    {
        TXxHashFile x(4096, 0); // reads the flag another thread writes
        x.Open(paths[0], 0);
        x.CalculateHash(0, false, 0, &cancel);
    }
    canceller.join();
    for (auto &t : threads) t.join();
    EXPECT_EQ(parallel, alone);
}

} // namespace
