#include "ui/theme/ThemeApplier.h"

#include "core/Logs.h"
#include "ui/theme/ThemeIni.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

namespace {

QImage Placeholder(const TImageList &list) {
    QImage image(list.Size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void LogBadPicture(const QString &path) {
    ThemeLog(QStringLiteral("ApplyTheme"), QStringLiteral("Theme picture cannot be decoded"),
             llError, path);
}

// "append" of one file. Roles: a list's indexes are roles (a missing check-box picture must not
// make the next state's picture stand for it), so with keepRoles an empty, transparent picture
// holds a missing file's place. A file that does not decode, or is far larger than the list's
// pictures, is logged and takes an empty place. True when the file was missing.
bool Append(TImageList &list, const QString &path, bool keepRoles) {
    try {
        if (!AddPngToImageList(list, path)) return false;
        if (keepRoles) list.Images.append(Placeholder(list));
        return true;
    } catch (const EThemePictureError &) {
        LogBadPicture(path);
        list.Images.append(Placeholder(list));
        return false;
    }
}

void LoadObject(const QString &path, std::optional<QImage> &holder) {
    try {
        LoadThemePictureFile(path, holder);
    } catch (const EThemePictureError &) {
        LogBadPicture(path);
        holder.reset();
    }
}

void LoadImage(const QString &path, QLabel *image) {
    if (!image) return;
    if (!QFileInfo(path).isFile()) {
        image->clear();
        return;
    }
    LoadThemePicture(path, image);
    if (!image->pixmap().isNull()) return;
    LogBadPicture(path);
}

QImage ReadBitmapFile(const QString &path) {
    QByteArray bytes;
    if (!ReadThemeFile(path, 16 << 20, bytes)) return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "BMP");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > 4096 || size.height() > 4096) return {};
    return reader.read();
}

// The glyph at the screen's density (its "@2x" twin at scale 2 when there is one).
QImage ReadBitmap(const QString &path) {
    const int scale = ThemePictureScale();
    if (scale > 1) {
        QImage twin = ReadBitmapFile(ThemePictureTwin(path, scale));
        if (!twin.isNull()) {
            twin.setDevicePixelRatio(scale);
            return twin;
        }
    }
    return ReadBitmapFile(path);
}

// A glyph bitmap has no alpha: the colour of its bottom-left pixel is its background, and it
// leaves the button's own fill (pressed, checked, hovered) showing around the motif.
QImage GlyphOnButton(const QImage &glyph) {
    if (glyph.hasAlphaChannel()) return glyph;
    QImage out = glyph.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = out.pixel(0, out.height() - 1);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
    }
    return out;
}

void SetGlyph(QAbstractButton *button, const QImage &glyph) {
    if (!button) return;
    if (glyph.isNull()) {
        button->setIcon(QIcon());
        return;
    }
    button->setIcon(QIcon(QPixmap::fromImage(GlyphOnButton(glyph))));
    button->setIconSize(glyph.deviceIndependentSize().toSize());
}

void LoadGlyph(const QString &path, QAbstractButton *button) {
    SetGlyph(button, ReadBitmap(path));
}

} // namespace

