// The media information record of one image, video or audio file, filled by the metadata
// readers for the bits of a request mask, and the retrieval that picks the reader from the
// file's type card. The scan items, the image scanner and the results grid hold such records.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

struct ExtIdCard;
class TExifData;

// Request and presence bits; both masks share this layout.
enum eMediaInfoBit : uint32_t {
    miImageSize = 0x00000001,
    miBitDepth = 0x00000002,
    miVideoSize = 0x00000004,
    miChannels = 0x00000010,
    miSampleRate = 0x00000020,
    miDuration = 0x00000080,
    miGps = 0x00000100,
    miCameraModel = 0x00000200,
    miCameraSerial = 0x00000400,
    miExposure = 0x00000800,
    miIso = 0x00001000,
    miAngle = 0x00002000,
    miTitle = 0x00004000,
    miAlbum = 0x00008000,
    miArtist = 0x00010000,
    miGenre = 0x00020000,
    miComment = 0x00040000,
    miTrack = 0x00080000,
    miVideoBitRate = 0x00100000,
    miAudioBitRate = 0x00200000,
    miFrameRate = 0x00400000,
    miFNumber = 0x00800000,
    miFocalLength = 0x01000000,
    miDateTaken = 0x02000000,
    miDateCreated = 0x04000000,
    miYear = 0x08000000,
    miVideoRotation = 0x10000000,
    miKeywords = 0x20000000,
    miRating = 0x40000000,
    miCover = 0x80000000,
};

constexpr float kUnknownCoordinate = -32768.0f;
constexpr int16_t kUnknownAltitude = -32768;
constexpr int32_t kUnknownAngle = 32767;

class TMediaInfo {
public:
    TMediaInfo() = default;
    TMediaInfo(const TMediaInfo &) = delete;
    TMediaInfo &operator=(const TMediaInfo &) = delete;

    // The filling constructor: defaults, then RetreiveInfo for the card's reader. An exception of
    // the retrieval leaves with the record's texts and cover released.
    static std::unique_ptr<TMediaInfo> CreateFromFile(const ExtIdCard *card, const QString &path,
                                                      uint32_t mask);
    // Copies the requested EXIF values of an analysis (bits 0, 8-13, 23-25, 30).
    void ReadExif(const TExifData &exif, uint32_t mask);

    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t BitDepth = 0;
    uint32_t Duration = 0; // milliseconds
    uint32_t Channels = 0;
    uint32_t SampleRate = 0;
    float Latitude = kUnknownCoordinate;
    float Longitude = kUnknownCoordinate;
    int16_t Altitude = kUnknownAltitude; // whole metres; out-of-range values are unknown
    QString CameraModel;
    QString CameraSerial;
    uint32_t ExposureNum = 0;
    uint32_t ExposureDen = 0;
    uint16_t Iso = 0;
    int32_t Angle = kUnknownAngle;
    double FNumber = 0.0;
    double FocalLength = 0.0;
    QString Title;
    QString Album;
    QString Artist;
    QString Genre;
    QString Comment;
    uint16_t Track = 0;
    uint16_t Year = 0;
    uint32_t BitRate = 0;
    // Frames per 1000 seconds; 32 bits wide so that rates above 65.535 fps keep their value.
    uint32_t FrameRate = 0;
    uint64_t Date = 0; // FILETIME: 100 ns units since 1601-01-01
    QString Keywords;
    uint8_t Rating = 0; // stars 0..5
    std::unique_ptr<QImage> Cover;
    uint32_t Present = 0;
};

// EXIF orientation codes (1..8) and angles in degrees.
bool IsOrientationRotated(uint8_t code);
bool IsAngleQuarterTurn(int32_t angle);
int32_t OrientationToAngle(uint8_t code, bool negativeQuarter);
uint8_t AngleToOrientation(int32_t angle);

// Altitude in metres to the record's 16 bits: truncated toward zero; values outside the 16-bit
// range and NaN become the unknown altitude. Used by every reader, so they agree.
int16_t AltitudeToRecord(double metres);

// The reader that the container tags of audio and video files come from (FFmpeg's demuxer).
// Filled for bits 8, 9, 14-19, 25, 27, 31 and, for the property-source stand-in, for stream
// facts. The default one opens the file with libavformat; the decoding layer may install its own.
class IContainerTagReader {
public:
    virtual ~IContainerTagReader() = default;
    // 0 on success, nonzero after a failure (logged by the reader).
    virtual int ProcessMetadata(const QString &path, TMediaInfo &info, uint64_t mask) = 0;
};
// The reader RetreiveInfo uses for selector 8192; never null. Installing null restores the
// default. Not thread-safe: install at start-up.
IContainerTagReader &ContainerTagReader();
void SetContainerTagReader(IContainerTagReader *reader);

class IPropertySource;
// Factory of the property source RetreiveInfo falls back to; null: the built-in file source.
using TPropertySourceFactory = std::unique_ptr<IPropertySource> (*)(const QString &path);
void SetPropertySourceFactory(TPropertySourceFactory factory);

// Fills info for the request mask with the reader that card->Metadata names (8192 container
// tags, 4096 audio tags, 128 EXIF), falling back to the property source. mask 0 reads nothing.
// card null counts as a card without a reader.
void RetreiveInfo(TMediaInfo &info, const ExtIdCard *card, const QString &path, uint32_t mask);
