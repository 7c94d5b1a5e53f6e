/*
 * Loads and applies the resources of a theme folder: pictures (plain and ".pngx" combined with
 * ThemePictureKey, with "@2x" twins at high density), private fonts, style sheets, and the theme
 * list shown in a selector. Every file read goes through ReadThemeFile, which bounds the byte
 * count. Pictures then pass DecodeBytes, which checks the dimensions in the picture header before
 * decoding. Shared state lives in function-local statics: the log sink, the folder override, the
 * picture-scale override and the style registry. The registry caches loaded sheets by name and
 * remembers the application's first style, so an empty style value can restore it. RemoveFonts
 * only unregisters the ids that an earlier AddFonts recorded in fontIds_.
 */
#include "ui/theme/Themes.h"

#include "core/CharCrypt.h"
#include "core/Logs.h"
#include "platform/FileRead.h"
#include "platform/Registry.h"
#include "settings/RegistryRoot.h"
#include "settings/StartupStep.h"
#include "startup/Folders.h"
#include "startup/Packages.h"
#include "ui/theme/PictureKey.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
#include <QRegularExpression>
#include <QStyleFactory>

#include <dirent.h>

TThemes *Themes = nullptr;

EThemePictureError::EThemePictureError(const QString &path)
    : std::runtime_error(QStringLiteral("Picture cannot be decoded: %1").arg(path).toStdString()),
      Path(path) {}

namespace {

// Constructed on first use; while it stays empty, ThemeLog falls back to the program log.
TThemeLogSink &LogSink() {
    static TThemeLogSink sink;
    return sink;
}

QString &FolderOverride() {
    static QString folder;
    return folder;
}

// Pictures larger than this are refused before decoding (a theme is user data).
constexpr qint64 kMaxPictureBytes = 32 << 20;
// Checked against the size the reader takes from the picture header, so an oversized picture is
// refused without allocating its pixels.
constexpr int kMaxPictureSide = 8192;

// 0 means follow the screen; any positive value set by SetThemePictureScale takes precedence in
// ThemePictureScale.
int &PictureScaleOverride() {
    static int scale = 0;
    return scale;
}

// Decodes a picture. fit, when valid, is the size of the list the picture goes into: a larger
// picture is scaled down to it, and one more than four times as large is refused before it is
// decoded (a theme is user data; a list never draws outside its cells).
QImage DecodeBytes(const QByteArray &bytes, const char *format, const QSize &fit = QSize()) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // The size comes from the header only; when the format does not report it, the size is invalid
    // and both refusals below are skipped. Example with fit 16x16: a 65x10 picture is refused (65
    // > 64), while a 64x64 picture is decoded and then scaled down.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide))
        return {};
    if (fit.isValid() && size.isValid() &&
        (size.width() > 4 * fit.width() || size.height() > 4 * fit.height()))
        return {};
    QImage picture = reader.read();
    // KeepAspectRatio keeps proportions: a 64x32 picture fitted to 16x16 becomes 16x8.
    if (!picture.isNull() && fit.isValid() &&
        (picture.width() > fit.width() || picture.height() > fit.height()))
        picture = picture.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

// Decodes a picture file by its content; null when it is missing, too big or no picture.
QImage DecodeFile(const QString &path, const char *format = nullptr, const QSize &fit = QSize()) {
    QByteArray bytes;
    if (!ReadThemeFile(path, kMaxPictureBytes, bytes)) return {};
    return DecodeBytes(bytes, format, fit);
}

// The picture at the screen's density: at scale 2 its "@2x" twin when the theme has one
// (marked with its device pixel ratio, so it draws at the same logical size), else the picture.
QImage DecodeThemeFile(const QString &path, const char *format = nullptr,
                       const QSize &fit = QSize()) {
    // If the twin is missing or fails to decode, control falls through to the plain picture below.
    const int scale = ThemePictureScale();
    if (scale > 1) {
        const QString twin = ThemePictureTwin(path, scale);
        if (QFileInfo(twin).isFile()) {
            // The fit doubles with the scale: for a 16x16 list at scale 2, the twin may be up to
            // 32x32 before it is shrunk. With ratio 2 it still draws as 16x16 logical pixels.
            QImage picture = DecodeFile(twin, format, fit.isValid() ? fit * scale : fit);
            if (!picture.isNull()) {
                picture.setDevicePixelRatio(scale);
                return picture;
            }
        }
    }
    return DecodeFile(path, format, fit);
}

// Shared by LoadStyle and ActivateSheet. sheets holds resolved sheet texts keyed by
// completeBaseName. active is the name ActiveStyleName reports. defaultStyle is captured the first
// time either function runs with an application style.
struct StyleRegistry {
    QHash<QString, QString> sheets; // name -> style sheet text
    QString active;
    QString defaultStyle;
};

StyleRegistry &Styles() {
    static StyleRegistry r;
    return r;
}

} // namespace