void ApplyThemePalette(const TThemeData *theme) {
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app) return;
    static std::optional<QPalette> original;
    if (!original) original = QApplication::palette();
    if (!theme) {
        QApplication::setPalette(*original);
        return;
    }
    // Windows not written against the theme (stock message and file dialogs, the new-version
    // dialog) take the message box's colours: the face and its text for windows and buttons,
    // the top band for fields and lists.
    const QColor window = PlatformColor(theme->ColorMsgBoxBottomBack);
    const QColor windowText = PlatformColor(theme->ColorMsgBoxBottomFont);
    const QColor base = PlatformColor(theme->ColorMsgBoxTopBack);
    const QColor text = PlatformColor(theme->ColorMsgBoxTopFont);
    const bool dark = window.lightnessF() < 0.5;
    QPalette p = *original;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = g == QPalette::Disabled;
        const auto dim = [off, &window](const QColor &c) {
            return off ? QColor((c.red() + window.red()) / 2, (c.green() + window.green()) / 2,
                                (c.blue() + window.blue()) / 2)
                       : c;
        };
        p.setColor(g, QPalette::Window, window);
        p.setColor(g, QPalette::WindowText, dim(windowText));
        p.setColor(g, QPalette::Button, window);
        p.setColor(g, QPalette::ButtonText, dim(windowText));
        p.setColor(g, QPalette::Base, base);
        p.setColor(g, QPalette::AlternateBase, window);
        p.setColor(g, QPalette::Text, dim(text));
        p.setColor(g, QPalette::BrightText, dark ? QColor(Qt::white) : QColor(Qt::black));
        p.setColor(g, QPalette::PlaceholderText, dim(dim(text)));
        p.setColor(g, QPalette::ToolTipBase, PlatformColor(theme->ColorFHintBack));
        p.setColor(g, QPalette::ToolTipText, PlatformColor(theme->ColorFHintFont));
        p.setColor(g, QPalette::Light, window.lighter(dark ? 160 : 130));
        p.setColor(g, QPalette::Midlight, window.lighter(dark ? 130 : 115));
        p.setColor(g, QPalette::Mid, window.darker(dark ? 110 : 130));
        p.setColor(g, QPalette::Dark, window.darker(dark ? 130 : 170));
        p.setColor(g, QPalette::Shadow, QColor(0, 0, 0));
        p.setColor(g, QPalette::Link, dark ? QColor(0x8A, 0xB4, 0xF8) : QColor(0x1A, 0x5F, 0xB4));
        p.setColor(g, QPalette::LinkVisited,
                   dark ? QColor(0xC5, 0x8A, 0xF9) : QColor(0x6A, 0x3D, 0x9A));
        p.setColor(g, QPalette::Highlight, dark ? QColor(0x2F, 0x4F, 0x6F) : QColor(0x2A, 0x6F, 0xC9));
        p.setColor(g, QPalette::HighlightedText, dark ? text : QColor(Qt::white));
    }
    QApplication::setPalette(p);
}

QString ProgressFrameName(int n) {
    return QString::number(n).rightJustified(3, u'0');
}

TThemeTargets TThemeTargets::FromWindow(QWidget *w) {
    TThemeTargets t;
    if (!w) return t;
    auto label = [w](const char *name) { return w->findChild<QLabel *>(QLatin1String(name)); };
    auto button = [w](const char *name) {
        return w->findChild<QAbstractButton *>(QLatin1String(name));
    };
    auto widget = [w](const char *name) { return w->findChild<QWidget *>(QLatin1String(name)); };
    t.imgRibbon = label("imgRibbon");
    t.imScanConfig = label("imScanConfig");
    t.imScanResultLeft = label("imScanResultLeft");
    t.imParamsLeft = label("imParamsLeft");
    t.imAboutLeft = label("imAboutLeft");
    t.imHelpLeft = label("imHelpLeft");
    t.imLeftRef = label("imLeftRef");
    t.imProgressRef = label("imProgressRef");
    t.imStatsFilesRef = label("imStatsFilesRef");
    t.imStatsFoldersRef = label("imStatsFoldersRef");
    t.sbImages = button("sbImages");
    t.sbVideos = button("sbVideos");
    t.sbAudios = button("sbAudios");
    t.sbPauseContinueRef = button("sbPauseContinueRef");
    t.sbStopRef = button("sbStopRef");
    t.sbFilterFTimageRef = button("sbFilterFTimageRef");
    t.sbFilterFTvideoRef = button("sbFilterFTvideoRef");
    t.sbFilterFTaudioRef = button("sbFilterFTaudioRef");
    t.sbFilterFilesRef = button("sbFilterFilesRef");
    t.sbFilterFoldersRef = button("sbFilterFoldersRef");
    t.pRightRef = widget("pRightRef");
    t.dgScanRef = widget("dgScanRef");
    return t;
}

