/*
 * Builds the program's lookup tables of extension cards and codec cards. TExtIdCards first stores
 * one card per family key, such as IMAGE or NONE. It then gives each extension the MIME database
 * sorts into a family a copy of that family's card, overwrites the built-in extensions with their
 * own cards, and reads the registry last. The MIME scan is cached in a text file whose first line
 * stamps the database files, so a start with an unchanged database skips the scan. Find keeps the
 * last answer per thread, tagged with the table's number and generation. TCodecIdCards maps codec
 * ids to cards, with id -1 as the fallback.
 */
#include "filetypes/IdCards.h"

#include "platform/FileNames.h"
#include "platform/Registry.h"
#include "platform/SystemFacts.h"
#include "settings/GlobalSettings.h"
#include "startup/Folders.h"
#include "startup/SysInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSet>

#include <array>
#include <atomic>
#include <cstring>
#include <iterator>

#include <sys/stat.h>

TExtIdCards *gExtIdCards = nullptr;
TCodecIdCards *gCodecIdCards = nullptr;

namespace {
// Gives each card table its own number (see TExtIdCards::FId).
std::atomic<uint64_t> gCardTables{0};

// ---- Built-in data ----

struct FamilyRow {
    const char *key;
    int8_t ft;
    uint16_t ff;
    uint8_t crc3;
    uint32_t thumb;
};
// The family rows, stored under their keys before any extension. ApplyPerceivedTypes copies these
// cards, so they must be in the table before it runs. FOLDER shares FT with NONE and differs from
// it in FF.
constexpr FamilyRow kFamilies[] = {
    {"IMAGE", FtImage, FfImage, 1, 0},
    {"VIDEO", FtVideo, FfVideo, 1, CodecFfmpeg},
    {"AUDIO", FtAudio, FfAudio, 1, 0},
    {"TEXT", FtText, 0, 0, 0},
    {"DOC", FtDoc, 0, 0, 0},
    {"NONE", FtNone, 0, 0, 0},
    {"FOLDER", FtNone, FfFolder, 0, 0},
};
// The index is the family number ScanPerceivedTypes assigns (1 image, 2 video, 3 audio, 4 text, 5
// document), with 0 for none. It must stay in step with kTypes there.
const char *const kFamilyKeyOf[] = {"NONE", "IMAGE", "VIDEO", "AUDIO", "TEXT", "DOC"};

// Fields not passed here keep ExtIdCard's defaults. The rows below read in argument order: type,
// format, transparency, Crc3 flag, metadata, viewer, info, hash and thumbnail codec.
constexpr ExtIdCard Card(int8_t ft, uint16_t ff, int8_t transparent, uint8_t crc3,
                         uint32_t metadata, uint32_t viewer, uint32_t info, uint32_t hash,
                         uint32_t thumb) {
    ExtIdCard c;
    c.FT = ft;
    c.FF = ff;
    c.Transparent = transparent;
    c.Crc3 = crc3;
    c.Metadata = metadata;
    c.CodecViewer = viewer;
    c.CodecInfo = info;
    c.CodecHash = hash;
    c.CodecThumb = thumb;
    return c;
}

// Short aliases that keep each card row on one line.
constexpr uint32_t F = CodecFfmpeg, X = CodecExif, S = CodecShell, W = CodecWic, R = CodecRaw,
                   T = CodecAudioTags;
// The first argument is the FT number written out: the image cards use 1, the video cards 2 and
// the audio cards 3.
constexpr ExtIdCard cJpeg = Card(1, FfJpeg, 0, 1, X, CodecJpeg, X, CodecJpeg, S);
constexpr ExtIdCard cJfif = Card(1, FfJpeg, 0, 1, X, W, X, CodecJpeg, S);
constexpr ExtIdCard cJif = Card(1, FfJpeg, 0, 1, 0, W, X, CodecJpeg, S);
constexpr ExtIdCard cJxl = Card(1, FfJpegXl, 0, 1, X, F, F, F, F);
constexpr ExtIdCard cJp2 = Card(1, FfJpeg2000, 0, 1, X, F, F, F, F);
constexpr ExtIdCard cJpf = Card(1, FfJpeg2000, 0, 1, 0, F, F, F, F);
constexpr ExtIdCard cPng = Card(1, FfPng, 1, 1, 0, CodecPng, CodecPng, CodecPng, CodecPng);
constexpr ExtIdCard cBmp = Card(1, FfBmp, 0, 0, 0, CodecBmp, CodecBmp, CodecBmp, S);
constexpr ExtIdCard cPsd = Card(1, FfPsd, 0, 1, X, F, CodecPsd, F, F);
constexpr ExtIdCard cPdd = Card(1, FfPsd, 0, 1, 0, F, CodecPsd, F, F);
constexpr ExtIdCard cTif = Card(1, FfTiff, 0, 1, X, CodecTiff, X, CodecTiff, S);
constexpr ExtIdCard cHeicNew = Card(1, FfHeif, 0, 1, X, CodecHeif, CodecHeif, CodecHeif, CodecHeif);
constexpr ExtIdCard cHeicOld = Card(1, FfHeif, 0, 1, X, W, W, W, S);
constexpr ExtIdCard cAvif = Card(1, FfAvif, 0, 1, X, F, F, F, F);
constexpr ExtIdCard cWebp = Card(1, FfWebp, 0, 1, 0, F, F, F, F);
constexpr ExtIdCard cQoi = Card(1, FfQoi, 0, 1, 0, F, F, F, F);
constexpr ExtIdCard cPpm = Card(1, FfPpm, 0, 1, 0, F, F, F, F);
constexpr ExtIdCard cGif = Card(1, FfGif, 1, 1, 0, W, W, CodecGif, W);
constexpr ExtIdCard cIff = Card(1, FfIff, 0, 1, 0, F, F, F, F);
constexpr ExtIdCard cIco = Card(1, FfIco, 0, 1, 0, W, W, W, S);
constexpr ExtIdCard cPcx = Card(1, FfPcx, 0, 1, 0, F, F, F, F);
constexpr ExtIdCard cTga = Card(1, FfTga, 0, 1, 0, F, F, F, F);
constexpr ExtIdCard cPbm = Card(1, FfPbm, 0, 1, 0, F, F, F, F);
constexpr ExtIdCard cSgi = Card(1, FfSgi, 0, 1, 0, F, F, F, F);
constexpr ExtIdCard cRawExifOwn = Card(1, FfRaw, 0, 1, X, R, R, R, R);
constexpr ExtIdCard cRawExifShell = Card(1, FfRaw, 0, 1, X, R, R, R, S);
constexpr ExtIdCard cRawOwn = Card(1, FfRaw, 0, 1, 0, R, R, R, R);
constexpr ExtIdCard cRawShell = Card(1, FfRaw, 0, 1, 0, R, R, R, S);
constexpr ExtIdCard cMkv = Card(2, FfMkv, 0, 1, F, 0, 0, 0, F);
constexpr ExtIdCard cMp4 = Card(2, FfMp4, 0, 1, F, 0, 0, 0, F);
constexpr ExtIdCard cMov = Card(2, FfMov, 0, 1, F, 0, 0, 0, F);
constexpr ExtIdCard cWmv = Card(2, FfWmv, 0, 1, 0, 0, 0, 0, F);
constexpr ExtIdCard cAvi = Card(2, FfAvi, 0, 1, 0, 0, 0, 0, F);
constexpr ExtIdCard cAsf = Card(2, FfAsf, 0, 1, 0, 0, 0, 0, F);
constexpr ExtIdCard cOgg = Card(3, FfOgg, 0, 1, T, T, 0, F, T);
constexpr ExtIdCard cOpus = Card(3, FfOpus, 0, 1, T, T, 0, F, T);
constexpr ExtIdCard cApe = Card(3, FfApe, 0, 1, T, T, 0, F, T);
constexpr ExtIdCard cMpc = Card(3, FfMpc, 0, 1, T, T, 0, F, T);
constexpr ExtIdCard cWv = Card(3, FfWv, 0, 1, T, T, 0, F, T);
constexpr ExtIdCard cMp3 = Card(3, FfMp3, 0, 1, T, T, 0, F, T);
constexpr ExtIdCard cFlac = Card(3, FfFlac, 0, 1, T, T, 0, F, T);
constexpr ExtIdCard cMp2 = Card(3, FfMp2, 0, 1, 0, T, 0, F, S);
constexpr ExtIdCard cWav = Card(3, FfWav, 0, 0, T, T, 0, F, S);
constexpr ExtIdCard cMka = Card(3, FfMka, 0, 1, F, F, 0, F, F);
constexpr ExtIdCard cWma = Card(3, FfWma, 0, 1, T, S, 0, CodecWmf, S);
constexpr ExtIdCard cM4a = Card(3, FfM4a, 0, 1, T, S, 0, F, S);
constexpr ExtIdCard cAc3 = Card(3, FfAc3, 0, 1, 0, 0, 0, F, S);
constexpr ExtIdCard cAmr = Card(3, FfAmr, 0, 1, 0, 0, 0, F, S);

// key is the lowercase extension including its dot.
struct BuiltIn {
    const char *key;
    const ExtIdCard *card; // null: the .heic/.heif row chosen by the system version
};
// Several keys share one card, such as .jpg and .jpeg. Both .heic and .heif take the card
// LoadBuiltInCards picks from the settings' version code.
constexpr BuiltIn kBuiltIns[] = {
    {".jpg", &cJpeg},       {".jpeg", &cJpeg},
    {".jfif", &cJfif},      {".jif", &cJif},
    {".jxl", &cJxl},        {".jpf", &cJpf},
    {".jpx", &cJpf},        {".jp2", &cJp2},
    {".j2c", &cJpf},        {".j2k", &cJp2},
    {".jpc", &cJpf},        {".png", &cPng},
    {".bmp", &cBmp},        {".psd", &cPsd},
    {".pdd", &cPdd},        {".tif", &cTif},
    {".tiff", &cTif},       {".heic", nullptr},
    {".heif", nullptr},     {".avif", &cAvif},
    {".webp", &cWebp},      {".qoi", &cQoi},
    {".ppm", &cPpm},        {".gif", &cGif},
    {".iff", &cIff},        {".ico", &cIco},
    {".pcx", &cPcx},        {".tga", &cTga},
    {".pbm", &cPbm},        {".sgi", &cSgi},
    {".raw", &cRawOwn},     {".arw", &cRawExifOwn},
    {".dng", &cRawExifOwn}, {".cr2", &cRawExifOwn},
    {".cr3", &cRawExifOwn}, {".crw", &cRawExifShell},
    {".dcr", &cRawShell},   {".erf", &cRawExifOwn},
    {".srw", &cRawExifOwn}, {".mrw", &cRawExifShell},
    {".orf", &cRawExifOwn}, {".rw2", &cRawExifOwn},
    {".pef", &cRawExifOwn}, {".ptx", &cRawShell},
    {".sr2", &cRawOwn},     {".srf", &cRawOwn},
    {".x3f", &cRawOwn},     {".kdc", &cRawOwn},
    {".raf", &cRawOwn},     {".3fr", &cRawOwn},
    {".fff", &cRawOwn},     {".rwl", &cRawShell},
    {".nrw", &cRawExifOwn}, {".nef", &cRawExifOwn},
    {".mef", &cRawOwn},     {".mkv", &cMkv},
    {".wmv", &cWmv},        {".mp4", &cMp4},
    {".mov", &cMov},        {".avi", &cAvi},
    {".asf", &cAsf},        {".ogg", &cOgg},
    {".oga", &cOgg},        {".opus", &cOpus},
    {".ape", &cApe},        {".mpc", &cMpc},
    {".wv", &cWv},          {".mp2", &cMp2},
    {".mp3", &cMp3},        {".flac", &cFlac},
    {".wav", &cWav},        {".mka", &cMka},
    {".wma", &cWma},        {".ac3", &cAc3},
    {".m4a", &cM4a},        {".amr", &cAmr},
};
// Fixes the row count, so adding or dropping a row without updating this number stops the build.
static_assert(std::size(kBuiltIns) == 76);

// Items are separated and ended by a bar and read by AddFamilyList. Adjacent literals join, so a
// break inside an item, as before mrw, still forms .mrw.
const char kImageList[] =
    ".jpg|.jpeg|.jxl|.jfif|.jif|.png|.gif|.bmp|.tif|.webp|.tiff|.psd|.pcx|.pbm|.tga|.sgi|.iff|.jpf|"
    ".jpx|"
    ".jp2|.j2c|.j2k|.jpc|.heic|.heif|.avif|.qoi|.ppm|.raw|.arw|.dng|.cr2|.cr3|.crw|.dcr|.erf|.srw|."
    "mrw|"
    ".orf|.rw2|.pef|.ptx|.sr2|.srf|.nef|.x3f|.kdc|.raf|.3fr|.fff|.rwl|.nrw|.mef|";
const char kVideoList[] = ".mp4|.mov|.avi|.mkv|.divx|.mpeg|.mpg|.wmv|.webm|.ts|.vob|.flv|.rm|.rmvb|"
                          ".3g2|.3gp|.wtv|.asf|.ogv|";
const char kAudioList[] = ".ape|.mpc|.wav|.mp2|.mp3|.wma|.ac3|.m4a|.flac|.ogg|.oga|.opus|.amr|.wv|";
const char kTextList[] = "";
const char kDocList[] = ".pdf|.odt|.odp|.rtf|.doc|.dot|.docx|.dotx|.ppt|.pptx|.pot|.potx|.ods|.xls|"
                        ".xlsx|.xlsb|.xlt|.xltx|";

} // namespace