void SetThemePictureScale(int scale) {
    PictureScaleOverride() = scale;
}

int ThemePictureScale() {
    if (PictureScaleOverride() > 0) return PictureScaleOverride();
    const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // A ratio of 1.5 gives 2, and exactly 1.25 gives 1. Without a QGuiApplication instance the
    // scale is 1.
    return app && app->devicePixelRatio() > 1.25 ? 2 : 1;
}

QString ThemePictureTwin(const QString &path, int scale) {
    const qsizetype slash = path.lastIndexOf(u'/');
    qsizetype dot = path.lastIndexOf(u'.');
    // A dot at or before the last slash belongs to a folder name, so the suffix goes at the end:
    // "a.b/name" becomes "a.b/name@2x".
    if (dot <= slash) dot = path.size();
    return path.left(dot) + QStringLiteral("@%1x").arg(scale) + path.mid(dot);
}

bool ReadThemeFile(const QString &path, qint64 maxBytes, QByteArray &bytes) {
    // Cleared first, so every false return leaves no bytes.
    bytes.clear();
    platform::TReadFile file;
    if (!file.Open(path, false, false)) return false;
    const int64_t size = file.Size();
    if (size < 0 || size > maxBytes) return false;
    // One byte more than the size said tells a file that grew while it was read.
    QByteArray data(qsizetype(size) + 1, Qt::Uninitialized);
    const int64_t got = file.ReadAt(0, data.data(), size_t(data.size()));
    if (got < 0 || got > size) return false;
    data.truncate(qsizetype(got));
    bytes = std::move(data);
    return true;
}

void SetThemeLogSink(TThemeLogSink sink) {
    LogSink() = std::move(sink);
}

void ThemeLog(const QString &method, const QString &description, uint32_t level,
              const QString &dump) {
    // An installed sink takes every record. Without one, a record is dropped when gLogs is null.
    if (LogSink()) {
        LogSink()(method, description, level, dump);
        return;
    }
    if (TLogs *log = gLogs)
        log->Log(QStringLiteral("Themes"), __LINE__, method, description, level, dump);
}

void SetThemesFolderOverride(const QString &folder) {
    FolderOverride() = folder;
}

QString ThemesFolder() {
    // An empty override means the start-up's themes folder.
    return FolderOverride().isEmpty() ? GetThemesFolder() : FolderOverride();
}

QString GetThemesLibPath() {
    return GetInstallFolder() + QStringLiteral("/Themes.lib");
}
QString GetVclStylesFolder() {
    return ThemesFolder() + QStringLiteral("/__VclStyles");
}
QString GetThemeFontsFolder() {
    return ThemesFolder() + QStringLiteral("/__Fonts");
}

// Built once, on the first call, and shared by every ".pngx" read and write.
const QByteArray &ThemePictureKey() {
    static const QByteArray key = MakeThemePictureKey();
    return key;
}

void LoadThemePicture(const QString &path, QLabel *image) {
    if (!image) return;
    const QImage picture = DecodeThemeFile(path);
    if (picture.isNull())
        image->clear();
    else
        image->setPixmap(QPixmap::fromImage(picture));
}

