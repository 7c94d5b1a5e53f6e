/*
 * Fills a TMediaInfo record from an IPropertySource asked key by key, and builds one such source
 * from a file's own bytes. ReadPropertyStore walks the request mask in a fixed order and runs each
 * bit's reads inside Guard, so one throwing property leaves the others intact. It sets a Present
 * bit only when a read succeeds. TFilePropertySource loads once, on its first question: a file Qt
 * can read as a picture gives its size, header bit depth, orientation and EXIF data, and any other
 * file is probed once through ProbeContainer for stream facts and tags. PropertyKeyName maps each
 * key to its property name text.
 */
#include "media/metadata/PropertyStore.h"

#include "core/DateTimeText.h"
#include "media/metadata/Exif.h"
#include "media/metadata/MediaInfo.h"
#include "platform/SystemTime.h"

#include <QFileInfo>
#include <QFile>

#include <cstring>
#include <QImageReader>

#include <cmath>
#include <limits>

#include "media/decode/FFmpegLib.h"
#include "media/decode/ReadOnlyStream.h"
#include "platform/FileRead.h"

// The table is indexed by the enum's integer value, so the names must stay in the enum's
// declaration order. A value outside the table yields an empty string instead of a read past its
// end.
const char *PropertyKeyName(ePropKey key) {
    static const char *const kNames[] = {
        "System.Image.HorizontalSize",
        "System.Image.VerticalSize",
        "System.Video.FrameWidth",
        "System.Video.FrameHeight",
        "System.Image.BitDepth",
        "System.Photo.Orientation",
        "System.Video.Orientation",
        "System.Audio.ChannelCount",
        "System.Audio.SampleRate",
        "System.Media.Duration",
        "System.GPS.Longitude",
        "System.GPS.LongitudeRef",
        "System.GPS.Latitude",
        "System.GPS.LatitudeRef",
        "System.GPS.Altitude",
        "System.Photo.CameraModel",
        "System.Photo.CameraSerialNumber",
        "System.Photo.ExposureTimeNumerator",
        "System.Photo.ExposureTimeDenominator",
        "System.Photo.ISOSpeed",
        "System.Photo.FNumber",
        "System.Photo.FocalLength",
        "System.Music.AlbumTitle",
        "System.Music.Artist",
        "System.Music.Genre",
        "System.Music.TrackNumber",
        "System.Media.Year",
        "System.Title",
        "System.Video.EncodingBitrate",
        "System.Audio.EncodingBitrate",
        "System.Video.FrameRate",
        "System.Photo.DateTaken",
        "System.Document.DateCreated",
        "System.Keywords",
        "System.RatingText",
        "System.Rating",
    };
    const int i = int(key);
    return i >= 0 && i < int(std::size(kNames)) ? kNames[i] : "";
}

// ---- The reader ----

namespace {

// Catches every exception type, so ReadPropertyStore never lets one escape. Assignments completed
// before the throw stay in the record.
template <class F>
void Guard(F &&reads) {
    try {
        reads();
    } catch (...) {
        // A failing property ends only its own bit's reads.
    }
}

// Degrees, minutes and seconds of a coordinate; false when the source has no number for it.
bool Coordinate(IPropertySource &source, ePropKey key, double &value) {
    TPropValue v;
    if (!source.GetProperty(key, v)) return false;
    double dms[3] = {0.0, 0.0, 0.0};
    // At most three parts are used, and missing ones count as zero; an empty Reals means no
    // number. Example: 48, 51, 30 gives 48 + 51/60 + 30/3600 = 48.8583 degrees, and a lone 48.8583
    // passes through unchanged.
    const size_t n = std::min<size_t>(v.Reals.size(), 3);
    if (n < 1) return false;
    for (size_t i = 0; i < n; ++i) dms[i] = v.Reals[i];
    value = dms[0] + dms[1] / 60.0 + dms[2] / 3600.0;
    return true;
}

} // namespace

