/*
 * Reads a media file's tags through the FFmpeg entry points in gFF into a TMediaInfo, setting one
 * presence bit for each value found. ProcessMetadata opens the file and passes the container's
 * dictionary to ProcessTags. It then passes the dictionaries of non-cover video and attachment
 * streams, each time with only the bits still missing. For three format codes it also decodes
 * picture streams to read frame tags and a cover picture. ProcessTags reads text and numbers
 * through DictText, GetDictInt and GetDictTextByKeys, and coordinates through ParseLocation;
 * GetRotationAngle reads orientation on its own.
 */
#include "media/decode/ContainerMetadata.h"

#include "core/DateTimeText.h"
#include "core/Logs.h"
#include "filetypes/IdCards.h"
#include "media/decode/AVcodec.h"
#include "media/decode/ReadOnlyStream.h"
#include "media/decode/Avcodecid.h"
#include "media/metadata/MediaInfo.h"
#include "platform/FileNames.h"
#include "platform/SystemTime.h"

#include <QRegularExpression>

#include <cmath>

namespace {

const QString kUnit = QStringLiteral("AVcodec");

// With flags 0, av_dict_get matches keys without regard to case. found reports the key even when
// its value is null, and the text is then empty.
QString DictText(const AVDictionary *dict, const char *key, bool *found) {
    const AVDictionaryEntry *e = dict ? gFF.av_dict_get(dict, key, nullptr, 0) : nullptr;
    if (found) *found = e != nullptr;
    return e && e->value ? QString::fromUtf8(e->value) : QString();
}

// field is overwritten with the looked-up text, which is empty when the key is absent. The return
// value, not the text, decides whether a presence bit is set.
bool ReadText(const AVDictionary *dict, const char *key, QString &field) {
    bool found = false;
    const QString text = DictText(dict, key, &found);
    field = text;
    return found;
}

// Decimal commas become points, so "48,8577" reads as 48.8577; unreadable text gives 0.
float ToFloat(QString text) {
    return text.replace(u',', u'.').toFloat();
}

} // namespace

// Only a whole trimmed decimal counts. " 7 " gives 7, but "3/12" fails toInt, so found is false
// and 0 is returned, leaving the caller's field and bit alone.
int GetDictInt(const AVDictionary *dict, const char *key, bool *found) {
    bool present = false;
    const QString text = DictText(dict, key, &present).trimmed();
    bool ok = false;
    const int value = present ? text.toInt(&ok, 10) : 0;
    if (found) *found = ok;
    return ok ? value : 0;
}

// Keys are tried in order, and the first present key wins even when its value is empty; later keys
// are not consulted.
void GetDictTextByKeys(QString &text, const AVDictionary *dict, const QStringList &keys,
                       int *index) {
    text.clear();
    if (index) *index = -1;
    for (int i = 0; i < keys.size(); ++i) {
        bool found = false;
        const QString value = DictText(dict, keys[i].toLatin1().constData(), &found);
        if (found) {
            text = value;
            if (index) *index = i;
            return;
        }
    }
}

bool ParseLocation(const QString &text, float &latitude, float &longitude, int16_t &altitude) {
    // Only texts of 4 to 256 characters are parsed.
    if (text.size() <= 3 || text.size() > 256) return false;
    // Hemisphere letters first: a plain pair search would split "48.8577 N" inside its digits.
    static const QRegularExpression letters(QStringLiteral(
        "([0-9]+(?:[.,][0-9]+)?)\\s*([NS])\\s*,?\\s*([0-9]+(?:[.,][0-9]+)?)\\s*([EW])"));
    QRegularExpressionMatch m = letters.match(text);
    if (m.hasMatch()) {
        // "48.8577 N, 2.2950 W" gives latitude 48.8577 and longitude -2.295. This branch applies
        // no range check, and altitude is always 0.
        latitude = ToFloat(m.captured(1)) * (m.captured(2) == u"S" ? -1.0f : 1.0f);
        longitude = ToFloat(m.captured(3)) * (m.captured(4) == u"W" ? -1.0f : 1.0f);
        altitude = 0;
        return true;
    }
    // ISO 6709 or a plain pair: the second number needs its own sign or a separator before it.
    static const QRegularExpression pair(QStringLiteral(
        "([+-]?\\d+(?:\\.\\d+)?)(?:[,\\s]+([+-]?\\d+(?:\\.\\d+)?)|([+-]\\d+(?:\\.\\d+)?))"));
    // For "+48.8577+002.2950/" group 2 is empty and group 3 takes "+002.2950", giving longitude
    // 2.295.
    m = pair.match(text);
    if (m.hasMatch()) {
        latitude = ToFloat(m.captured(1));
        longitude = ToFloat(m.captured(2).isEmpty() ? m.captured(3) : m.captured(2));
        altitude = 0;
        // Values beyond ±90 or ±180 are still written to the outputs, but false makes ProcessTags
        // ignore them.
        return std::fabs(latitude) <= 90.0f && std::fabs(longitude) <= 180.0f;
    }
    return false;
}