void LoadThemePictureFile(const QString &path, std::optional<QImage> &holder) {
    // Emptied first, so a missing file returns with no value.
    holder.reset();
    if (!QFileInfo(path).isFile()) return;
    // Emplaced before decoding, so a throw below leaves the holder holding an empty image, as the
    // header states.
    holder.emplace();
    const QImage picture = DecodeThemeFile(path);
    if (picture.isNull()) throw EThemePictureError(path);
    *holder = picture;
}

QImage LoadThemePngxImage(const QString &path, const QSize &fit) {
    QByteArray bytes;
    const int scale = ThemePictureScale();
    // The twin is read first and combined with the key before decoding. Any failure here falls
    // back to the plain-density file.
    if (scale > 1 && ReadThemeFile(ThemePictureTwin(path, scale), kMaxPictureBytes, bytes)) {
        QImage picture = DecodeBytes(XorWithThemePictureKey(bytes, ThemePictureKey()), "PNG",
                                     fit.isValid() ? fit * scale : fit);
        if (!picture.isNull()) {
            picture.setDevicePixelRatio(scale);
            return picture;
        }
    }
    if (!ReadThemeFile(path, kMaxPictureBytes, bytes)) return {};
    return DecodeBytes(XorWithThemePictureKey(bytes, ThemePictureKey()), "PNG", fit);
}

void LoadThemePngx(const QString &path, QLabel *image) {
    if (!image) return;
    const QImage picture = LoadThemePngxImage(path);
    if (picture.isNull())
        image->clear();
    else
        image->setPixmap(QPixmap::fromImage(picture));
}

bool WriteThemePngx(const QByteArray &plainPng, const QString &path) {
    const QByteArray bytes = XorWithThemePictureKey(plainPng, ThemePictureKey());
    QFile f(path);
    // A short write gives false, but the file is already truncated and may keep the partial bytes.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool InstallThemeProgressCellLib(const QString &folder) {
    const QString archive = folder + QStringLiteral("/ProgressCell.lib");
    if (!QFileInfo::exists(archive)) return false;
    // An existing first frame, plain or ".pngx", counts as already installed. That returns false,
    // the same as a missing archive.
    const QString first = folder + QStringLiteral("/Anim/000");
    if (QFileInfo::exists(first + QStringLiteral(".png")) ||
        QFileInfo::exists(first + QStringLiteral(".pngx")))
        return false;
    TPackageFolders folders;
    folders.InstallFolder = GetInstallFolder();
    folders.WorkingFolder = GetWorkingFolder();
    folders.TempFolder = GetTempFolder();
    folders.SevenZip = Get7zExePath();
    const int rc = InstallLib(archive, folder, PackageKey(), PackagePassword(), QString(),
                              QStringLiteral("x"), QString(), folders);
    if (rc != 0)
        ThemeLog(QStringLiteral("InstallProgressCellLib"),
                 QStringLiteral("ProgressCell.lib installation failed!"), llError, archive);
    else
        ThemeLog(QStringLiteral("InstallProgressCellLib"),
                 QStringLiteral("ProgressCell.lib installation succeed"), llInit, archive);
    // A nonzero code gives true, so callers read true as a failed installation.
    return rc != 0;
}

bool AddPngToImageList(TImageList &list, const QString &path) {
    // A missing file adds nothing and returns true. The list's Size is the fit, so a larger
    // picture is shrunk to the cell and a much larger one is refused.
    if (!QFileInfo(path).isFile()) return true;
    const QImage picture = DecodeThemeFile(path, "PNG", list.Size);
    if (picture.isNull()) throw EThemePictureError(path);
    // Every entry is stored premultiplied, whatever format the file decoded to.
    list.Images.append(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return false;
}

QString GetCurrentThemeFolder(const TThemes &themes) {
    return ThemesFolder() + QChar(u'/') + themes.Name;
}

QStringList ListThemeNames() {
    QStringList names;
    // Directory order as the file system gives it (readdir), like the platform's own walk.
    const QByteArray folder = QFile::encodeName(ThemesFolder());
    DIR *dir = opendir(folder.constData());
    if (!dir) return names;
    while (dirent *e = readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name == QLatin1String(".") || name == QLatin1String("..") ||
            name == QLatin1String("__VclStyles") || name == QLatin1String("__Fonts"))
            continue;
        // QFileInfo::isDir follows symbolic links, so a link to a folder is listed as a theme.
        if (QFileInfo(ThemesFolder() + QChar(u'/') + name).isDir()) names << name;
    }
    closedir(dir);
    return names;
}