// Where two bits write the same field, the later one wins, even with 0 when its read fails. Video
// size overwrites image size, video rotation overwrites the photo angle, audio bit rate overwrites
// video bit rate, and the created date overwrites the taken date. A mask of 0 returns without
// touching the record.
void ReadPropertyStore(TMediaInfo &info, IPropertySource &source, uint32_t mask) {
    if (mask == 0) return;
    // Numeric reads: the field is written whether or not the read succeeded (0 when it failed).
    auto number = [&](ePropKey key, uint32_t bit) -> uint64_t {
        TPropValue v;
        if (source.GetProperty(key, v)) {
            info.Present |= bit;
            return v.Number;
        }
        return 0;
    };
    auto real = [&](ePropKey key, uint32_t bit) -> double {
        TPropValue v;
        if (source.GetProperty(key, v)) {
            info.Present |= bit;
            return v.Real;
        }
        return 0.0;
    };
    // A missing key or one without Text leaves the field as it was. An empty text that is present
    // still sets Present and clears the field.
    auto text = [&](ePropKey key, uint32_t bit, QString &field) {
        TPropValue v;
        if (source.GetProperty(key, v) && v.Text) {
            info.Present |= bit;
            field = *v.Text;
        }
    };
    // Only the list's first entry is kept, and the Text is used when there is no list. Present is
    // set only when one of the two held something, even if GetProperty returned true.
    auto list = [&](ePropKey key, uint32_t bit, QString &field) {
        TPropValue v;
        if (!source.GetProperty(key, v)) return;
        if (!v.List.isEmpty() || v.Text) info.Present |= bit;
        if (!v.List.isEmpty())
            field = v.List.first();
        else if (v.Text)
            field = *v.Text;
    };
    if (mask & miImageSize)
        Guard([&] {
            info.Width = uint32_t(number(ePropKey::ImageHorizontalSize, miImageSize));
            info.Height = uint32_t(number(ePropKey::ImageVerticalSize, miImageSize));
        });
    if (mask & miVideoSize)
        Guard([&] {
            info.Width = uint32_t(number(ePropKey::VideoFrameWidth, miVideoSize));
            info.Height = uint32_t(number(ePropKey::VideoFrameHeight, miVideoSize));
        });
    if (mask & miBitDepth)
        Guard([&] { info.BitDepth = uint32_t(number(ePropKey::ImageBitDepth, miBitDepth)); });
    if (mask & miAngle)
        Guard([&] {
            info.Angle =
                OrientationToAngle(uint8_t(number(ePropKey::PhotoOrientation, miAngle)), false);
        });
    if (mask & miVideoRotation)
        Guard([&] { info.Angle = int32_t(number(ePropKey::VideoOrientation, miVideoRotation)); });
    if (mask & miChannels)
        Guard([&] { info.Channels = uint32_t(number(ePropKey::AudioChannelCount, miChannels)); });
    if (mask & miSampleRate)
        Guard([&] { info.SampleRate = uint32_t(number(ePropKey::AudioSampleRate, miSampleRate)); });
    // With the file source's 100-nanosecond count, dividing by 10000 stores milliseconds:
    // 10,000,000 (one second) becomes 1000.
    if (mask & miDuration)
        Guard(
            [&] { info.Duration = uint32_t(number(ePropKey::MediaDuration, miDuration) / 10000); });
    if (mask & miGps)
        Guard([&] {
            // Each entry pairs a coordinate key with its reference key and the record field it
            // fills, so longitude and latitude share one path.
            struct {
                ePropKey value, ref;
                float &field;
            } coords[] = {{ePropKey::GpsLongitude, ePropKey::GpsLongitudeRef, info.Longitude},
                          {ePropKey::GpsLatitude, ePropKey::GpsLatitudeRef, info.Latitude}};
            for (auto &c : coords) {
                double v = 0.0;
                if (!Coordinate(source, c.value, v)) continue;
                QString ref;
                // A coordinate without a readable reference is skipped entirely, so Present and
                // the field change only when both parts are there. 'S' or 'W' as the first letter
                // flips the sign: 33.5 with 'S' stores -33.5.
                if (!source.GetString(c.ref, ref)) continue;
                info.Present |= miGps;
                if (!ref.isEmpty() && (ref[0] == u'S' || ref[0] == u'W')) v = -v;
                c.field = float(v);
            }
            // Altitude is stored whenever the source has it, even with no usable coordinate, and
            // on its own it never sets the GPS Present bit.
            TPropValue alt;
            if (source.GetProperty(ePropKey::GpsAltitude, alt))
                info.Altitude = AltitudeToRecord(alt.Real);
        });
    if (mask & miCameraModel)
        Guard([&] { text(ePropKey::PhotoCameraModel, miCameraModel, info.CameraModel); });
    if (mask & miCameraSerial)
        Guard([&] { text(ePropKey::PhotoCameraSerialNumber, miCameraSerial, info.CameraSerial); });
    if (mask & miExposure)
        Guard([&] {
            info.ExposureNum = uint32_t(number(ePropKey::PhotoExposureTimeNumerator, miExposure));
            info.ExposureDen = uint32_t(number(ePropKey::PhotoExposureTimeDenominator, miExposure));
        });
    if (mask & miIso) Guard([&] { info.Iso = uint16_t(number(ePropKey::PhotoIsoSpeed, miIso)); });
    if (mask & miFNumber) Guard([&] { info.FNumber = real(ePropKey::PhotoFNumber, miFNumber); });
    if (mask & miFocalLength)
        Guard([&] { info.FocalLength = real(ePropKey::PhotoFocalLength, miFocalLength); });
    if (mask & miAlbum) Guard([&] { text(ePropKey::MusicAlbumTitle, miAlbum, info.Album); });
    if (mask & miArtist) Guard([&] { list(ePropKey::MusicArtist, miArtist, info.Artist); });
    if (mask & miGenre) Guard([&] { list(ePropKey::MusicGenre, miGenre, info.Genre); });
    if (mask & miTrack)
        Guard([&] { info.Track = uint16_t(number(ePropKey::MusicTrackNumber, miTrack)); });
    if (mask & miYear) Guard([&] { info.Year = uint16_t(number(ePropKey::MediaYear, miYear)); });
    if (mask & miTitle) Guard([&] { text(ePropKey::Title, miTitle, info.Title); });
    if (mask & miVideoBitRate)
        Guard([&] {
            info.BitRate = uint32_t(number(ePropKey::VideoEncodingBitrate, miVideoBitRate));
        });
    if (mask & miAudioBitRate)
        Guard([&] {
            info.BitRate = uint32_t(number(ePropKey::AudioEncodingBitrate, miAudioBitRate));
        });
    if (mask & miFrameRate)
        Guard([&] { info.FrameRate = uint32_t(number(ePropKey::VideoFrameRate, miFrameRate)); });
    if (mask & miDateTaken)
        Guard([&] { info.Date = number(ePropKey::PhotoDateTaken, miDateTaken); });
    if (mask & miDateCreated)
        Guard([&] { info.Date = number(ePropKey::DocumentDateCreated, miDateCreated); });
    if (mask & miKeywords) Guard([&] { list(ePropKey::Keywords, miKeywords, info.Keywords); });
    if (mask & miRating) {
        // The number is read only when RatingText exists with a text. A source lacking it leaves
        // Rating and its Present bit untouched, even if it has a number.
        bool rated = false;
        Guard([&] {
            TPropValue v;
            rated = source.GetProperty(ePropKey::RatingText, v) && v.Text.has_value();
        });
        if (rated)
            Guard([&] {
                // The bands 1-12, 13-37, 38-62, 63-87 and above 87 give 1 to 5 stars. So the file
                // source's 50 for three stars comes back as 3, and its 1 for one star as 1.
                const uint64_t r = number(ePropKey::Rating, miRating);
                info.Rating = r == 0    ? 0
                              : r <= 12 ? 1
                              : r <= 37 ? 2
                              : r <= 62 ? 3
                              : r <= 87 ? 4
                                        : 5;
            });
    }
}

