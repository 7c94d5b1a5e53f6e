/*
 * Fills a TMediaInfo record from one file's metadata, choosing the reader from the file's type
 * card. Container tags come through an installable reader whose default probes the file with
 * FFmpeg, audio tags through TMetadataAudio, and EXIF through TExif; the property source is asked
 * when the card names none of these or when the audio or EXIF reader fails. Every reader writes a
 * field only for a bit set in the request mask and sets that same bit in Present once it has a
 * value, so callers must test Present rather than the field defaults. Shared helpers convert
 * orientation codes to angles and back, and fit altitudes into the record's 16 bits, so all
 * readers store them alike. The reader and property-source hooks are process-wide pointers.
 */
#include "media/metadata/MediaInfo.h"

#include "core/DateTimeText.h"
#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "filetypes/IdCards.h"
#include "media/decode/FFmpegLib.h"
#include "media/metadata/Exif.h"
#include "media/metadata/MetadataAudio.h"
#include "media/metadata/PropertyStore.h"
#include "platform/SystemTime.h"

#include <QFileInfo>

#include <cmath>

// ---- Orientation codes and angles ----

bool IsOrientationRotated(uint8_t code) {
    // Codes 6 and 8 are the two that OrientationToAngle turns into quarter turns (270 or -90, and
    // 90); every other code gives 0 or 180.
    return code == 6 || code == 8;
}

bool IsAngleQuarterTurn(int32_t angle) {
    // Both 270 and -90 count, because OrientationToAngle writes code 6 either way depending on
    // negativeQuarter; the two are the same turn.
    return angle == 90 || angle == 270 || angle == -90;
}

// negativeQuarter only chooses the sign for code 6: -90 when set, 270 when not. Any code other
// than 3, 6 and 8, including 0 from a missing tag, gives 0.
int32_t OrientationToAngle(uint8_t code, bool negativeQuarter) {
    switch (code) {
    case 8: return 90;
    case 6: return negativeQuarter ? -90 : 270;
    case 3: return 180;
    default: return 0;
    }
}

// Reverses OrientationToAngle for the angles it produces: 270 and -90 both return 6, so code 6
// survives either convention (6 → 270 → 6). Any other angle, such as 45 or kUnknownAngle, becomes
// 1.
uint8_t AngleToOrientation(int32_t angle) {
    switch (angle) {
    case 90: return 8;
    case 180: return 3;
    case 270:
    case -90: return 6;
    default: return 1;
    }
}

int16_t AltitudeToRecord(double metres) {
    // NaN fails every comparison, so it is caught explicitly. The open bounds keep the truncated
    // value inside int16: 32767.9 becomes 32767, 35.9 becomes 35, -12.7 becomes -12, and 40000
    // becomes kUnknownAltitude.
    if (std::isnan(metres) || metres <= -32769.0 || metres >= 32768.0) return kUnknownAltitude;
    return int16_t(metres); // truncated toward zero
}

// ---- The EXIF copy ----