int SelectTheme(QComboBox *selector, const QString &name) {
    if (!selector) return -1;
    for (int i = 0; i < selector->count(); ++i)
        if (selector->itemText(i) == name) {
            selector->setCurrentIndex(i);
            return i;
        }
    return -1;
}

void TThemes::Init(QComboBox *selector, const QString &current) {
    // The program's one start-up step counter, which the other start-up steps share.
    const int step = StartupStepCounter.fetch_add(1) + 1;
    ThemeLog(QStringLiteral("Init"), QStringLiteral("Begin Step %1").arg(step), llInit);
    if (selector) {
        selector->clear();
        selector->addItems(ListThemeNames());
        // The first item is chosen only when current is not listed and nothing is selected yet.
        if (SelectTheme(selector, current) < 0 && selector->currentIndex() == -1 &&
            selector->count() > 0)
            selector->setCurrentIndex(0);
    }
    ThemeLog(QStringLiteral("Init"), QStringLiteral("End Step %1").arg(step), llInit);
}

void TThemes::AddFonts() {
    // Set to an empty list rather than nullopt, so after AddFonts Fonts has a value even with no
    // font files. RemoveFonts is what resets it to nullopt.
    Fonts = QStringList();
    fontIds_.clear();
    QString loaded, notLoaded;
    const QDir dir(GetThemeFontsFolder());
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &file : files) {
        const QString path = file.absoluteFilePath();
        // A font file is small; anything huge is no font of ours.
        QByteArray bytes;
        // Files over 64 MiB or unreadable ones get id -1 and are logged as not loaded. The same
        // happens when the font database rejects the data.
        const int id = ReadThemeFile(path, 64 << 20, bytes)
                           ? QFontDatabase::addApplicationFontFromData(bytes)
                           : -1;
        if (id >= 0) {
            Fonts->append(path);
            fontIds_.append(id);
            loaded += path + QStringLiteral("\r\n");
        } else {
            notLoaded += path + QStringLiteral("\r\n");
        }
    }
    ThemeLog(QStringLiteral("AddFonts"), QStringLiteral("Loaded additional fonts"), llInfo,
             QStringLiteral("Loaded:\r\n") + loaded + QStringLiteral("\r\nNot loaded:\r\n") +
                 notLoaded);
}

void TThemes::RemoveFonts() {
    for (int id : fontIds_) QFontDatabase::removeApplicationFont(id);
    fontIds_.clear();
    Fonts.reset();
}

TThemes *LoadThemeFonts() {
    auto *themes = new TThemes;
    themes->AddFonts();
    return themes;
}

// Unregisters the fonts and clears Name but does not delete the object; the caller keeps
// ownership.
void UnloadThemeFonts(TThemes *themes) {
    if (!themes) return;
    themes->RemoveFonts();
    themes->Name.clear();
}

QString ReadThemeSetting() {
    // A read never creates the key: a missing key or value reads as "".
    try {
        platform::TRegistry reg(platform::KEY_READ);
        reg.SetRootKey(platform::HKEY_CURRENT_USER);
        // Any exception from the registry layer also yields "", as the catch below shows.
        if (!reg.OpenKeyReadOnly(RegistryAbsoluteKey(QStringLiteral("Misc")))) return {};
        return reg.ReadString(QStringLiteral("Theme"));
    } catch (const std::exception &) {
        return {};
    }
}