// ---- Bits per pixel from the picture's own header ----

namespace {

// The bits per pixel a PNG, BMP, GIF or JPEG header states; 0 for other files or a header that
// cannot be read. The file is left where it was.
int HeaderBitsPerPixel(QFile &file) {
    // Reads at most the first 64 KiB from offset 0 and restores the old position whatever
    // happened. A failed seek leaves head empty, so every check below fails and 0 comes back.
    const qint64 at0 = file.pos();
    QByteArray head;
    if (file.seek(0)) head = file.read(64 * 1024);
    file.seek(at0);
    const auto *b = reinterpret_cast<const uint8_t *>(head.constData());
    const qsizetype n = head.size();
    // The check needs 29 bytes: the 8-byte signature, then the IHDR chunk's length and type, then
    // width and height, with depth at offset 24 and colour type at 25. An 8-bit file of type 6
    // gives 32; a 16-bit file of type 2 gives 48.
    if (n >= 29 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0) {
        const int depth = b[24];
        switch (b[25]) {
        case 0: return depth;     // grey
        case 2: return depth * 3; // RGB
        case 3: return depth;     // palette indexes
        case 4: return depth * 2; // grey and alpha
        case 6: return depth * 4; // RGBA
        default: return 0;
        }
    }
    // The count is the little-endian 16-bit value at offsets 28-29: bytes 24 and 0 give 24.
    if (n >= 30 && b[0] == 'B' && b[1] == 'M') return b[28] | b[29] << 8;
    // Takes the low three bits of the packed byte at offset 10, plus one, so a value of 7 gives 8.
    if (n >= 13 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0))
        return (b[10] & 0x07) + 1; // the global colour table's size
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
        // Segments up to the first start of frame: precision times components.
        qsizetype at = 2;
        for (int guard = 0; guard < 1000 && at + 4 <= n; ++guard) {
            if (b[at] != 0xFF) return 0;
            const uint8_t marker = b[at + 1];
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            // Every segment starts with 0xFF and a marker, and padding 0xFF bytes are stepped over
            // one at a time. The big-endian length counts itself but not the marker, hence at += 2
            // + length. At most 1000 steps are taken, and a length under 2 or a missing 0xFF
            // returns 0 instead of looping.
            const int length = b[at + 2] << 8 | b[at + 3];
            const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                             marker != 0xC8 && marker != 0xCC;
            // Precision sits at at+4 and the component count at at+9, so an 8-bit three-component
            // frame gives 24 and a one-component frame gives 8. The frame header must lie inside
            // the buffer.
            if (sof) return at + 9 < n ? b[at + 4] * b[at + 9] : 0;
            if (length < 2) return 0;
            at += 2 + length;
        }
    }
    return 0;
}

} // namespace