// ---- Card text ----

QString &ExtIdCardToText(QString &text, const ExtIdCard &c) {
    // Appends to text without clearing it; each field is written as name=value followed by a tab.
    text += QStringLiteral(
                "FT=%1\tFF=%2\tSFF=%3\tExcluded=%4\tTransparent=%5\tMetadata=%6\tCodecViewer=%7\t"
                "CodecInfo=%8\tCodecHash=%9\t")
                .arg(int(c.FT))
                .arg(uint(c.FF))
                .arg(uint(c.SFF))
                .arg(int(c.Excluded))
                .arg(int(c.Transparent))
                .arg(c.Metadata)
                .arg(c.CodecViewer)
                .arg(c.CodecInfo)
                .arg(c.CodecHash);
    // CodecThumb is added by a second arg call, after the nine placeholders of the first string.
    text += QStringLiteral("CodecThumb=%1\t").arg(c.CodecThumb);
    return text;
}

QString &CodecIdCardToText(QString &text, const CodecIdCard &c) {
    // Same form as ExtIdCardToText: appended, with each field ending in a tab.
    text += QStringLiteral("Excluded=%1\tRealVideoMode=%2\t").arg(c.Excluded).arg(c.RealVideoMode);
    return text;
}

bool ExtListContains(QStringView list, QStringView ext) {
    // tokenize keeps empty parts, so without this check the empty item after a list's final bar
    // would match an empty ext.
    if (ext.isEmpty()) return false;
    // Whole items only: ".tiff|" names .tiff, not .tif; a last item without "|" counts too.
    for (QStringView item : list.tokenize(u'|'))
        if (item == ext) return true;
    return false;
}