void TMediaInfo::ReadExif(const TExifData &exif, uint32_t mask) {
    // One flag is reused by every lookup below; each block tests it right after its own call, so a
    // stale value from an earlier block is never read.
    bool found = false;
    if (mask & miDateTaken) {
        QString text = exif.GetTagText(36867, &found);
        // The second tag is tried only when the first gives empty text, and found then reports the
        // second lookup. The text must parse to a valid date record that converts to a FILETIME;
        // otherwise Date and its bit stay as they were.
        if (text.isEmpty()) text = exif.GetTagText(306, &found);
        if (found) {
            const platform::SYSTEMTIME st = StrToDateRecord(text);
            uint64_t ft = 0;
            if (IsValidDateRecord(st) && platform::SystemTimeToFileTime(st, ft)) {
                Date = ft;
                Present |= miDateTaken;
            }
        }
    }
    if (mask & miImageSize) {
        Width = uint32_t(exif.GetTagInteger(256));
        // Only the Height lookup decides the presence bit; Width is stored with whatever its own
        // lookup returned.
        Height = uint32_t(exif.GetTagInteger(257, &found));
        if (found) Present |= miImageSize;
    }
    if (mask & miCameraModel) {
        CameraModel = exif.GetTagText(272, &found);
        if (found) Present |= miCameraModel;
    }
    if (mask & miCameraSerial) {
        CameraSerial = exif.GetTagText(50735, &found);
        if (found) Present |= miCameraSerial;
    }
    if (mask & miAngle) {
        // The tag is narrowed to 8 bits and converted with the positive convention, so code 6 is
        // stored as 270.
        Angle = OrientationToAngle(uint8_t(exif.GetTagInteger(274, &found)), false);
        if (found) Present |= miAngle;
    }
    if (mask & miExposure) {
        // The exposure is kept as the stored fraction, with no division: 1/250 stays Num 1 and Den
        // 250.
        const TRational r = exif.GetTagRational(33434, &found);
        if (found) {
            ExposureNum = r.Num;
            ExposureDen = r.Den;
            Present |= miExposure;
        }
    }
    if (mask & miIso) {
        Iso = uint16_t(exif.GetTagInteger(34855, &found));
        if (found) Present |= miIso;
    }
    if (mask & miRating) {
        Rating = uint8_t(exif.GetTagInteger(18246, &found));
        if (found) Present |= miRating;
    }
    // Stores the fraction as a double, so 28/10 gives 2.8. A zero denominator still counts as
    // found: the field becomes 0.0 and the bit is set.
    auto ratio = [&](uint16_t tag, double &field, uint32_t bit) {
        const TRational r = exif.GetTagRational(tag, &found);
        if (!found) return;
        field = r.Den ? double(r.Num) / double(r.Den) : 0.0;
        Present |= bit;
    };
    if (mask & miFNumber) ratio(33437, FNumber, miFNumber);
    if (mask & miFocalLength) ratio(37386, FocalLength, miFocalLength);
    if (mask & miGps) {
        bool lat = false, lon = false, alt = false;
        Latitude = exif.GetTagFloat(kGpsLatitudeKey, &lat);
        // Each GPS value is read only after the previous one was found, so after the first miss
        // the later flags stay false.
        if (lat) Longitude = exif.GetTagFloat(kGpsLongitudeKey, &lon);
        int64_t metres = 0;
        if (lon) metres = exif.GetTagInteger(kGpsAltitudeKey, &alt);
        if (lat && lon) {
            // Many cameras and phones write no altitude: the position stands without it. The
            // same altitude rule as every other reader: missing or out of range means unknown.
            Altitude = alt ? AltitudeToRecord(double(metres)) : kUnknownAltitude;
            Present |= miGps;
        } else {
            // Without both coordinates all three fields go back to unknown, even when the latitude
            // alone was read, and no GPS bit is set.
            Latitude = Longitude = kUnknownCoordinate;
            Altitude = kUnknownAltitude;
        }
    }
}

// ---- Container tags (FFmpeg) ----