namespace {

// Rejects separators, "." and "..", and embedded NUL, so the path built in LoadStyle stays
// directly inside "__VclStyles".
bool IsBareFileName(const QString &value) {
    return !value.isEmpty() && !value.contains(u'/') && !value.contains(u'\\') &&
           value != QLatin1String(".") && value != QLatin1String("..") && !value.contains(QChar(0));
}

void ActivateSheet(const QString &name, const QString &sheet) {
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // Captured before any sheet replaces the look, so LoadStyle("") has a style to go back to.
        if (Styles().defaultStyle.isEmpty() && app->style())
            Styles().defaultStyle = app->style()->name();
        // Setting the same sheet again would polish every widget of the program once more.
        if (app->styleSheet() != sheet) app->setStyleSheet(sheet);
    }
    Styles().active = name;
}

} // namespace

QString ResolveSheetPictures(const QString &sheet, const QString &folder) {
    // Group 1 is an optional quote, and the \1 back-reference requires the same closing quote;
    // group 2 is the name. Example: url('check.png') with folder "/t/__VclStyles" becomes
    // url("/t/__VclStyles/check.png").
    static const QRegularExpression url(QStringLiteral(R"(url\(\s*(["']?)([^"')]+)\1\s*\))"));
    QString out;
    qsizetype last = 0;
    for (auto it = url.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(2).trimmed();
        out += sheet.mid(last, m.capturedStart() - last);
        // A folder containing a double quote would break the quoted result, so every url is then
        // copied unchanged.
        if (name.startsWith(u'/') || name.startsWith(u':') || folder.contains(u'"'))
            out += m.captured(0);
        else
            out += QStringLiteral("url(\"%1/%2\")").arg(folder, name);
        last = m.capturedEnd();
    }
    return out + sheet.mid(last);
}

void LoadStyle(const QString &value) {
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (app && Styles().defaultStyle.isEmpty() && app->style())
        Styles().defaultStyle = app->style()->name();
    if (value.isEmpty()) {
        if (app) {
            app->setStyleSheet(QString());
            // The default style is re-created only when the current one differs by name, ignoring
            // case.
            if (!Styles().defaultStyle.isEmpty() &&
                app->style()->name().compare(Styles().defaultStyle, Qt::CaseInsensitive) != 0)
                app->setStyle(QStyleFactory::create(Styles().defaultStyle));
        }
        Styles().active.clear();
        return;
    }
    // completeBaseName drops only the last suffix: "Dark.Blue.qss" gives "Dark.Blue". "Fusion" and
    // "Fusion.qss" both match the Qt key "Fusion"; the comparison is case-sensitive.
    const QString name = QFileInfo(value).completeBaseName();
    // Registered styles: the Qt styles first, then the sheets loaded before.
    for (const QString &key : QStyleFactory::keys())
        if (key == name) {
            if (app) {
                app->setStyleSheet(QString());
                app->setStyle(QStyleFactory::create(key));
            }
            Styles().active = name;
            return;
        }
    // A cached sheet is reused by name, so a sheet file edited after its first load is not read
    // again.
    if (Styles().sheets.contains(name)) {
        ActivateSheet(name, Styles().sheets.value(name));
        return;
    }
    QString error;
    if (!IsBareFileName(value)) {
        error = QStringLiteral("Style value is not a file name");
    } else {
        QByteArray bytes;
        if (!ReadThemeFile(GetVclStylesFolder() + QChar(u'/') + value, kMaxStyleSheetBytes,
                           bytes))
            error = QStringLiteral("Style file cannot be read (missing, not a regular file, or "
                                   "too large)");
        else {
            const QString sheet =
                ResolveSheetPictures(QString::fromUtf8(bytes), GetVclStylesFolder());
            // Cached before activation, so the next LoadStyle of the same name skips the file
            // read.
            Styles().sheets.insert(name, sheet);
            ActivateSheet(name, sheet);
            return;
        }
    }
    // On failure the application's sheet and Styles().active are left as they were.
    ThemeLog(QStringLiteral("LoadStyle"), error, llError,
             QStringLiteral("Missing VCL Style: ") + value);
}

QString ActiveStyleName() {
    return Styles().active;
}
