// qbtool commands of the media metadata readers: the JPEG segment walk, tag names, the EXIF
// analysis and its pictures, audio tags, the property reader and the retrieval. Log records
// that a command causes are echoed to stderr.
#include "Command.h"

#include "core/Logs.h"
#include "core/LogReader.h"
#include "filetypes/IdCards.h"
#include "media/decode/FFmpegLib.h"
#include "media/metadata/Exif.h"
#include "media/metadata/ExifTagNames.h"
#include "media/metadata/MediaInfo.h"
#include "media/metadata/MetadataAudio.h"
#include "media/metadata/PropertyStore.h"
#include "platform/SystemTime.h"
#include "settings/GlobalSettings.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// A log in a temporary folder for the command's run; its records go to stderr at the end.
class LogEcho {
public:
    // The echo log is installed only when no global log exists yet and the temporary folder was
    // created. Otherwise log_ stays null and the destructor does nothing.
    LogEcho() {
        if (!gLogs && dir_.isValid()) {
            // The echo log uses level index 3 and no scrambling.
            log_ = new TLogs(3, false, dir_.path());
            gLogs = log_;
        }
    }
    ~LogEcho() {
        if (!log_) return;
        // The log is flushed before Logs.dat is read back, so that this run's records are in the
        // file.
        log_->Flush();
        QByteArray bytes;
        QString error;
        if (ReadLogBytes(dir_.filePath("Logs.dat"), bytes, error)) {
            const TLogContent content = ParseLog(bytes);
            // Records are echoed from the third one on.
            for (size_t i = 2; i < content.Records.size(); ++i)
                qbtool::err() << content.Records[i].Text;
        }
        delete log_;
    }

private:
    // dir_ is declared before log_, so QTemporaryDir removes the folder only after the destructor
    // body has deleted the log.
    QTemporaryDir dir_;
    TLogs *log_ = nullptr;
};

// A "0x" prefix in either case means hex; anything else is decimal only. "0x1F" gives 31, and
// "017" gives 17, not octal as with ParseLevel. value is written even when parsing fails.
bool ParseNumber(const QString &text, uint32_t &value) {
    bool ok = false;
    value = text.startsWith("0x", Qt::CaseInsensitive) ? text.mid(2).toUInt(&ok, 16)
                                                       : text.toUInt(&ok, 10);
    return ok;
}

QByteArray ReadAll(const QString &path, bool &ok) {
    QFile f(path);
    ok = f.open(QIODevice::ReadOnly);
    return ok ? f.readAll() : QByteArray();
}

// A pointer prints as its byte distance from base, so a marker 2 bytes into the file prints "2". A
// null pointer prints "none".
QString Offset(const uint8_t *p, const uint8_t *base) {
    return p ? QString::number(p - base) : QStringLiteral("none");
}

// The whole file is read into memory before the analysis. The exit code is 0 whatever Result is.
int RunJpegWalk(const QStringList &args) {
    if (args.size() != 1) {
        qbtool::err() << "usage: qbtool jpeg-walk FILE\n";
        return 2;
    }
    bool ok;
    const QByteArray data = ReadAll(args[0], ok);
    if (!ok) {
        qbtool::err() << "jpeg-walk: cannot read " << args[0] << '\n';
        return 1;
    }
    LogEcho echo;
    TJpegInfo info;
    const auto *d = reinterpret_cast<const uint8_t *>(data.constData());
    const int32_t r = info.AnalyseData(d, uint64_t(data.size()), args[0], 1);
    // Bits is Precision × Components, so 8-bit samples with 3 components print 24.
    qbtool::out() << "Result " << r << "\nWidth " << info.Width << "\nHeight " << info.Height
                  << "\nBits " << info.Precision * info.Components << "\nApp0 "
                  << Offset(info.App0, d) << "\nApp1Exif " << Offset(info.App1Exif, d) << "\nSof0 "
                  << Offset(info.Sof0, d) << "\nSof1 " << Offset(info.Sof1, d) << "\nSof2 "
                  << Offset(info.Sof2, d) << "\nSos " << Offset(info.Sos, d) << "\nEoi "
                  << Offset(info.Eoi, d) << '\n';
    return 0;
}