namespace {

const QString kUnit = QStringLiteral("MediaInfo");

// ISO 6709 "+48.8577+002.2950+035.000/": latitude, longitude and optional altitude.
bool ParseIso6709(const QString &text, double &lat, double &lon, double &alt, bool &hasAlt) {
    double v[3];
    int n = 0;
    int i = 0;
    while (n < 3 && i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        int j = i + 1;
        while (j < text.size() && (text[j].isDigit() || text[j] == u'.')) ++j;
        bool ok = false;
        v[n] = text.mid(i, j - i).toDouble(&ok);
        if (!ok || j == i + 1) return false;
        ++n;
        i = j;
    }
    if (n < 2) return false;
    lat = v[0];
    lon = v[1];
    hasAlt = n == 3;
    alt = hasAlt ? v[2] : 0.0;
    return std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0;
}

// The default container reader. It fills only bits whose tags it finds, and it reports a file it
// cannot open by its return value rather than by throwing.
class TLibavTagReader : public IContainerTagReader {
public:
    int ProcessMetadata(const QString &path, TMediaInfo &info, uint64_t mask64) override {
        const uint32_t mask = uint32_t(mask64);
        // A missing FFmpeg library throws instead of returning nonzero, so the exception leaves
        // RetreiveInfo and CreateFromFile.
        if (!FFmpegLoaded())
            throw ExceptionEx(QStringLiteral("AVcodec"), 613, QStringLiteral("TAVcodec"),
                              QStringLiteral("AVcodec: Error with Dlls!"), llError, QString(), -1);
        const TContainerFacts facts = ProbeContainer(path, false);
        if (!facts.Opened) {
            if (gLogs)
                gLogs->Log(QStringLiteral("AVcodec"), 0, QStringLiteral("ProcessMetadata"),
                           QStringLiteral("AVcodec: Couldn't open file!"), llWarning,
                           QStringLiteral("Filename=") + path, -1);
            // RetreiveInfo ignores this result, and a container-tag file never falls back to the
            // property source.
            return 1;
        }
        // The container's tags come first, then each stream's; the first value of a key wins.
        auto tag = [&](std::initializer_list<const char *> keys) -> QString {
            // The outer loop runs over the tag list, so the earliest matching entry wins, not the
            // first key named. If "model" is listed before "com.apple.quicktime.model", the value
            // of "model" is taken. Entries with empty values are passed over.
            for (qsizetype i = 0; i < facts.TagKeys.size(); ++i)
                for (const char *k : keys)
                    if (facts.TagKeys[i].compare(QLatin1String(k), Qt::CaseInsensitive) == 0 &&
                        !facts.TagValues[i].isEmpty())
                        return facts.TagValues[i];
            return QString();
        };
        auto text = [&](uint32_t bit, QString &field, std::initializer_list<const char *> keys) {
            if (!(mask & bit)) return;
            const QString v = tag(keys);
            if (v.isEmpty()) return;
            field = v;
            info.Present |= bit;
        };
        if (mask & miGps) {
            double lat, lon, alt;
            bool hasAlt;
            if (ParseIso6709(tag({"location", "com.apple.quicktime.location.ISO6709"}), lat, lon,
                             alt, hasAlt)) {
                info.Latitude = float(lat);
                info.Longitude = float(lon);
                info.Altitude = hasAlt ? AltitudeToRecord(alt) : kUnknownAltitude;
                info.Present |= miGps;
            }
        }
        text(miCameraModel, info.CameraModel,
             {"com.apple.quicktime.model", "model", "com.android.model"});
        text(miTitle, info.Title, {"title"});
        text(miAlbum, info.Album, {"album"});
        text(miArtist, info.Artist, {"artist", "album_artist"});
        text(miGenre, info.Genre, {"genre"});
        text(miComment, info.Comment, {"comment", "description"});
        // Takes up to maxDigits leading digits. "7/12" gives 7, and a track value "123456" with
        // five digits gives 12345. Text that does not start with a digit gives false and no bit.
        auto leadingNumber = [](const QString &s, int maxDigits, uint32_t &n) {
            int i = 0;
            n = 0;
            while (i < s.size() && i < maxDigits && s[i].isDigit())
                n = n * 10 + uint32_t(s[i++].digitValue());
            return i > 0;
        };
        uint32_t n;
        if ((mask & miTrack) && leadingNumber(tag({"track"}), 5, n)) {
            info.Track = uint16_t(n);
            info.Present |= miTrack;
        }
        if ((mask & miYear) && leadingNumber(tag({"date", "year"}), 4, n)) {
            info.Year = uint16_t(n);
            info.Present |= miYear;
        }
        if (mask & miDateTaken) {
            // Only the first 19 characters are parsed, so fractional seconds and a zone suffix
            // after them are dropped before StrToDateRecord.
            const platform::SYSTEMTIME st = StrToDateRecord(tag({"creation_time"}).left(19));
            uint64_t ft = 0;
            if (IsValidDateRecord(st) && platform::SystemTimeToFileTime(st, ft)) {
                info.Date = ft;
                info.Present |= miDateTaken;
            }
        }
        // The embedded picture becomes the cover only when LoadCoverFromBuffer recognises its
        // format and decodes it; a picture that fails leaves Cover untouched.
        if ((mask & miCover) && !facts.AttachedPicture.isEmpty()) {
            QImage image;
            if (LoadCoverFromBuffer(
                    reinterpret_cast<const uint8_t *>(facts.AttachedPicture.constData()),
                    uint64_t(facts.AttachedPicture.size()), image)) {
                info.Cover = std::make_unique<QImage>(std::move(image));
                info.Present |= miCover;
            }
        }
        return 0;
    }
};

TLibavTagReader gDefaultTagReader;
// gTagReader starts at the built-in reader. SetContainerTagReader maps null back to that reader,
// so ContainerTagReader can dereference it without a check.
IContainerTagReader *gTagReader = &gDefaultTagReader;
TPropertySourceFactory gSourceFactory = nullptr;

void AskPropertyStore(TMediaInfo &info, const QString &path, uint32_t mask) {
    // An installed factory replaces the built-in file source. A factory or source that yields null
    // reads nothing and leaves the record as it is.
    std::unique_ptr<IPropertySource> source =
        gSourceFactory ? gSourceFactory(path) : CreateFilePropertySource(path);
    if (!source) return;
    ReadPropertyStore(info, *source, mask);
}

} // namespace

