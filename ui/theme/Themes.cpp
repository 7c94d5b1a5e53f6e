#include "ui/theme/Themes.h"

#include "core/CharCrypt.h"
#include "core/Logs.h"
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
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>

#include <dirent.h>

TThemes *Themes = nullptr;

EThemePictureError::EThemePictureError(const QString &path)
    : std::runtime_error(QStringLiteral("Picture cannot be decoded: %1").arg(path).toStdString()),
      Path(path) {}

namespace {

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
constexpr int kMaxPictureSide = 8192;

QImage DecodeBytes(const QByteArray &bytes, const char *format) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide))
        return {};
    return reader.read();
}

// Decodes a picture file by its content; null when it is missing, too big or no picture.
QImage DecodeFile(const QString &path, const char *format = nullptr) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxPictureBytes) return {};
    return DecodeBytes(f.readAll(), format);
}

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

void SetThemeLogSink(TThemeLogSink sink) {
    LogSink() = std::move(sink);
}

void ThemeLog(const QString &method, const QString &description, uint32_t level,
              const QString &dump) {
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

const QByteArray &ThemePictureKey() {
    static const QByteArray key = MakeThemePictureKey();
    return key;
}

void LoadThemePicture(const QString &path, QLabel *image) {
    if (!image) return;
    const QImage picture = DecodeFile(path);
    if (picture.isNull())
        image->clear();
    else
        image->setPixmap(QPixmap::fromImage(picture));
}

void LoadThemePictureFile(const QString &path, std::optional<QImage> &holder) {
    holder.reset();
    if (!QFileInfo(path).isFile()) return;
    holder.emplace();
    const QImage picture = DecodeFile(path);
    if (picture.isNull()) throw EThemePictureError(path);
    *holder = picture;
}

QImage LoadThemePngxImage(const QString &path) {
    if (!QFileInfo(path).isFile()) return {};
    if (QFileInfo(path).size() > kMaxPictureBytes) return {};
    CharCryptBuffer buffer;
    CharCrypt::BufferInit(buffer);
    QImage picture;
    if (CharCrypt::LoadFile(buffer, path) == 0) {
        CharCrypt::XorBuffer(buffer, ThemePictureKey());
        const QByteArray bytes(reinterpret_cast<const char *>(buffer.data), buffer.length);
        picture = DecodeBytes(bytes, "PNG");
    }
    CharCrypt::BufferFree(buffer);
    return picture;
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
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool InstallThemeProgressCellLib(const QString &folder) {
    const QString archive = folder + QStringLiteral("/ProgressCell.lib");
    if (!QFileInfo::exists(archive)) return false;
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
    return rc != 0;
}

bool AddPngToImageList(TImageList &list, const QString &path) {
    if (!QFileInfo(path).isFile()) return true;
    const QImage picture = DecodeFile(path, "PNG");
    if (picture.isNull()) throw EThemePictureError(path);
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
        if (SelectTheme(selector, current) < 0 && selector->currentIndex() == -1 &&
            selector->count() > 0)
            selector->setCurrentIndex(0);
    }
    ThemeLog(QStringLiteral("Init"), QStringLiteral("End Step %1").arg(step), llInit);
}

void TThemes::AddFonts() {
    Fonts = QStringList();
    fontIds_.clear();
    QString loaded, notLoaded;
    const QDir dir(GetThemeFontsFolder());
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &file : files) {
        const QString path = file.absoluteFilePath();
        // A font file is small; anything huge is no font of ours.
        const int id = file.size() <= (64 << 20) ? QFontDatabase::addApplicationFont(path) : -1;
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
        if (!reg.OpenKeyReadOnly(RegistryAbsoluteKey(QStringLiteral("Misc")))) return {};
        return reg.ReadString(QStringLiteral("Theme"));
    } catch (const std::exception &) {
        return {};
    }
}

namespace {

bool IsBareFileName(const QString &value) {
    return !value.isEmpty() && !value.contains(u'/') && !value.contains(u'\\') &&
           value != QLatin1String(".") && value != QLatin1String("..") && !value.contains(QChar(0));
}

void ActivateSheet(const QString &name, const QString &sheet) {
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        if (Styles().defaultStyle.isEmpty() && app->style())
            Styles().defaultStyle = app->style()->name();
        // Setting the same sheet again would polish every widget of the program once more.
        if (app->styleSheet() != sheet) app->setStyleSheet(sheet);
    }
    Styles().active = name;
}

} // namespace

void LoadStyle(const QString &value) {
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (app && Styles().defaultStyle.isEmpty() && app->style())
        Styles().defaultStyle = app->style()->name();
    if (value.isEmpty()) {
        if (app) {
            app->setStyleSheet(QString());
            if (!Styles().defaultStyle.isEmpty() &&
                app->style()->name().compare(Styles().defaultStyle, Qt::CaseInsensitive) != 0)
                app->setStyle(QStyleFactory::create(Styles().defaultStyle));
        }
        Styles().active.clear();
        return;
    }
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
    if (Styles().sheets.contains(name)) {
        ActivateSheet(name, Styles().sheets.value(name));
        return;
    }
    QString error;
    if (!IsBareFileName(value)) {
        error = QStringLiteral("Style value is not a file name");
    } else {
        QFile f(GetVclStylesFolder() + QChar(u'/') + value);
        if (!f.open(QIODevice::ReadOnly))
            error = QStringLiteral("Style file cannot be opened");
        else if (f.size() > (4 << 20))
            error = QStringLiteral("Style file too large");
        else {
            const QString sheet = QString::fromUtf8(f.readAll());
            Styles().sheets.insert(name, sheet);
            ActivateSheet(name, sheet);
            return;
        }
    }
    ThemeLog(QStringLiteral("LoadStyle"), error, llError,
             QStringLiteral("Missing VCL Style: ") + value);
}

QString ActiveStyleName() {
    return Styles().active;
}