// ---- Container facts through libavformat ----

TContainerFacts ProbeContainer(const QString &path, bool streamInfo) {
    TContainerFacts facts;
    // Without the FFmpeg library every fact keeps its default, and Opened stays false.
    if (!FFmpegLoaded()) return facts;
    // The file is opened by us (a regular file only, never a wait on a FIFO) and read through
    // its descriptor, so a name that looks like "proto:..." is still a file name; the file
    // protocol only, so a playlist in the file never reaches the network.
    AVDictionary *options = nullptr;
    gFF.av_dict_set(&options, "protocol_whitelist", "file", 0);
    TCheckedInput file;
    AVFormatContext *ctx = nullptr;
    const int opened = file.OpenFormat(&ctx, path, nullptr, &options);
    // The option dictionary is freed right after the open, whether or not it succeeded.
    gFF.av_dict_free(&options);
    if (opened < 0) return facts;
    facts.Opened = true;
    if (streamInfo && gFF.avformat_find_stream_info(ctx, nullptr) < 0) streamInfo = false;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so this appends all of a
    // dictionary's tags in order, duplicates included, with keys and values at matching indexes.
    auto addTags = [&](AVDictionary *dict) {
        const AVDictionaryEntry *e = nullptr;
        while ((e = gFF.av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
            facts.TagKeys.append(QString::fromUtf8(e->key));
            facts.TagValues.append(QString::fromUtf8(e->value));
        }
    };
    addTags(ctx->metadata);
    // ctx->duration is in AV_TIME_BASE units (microseconds), and times 10 gives 100-nanosecond
    // units: 2,500,000 (2.5 s) becomes 25,000,000. An unknown duration is negative and is skipped.
    if (ctx->duration > 0) facts.Duration100ns = uint64_t(ctx->duration) * 10;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream *st = ctx->streams[i];
        const AVCodecParameters *par = st->codecpar;
        addTags(st->metadata);
        // A cover-art stream adds only its tags and, if none was kept yet, its non-empty picture,
        // then is skipped, so it never counts as the video stream.
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            if (facts.AttachedPicture.isEmpty() && st->attached_pic.data &&
                st->attached_pic.size > 0)
                facts.AttachedPicture = QByteArray(
                    reinterpret_cast<const char *>(st->attached_pic.data), st->attached_pic.size);
            continue;
        }
        // Only the first video and the first audio stream fill the facts; later streams add tags
        // only.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !facts.HasVideo) {
            facts.HasVideo = true;
            facts.Width = uint32_t(std::max(0, par->width));
            facts.Height = uint32_t(std::max(0, par->height));
            facts.VideoBitRate = uint32_t(std::clamp<int64_t>(par->bit_rate, 0, UINT32_MAX));
            // Frames per 1000 seconds: 30000/1001 gives 29970, and 25/1 gives 25000. A zero
            // numerator or denominator leaves 0.
            if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
                facts.FrameRateMilli = uint32_t(std::min<int64_t>(
                    int64_t(st->avg_frame_rate.num) * 1000 / st->avg_frame_rate.den, UINT32_MAX));
            const uint8_t *matrix =
                gFF.av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
            if (matrix) {
                const double ccw =
                    gFF.av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
                // av_display_rotation_get returns counter-clockwise degrees. Negating and folding
                // into 0-359 gives the clockwise turn, so -90 becomes 90 and 90 becomes 270. NaN
                // means the matrix gave no usable angle.
                if (!std::isnan(ccw)) {
                    int r = int(std::lround(-ccw)) % 360;
                    if (r < 0) r += 360;
                    facts.HasRotation = true;
                    facts.Rotation = r;
                }
            }
            // The "rotate" tag is used only when the display matrix gave nothing. Its text is
            // taken as is, and a non-number gives 0.
            const AVDictionaryEntry *rotate = gFF.av_dict_get(st->metadata, "rotate", nullptr, 0);
            if (!facts.HasRotation && rotate) {
                facts.HasRotation = true;
                facts.Rotation = QString::fromUtf8(rotate->value).toInt();
            }
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && !facts.HasAudio) {
            facts.HasAudio = true;
            facts.Channels = uint32_t(std::max(0, par->ch_layout.nb_channels));
            facts.SampleRate = uint32_t(std::max(0, par->sample_rate));
            facts.AudioBitRate = uint32_t(std::clamp<int64_t>(par->bit_rate, 0, UINT32_MAX));
        }
    }
    // A stream with no bit rate borrows the container's overall rate. For audio this happens only
    // in a file without video; for video it happens whatever audio the file has.
    if (facts.HasAudio && !facts.HasVideo && facts.AudioBitRate == 0 && ctx->bit_rate > 0)
        facts.AudioBitRate = uint32_t(std::min<int64_t>(ctx->bit_rate, UINT32_MAX));
    if (facts.HasVideo && facts.VideoBitRate == 0 && ctx->bit_rate > 0)
        facts.VideoBitRate = uint32_t(std::min<int64_t>(ctx->bit_rate, UINT32_MAX));
    // The close is reached on every path after a successful open; the only early return comes
    // before the open succeeded.
    gFF.avformat_close_input(&ctx);
    return facts;
}