int GetRotationAngle(const AVStream *stream, const AVDictionary *dict) {
    if (dict) {
        bool found = false;
        const int code = GetDictInt(dict, "Orientation", &found);
        if (found) return OrientationToAngle(uint8_t(code), false);
        // "rotate" holds degrees clockwise.
        const int degrees = GetDictInt(dict, "rotate", &found);
        if (found) {
            // Negative degrees are normalised, so -90 becomes 270. A value such as 45 is not
            // accepted and falls through to the display matrix.
            const int d = ((degrees % 360) + 360) % 360;
            if (d == 90 || d == 180 || d == 270 || d == 0) return d;
        }
    }
    if (!stream) return 0;
    const uint8_t *matrix = gFF.av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    double r = 0;
    if (matrix) {
        const double ccw = gFF.av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
        // av_display_rotation_get gives counter-clockwise degrees, or NaN for a degenerate matrix.
        // Negation makes the value clockwise, and NaN becomes 0.
        r = std::isfinite(ccw) ? -ccw : 0;
    }
    // Wraps into 0..359 with a small tolerance. For r = -90, floor(-0.2475) = -1, giving 270. For
    // r = 359.5, floor(1.0011) = 1, giving -0.5, which truncates to 0.
    return int(r - std::floor(r / 360 + 0.0025) * 360);
}

void ProcessTags(const AVDictionary *dict, TMediaInfo &info, uint32_t mask) {
    if (!dict) return;
    // Each value is read only when its mask bit is requested, so callers can pass just the bits
    // still missing.
    if ((mask & miAlbum) && ReadText(dict, "album", info.Album)) info.Present |= miAlbum;
    if ((mask & miArtist) && ReadText(dict, "artist", info.Artist)) info.Present |= miArtist;
    if (mask & miTrack) {
        bool found = false;
        const int v = GetDictInt(dict, "track", &found);
        // Track and year are cast to 16 bits. A track text such as "3/12" is not a whole number
        // and sets nothing.
        if (found) info.Track = uint16_t(v), info.Present |= miTrack;
    }
    if ((mask & miTitle) && ReadText(dict, "title", info.Title)) info.Present |= miTitle;
    if (mask & miYear) {
        bool found = false;
        const int v = GetDictInt(dict, "date", &found);
        if (found) info.Year = uint16_t(v), info.Present |= miYear;
    }
    if ((mask & miGenre) && ReadText(dict, "genre", info.Genre)) info.Present |= miGenre;
    if ((mask & miComment) && ReadText(dict, "comment", info.Comment)) info.Present |= miComment;
    if (mask & miDateTaken) {
        QString text;
        int index = -1;
        GetDictTextByKeys(text, dict, {QStringLiteral("creation_time"), QStringLiteral("DateTime")},
                          &index);
        // Both the parse and the conversion must succeed before Date and its bit are set.
        if (index >= 0) {
            const platform::SYSTEMTIME st = StrToDateRecord(text);
            uint64_t ft = 0;
            if (IsValidDateRecord(st) && platform::SystemTimeToFileTime(st, ft)) {
                info.Date = ft;
                info.Present |= miDateTaken;
            }
        }
    }
    if (mask & miCameraModel) {
        int index = -1;
        // model is preferred over make and the vendor keys. CameraModel is emptied when none of
        // them is found.
        GetDictTextByKeys(info.CameraModel, dict,
                          {QStringLiteral("model"), QStringLiteral("make"),
                           QStringLiteral("com.apple.quicktime.model"),
                           QStringLiteral("com.android.model"),
                           QStringLiteral("com.xiaomi.product.marketname")},
                          &index);
        if (index >= 0) info.Present |= miCameraModel;
    }
    if (mask & miGps) {
        QString text;
        int index = -1;
        GetDictTextByKeys(
            text, dict,
            {QStringLiteral("location"), QStringLiteral("com.apple.quicktime.location.ISO6709")},
            &index);
        float lat = 0, lon = 0;
        int16_t alt = 0;
        if (ParseLocation(text, lat, lon, alt)) {
            info.Latitude = lat, info.Longitude = lon, info.Altitude = alt;
            info.Present |= miGps;
        }
    }
}