// --count tries every id from 0 to 0xFFFF and counts those whose name is not "<TAG NOT FOUND>".
int RunTagName(const QStringList &args) {
    if (args.size() == 1 && args[0] == "--count") {
        int n = 0;
        for (int id = 0; id <= 0xFFFF; ++id)
            if (ExifTagToStr(id) != QLatin1String("<TAG NOT FOUND>")) ++n;
        qbtool::out() << n << '\n';
        return 0;
    }
    uint32_t id;
    if (args.size() != 1 || !ParseNumber(args[0], id) || id > 0xFFFF) {
        qbtool::err() << "usage: qbtool tagname ID|--count\n";
        return 2;
    }
    qbtool::out() << ExifTagToStr(int(id)) << '\n';
    return 0;
}

// Analyse runs only when Open returns 0; otherwise the analysis result is shown as 1. The other
// getters are called either way, and 0 is returned.
int RunExif(const QStringList &args) {
    if (args.isEmpty() || args.size() > 2 || (args.size() == 2 && args[1] != "--dump")) {
        qbtool::err() << "usage: qbtool exif FILE [--dump]\n";
        return 2;
    }
    LogEcho echo;
    TExif exif;
    const int32_t opened = exif.Open(args[0]);
    const int32_t analysed = opened == 0 ? exif.Analyse() : 1;
    int32_t w, h;
    exif.GetDimensions(w, h);
    const TExifData *x = exif.Data();
    qbtool::out() << "Open " << opened << "\nAnalyse " << analysed << "\nDimensions " << w << 'x'
                  << h << "\nBitsPerPixel " << exif.GetBitsPerPixel() << "\nOrientation "
                  << exif.GetOrientation() << "\nAngle " << exif.GetAngle() << "\nMakeModel "
                  << QString::fromLatin1(exif.GetSummaryText()) << "\nConsistent "
                  << (exif.HasUsablePicture() ? 1 : 0) << "\nPictures "
                  << (x ? x->Pictures.size() : 0) << '\n';
    if (x) {
        bool lat, lon;
        const float la = x->GetTagFloat(kGpsLatitudeKey, &lat);
        const float lo = x->GetTagFloat(kGpsLongitudeKey, &lon);
        // Latitude and longitude are printed only when GetTagFloat reports the tag found.
        if (lat) qbtool::out() << "Latitude " << la << '\n';
        if (lon) qbtool::out() << "Longitude " << lo << '\n';
        if (args.size() == 2) qbtool::out() << x->Dump();
    }
    return 0;
}

// A third bare word clears the file name and ends parsing, which leads to the usage text. An
// option with too few values left is taken as a bare word.
int RunExifThumb(const QStringList &args) {
    QString file, out;
    int minW = -1, minH = -1;
    bool range = false, largest = false;
    int rmin[2] = {0, 0}, rmax[2] = {0, 0};
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--min" && i + 2 < args.size()) {
            minW = args[++i].toInt();
            minH = args[++i].toInt();
        } else if (args[i] == "--range" && i + 4 < args.size()) {
            range = true;
            rmin[0] = args[++i].toInt();
            rmin[1] = args[++i].toInt();
            rmax[0] = args[++i].toInt();
            rmax[1] = args[++i].toInt();
        } else if (args[i] == "--largest") {
            largest = true;
        } else if (file.isEmpty()) {
            file = args[i];
        } else if (out.isEmpty()) {
            out = args[i];
        } else {
            file.clear();
            break;
        }
    }
    if (file.isEmpty() || out.isEmpty()) {
        qbtool::err() << "usage: qbtool exif-thumb FILE OUT.png [--min W H] [--range MINW MINH "
                         "MAXW MAXH [--largest]]\n";
        return 2;
    }
    LogEcho echo;
    TExif exif;
    if (exif.Open(file) != 0 || exif.Analyse() != 0) {
        qbtool::err() << "exif-thumb: no EXIF analysis\n";
        return 1;
    }
    // --range takes precedence over --min, and --largest matters only with --range. --min searches
    // up to INT32_MAX. With no option the smallest picture is taken.
    TExifPicture *pic = range ? exif.FindPictureInRange(rmin[0], rmin[1], largest, rmax[0], rmax[1])
                        : minW >= 0 ? exif.FindPicture(minW, minH, 0, INT32_MAX)
                                    : exif.GetSmallestPicture(0);
    if (!pic) {
        qbtool::out() << "none\n";
        return 1;
    }
    QImage image;
    const int32_t r = pic->LoadInto(image);
    qbtool::out() << "Picture " << pic->Width << 'x' << pic->Height << " orientation "
                  << pic->Orientation << (pic->OrientationImplicit ? " implicit" : "") << " angle "
                  << pic->GetAngle() << " load " << r << '\n';
    // Exit 1 covers a non-zero load result, a null image and a failed PNG save.
    if (r != 0 || image.isNull() || !image.save(out, "PNG")) {
        qbtool::err() << "exif-thumb: the picture did not load\n";
        return 1;
    }
    return 0;
}