// Copies the dark-extension lists, the version code and the registry root at construction, so a
// table built from this record does not follow later changes of the global settings.
TExtIdCardsSettings::TExtIdCardsSettings()
    : ImageDarkExt(GlobalSettings.ImageDarkExt.Get()),
      VideoDarkExt(GlobalSettings.VideoDarkExt.Get()),
      AudioDarkExt(GlobalSettings.AudioDarkExt.Get()),
      TextDarkExt(GlobalSettings.TextDarkExt.Get()), DocDarkExt(GlobalSettings.DocDarkExt.Get()),
      WindowsVersionCode(int32_t(::WindowsVersionCode)), RegistryRoot(GetRegistryRoot()) {}

// ---- Perceived types ----

namespace {

// The files whose change changes what the MIME database answers: each database folder's binary
// cache (rewritten by every update of the database) and its package folder, and the Qt that
// reads them.
QByteArray MimeDatabaseStamp() {
    // The leading tag and the Qt version make a cache written by another Qt, or in another stamp
    // format, mismatch and be rebuilt.
    QByteArray stamp = QByteArrayLiteral("suffixes 1 Qt ") + qVersion();
    // Each folder named mime under the generic data locations, in the order QStandardPaths gives
    // them.
    const QStringList folders = QStandardPaths::locateAll(
        QStandardPaths::GenericDataLocation, QStringLiteral("mime"), QStandardPaths::LocateDirectory);
    for (const QString &folder : folders) {
        stamp += '|' + folder.toUtf8();
        for (const char *name : {"/mime.cache", "/packages", "/globs2", "/types"}) {
            // The size and the time of the last change in milliseconds since 1970 (UTC), as the
            // file's facts give them: no time zone is read for them. stat itself, not the
            // platform's file facts: those give a folder ("packages" is one) the size 0, and the
            // stamps kept on users' disks hold its own size.
            struct stat st {};
            const bool exists =
                ::stat(platform::NameToBytes(folder + QLatin1String(name)).constData(), &st) == 0;
            const qint64 ms =
                exists ? qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000 : 0;
            // A missing file is written as size -1 and time 0, so a file that appears later
            // changes the stamp.
            stamp += ' ' + QByteArray::number(exists ? qint64(st.st_size) : -1) + ':' +
                     QByteArray::number(ms);
        }
    }
    return stamp;
}

QString MimeSuffixCacheFile() {
    return GetCacheFolder(QStringLiteral("MimeSuffixes.txt"));
}

// The entries kept for this stamp; false when there are none or the stamp changed.
bool ReadMimeSuffixCache(const QByteArray &stamp, QList<TPerceivedTypeEntry> &out) {
    QByteArray text;
    // A missing or unreadable file, or one over 1 GiB (1 << 30 bytes), counts as no cache.
    if (!platform::ReadSmallFile(MimeSuffixCacheFile(), text, qsizetype(1) << 30)) return false;
    return ParseMimeSuffixList(text, stamp, out);
}

void WriteMimeSuffixCache(const QByteArray &stamp, const QList<TPerceivedTypeEntry> &entries) {
    // Only into a cache folder that exists: the start-up makes it.
    if (!QFileInfo(GetCacheFolder()).isDir()) return;
    // QSaveFile writes to a temporary file and replaces the cache only on commit, so a crash
    // during the write leaves the previous file in place.
    QSaveFile f(MimeSuffixCacheFile());
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(MimeSuffixListText(stamp, entries));
    // A failed write or commit is not reported. The next start then finds no cache with a matching
    // stamp and scans again.
    f.commit();
}

} // namespace