int TAVcodec::ProcessMetadata(const QString &path, TMediaInfo &info, uint32_t mask, bool,
                              uint32_t formatCode) {
    FilePath = path;
    // Logs an error together with LogText and yields 3, this method's failure code. It is also
    // called only for its log, with the result dropped.
    auto fail = [&](const QString &text) {
        if (gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("ProcessMetadata"), text, llError, LogText,
                       -1);
        return 3;
    };
    if (!FFmpegLoaded()) return fail(QStringLiteral("AVcodec: Dll error!"));
    const QByteArray name = platform::NameToBytes(path);
    if (name.isEmpty())
        return fail(QStringLiteral("AVcodec: Couldn't open file! UTF8 buffer too small."));
    TCheckedInput file; // outlives format
    AVFormatContext *format = nullptr;
    // Open and stream-info failures return before any tag is read, leaving info untouched.
    int r = file.OpenFormat(&format, path);
    if (r != 0) {
        LogText += QStringLiteral("\r\rAvCodecError=%1").arg(r);
        return fail(QStringLiteral("AVcodec: Couldn't open file!"));
    }
    r = gFF.avformat_find_stream_info(format, nullptr);
    if (r < 0) {
        LogText += QStringLiteral("\r\rAvCodecError=%1").arg(r);
        gFF.avformat_close_input(&format);
        return fail(QStringLiteral("AVcodec: Couldn't find stream information!"));
    }
    ProcessTags(format->metadata, info, mask);
    // pending holds the requested bits not yet found; every loop stops as soon as it is empty.
    uint32_t pending = mask & ~info.Present;
    auto pictureStream = [&](unsigned i) {
        const AVMediaType t = format->streams[i]->codecpar->codec_type;
        return t == AVMEDIA_TYPE_VIDEO || t == AVMEDIA_TYPE_ATTACHMENT;
    };
    for (unsigned i = 0; pending && i < format->nb_streams; ++i) {
        // A cover's tags (its picture type, its description) describe the picture, not the file.
        if (!pictureStream(i) || (format->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        ProcessTags(format->streams[i]->metadata, info, pending);
        pending &= ~info.Present;
    }
    int result = 0;
    // Only these format codes go on to decode picture streams; any other code returns after the
    // tag passes.
    const bool coverFormats = formatCode == FfJpeg || formatCode == 0x4001 || formatCode == 0x400A;
    for (unsigned i = 0; pending && coverFormats && i < format->nb_streams; ++i) {
        if (!pictureStream(i)) continue;
        AVStream *st = format->streams[i];
        const int32_t id = st->codecpar->codec_id;
        const AVCodec *codec = gFF.avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) {
            if (gLogs)
                gLogs->Log(kUnit, __LINE__, QStringLiteral("ProcessMetadata"),
                           QStringLiteral("AVcodec: Codec not found!"), llWarning, LogText, -1);
            // A stream that cannot be decoded sets the result to 3, but the next stream is still
            // tried. A result of 3 can therefore come with values filled in.
            result = 3;
            continue;
        }
        const CodecIdCard *card = gCodecIdCards ? gCodecIdCards->Find(id) : nullptr;
        // CodecCard keeps the card of the last picture stream examined, or null when none is
        // registered for its codec.
        CodecCard = card;
        if (card && card->Excluded) {
            if (gLogs)
                gLogs->Log(kUnit, __LINE__, QStringLiteral("ProcessMetadata"),
                           QStringLiteral("AVcodec: Codec rejected!"), llWarning,
                           LogText +
                               QStringLiteral("\r\nCodecId:%1 (%2)").arg(id).arg(GetCodecName(id)),
                           -1);
            result = 3;
            continue;
        }
        AVCodecContext *decoder = gFF.avcodec_alloc_context3(codec);
        r = decoder ? gFF.avcodec_parameters_to_context(decoder, st->codecpar) : AVERROR(ENOMEM);
        if (r >= 0) r = gFF.avcodec_open2(decoder, codec, nullptr);
        // A decoder that opens without a pixel format is treated as failed too.
        if (r < 0 || decoder->pix_fmt == AV_PIX_FMT_NONE) {
            if (r < 0) LogText += QStringLiteral("\r\rAvCodecError=%1").arg(r);
            fail(QStringLiteral("AVcodec: Failed!"));
            gFF.avcodec_free_context(&decoder);
            result = 3;
            continue;
        }
        AVFrame *frame = gFF.av_frame_alloc();
        AVPacket *packet = gFF.av_packet_alloc();
        // av_read_frame yields packets of every stream; packets of other streams are only
        // unreferenced.
        while (pending && frame && packet && gFF.av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == int(i) && gFF.avcodec_send_packet(decoder, packet) >= 0) {
                while (pending && gFF.avcodec_receive_frame(decoder, frame) >= 0) {
                    if ((id == AV_CODEC_ID_MJPEG || id == AV_CODEC_ID_PNG ||
                         id == AV_CODEC_ID_BMP) &&
                        (pending & miCover)) {
                        TBitmapEx cover;
                        // The cover is built from the packet's compressed bytes, not from the
                        // decoded frame, and TBitmapEx's loader tells the format from those bytes.
                        // ToImage turns its bottom-first rows into a top-first QImage. A packet
                        // the loader cannot read leaves miCover pending for later frames.
                        if (cover.LoadFromBuffer(packet->data, size_t(packet->size), false) != 0) {
                            info.Cover = std::make_unique<QImage>(cover.ToImage());
                            info.Present |= miCover;
                            pending &= ~miCover;
                        }
                    } else {
                        ProcessTags(frame->metadata, info, pending);
                        pending &= ~info.Present;
                    }
                    gFF.av_frame_unref(frame);
                }
            }
            // Every packet is unreferenced whether or not it was sent, so the single packet object
            // can be reused.
            gFF.av_packet_unref(packet);
        }
        gFF.av_packet_free(&packet);
        gFF.av_frame_free(&frame);
        gFF.avcodec_free_context(&decoder);
    }
    // The input is closed here, before the TCheckedInput declared above it is destroyed.
    gFF.avformat_close_input(&format);
    return result;
}
