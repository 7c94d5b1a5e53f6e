// Container metadata of generated files: texts, track and year only when whole numbers, the
// creation time as a FILETIME, locations in the common forms, the camera model keys, a PNG
// cover in an MP3, and rotations from tags and display matrices.
#include "MediaTestUtil.h"
#include "support/TestEnv.h"

#include "media/decode/AVcodec.h"
#include "media/decode/ContainerMetadata.h"
#include "media/decode/MediaInput.h"
#include "media/metadata/MediaInfo.h"
#include "platform/SystemTime.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// FFmpeg input arguments for a generated 160x120 test pattern lasting one second, put in front of
// each encoding command.
const QStringList kLavfiVideo{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("testsrc=size=160x120:duration=1")};

// Builds the expected FILETIME through the same platform conversion the code uses; fields not set
// here (milliseconds, weekday) stay zero from the value-initialisation.
uint64_t FileTime(int y, int mo, int d, int h, int mi, int s) {
    platform::SYSTEMTIME st{};
    st.wYear = uint16_t(y), st.wMonth = uint16_t(mo), st.wDay = uint16_t(d), st.wHour = uint16_t(h),
    st.wMinute = uint16_t(mi), st.wSecond = uint16_t(s);
    uint64_t ft = 0;
    platform::SystemTimeToFileTime(st, ft);
    return ft;
}

// Sets the video track's display matrix to a quarter turn (b = sign, c = -sign).
bool PatchMatrix(const QString &path, int sign) {
    // The whole file is read, patched in place and written back; only the first "tkhd" occurrence
    // is changed.
    QByteArray data = qbtest::ReadFile(path);
    // "tkhd" is the box type, and the four bytes before it hold the box size, so the box itself
    // starts at at - 4.
    const qsizetype at = data.indexOf("tkhd");
    // A result below 4 means not found (-1) or no room for the size field; the byte after the type
    // is the version, and only version 0 has the layout assumed below.
    if (at < 4 || data[at + 4] != 0) return false;
    // In a version 0 track header the 3x3 matrix starts 48 bytes from the box start, after the
    // size, type, version, flags, times, track id, duration, layer, group and volume fields.
    const qsizetype matrix = at - 4 + 48;
    // Writes v big-endian: the shifts 24, 16, 8, 0 store the most significant byte first, as the
    // box format requires.
    auto put = [&](qsizetype off, int32_t v) {
        for (int i = 0; i < 4; ++i) data[off + i] = char(uint32_t(v) >> (24 - 8 * i));
    };
    // Entries a, b, c and d are 16.16 fixed point, so 0x10000 is 1.0: a = 0, b = sign, c = -sign,
    // d = 0, a quarter turn whose direction follows sign.
    put(matrix, 0), put(matrix + 4, sign * 0x10000), put(matrix + 12, -sign * 0x10000),
        put(matrix + 16, 0);
    qbtest::WriteFile(path, data);
    return true;
}

} // namespace

// Accepted forms are hemisphere letters with or without a comma, ISO 6709 strings ending in '/',
// and two plain numbers; a single number or out-of-range degrees are refused.
TEST(ContainerMetadata, ParseLocation) {
    struct Case {
        const char *text;
        bool ok;
        float lat, lon;
    } cases[] = {
        {"48.8577 N, 2.2950 E", true, 48.8577f, 2.2950f},
        {"40 N, 74 W", true, 40.0f, -74.0f},
        {"5 N, 3 W", true, 5.0f, -3.0f},
        {"33.86 S 151.21 E", true, -33.86f, 151.21f},
        {"+48.8577+002.2950+035.000/", true, 48.8577f, 2.2950f},
        {"+35.6895+139.6917/", true, 35.6895f, 139.6917f},
        {"-33.8688+151.2093/", true, -33.8688f, 151.2093f},
        {"48.8577, 2.2950", true, 48.8577f, 2.2950f},
        {"48.8577", false, 0, 0},
        {"abc", false, 0, 0},
        {"12", false, 0, 0},
        {"999.0 +999.0", false, 0, 0},
    };
    for (const Case &c : cases) {
        float lat = 0, lon = 0;
        // alt starts at 5, so the check below shows every accepted form stores 0 altitude, even
        // the one carrying a third number (+035.000).
        int16_t alt = 5;
        EXPECT_EQ(ParseLocation(QString::fromLatin1(c.text), lat, lon, alt), c.ok) << c.text;
        // A refused text has no values to compare.
        if (!c.ok) continue;
        EXPECT_NEAR(lat, c.lat, 1e-4) << c.text;
        EXPECT_NEAR(lon, c.lon, 1e-4) << c.text;
        EXPECT_EQ(alt, 0);
    }
    float lat, lon;
    int16_t alt;
    // A 300-digit number followed by a second coordinate must be refused; only the return value is
    // checked, so lat, lon and alt may stay uninitialised.
    EXPECT_FALSE(ParseLocation(QString(300, u'1') + QStringLiteral(" +2"), lat, lon, alt));
}