QByteArray MimeSuffixListText(const QByteArray &stamp, const QList<TPerceivedTypeEntry> &entries) {
    // Example: stamp S and one entry (.png, image) give S, newline, .png, tab, image, newline,
    // end. No newline follows end.
    QByteArray text = stamp + '\n';
    for (const TPerceivedTypeEntry &e : entries)
        text += e.Name.toUtf8() + '\t' + e.PerceivedType.toUtf8() + '\n';
    text += "end";
    return text;
}

bool ParseMimeSuffixList(QByteArrayView all, QByteArrayView stamp,
                         QList<TPerceivedTypeEntry> &out) {
    // The lines are read in place, and the few kinds (one per entry) are made once each and
    // shared by their entries: the list is read at every start.
    const qsizetype firstEnd = all.indexOf('\n');
    // Requiring the final newline and end rejects a file cut short during a write or a read.
    if (firstEnd < 0 || all.first(firstEnd) != stamp || !all.endsWith("\nend")) return false;
    const qsizetype last = all.size() - 4; // where "\nend" starts
    std::map<QByteArray, QString, std::less<>> kinds;
    out.clear();
    // One newline follows the stamp and one precedes end, and each entry line adds one more. A
    // file with a stamp, one entry and end has two newlines, so it reserves one entry.
    out.reserve(all.count('\n') - 1);
    // at runs up to and including last, the position of the newline before end. For the 16-byte
    // text S, .png tab image, end, last is 12 and the single line is bytes 2..11. For S followed
    // by end alone, last is 1 and at starts at 2, so there are no entries.
    for (qsizetype at = firstEnd + 1; at < last + 1;) {
        qsizetype end = all.indexOf('\n', at);
        if (end < 0 || end > last) end = last;
        const QByteArrayView line = all.sliced(at, end - at);
        const qsizetype tab = line.indexOf('\t');
        // A line with no tab or with an empty name rejects the whole cache. out may then hold the
        // entries read so far, which Enumerate replaces.
        if (tab <= 0) return false;
        const QByteArrayView kind = line.sliced(tab + 1);
        // The map's transparent comparator lets find take the view directly, so a QByteArray is
        // built only for a kind not seen before.
        auto it = kinds.find(kind);
        if (it == kinds.end())
            it = kinds.emplace(kind.toByteArray(), QString::fromUtf8(kind)).first;
        out.append({QString::fromUtf8(line.first(tab)), it->second, true});
        at = end + 1;
    }
    return true;
}