// Every field is printed whether or not its Present bit is set. Present is shown as 8 hex digits.
void PrintRecord(const TMediaInfo &m) {
    QTextStream &o = qbtool::out();
    o << "Present 0x" << QString::number(m.Present, 16).rightJustified(8, '0') << '\n';
    o << "Width " << m.Width << "\nHeight " << m.Height << "\nBitDepth " << m.BitDepth
      << "\nDuration " << m.Duration << "\nChannels " << m.Channels << "\nSampleRate "
      << m.SampleRate << "\nLatitude " << QString::number(double(m.Latitude), 'f', 6)
      << "\nLongitude " << QString::number(double(m.Longitude), 'f', 6) << "\nAltitude "
      << m.Altitude << "\nCameraModel " << m.CameraModel << "\nCameraSerial " << m.CameraSerial
      << "\nExposure " << m.ExposureNum << '/' << m.ExposureDen << "\nIso " << m.Iso << "\nAngle "
      << m.Angle << "\nFNumber " << m.FNumber << "\nFocalLength " << m.FocalLength << "\nTitle "
      << m.Title << "\nAlbum " << m.Album << "\nArtist " << m.Artist << "\nGenre " << m.Genre
      << "\nComment " << m.Comment << "\nTrack " << m.Track << "\nYear " << m.Year << "\nBitRate "
      << m.BitRate << "\nFrameRate " << m.FrameRate << "\nDate " << m.Date;
    platform::SYSTEMTIME st;
    // The calendar form is added only for a non-zero Date that converts successfully.
    if (m.Date && platform::FileTimeToSystemTime(m.Date, st))
        o << QString::asprintf(" (%04d-%02d-%02d %02d:%02d:%02d)", st.wYear, st.wMonth, st.wDay,
                               st.wHour, st.wMinute, st.wSecond);
    o << "\nKeywords " << m.Keywords << "\nRating " << m.Rating << "\nCover ";
    if (m.Cover)
        o << m.Cover->width() << 'x' << m.Cover->height() << ' ' << m.Cover->depth() << " bpp\n";
    else
        o << "none\n";
}

// A --mask whose value does not parse is not consumed. ParseNumber has already set the mask to 0,
// and "--mask" itself then counts as a bare word.
int RunAudioTags(const QStringList &args) {
    QString file, cover;
    uint32_t mask = 0x880FC000;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--cover" && i + 1 < args.size())
            cover = args[++i];
        else if (args[i] == "--mask" && i + 1 < args.size() && ParseNumber(args[i + 1], mask))
            ++i;
        else if (file.isEmpty())
            file = args[i];
        else {
            file.clear();
            break;
        }
    }
    if (file.isEmpty()) {
        qbtool::err() << "usage: qbtool audio-tags FILE [--cover OUT.png] [--mask M]\n";
        return 2;
    }
    LogEcho echo;
    TMediaInfo info;
    TMetadataAudio audio;
    // GetMetadata runs even when OpenFile failed, and both results are printed.
    const int32_t opened = audio.OpenFile(file);
    const int32_t r = audio.GetMetadata(mask, info);
    qbtool::out() << "Open " << opened << "\nFormat " << audio.FormatCode() << "\nWindow "
                  << audio.WindowLength() << "\nResult " << r << "\nTagKind " << audio.TagKind()
                  << '\n';
    PrintRecord(info);
    // With --cover, exit 1 follows when the record has no cover or the PNG save fails.
    if (!cover.isEmpty()) {
        if (!info.Cover || !info.Cover->save(cover, "PNG")) {
            qbtool::err() << "audio-tags: no cover written\n";
            return 1;
        }
    }
    return 0;
}