TEST(ContainerMetadata, TagsOfAGeneratedVideo) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    const QString clip = dir.file(QStringLiteral("tags.mp4"));
    // use_metadata_tags has the MP4 muxer keep keys such as make and location that it would
    // otherwise drop, so the reader sees them.
    ASSERT_TRUE(qbmediatest::RunFFmpeg(
        kLavfiVideo + QStringList{QStringLiteral("-c:v"),
                                  QStringLiteral("libx264"),
                                  QStringLiteral("-metadata"),
                                  QStringLiteral("title=Évian trip"),
                                  QStringLiteral("-metadata"),
                                  QStringLiteral("artist=Ann"),
                                  QStringLiteral("-metadata"),
                                  QStringLiteral("album=Holidays"),
                                  QStringLiteral("-metadata"),
                                  QStringLiteral("track=3/12"),
                                  QStringLiteral("-metadata"),
                                  QStringLiteral("date=2019"),
                                  QStringLiteral("-metadata"),
                                  QStringLiteral("make=Acme"),
                                  QStringLiteral("-metadata"),
                                  QStringLiteral("creation_time=2021-07-04T18:30:00.000000Z"),
                                  QStringLiteral("-metadata"),
                                  QStringLiteral("location=+48.8577+002.2950/"),
                                  QStringLiteral("-movflags"),
                                  QStringLiteral("use_metadata_tags"),
                                  clip}));
    // Both constructor arguments are null here, as in every test in this document.
    TAVcodec codec(nullptr, nullptr);
    TMediaInfo info;
    // Genre is requested but never written to the file, so it must stay absent; the mask lists
    // what to look for.
    const uint32_t mask = miTitle | miArtist | miAlbum | miTrack | miYear | miGenre | miDateTaken |
                          miCameraModel | miGps;
    // 0 is success; 0x2004 is passed as the format code.
    ASSERT_EQ(codec.ProcessMetadata(clip, info, mask, false, 0x2004), 0);
    EXPECT_EQ(info.Title, QStringLiteral("Évian trip"));
    EXPECT_EQ(info.Artist, QStringLiteral("Ann"));
    EXPECT_EQ(info.Album, QStringLiteral("Holidays"));
    EXPECT_FALSE(info.Present & miTrack); // "3/12" is not a whole number
    EXPECT_FALSE(info.Present & miGenre);
    EXPECT_TRUE(info.Present & miDateTaken);
    // creation_time is UTC with zero fractional seconds, so it must equal the FILETIME built from
    // the same fields.
    EXPECT_EQ(info.Date, FileTime(2021, 7, 4, 18, 30, 0));
    EXPECT_TRUE(info.Present & miGps);
    EXPECT_NEAR(info.Latitude, 48.8577, 1e-4);
    EXPECT_NEAR(info.Longitude, 2.2950, 1e-4);
    EXPECT_TRUE(info.Present & miCameraModel);
    // The file has only a make tag and no model, yet the model field is filled with it.
    EXPECT_EQ(info.CameraModel, QStringLiteral("Acme")); // make alone stands for the model
    // A path that does not exist returns 3 and leaves an AvCodecError entry in LogText.
    EXPECT_EQ(codec.ProcessMetadata(dir.file(QStringLiteral("missing.mp4")), info, mask, false, 0),
              3);
    EXPECT_TRUE(codec.LogText.contains(QStringLiteral("AvCodecError=")));
}