QList<TPerceivedTypeEntry> TMimePerceivedTypes::Enumerate() const {
    // Reading every type of the database takes about a tenth of a second at each start: the
    // answer is kept in the cache folder while the database's files stay as they were.
    const QByteArray stamp = MimeDatabaseStamp();
    QList<TPerceivedTypeEntry> out;
    if (ReadMimeSuffixCache(stamp, out)) return out;
    out = EnumerateDatabase();
    // Written only after a fresh scan, so a matching cache is never rewritten.
    WriteMimeSuffixCache(stamp, out);
    return out;
}

QList<TPerceivedTypeEntry> TMimePerceivedTypes::EnumerateDatabase() {
    // MIME names starting with any of these prefixes count as documents.
    static const char *const kDocumentPrefixes[] = {
        "application/pdf",
        "application/rtf",
        "application/msword",
        "application/vnd.ms-word",
        "application/vnd.ms-excel",
        "application/vnd.ms-powerpoint",
        "application/vnd.openxmlformats-officedocument.",
        "application/vnd.oasis.opendocument.",
    };
    QMimeDatabase db;
    QSet<QString> suffixes;
    // Suffixes containing a dot, as in a double extension, are left out. Lowercasing plus the set
    // merges duplicates across types.
    for (const QMimeType &t : db.allMimeTypes())
        for (const QString &s : t.suffixes())
            if (!s.isEmpty() && !s.contains(u'.')) suffixes.insert(s.toLower());
    std::map<QString, QString> byName;
    for (const QString &s : suffixes) {
        // The type a file of that name gets is the system's association of the extension.
        const QMimeType t =
            db.mimeTypeForFile(QStringLiteral("x.") + s, QMimeDatabase::MatchExtension);
        // name is the type chosen for the suffix, which can differ from the type that listed it
        // when several types claim one suffix.
        const QString name = t.name();
        const QString top = name.section(u'/', 0, 0);
        QString perceived;
        if (top == u"image" || top == u"video" || top == u"audio" || top == u"text")
            perceived = top;
        else {
            for (const char *p : kDocumentPrefixes)
                if (name.startsWith(QLatin1String(p))) perceived = QStringLiteral("document");
            // Other types fall back to text only when they inherit text/plain. Anything else keeps
            // an empty kind, which ScanPerceivedTypes skips.
            if (perceived.isEmpty() && t.inherits(QStringLiteral("text/plain")))
                perceived = QStringLiteral("text");
        }
        // std::map keeps the names sorted, so the returned list is in name order. That lets
        // ScanPerceivedTypes insert each name right after the previous one.
        byName[u'.' + s] = perceived;
    }
    QList<TPerceivedTypeEntry> out;
    out.reserve(qsizetype(byName.size()));
    for (const auto &[name, type] : byName) out.append({name, type, true});
    return out;
}