// Prints each key as the reader asks it.
class TracingSource : public IPropertySource {
public:
    // The wrapper owns the inner source.
    explicit TracingSource(std::unique_ptr<IPropertySource> inner) : inner_(std::move(inner)) {}
    // The inner source is asked first, so each traced line shows whether it answered.
    bool GetProperty(ePropKey key, TPropValue &value) override {
        const bool ok = inner_->GetProperty(key, value);
        qbtool::out() << "ask " << PropertyKeyName(key) << (ok ? "" : " (none)") << '\n';
        return ok;
    }
    bool GetString(ePropKey key, QString &text) override {
        const bool ok = inner_->GetString(key, text);
        qbtool::out() << "ask " << PropertyKeyName(key) << (ok ? "" : " (none)") << '\n';
        return ok;
    }

private:
    std::unique_ptr<IPropertySource> inner_;
};

// FFmpeg is loaded only if it is not loaded yet. Each key that ReadPropertyStore asks for is
// printed in order before the record.
int RunProps(const QStringList &args) {
    uint32_t mask;
    if (args.size() != 2 || !ParseNumber(args[1], mask)) {
        qbtool::err() << "usage: qbtool props FILE MASK\n";
        return 2;
    }
    LogEcho echo;
    if (!FFmpegLoaded()) LoadRessources(QString());
    TracingSource source(CreateFilePropertySource(args[0]));
    TMediaInfo info;
    ReadPropertyStore(info, source, mask);
    PrintRecord(info);
    return 0;
}

// Prints the path, then wraps the file's property source so its keys are traced.
std::unique_ptr<IPropertySource> TracedFileSource(const QString &path) {
    qbtool::out() << "property store: " << path << '\n';
    return std::make_unique<TracingSource>(CreateFilePropertySource(path));
}

// --defaults prints a default-constructed record without touching any file.
int RunMediaInfo(const QStringList &args) {
    if (args.size() == 1 && args[0] == "--defaults") {
        PrintRecord(TMediaInfo());
        return 0;
    }
    uint32_t mask;
    if (args.size() != 2 || !ParseNumber(args[1], mask)) {
        qbtool::err() << "usage: qbtool mediainfo FILE MASK | --defaults\n";
        return 2;
    }
    LogEcho echo;
    if (!FFmpegLoaded()) LoadRessources(QString());
    RegistryDefaults(true);
    TExtIdCards cards;
    // A local card table replaces the global one during the retrieval, and the previous pointer is
    // put back afterwards.
    TExtIdCards *previous = gExtIdCards;
    gExtIdCards = &cards;
    // The card lookup uses the lower-cased path.
    const ExtIdCard *card = cards.Find(args[0].toLower());
    qbtool::out() << "Metadata " << card->Metadata << '\n';
    // The tracing factory is set only for the RetreiveInfo call and is cleared right after it.
    SetPropertySourceFactory(TracedFileSource);
    TMediaInfo info;
    RetreiveInfo(info, card, args[0], mask);
    SetPropertySourceFactory(nullptr);
    gExtIdCards = previous;
    PrintRecord(info);
    return 0;
}

} // namespace

QB_COMMAND("jpeg-walk", "jpeg-walk FILE", RunJpegWalk);
QB_COMMAND("tagname", "tagname ID|--count", RunTagName);
QB_COMMAND("exif", "exif FILE [--dump]", RunExif);
QB_COMMAND("exif-thumb",
           "exif-thumb FILE OUT.png [--min W H] [--range MINW MINH MAXW MAXH [--largest]]",
           RunExifThumb);
QB_COMMAND("audio-tags", "audio-tags FILE [--cover OUT.png] [--mask M]", RunAudioTags);
QB_COMMAND("props", "props FILE MASK", RunProps);
QB_COMMAND("mediainfo", "mediainfo FILE MASK | --defaults", RunMediaInfo);