IContainerTagReader &ContainerTagReader() {
    return *gTagReader;
}

void SetContainerTagReader(IContainerTagReader *reader) {
    gTagReader = reader ? reader : &gDefaultTagReader;
}

void SetPropertySourceFactory(TPropertySourceFactory factory) {
    gSourceFactory = factory;
}

// ---- The retrieval ----

void RetreiveInfo(TMediaInfo &info, const ExtIdCard *card, const QString &path, uint32_t mask) {
    // With an empty mask the card is not even examined.
    if (mask == 0) return;
    const uint32_t selector = card ? card->Metadata : 0;
    // The container-tag path returns whatever its reader did, and the property source is not asked
    // afterwards.
    if (selector == CodecFfmpeg) {
        ContainerTagReader().ProcessMetadata(path, info, mask);
        return;
    }
    if (selector == CodecAudioTags) {
        int32_t r;
        {
            // The audio reader lives in its own scope, so it and its file are destroyed before the
            // property source is asked.
            TMetadataAudio audio;
            audio.OpenFile(path);
            // The mask is cast through int32_t before it is widened, so when miCover (bit 31) is
            // set the upper 32 bits of the 64-bit mask are set too. The audio readers truncate the
            // mask back to 32 bits.
            r = audio.GetMetadata(uint64_t(int64_t(int32_t(mask))), info);
        }
        // Any nonzero result from the audio reader falls through to the property source.
        if (r == 0) return;
    } else if (selector == CodecExif) {
        TExif exif;
        // A nonzero value marks which EXIF step failed and is passed to the log. After a failed
        // step, or a successful analysis that left no data, the property source is asked.
        int line = 0;
        if (exif.Open(path) != 0)
            line = 790;
        else if (exif.Analyse() != 0)
            line = 795;
        if (line) {
            if (gLogs)
                gLogs->Log(kUnit, line, QStringLiteral("RetreiveInfo"),
                           QStringLiteral("TExif Metadata extraction failed!!"), llVerbose, path,
                           -1);
        } else if (exif.Data()) {
            info.ReadExif(*exif.Data(), mask);
            return;
        }
    }
    AskPropertyStore(info, path, mask);
}

std::unique_ptr<TMediaInfo> TMediaInfo::CreateFromFile(const ExtIdCard *card, const QString &path,
                                                       uint32_t mask) {
    auto info = std::make_unique<TMediaInfo>();
    // The unique_ptr owns the record before the retrieval starts, so a throw from the container
    // reader frees the record.
    RetreiveInfo(*info, card, path, mask); // an exception frees the record on its way out
    return info;
}