// A later call overwrites an earlier family for the same extension. Empty items and items named in
// exclusion are skipped.
void AddFamilyList(TExtFamilyMap &map, const QString &list, const QString &exclusion, int family) {
    for (QStringView item : QStringView(list).tokenize(u'|')) {
        if (item.isEmpty() || ExtListContains(exclusion, item)) continue;
        map[item.toString()] = family;
    }
}

void ScanPerceivedTypes(TExtFamilyMap &map, const IPerceivedTypes &source, const QString &imageDark,
                        const QString &videoDark, const QString &audioDark, const QString &textDark,
                        const QString &docDark) {
    // The map is rebuilt from scratch; nothing from a previous scan survives.
    map.clear();
    static const char16_t *const kTypes[] = {u"image", u"video", u"audio", u"text", u"document"};
    const QString *const darks[] = {&imageDark, &videoDark, &audioDark, &textDark, &docDark};
    const QList<TPerceivedTypeEntry> entries = source.Enumerate();
    auto hint = map.end();
    // Entries before the first name that starts with a dot are skipped.
    qsizetype i = 0;
    while (i < entries.size() && !entries[i].Name.startsWith(u'.')) ++i;
    for (; i < entries.size(); ++i) {
        const TPerceivedTypeEntry &e = entries[i];
        const QString name = e.Name.toLower();
        if (!name.startsWith(u'.')) break; // the run of extension names has ended
        if (!e.IsText || e.PerceivedType.isEmpty())
            continue; // an odd entry of the system is skipped, not fatal
        int family = 0;
        // A case-insensitive match against kTypes: Text gives family 4, document gives 5, and
        // anything else gives 0. The insert below uses the previous position as a hint, which only
        // speeds it up; out-of-order names are still placed correctly.
        for (int f = 0; f < 5 && !family; ++f)
            if (QString::compare(e.PerceivedType, QStringView(kTypes[f]), Qt::CaseInsensitive) == 0)
                family = f + 1;
        // An extension named in its family's dark list gets no family from the system.
        if (!family || ExtListContains(*darks[family - 1], name)) continue;
        // The system's names come in order: each goes after the one before, found at once.
        hint = std::next(map.insert_or_assign(hint, name, family));
    }
    // The built-in lists run after the system's answers, so they overwrite the family the system
    // gave the same extension. The exception is an extension named in the dark list of the
    // built-in list's own family.
    AddFamilyList(map, QString::fromLatin1(kImageList), imageDark, 1);
    AddFamilyList(map, QString::fromLatin1(kVideoList), videoDark, 2);
    AddFamilyList(map, QString::fromLatin1(kAudioList), audioDark, 3);
    AddFamilyList(map, QString::fromLatin1(kTextList), textDark, 4);
    AddFamilyList(map, QString::fromLatin1(kDocList), docDark, 5);
}