// A PNG cover is decoded for the file; its stream's tags stay the cover's.
TEST(ContainerMetadata, PngCoverOfAnMp3) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    const QString png = dir.file(QStringLiteral("cover.png"));
    // A solid red 64x40 image, so the size and one pixel are enough to tell the decoded cover
    // apart.
    QImage picture(64, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(png));
    const QString mp3 = dir.file(QStringLiteral("song.mp3"));
    // One sine audio stream plus the PNG copied as an attached picture; genre is set on the file
    // and a title only on the picture stream.
    ASSERT_TRUE(qbmediatest::RunFFmpeg({QStringLiteral("-f"),
                                        QStringLiteral("lavfi"),
                                        QStringLiteral("-i"),
                                        QStringLiteral("sine=duration=2"),
                                        QStringLiteral("-i"),
                                        png,
                                        QStringLiteral("-map"),
                                        QStringLiteral("0"),
                                        QStringLiteral("-map"),
                                        QStringLiteral("1"),
                                        QStringLiteral("-c:a"),
                                        QStringLiteral("libmp3lame"),
                                        QStringLiteral("-c:v"),
                                        QStringLiteral("copy"),
                                        QStringLiteral("-disposition:v"),
                                        QStringLiteral("attached_pic"),
                                        QStringLiteral("-id3v2_version"),
                                        QStringLiteral("3"),
                                        QStringLiteral("-metadata"),
                                        QStringLiteral("genre=Jazz"),
                                        QStringLiteral("-metadata:s:v"),
                                        QStringLiteral("title=Front of the sleeve"),
                                        mp3}));
    // The same MP3 is read with two format codes; only the first is expected to decode the cover.
    struct Case {
        uint32_t formatCode;
        bool cover;
    } cases[] = {{0x4001, true}, {0x4003, false}};
    for (const Case &c : cases) {
        // A new codec and info each round, so the second case cannot see the first one's cover.
        TAVcodec codec(nullptr, nullptr);
        TMediaInfo info;
        ASSERT_EQ(codec.ProcessMetadata(mp3, info, miCover | miGenre | miTitle | miComment, false,
                                        c.formatCode),
                  0);
        EXPECT_EQ(info.Genre, QStringLiteral("Jazz"));
        // The cover's own tags (its description, its picture type) are not the song's.
        EXPECT_FALSE(info.Present & (miTitle | miComment));
        EXPECT_TRUE(info.Title.isEmpty()) << info.Title.toStdString();
        EXPECT_TRUE(info.Comment.isEmpty()) << info.Comment.toStdString();
        // Genre and the missing title do not depend on the format code; only the cover does.
        EXPECT_EQ(bool(info.Present & miCover), c.cover);
        if (c.cover) {
            ASSERT_TRUE(info.Cover);
            EXPECT_EQ(info.Cover->size(), QSize(64, 40));
            // Checking a pixel shows the picture content was decoded, not only its header size.
            EXPECT_EQ(QColor(info.Cover->pixel(3, 3)), QColor(Qt::red));
        }
    }
}

TEST(ContainerMetadata, Rotation) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    // av_dict_set allocates the dictionary on first use, and av_dict_free sets the pointer back to
    // null for the next round.
    AVDictionary *dict = nullptr;
    // An "Orientation" value of 6 must give 270.
    gFF.av_dict_set(&dict, "Orientation", "6", 0);
    EXPECT_EQ(GetRotationAngle(nullptr, dict), 270);
    gFF.av_dict_free(&dict);
    struct Tag {
        const char *rotate;
        int angle;
    } tags[] = {{"90", 90}, {"180", 180}, {"-90", 270}, {"45", 0}};
    for (const Tag &t : tags) {
        gFF.av_dict_set(&dict, "rotate", t.rotate, 0);
        EXPECT_EQ(GetRotationAngle(nullptr, dict), t.angle) << t.rotate;
        gFF.av_dict_free(&dict);
    }
    // With neither a stream nor tags the angle is 0.
    EXPECT_EQ(GetRotationAngle(nullptr, nullptr), 0);

    qbtest::TempDir dir;
    // Each sign makes its own clip, patched to opposite quarter turns.
    for (int sign : {1, -1}) {
        const QString clip = dir.file(QStringLiteral("r%1.mp4").arg(sign));
        ASSERT_TRUE(qbmediatest::RunFFmpeg(
            kLavfiVideo + QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"), clip}));
        ASSERT_TRUE(PatchMatrix(clip, sign));
        TMediaInput input;
        // OpenContainer returns 0 on success and leaves the opened context in Format.
        ASSERT_EQ(input.OpenContainer(clip), 0);
        AVStream *st = input.Format->streams[0];
        // FFmpeg exposes the tkhd matrix as display-matrix side data on the stream.
        const uint8_t *m = gFF.av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
        ASSERT_NE(m, nullptr);
        // av_display_rotation_get gives the counter-clockwise angle in degrees, so each patched
        // clip reads +90 or -90.
        const double ccw = gFF.av_display_rotation_get(reinterpret_cast<const int32_t *>(m));
        ASSERT_NEAR(std::fabs(ccw), 90.0, 1e-6);
        // 90 counter-clockwise is shown turned 270 clockwise; -90 is 90.
        EXPECT_EQ(GetRotationAngle(st, nullptr), ccw > 0 ? 270 : 90);
        // Passing the stream's own metadata as well must not change the answer taken from the
        // matrix.
        EXPECT_EQ(GetRotationAngle(st, st->metadata), ccw > 0 ? 270 : 90);
    }
}