void ApplyTheme(TThemes &themes, const QString &name, const TThemeTargets &t, TThemeData &theme) {
    themes.Name = name;
    const QString folder = GetCurrentThemeFolder(themes);
    auto path = [&folder](const QString &relative) { return folder + relative; };

    QString vclStyle;
    {
        TThemeIniFile ini;
        ini.Load(path(QStringLiteral("/Theme.ini")));
        // Throws on a bad integer: nothing below runs, the style stays.
        ReadThemeIni(ini, theme, vclStyle);
        themes.StyleActive = !vclStyle.isEmpty();
    }

    // 1-7: ribbon, mode pictures, left images.
    LoadThemePngx(path(QStringLiteral("/Common/Ribbon/Ribbon.pngx")), t.imgRibbon);
    LoadObject(path(QStringLiteral("/Common/imFond.png")), theme.pictFond);
    LoadObject(path(QStringLiteral("/Common/imFondGrey.png")), theme.pictFondGrey);
    if (!theme.pictFondGrey)
        LoadObject(path(QStringLiteral("/Common/imFond.png")), theme.pictFondGrey);
    LoadObject(path(QStringLiteral("/Common/ModeChecked.png")), theme.pictModeChecked);
    LoadObject(path(QStringLiteral("/Common/ModeUnchecked.png")), theme.pictModeUnchecked);
    LoadImage(path(QStringLiteral("/Common/imScanConfig.png")), t.imScanConfig);
    for (QLabel *left : {t.imScanResultLeft, t.imParamsLeft, t.imAboutLeft, t.imHelpLeft})
        LoadImage(path(QStringLiteral("/Common/imXxxLeft.png")), left);

    // 8: the three media glyphs load together or not at all.
    {
        const QImage photos = ReadBitmap(path(QStringLiteral("/Common/SelectGP/Photos.bmp")));
        const QImage videos = photos.isNull()
                                  ? QImage()
                                  : ReadBitmap(path(QStringLiteral("/Common/SelectGP/Videos.bmp")));
        const QImage audios = videos.isNull()
                                  ? QImage()
                                  : ReadBitmap(path(QStringLiteral("/Common/SelectGP/Audios.bmp")));
        const bool all = !audios.isNull();
        SetGlyph(t.sbImages, all ? photos : QImage());
        SetGlyph(t.sbVideos, all ? videos : QImage());
        SetGlyph(t.sbAudios, all ? audios : QImage());
    }

    // 9-11: the Start, main-tab and check-box lists; their indexes are roles too.
    theme.ilStart.Images.clear();
    for (const char *f : {"0-Disabled", "1-RollOver", "2-Default", "3-Down"})
        Append(theme.ilStart, path(QStringLiteral("/Common/Start/%1.png").arg(QLatin1String(f))),
               true);
    theme.ilMainTabs.Images.clear();
    for (int i = 0; i <= 8; ++i)
        Append(theme.ilMainTabs, path(QStringLiteral("/Common/MainTabs/%1.png").arg(i)), true);
    theme.ilTreeExCheckBox.Images.clear();
    for (int i = 0; i <= 9; ++i)
        Append(theme.ilTreeExCheckBox, path(QStringLiteral("/Common/TreeExCheckBox/%1.png").arg(i)),
               true);

    // 12: the result view's colour.
    SetWidgetBackColor(t.pRightRef, theme.ColorCellBack);
    SetWidgetBackColor(t.dgScanRef, theme.ColorCellBack);

    // 13-18: result view images, group column, statistics.
    LoadImage(path(QStringLiteral("/Scan/imLeft/imLeft.png")), t.imLeftRef);
    LoadImage(path(QStringLiteral("/Scan/Progress/0-Normal.png")), t.imProgressRef);
    theme.ilColumn0.Images.clear();
    for (const char *f : {"00-GroupId", "01-NumFiles", "02-VolDupl"})
        Append(theme.ilColumn0,
               path(QStringLiteral("/Scan/ilColumn0/%1.png").arg(QLatin1String(f))), true);
    LoadImage(path(QStringLiteral("/Scan/Stats/Sheets/imStatsFiles.png")), t.imStatsFilesRef);
    theme.ilStatsTabs.Images.clear();
    for (const char *f : {"0-imFiles", "1-imHisto", "2-imHisto", "3-imFolders"})
        Append(theme.ilStatsTabs,
               path(QStringLiteral("/Scan/Stats/ilTabs/%1.png").arg(QLatin1String(f))), true);
    LoadImage(path(QStringLiteral("/Scan/Stats/Sheets/imStatsFolders.png")), t.imStatsFoldersRef);

    // 19: progress-cell frames, plain ones then scrambled ones, each run up to its first gap.
    {
        const QString cells = path(QStringLiteral("/Scan/ProgressCell"));
        InstallThemeProgressCellLib(cells);
        theme.ilProgressCell.Images.clear();
        // A theme's animation is short; the bound keeps a folder of junk from running on.
        constexpr int kMaxFrames = 1000;
        for (int n = 0; n < kMaxFrames; ++n) {
            const QString frame =
                cells + QStringLiteral("/Anim/") + ProgressFrameName(n) + QStringLiteral(".png");
            if (!QFileInfo(frame).isFile()) break;
            Append(theme.ilProgressCell, frame, false);
        }
        for (int m = 0; m < kMaxFrames; ++m) {
            const QString frame =
                cells + QStringLiteral("/Anim/") + ProgressFrameName(m) + QStringLiteral(".pngx");
            if (!QFileInfo(frame).isFile()) break;
            const QImage picture = LoadThemePngxImage(frame, theme.ilProgressCell.Size);
            if (picture.isNull()) {
                LogBadPicture(frame);
                theme.ilProgressCell.Images.append(Placeholder(theme.ilProgressCell));
                continue;
            }
            theme.ilProgressCell.Images.append(
                picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
    }

    // 20-24: the scan view's lists; their indexes are roles, so a missing picture keeps its
    // place empty, except the mouse-over tab, which falls back to the selected one.
    theme.ilTab.Images.clear();
    Append(theme.ilTab, path(QStringLiteral("/Scan/ilTab/0-Default.png")), true);
    Append(theme.ilTab, path(QStringLiteral("/Scan/ilTab/1-Selected.png")), true);
    if (Append(theme.ilTab, path(QStringLiteral("/Scan/ilTab/2-Rollover.png")), false))
        theme.ilTab.Images.append(theme.ilTab.Images.value(1, Placeholder(theme.ilTab)));
    theme.ilTabClose.Images.clear();
    for (const char *f : {"0-Default", "1-Rollover", "2-Down"})
        Append(theme.ilTabClose,
               path(QStringLiteral("/Scan/ilTabClose/%1.png").arg(QLatin1String(f))), true);
    theme.ilIconGPNormal.Images.clear();
    theme.ilIconGPSmall.Images.clear();
    for (const char *f : {"0-FileX", "1-Image", "2-Video", "3-Audio"}) {
        Append(theme.ilIconGPNormal,
               path(QStringLiteral("/Scan/ilIconGP/Normal/%1.png").arg(QLatin1String(f))), true);
        Append(theme.ilIconGPSmall,
               path(QStringLiteral("/Scan/ilIconGP/Small/%1.png").arg(QLatin1String(f))), true);
    }
    theme.ilIconCells.Images.clear();
    Append(theme.ilIconCells, path(QStringLiteral("/Scan/IconCells/0-Anomaly.png")), true);

    // 25-31: each glyph on its own; a missing or bad bitmap empties that glyph only.
    LoadGlyph(path(QStringLiteral("/Scan/PauseStop/Pause.bmp")), t.sbPauseContinueRef);
    LoadGlyph(path(QStringLiteral("/Scan/PauseStop/Stop.bmp")), t.sbStopRef);
    LoadGlyph(path(QStringLiteral("/Scan/ilFilterGP/FilterImage.bmp")), t.sbFilterFTimageRef);
    LoadGlyph(path(QStringLiteral("/Scan/ilFilterGP/FiltersVideo.bmp")), t.sbFilterFTvideoRef);
    LoadGlyph(path(QStringLiteral("/Scan/ilFilterGP/FiltersAudio.bmp")), t.sbFilterFTaudioRef);
    LoadGlyph(path(QStringLiteral("/Scan/ilFilterFileX/FilterFiles.bmp")), t.sbFilterFilesRef);
    LoadGlyph(path(QStringLiteral("/Scan/ilFilterFileX/FilterFolders.bmp")), t.sbFilterFoldersRef);

    LoadStyle(vclStyle);
    // A theme with its own style colours every window; without one the first look comes back.
    ApplyThemePalette(ActiveStyleName().isEmpty() ? nullptr : &theme);
}
