// The property-store reader: fills a media information record from a source of typed file
// properties asked key by key in a fixed order, with each request bit's reads guarded on their
// own. The built-in source describes a file from its own data: FFmpeg's container facts for
// audio and video, Qt's image reader and our EXIF reader for pictures.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TMediaInfo;

// The property keys, in the order the reader asks them.
enum class ePropKey : int {
    ImageHorizontalSize,
    ImageVerticalSize,
    VideoFrameWidth,
    VideoFrameHeight,
    ImageBitDepth,
    PhotoOrientation,
    VideoOrientation,
    AudioChannelCount,
    AudioSampleRate,
    MediaDuration,
    GpsLongitude,
    GpsLongitudeRef,
    GpsLatitude,
    GpsLatitudeRef,
    GpsAltitude,
    PhotoCameraModel,
    PhotoCameraSerialNumber,
    PhotoExposureTimeNumerator,
    PhotoExposureTimeDenominator,
    PhotoIsoSpeed,
    PhotoFNumber,
    PhotoFocalLength,
    MusicAlbumTitle,
    MusicArtist,
    MusicGenre,
    MusicTrackNumber,
    MediaYear,
    Title,
    VideoEncodingBitrate,
    AudioEncodingBitrate,
    VideoFrameRate,
    PhotoDateTaken,
    DocumentDateCreated,
    Keywords,
    RatingText,
    Rating,
};
// The property's name, as "System.Image.HorizontalSize".
const char *PropertyKeyName(ePropKey key);

// One property value; what a key holds follows its definition: numbers in Number (unsigned),
// reals in Real, GPS coordinates in Reals (degrees, minutes, seconds), texts in Text, lists in
// List.
struct TPropValue {
    uint64_t Number = 0;
    double Real = 0.0;
    std::vector<double> Reals;
    std::optional<QString> Text;
    QStringList List;
};

class IPropertySource {
public:
    virtual ~IPropertySource() = default;
    // false when the source has no value for the key. May throw.
    virtual bool GetProperty(ePropKey key, TPropValue &value) = 0;
    // The text form of a key (the GPS references).
    virtual bool GetString(ePropKey key, QString &text) = 0;
};

// Reads exactly the requested bits (never 3, 6, 18, 31); never throws.
void ReadPropertyStore(TMediaInfo &info, IPropertySource &source, uint32_t mask);

// The source over a file's own data. Opens nothing until a key is asked.
std::unique_ptr<IPropertySource> CreateFilePropertySource(const QString &path);

// Container facts read with libavformat (never a network protocol).
struct TContainerFacts {
    bool Opened = false;
    bool HasVideo = false, HasAudio = false;
    uint32_t Width = 0, Height = 0;
    bool HasRotation = false;
    int32_t Rotation = 0; // degrees clockwise as players turn the picture
    uint32_t Channels = 0, SampleRate = 0;
    uint64_t Duration100ns = 0;
    uint32_t VideoBitRate = 0, AudioBitRate = 0;
    uint32_t FrameRateMilli = 0;    // frames per 1000 s
    QStringList TagKeys, TagValues; // container tags, then each stream's
    QByteArray AttachedPicture;     // the first attached picture's bytes
};
// streamInfo: also probe the streams for bit rates, frame rates and durations.
TContainerFacts ProbeContainer(const QString &path, bool streamInfo);
