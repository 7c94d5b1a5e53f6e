// Several threads read the same files at once, each with its own reader objects, as the scan
// workers and the results grid's extraction threads do: every thread sees the same record.
#include "MetadataTestSupport.h"

#include "filetypes/IdCards.h"
#include "media/metadata/MediaInfo.h"

#include <QImage>

#include <atomic>
#include <thread>

using namespace mdtest;

TEST(MetadataThreaded, ConcurrentRetrievalsAgree) {
    qbtest::TempDir dir;
    // ifd0's SubDir points at directory index 1; BuildTiff(false) writes the block big-endian,
    // placed after the Exif header in segment 0xE1.
    TiffDir ifd0, exif;
    ifd0.Entries = {Ascii(0x0110, "Cam"), Short(0x0112, {6}), SubDir(0x8769, 1)};
    exif.Entries = {Rational(0x829A, {1, 60}), Short(0x8827, {800}),
                    Ascii(0x9003, "2020:01:02 03:04:05")};
    const QByteArray jpeg =
        Soi() + Segment(0xE1, QByteArray("Exif\0\0", 6) + BuildTiff(false, {ifd0, exif})) +
        Sof(0xC0, 64, 48) + SosMarker();
    qbtest::WriteFile(dir.file("a.jpg"), jpeg);
    QByteArray mp3("ID3\3\0\0\0\0\0\x20", 10);
    mp3 += QByteArray("TIT2\0\0\0\x06\0\0\0Title", 16) + QByteArray(16, '\0') +
           QByteArray(400, '\xFF');
    qbtest::WriteFile(dir.file("a.mp3"), mp3);

    // Both cards are shared by reference across all threads, while each iteration builds fresh
    // TMediaInfo objects.
    ExtIdCard image, audio;
    image.Metadata = CodecExif;
    audio.Metadata = CodecAudioTags;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                TMediaInfo m, a;
                RetreiveInfo(m, &image, dir.file("a.jpg"), 0x63803F00);
                RetreiveInfo(a, &audio, dir.file("a.mp3"), 0x080FC000);
                // Expects the Short 6 read back as Angle 270 and the rational 1/60 as ExposureDen
                // 60.
                if (m.CameraModel != QLatin1String("Cam") || m.Iso != 800 || m.Angle != 270 ||
                    m.ExposureDen != 60 || a.Title != QLatin1String("Title"))
                    ++mismatches;
            }
        });
    }
    // Joins before reading the counter; dir and the cards are captured by reference, so they must
    // outlive the threads.
    for (std::thread &t : threads) t.join();
    // Four threads of 50 iterations make 200 checks; each failing iteration adds one.
    EXPECT_EQ(mismatches.load(), 0);
}