// ---- Extension table ----

TExtIdCards::TExtIdCards(const TExtIdCardsSettings &settings, const IPerceivedTypes *perceived,
                         platform::TRegistryStore *store)
    : FId(gCardTables.fetch_add(1, std::memory_order_relaxed) + 1), FSettings(settings),
      FPerceived(perceived) {
    // With no source given, the table builds a MIME-database source and owns it only for the time
    // of construction.
    if (!FPerceived) {
        FOwnPerceived = std::make_unique<TMimePerceivedTypes>();
        FPerceived = FOwnPerceived.get();
    }
    LoadBuiltInCards();
    // Runs after the built-in cards are stored, using the default store when none is given.
    LoadFromIdCardsExtRegistry(store ? *store : platform::TRegistryStore::Default());
    // FNone is set again after the registry load; Find returns it for keys without a card.
    FNone = &FCards.find(QStringLiteral("NONE"))->second;
    // The source is needed only while loading, so no pointer to it is kept once construction ends.
    FPerceived = nullptr;
    FOwnPerceived.reset();
}

void TExtIdCards::Put(const QString &key, const ExtIdCard &card) {
    FCards[key] = card; // replaces the card in place: pointers to it stay valid
    Changed();
}

void TExtIdCards::LoadBuiltInCards() {
    for (const FamilyRow &f : kFamilies) {
        ExtIdCard c;
        c.FT = f.ft;
        c.FF = f.ff;
        c.Crc3 = f.crc3;
        c.CodecThumb = f.thumb;
        Put(QString::fromLatin1(f.key), c);
    }
    // Runs after the family rows, whose cards it copies, and before the built-in extension rows,
    // which then replace the copied family card for their own extensions.
    ApplyPerceivedTypes();
    // A version code of 4096 or more picks cHeicNew; any lower code picks cHeicOld.
    const ExtIdCard &heic = FSettings.WindowsVersionCode >= 4096 ? cHeicNew : cHeicOld;
    for (const BuiltIn &b : kBuiltIns) Put(QString::fromLatin1(b.key), b.card ? *b.card : heic);
    FNone = &FCards.find(QStringLiteral("NONE"))->second;
}

void TExtIdCards::ApplyPerceivedTypes() {
    TExtFamilyMap map;
    if (FPerceived)
        ScanPerceivedTypes(map, *FPerceived, FSettings.ImageDarkExt, FSettings.VideoDarkExt,
                           FSettings.AudioDarkExt, FSettings.TextDarkExt, FSettings.DocDarkExt);
    // Each family's card is looked up once, not once per extension.
    ExtIdCard familyCards[6];
    // All six keys exist from kFamilies, so operator[] finds each one rather than adding an empty
    // card.
    for (int family = 0; family < 6; ++family)
        familyCards[family] = FCards[QString::fromLatin1(kFamilyKeyOf[family])];
    // In the map's order, each card goes right after the one before (Put's lookup of each key
    // in the whole table was most of the table's making).
    auto hint = FCards.end();
    for (const auto &[ext, family] : map)
        hint = std::next(
            FCards.insert_or_assign(hint, ext, familyCards[family >= 1 && family <= 5 ? family : 0]));
    Changed();
}

// Example: photos/a.JPG gives .JPG with its case kept, a.tar.gz gives .gz, and .png is returned as
// is.
QStringView TExtIdCards::KeyOf(QStringView text) {
    if (text.startsWith(u'.')) return text;
    // '\' separates archive members from their archive, as '/' separates folders.
    qsizetype start = 0;
    // Only the part after the last separator is searched for a dot, so dir.d/file gives an empty
    // key rather than .d/file.
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        if (text[i] == u'/' || text[i] == u'\\') {
            start = i + 1;
            break;
        }
    const QStringView name = text.mid(start);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QStringView() : name.mid(dot);
}

namespace {

// The last look-up of a thread: the files of a folder (a walk makes an item of each) mostly
// share one extension, and the table's look-up compares texts at every level of its tree.
struct LastFind {
    // Table 0 never equals an FId, because FId is one more than the counter's old value. Length -1
    // never equals a key's size. A fresh thread's entry is therefore never used.
    uint64_t Table = 0, Generation = 0;
    // Keys of up to 16 UTF-16 units are remembered; longer keys are looked up every time.
    char16_t Key[16];
    qsizetype Length = -1;
    const ExtIdCard *Card = nullptr;
    bool Found = false;
};
thread_local LastFind tLastFind;

} // namespace