// ---- The source over a file's own data ----

namespace {

// Keys are tried in the given order, each against every tag and without regard to case. So an
// earlier key wins over later ones, and for one key the container's tag wins over a stream's. An
// empty result means no match or an empty value.
QString TagOf(const TContainerFacts &f, std::initializer_list<const char *> keys) {
    for (const char *key : keys)
        for (qsizetype i = 0; i < f.TagKeys.size(); ++i)
            if (f.TagKeys[i].compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                return f.TagValues[i];
    return QString();
}

// The date of an EXIF or ISO 8601 text as a FILETIME, taken as it stands.
bool DateOfText(const QString &text, uint64_t &ft) {
    // Only the first 19 characters are parsed, the length of "YYYY:MM:DD HH:MM:SS", so
    // "2021-05-04T10:20:30.000Z" is read as "2021-05-04T10:20:30". An invalid date or a failed
    // conversion returns false.
    const platform::SYSTEMTIME st = StrToDateRecord(text.left(19));
    return IsValidDateRecord(st) && platform::SystemTimeToFileTime(st, ft);
}

// Answers each key from data loaded once by Load. That data is picture facts when Qt can read the
// file as an image, and container facts otherwise, so image keys and audio or video keys are never
// both available for one file.
class TFilePropertySource : public IPropertySource {
public:
    explicit TFilePropertySource(const QString &path) : FPath(path) {}

    // Load runs before every answer. A key the switch does not list, such as Keywords or the GPS
    // references, returns false.
    bool GetProperty(ePropKey key, TPropValue &v) override {
        Load();
        switch (key) {
        case ePropKey::ImageHorizontalSize: return Num(FImage, FSize.width(), v);
        case ePropKey::ImageVerticalSize: return Num(FImage, FSize.height(), v);
        case ePropKey::ImageBitDepth: return Num(FImage && FDepth, FDepth, v);
        case ePropKey::PhotoOrientation: return Num(FImage, FOrientation, v);
        case ePropKey::VideoFrameWidth: return Num(FFacts.HasVideo, FFacts.Width, v);
        case ePropKey::VideoFrameHeight: return Num(FFacts.HasVideo, FFacts.Height, v);
        case ePropKey::VideoOrientation: return Num(FFacts.HasVideo, FFacts.Rotation, v);
        case ePropKey::AudioChannelCount: return Num(FFacts.HasAudio, FFacts.Channels, v);
        case ePropKey::AudioSampleRate: return Num(FFacts.HasAudio, FFacts.SampleRate, v);
        // Duration, bit rates and frame rate count as present only when nonzero, so a zero reading
        // looks missing.
        case ePropKey::MediaDuration: return Num(FFacts.Duration100ns, FFacts.Duration100ns, v);
        case ePropKey::VideoEncodingBitrate:
            return Num(FFacts.VideoBitRate, FFacts.VideoBitRate, v);
        case ePropKey::AudioEncodingBitrate:
            return Num(FFacts.AudioBitRate, FFacts.AudioBitRate, v);
        case ePropKey::VideoFrameRate: return Num(FFacts.FrameRateMilli, FFacts.FrameRateMilli, v);
        case ePropKey::GpsLatitude:
        case ePropKey::GpsLongitude: {
            const TExifData *x = Exif();
            if (!x) return false;
            const bool lat = key == ePropKey::GpsLatitude;
            if (!(lat ? x->LatitudePresent : x->LongitudePresent)) return false;
            // Degrees, minutes and seconds, in the order Coordinate combines them.
            v.Reals = lat ? std::vector<double>{x->LatDeg, x->LatMin, x->LatSec}
                          : std::vector<double>{x->LonDeg, x->LonMin, x->LonSec};
            return true;
        }
        case ePropKey::GpsAltitude: {
            const TExifData *x = Exif();
            if (!x || !x->AltitudePresent) return false;
            // A nonzero AltitudeRef makes the height negative: 12 metres with the reference set
            // gives -12.
            v.Real = x->AltitudeRef ? -double(x->AltitudeMetres) : double(x->AltitudeMetres);
            return true;
        }
        case ePropKey::PhotoCameraModel: return ExifText(272, v);
        case ePropKey::PhotoCameraSerialNumber: return ExifText(50735, v);
        case ePropKey::PhotoExposureTimeNumerator:
        case ePropKey::PhotoExposureTimeDenominator: {
            bool found = false;
            // Numerator and denominator come from the same rational tag, read again for each of
            // the two keys.
            const TRational r = Exif() ? Exif()->GetTagRational(33434, &found) : TRational{};
            if (!found) return false;
            v.Number = key == ePropKey::PhotoExposureTimeNumerator ? r.Num : r.Den;
            return true;
        }
        case ePropKey::PhotoIsoSpeed: {
            bool found = false;
            v.Number = Exif() ? uint64_t(Exif()->GetTagInteger(34855, &found)) : 0;
            return found;
        }
        case ePropKey::PhotoFNumber:
        case ePropKey::PhotoFocalLength: {
            bool found = false;
            const TRational r =
                Exif()
                    ? Exif()->GetTagRational(key == ePropKey::PhotoFNumber ? 33437 : 37386, &found)
                    : TRational{};
            if (!found) return false;
            // A zero denominator gives 0.0 but still counts as found; 28/10 gives 2.8.
            v.Real = r.Den ? double(r.Num) / r.Den : 0.0;
            return true;
        }
        case ePropKey::PhotoDateTaken: {
            if (!Exif()) return false;
            // The first tag is tried, then the second when the first is empty.
            QString t = Exif()->GetTagText(36867);
            if (t.isEmpty()) t = Exif()->GetTagText(306);
            return !t.isEmpty() && DateOfText(t, v.Number);
        }
        case ePropKey::DocumentDateCreated: {
            // The created date comes from the container's creation_time tag, which exists only for
            // files probed through FFmpeg.
            const QString t = TagOf(FFacts, {"creation_time"});
            return !t.isEmpty() && DateOfText(t, v.Number);
        }
        case ePropKey::RatingText:
        case ePropKey::Rating: {
            bool found = false;
            // Star values 0-5 become the percentages in kPercent; 3 stars give 50 and the text
            // "3". RatingText and Rating share this answer, which lets the reader test the text
            // before the number. Values outside 0-5 count as missing.
            const int64_t stars = Exif() ? Exif()->GetTagInteger(18246, &found) : 0;
            if (!found || stars < 0 || stars > 5) return false;
            static const int kPercent[] = {0, 1, 25, 50, 75, 99};
            v.Number = uint64_t(kPercent[stars]);
            v.Text = QString::number(stars);
            return true;
        }
        case ePropKey::MusicAlbumTitle: return TagText({"album"}, v);
        case ePropKey::Title: return TagText({"title"}, v);
        // Artist falls back to album_artist. A ';' splits the text into the list, so "A;B" hands
        // the reader "A".
        case ePropKey::MusicArtist: return TagList({"artist", "album_artist"}, v);
        case ePropKey::MusicGenre: return TagList({"genre"}, v);
        case ePropKey::MusicTrackNumber: return TagNumber({"track"}, v);
        // Year takes the leading digits of date (or year): "2019-06-01" gives 2019.
        case ePropKey::MediaYear: return TagNumber({"date", "year"}, v);
        default: return false;
        }
    }

    // Answers only the two GPS references; any key other than the latitude one gets the longitude
    // reference. A zero reference gives an empty text and false.
    bool GetString(ePropKey key, QString &text) override {
        const TExifData *x = Exif();
        if (!x) return false;
        const char ref = key == ePropKey::GpsLatitudeRef ? x->LatitudeRef : x->LongitudeRef;
        text = ref ? QString(QChar(uint8_t(ref))) : QString();
        return ref != 0;
    }

private:
    // Writes the value in every case; only ok decides the result.
    static bool Num(bool ok, int64_t value, TPropValue &v) {
        v.Number = uint64_t(value);
        return ok;
    }
    // Text is set only when the tag exists, so an empty tag still reports found, with an empty
    // text.
    bool ExifText(uint16_t tag, TPropValue &v) {
        bool found = false;
        const QString t = Exif() ? Exif()->GetTagText(tag, &found) : QString();
        if (found) v.Text = t;
        return found;
    }
    bool TagText(std::initializer_list<const char *> keys, TPropValue &v) {
        const QString t = TagOf(FFacts, keys);
        if (t.isEmpty()) return false;
        v.Text = t;
        return true;
    }
    bool TagList(std::initializer_list<const char *> keys, TPropValue &v) {
        const QString t = TagOf(FFacts, keys);
        if (t.isEmpty()) return false;
        v.List = t.split(u';');
        return true;
    }
    // Reads at most nine leading digits, so the number stays below 1,000,000,000. "3/12" gives 3,
    // while "" or "A1" gives false.
    bool TagNumber(std::initializer_list<const char *> keys, TPropValue &v) {
        const QString t = TagOf(FFacts, keys);
        int i = 0;
        uint64_t n = 0;
        while (i < t.size() && i < 9 && t[i].isDigit()) n = n * 10 + uint64_t(t[i++].digitValue());
        if (i == 0) return false;
        v.Number = n;
        return true;
    }
    // Loads first, so any EXIF key triggers the full load.
    const TExifData *Exif() {
        Load();
        return FExif.Data();
    }
    // FLoaded is set first, so a load that finds nothing is not retried on the next key. The
    // picture branch returns before probing, so FFmpeg never opens a file Qt reads as an image. A
    // file that cannot be opened as a regular file fails canRead and goes to the probe.
    void Load() {
        if (FLoaded) return;
        FLoaded = true;
        QFile file;
        QImageReader reader;
        if (platform::OpenRegularFile(file, FPath)) reader.setDevice(&file);
        if (file.isOpen() && reader.canRead()) {
            FImage = true;
            FSize = reader.size();
            // The file's own depth (a 24-bit file is 24 even where Qt decodes it into 32).
            FDepth = HeaderBitsPerPixel(file);
            // Qt's decoded format is used only when the header gave no count, as for any format
            // HeaderBitsPerPixel does not know.
            if (FDepth <= 0) FDepth = QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel();
            // The EXIF orientation code of the transformation the reader would apply.
            switch (int(reader.transformation())) {
            case QImageIOHandler::TransformationMirror: FOrientation = 2; break;
            case QImageIOHandler::TransformationRotate180: FOrientation = 3; break;
            case QImageIOHandler::TransformationFlip: FOrientation = 4; break;
            case QImageIOHandler::TransformationFlipAndRotate90: FOrientation = 5; break;
            case QImageIOHandler::TransformationRotate90: FOrientation = 6; break;
            case QImageIOHandler::TransformationMirrorAndRotate90: FOrientation = 7; break;
            case QImageIOHandler::TransformationRotate270: FOrientation = 8; break;
            default: FOrientation = 1; break;
            }
            // EXIF data is analysed only when Open returns 0.
            if (FExif.Open(FPath) == 0) FExif.Analyse();
            return;
        }
        FFacts = ProbeContainer(FPath, true);
    }

    QString FPath;
    bool FLoaded = false;
    bool FImage = false;
    QSize FSize;
    int FDepth = 0;
    int FOrientation = 1;
    TExif FExif;
    TContainerFacts FFacts;
};

} // namespace

// Each call gives a fresh source with its own lazy load, so two sources over one path read the
// file twice.
std::unique_ptr<IPropertySource> CreateFilePropertySource(const QString &path) {
    return std::make_unique<TFilePropertySource>(path);
}