const ExtIdCard *TExtIdCards::Find(QStringView text, bool *found) const {
    const QStringView key = KeyOf(text);
    const uint64_t generation = FGeneration.load(std::memory_order_relaxed);
    LastFind &last = tLastFind;
    // A hit needs the same table, the same generation and the same key text. The length is
    // compared first, so memcmp never reads past the key.
    if (last.Table == FId && last.Generation == generation && last.Length == key.size() &&
        (key.isEmpty() ||
         std::memcmp(last.Key, key.utf16(), size_t(key.size()) * sizeof(char16_t)) == 0)) {
        if (found) *found = last.Found;
        return last.Card;
    }
    // With no key, or no card for it, the answer is the NONE card and found is false.
    const ExtIdCard *card = FNone;
    bool isFound = false;
    if (!key.isEmpty()) {
        const auto it = FCards.find(key);
        if (it != FCards.end()) {
            card = &it->second;
            isFound = true;
        }
    }
    // A key too long for the buffer leaves the previous entry in place.
    if (key.size() <= qsizetype(std::size(last.Key))) {
        last.Table = FId;
        last.Generation = generation;
        last.Length = key.size();
        if (!key.isEmpty())
            std::memcpy(last.Key, key.utf16(), size_t(key.size()) * sizeof(char16_t));
        last.Card = card;
        last.Found = isFound;
    }
    if (found) *found = isFound;
    return card;
}

uint16_t TExtIdCards::GetFF(QStringView text) const {
    const QStringView key = KeyOf(text);
    // A key shorter than two characters, which includes a lone dot, gives 0 without a lookup. Like
    // GetFT, this bypasses the per-thread entry and gives a plain value rather than the NONE card
    // for an unknown key.
    if (key.size() < 2) return 0;
    const auto it = FCards.find(key);
    return it == FCards.end() ? 0 : it->second.FF;
}

// An empty key or an extension without a card gives FtNone.
int8_t TExtIdCards::GetFT(QStringView text) const {
    const QStringView key = KeyOf(text);
    if (key.isEmpty()) return FtNone;
    const auto it = FCards.find(key);
    return it == FCards.end() ? int8_t(FtNone) : it->second.FT;
}

// An exact-key lookup without KeyOf, so a path passed here finds nothing; a missing key gives
// null.
const ExtIdCard *TExtIdCards::CardOfKey(const QString &key) const {
    const auto it = FCards.find(key);
    return it == FCards.end() ? nullptr : &it->second;
}

// ---- Codec table ----

TCodecIdCards::TCodecIdCards(const QString &registryRoot, platform::TRegistryStore *store)
    : FRegistryRoot(registryRoot) {
    // Built-in cards first, then the registry's, using the default store when none is given.
    LoadBuiltInCards();
    LoadFromIdCardsCodecRegistry(store ? *store : platform::TRegistryStore::Default());
}

void TCodecIdCards::LoadBuiltInCards() {
    // The card of -1 is the fallback Find returns for ids without a card of their own.
    static constexpr std::pair<int32_t, CodecIdCard> kBuiltIn[] = {
        {-1, {0, 0}}, {5, {0, 1}}, {6, {0, 1}}, {68, {0, 1}}, {69, {0, 1}}, {192, {1, 0}},
    };
    // Assigns rather than inserts, so an id listed again replaces its earlier card.
    for (const auto &[id, card] : kBuiltIn) FCards[id] = card;
}

const CodecIdCard *TCodecIdCards::Find(int32_t id, bool *found) const {
    auto it = FCards.find(id);
    if (found) *found = it != FCards.end();
    if (it == FCards.end())
        it = FCards.find(-1); // always present: the built-in list holds it and nothing removes it
    return &it->second;
}

int32_t TCodecIdCards::IdOfName(const QString &name) {
    // Eleven characters is the length of the smallest 32-bit integer, -2147483648, so a longer
    // name cannot fit.
    bool ok = false;
    // Decimal only, with an optional minus sign: no "+", blanks or hexadecimal.
    if (name.isEmpty() || name.size() > 11) return -1;
    // Only ASCII digits pass, since isDigit also accepts digits of other scripts; a minus sign is
    // allowed only as the first character.
    for (qsizetype i = 0; i < name.size(); ++i)
        if (!(name[i].isDigit() && name[i].unicode() < 128) && !(i == 0 && name[i] == u'-'))
            return -1;
    const int v = name.toInt(&ok, 10);
    // Names that pass the character check but fail toInt, such as a lone minus sign or
    // 99999999999, give -1.
    return ok ? int32_t(v) : -1;
}
