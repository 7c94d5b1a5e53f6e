/*
 * Builds the help page's tutorial video entries and the About page's components text, and sends
 * tip requests through a replaceable seam. tsHelpShow lays out the fixed links and icons. It then
 * deletes any THelpVideoList left under the page content and creates a new one, whose label pairs
 * come from VideoRows; tsHelpHide deletes that list again. THelpEvents, installed by
 * ConnectHelpAboutControls on the help page and the tip strip, calls those two on Show and Hide,
 * and posts WM_ShowTip on the strip's third Enter. DependenciesText assembles BBCode from language
 * strings and the static Components table, and the dependencies button shows it through MainTip.
 */
#include "mainwindow/MainHelp.h"

#include "mainwindow/Main.h"
#include "mainwindow/MainMessages.h"

#include "core/ProgramName.h"
#include "platform/Messages.h"
#include "startup/Lang.h"
#include "startup/WebLinks.h"
#include "ui/Bbcode2richedit.h"
#include "ui/ImageData.h"
#include "ui/Tip.h"
#include "ui/theme/Theme.h"
#include "ui/theme/ThemeValues.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

// One function object for the whole run, empty until someone assigns it; while it holds a
// callable, MainTip calls it instead of ShowTip.
std::function<void(const QString &, int)> &MainTipSeam() {
    static std::function<void(const QString &, int)> seam;
    return seam;
}

// An empty seam falls through to ShowTip, so the seam only needs setting where the real dialog
// must not appear.
void MainTip(const QString &text, int picture) {
    if (MainTipSeam())
        MainTipSeam()(text, picture);
    else
        ShowTip(text, picture);
}

namespace mainhelp {

namespace {

// "Quellbrook developers", kept scrambled like the program's name.
constexpr uint8_t kMakerName[] = {0xE9, 0xFC, 0x25, 0x5F, 0x2A, 0x58, 0x30, 0xE1,
                                  0xB1, 0x59, 0xD2, 0x1F, 0xFE, 0xB7, 0xE7, 0x7B,
                                  0x0D, 0xAF, 0x6D, 0x6E, 0x58, 0x08, 0xCF};

// Colours handed to BBCodeColor: the program and maker names, the line of stars, and each
// component's name.
constexpr uint32_t kNameColour = 0x0FA4C3, kStarsColour = 0x097FA8, kRowColour = 0x8CA413;
// Indexes into dmContainer->ilHelpIcons; HelpIcon returns an empty pixmap for an index the list
// does not reach.
constexpr int kVideoIcon = 0, kOnlineIcon = 1, kBestPracticesIcon = 2;
// Video k takes its title from id 17001 + 2k and its address from the next id, so the five pairs
// span ids 17001 to 17010.
constexpr int kFirstVideoTitle = 17001, kVideoCount = 5;

// Both the address and the text are HTML-escaped, so a quote in the address cannot end the href
// attribute; the colour is the theme's title colour as a #rrggbb name.
QString Link(const QString &address, const QString &text) {
    return QStringLiteral("<a href=\"%1\" style=\"color: %2\">%3</a>")
        .arg(address.toHtmlEscaped(), PlatformColor(Theme.ColorTitle2Font).name(),
             text.toHtmlEscaped());
}

// Empty pixmap when the image container does not exist or holds no image at this index.
QPixmap HelpIcon(int index) {
    if (!dmContainer || dmContainer->ilHelpIcons.Count() <= index) return QPixmap();
    return QPixmap::fromImage(dmContainer->ilHelpIcons.Images[index]);
}

// The entries of the shown help page: their labels are children of the page's content, this
// object (also a child of it) deletes them with itself.
class THelpVideoList : public QObject {
public:
    // Parented to the content, so it is deleted with the content even if tsHelpHide never runs;
    // the object name is how DeleteVideoList finds it.
    explicit THelpVideoList(QWidget *content) : QObject(content) {
        setObjectName(QStringLiteral("HelpVideoList"));
    }
    // A QPointer turns null when its label was already deleted elsewhere, so deleting it then does
    // nothing.
    ~THelpVideoList() override {
        for (const auto &[link, picture] : entries) {
            delete link.data();
            delete picture.data();
        }
    }
    // One (link label, icon label) pair per VideoRows row, in the same order, hidden rows
    // included.
    QList<std::pair<QPointer<QLabel>, QPointer<QLabel>>> entries;
};

// Null when the window has no control of that name; every caller checks for it.
QWidget *HelpContent(TfMain &w) { return w.Ctl("sbHelpContent"); }

// The list of the shown page (no meta-object of its own: found by name, checked by type).
void DeleteVideoList(QWidget *content) {
    // children() is the live list: deleting the list (and the labels it owns) changes it, so the
    // lists are picked out first.
    QList<QPointer<QObject>> lists;
    // Only direct children are searched, which is where tsHelpShow parents the list.
    for (QObject *child : content->children())
        if (child->objectName() == QLatin1String("HelpVideoList")) lists.append(child);
    // A collected QPointer may have turned null meanwhile; dynamic_cast gives null for any other
    // object that carries the same name, and deleting null does nothing.
    for (const QPointer<QObject> &list : lists)
        if (list) delete dynamic_cast<THelpVideoList *>(list.data());
}

} // namespace

// Decoded again on every call; nothing is cached.
QString MakerName() { return program_name::DecodePart(kMakerName); }

// Built once on first use. DependenciesText walks the rows in this order, and a field that is null
// or an empty string is left out.
const QList<TComponent> &Components() {
    static const QList<TComponent> rows = {
        {"7Zip", "Copyright (C) the 7-Zip authors.", "LGPL", "https://www.7-zip.org/license.txt",
         nullptr, nullptr},
        {"crc-64-jones", "Copyright (c) the crc-64-jones authors.", nullptr, nullptr, nullptr,
         nullptr},
        {"FFmpeg", nullptr, "LGPL 2.1", "https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html",
         "https://ffmpeg.org", "https://ffmpeg.org/download.html#get-sources"},
        // The system libraries the program links or opens at run time.
        {"libde265", "Copyright (c) struktur AG and the libde265 contributors.", "LGPL 3",
         "https://www.gnu.org/licenses/lgpl-3.0.html", "https://github.com/strukturag/libde265",
         nullptr},
        {"libheif", "Copyright (c) struktur AG and the libheif contributors.", "LGPL 3",
         "https://www.gnu.org/licenses/lgpl-3.0.html", "https://github.com/strukturag/libheif",
         nullptr},
        {"libjpeg-turbo",
         "Copyright (C) the libjpeg-turbo authors; based on the work of the Independent JPEG "
         "Group.",
         "IJG, BSD-3-Clause and zlib licences",
         "https://github.com/libjpeg-turbo/libjpeg-turbo/blob/main/LICENSE.md",
         "https://libjpeg-turbo.org", nullptr},
        {"libmtp", "Copyright (C) the libmtp authors.", "LGPL 2.1",
         "https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html",
         "https://libmtp.sourceforge.net", nullptr},
        {"libsmbclient (Samba)", "Copyright (C) Andrew Tridgell and the Samba Team.", "GPL 3",
         "https://www.gnu.org/licenses/gpl-3.0.html", "https://www.samba.org", nullptr},
        {"libzip", "Copyright (C) Dieter Baron and Thomas Klausner.", "BSD-3-Clause",
         "https://opensource.org/license/bsd-3-clause", "https://libzip.org", nullptr},
        {"Qt 6", "Copyright (C) The Qt Company Ltd. and other contributors.", "LGPL 3",
         "https://www.gnu.org/licenses/lgpl-3.0.html", "https://www.qt.io",
         "https://download.qt.io/official_releases/qt/"},
        {"RSA Data Security, Inc. MD5 Message-Digest Algorithm",
         "Copyright (C) 1991-2, RSA Data Security, Inc. Created 1991. All rights reserved.", "RSA",
         nullptr, nullptr, nullptr},
        {"wavelib", nullptr, "BSD-3-Clause", "https://opensource.org/license/bsd-3-clause",
         nullptr, nullptr},
        {"xxHash", "Copyright (c) the xxHash authors.", "BSD-2-Clause",
         "https://opensource.org/license/bsd-2-clause", nullptr, nullptr},
        {"zlib", "Copyright (C) Jean-loup Gailly and Mark Adler.", "zlib licence",
         "https://zlib.net/zlib_license.html", "https://zlib.net", nullptr},
    };
    return rows;
}

// inFontUcs4 tests only the application's default font, and the choice is kept for the whole run,
// so a later font change keeps the first mark.
QString ComponentRowMark() {
    // The arrow of each row; where no installed font can draw it, the nearest one that can.
    static const QString mark = QFontMetrics(QGuiApplication::font()).inFontUcs4(0x2BA9)
                                    ? QStringLiteral("\u2BA9")
                                    : QStringLiteral("\u21B3");
    return mark;
}

QString DependenciesText() {
    // The language's separator, id 213, put after the intro, after every component name and after
    // each source label.
    const QString colon = GetLangString(213);
    auto coloured = [](const QString &text, uint32_t colour) {
        return BBCodeColor(BBCodeBold(text), colour);
    };
    const QString program = coloured(program_name::DecodePart(program_name::kFirstPart), kNameColour);
    const QString maker = coloured(MakerName(), kNameColour);
    QString text = GetLangStringArgs(10914, program, maker);
    // CRLF pairs separate the blocks; the stars share the star colour.
    text += BBCodeColor(QStringLiteral("\r\n\r\n") + QString(46, QLatin1Char(' ')) +
                            QStringLiteral("\u274A \u274A \u274A"),
                        kStarsColour);
    text += QStringLiteral("\r\n\r\n") + GetLangStringArg(11950, program) + colon;
    // A field counts only when it is non-null and not empty, so a table row may leave a field out
    // either way.
    auto present = [](const char *field) { return field && *field; };
    for (const TComponent &c : Components()) {
        text += QStringLiteral("\r\n\r\n") + ComponentRowMark() + QLatin1Char(' ') +
                coloured(QString::fromUtf8(c.Name), kRowColour) + colon;
        if (present(c.Home)) text += QLatin1Char(' ') + QString::fromUtf8(c.Home);
        if (present(c.Copyright)) text += QLatin1Char(' ') + QString::fromUtf8(c.Copyright);
        if (present(c.Licence))
            text += QLatin1Char(' ') + GetLangStringArg(11951, QString::fromUtf8(c.Licence)) +
                    QLatin1Char('.');
        if (present(c.LicenceAddress))
            text += QLatin1Char(' ') + QString::fromUtf8(c.LicenceAddress);
        // The source address follows the colon directly, with no space.
        if (present(c.Source))
            text += QStringLiteral("\r\n") + GetLangString(11952) + colon +
                    QString::fromUtf8(c.Source);
    }
    return text;
}

// firstTop is the top of the first shown row, and each shown row adds kVideoRowPitch: with
// firstTop 100 and the second pair empty, the tops are 100, -1, 138, 176, 214.
QList<TVideoRow> VideoRows(int firstTop, const std::function<QString(int)> &text) {
    // An empty text function falls back to GetLangString, the current language.
    const auto lookup = text ? text : std::function<QString(int)>(GetLangString);
    QList<TVideoRow> rows;
    int y = firstTop;
    for (int k = 0; k < kVideoCount; ++k) {
        TVideoRow row;
        row.Title = lookup(kFirstVideoTitle + 2 * k);
        row.Address = lookup(kFirstVideoTitle + 2 * k + 1);
        // Both strings must be non-empty; otherwise Top stays -1 and y does not advance, so no gap
        // is left.
        if (!row.Title.isEmpty() && !row.Address.isEmpty()) {
            row.Top = y;
            y += kVideoRowPitch;
        }
        // Every pair is returned, shown or not, so the list always has kVideoCount rows.
        rows << row;
    }
    return rows;
}

void tsHelpShow(TfMain &w) {
    QWidget *content = HelpContent(w);
    auto *heading = w.Ctl<QLabel>("lHelpOnline");
    auto *online = w.Ctl<QLabel>("imHelpOnline");
    auto *guide = w.Ctl<QLabel>("llHelpUserGuide");
    auto *bestPicture = w.Ctl<QLabel>("imHelpBestPractices");
    auto *best = w.Ctl<QLabel>("llBestPractices");
    auto *videos = w.Ctl<QLabel>("lHelpVideo");
    // All seven controls must exist; otherwise nothing on the page is changed.
    if (!content || !heading || !online || !guide || !bestPicture || !best || !videos) return;
    // Positions are device-independent pixels: Qt scales them, nothing is divided here.
    heading->setText(GetLangString(17080) + GetLangString(213));
    heading->adjustSize();
    online->setPixmap(HelpIcon(kOnlineIcon));
    // The online icon sits 10 px right of the heading's left edge and 12 px below its bottom.
    online->move(heading->x() + 10, heading->geometry().bottom() + 12);
    guide->setText(Link(GetHelpLink(true), GetLangString(17090)));
    guide->adjustSize();
    // The link is centred vertically on the icon: with a 32 px icon and a 16 px label, the link's
    // top is 8 px below the icon's.
    guide->move(online->x() + online->width() + 10,
                online->y() + (online->height() - guide->height()) / 2);
    // Without the best-practices row, the videos caption starts 60 px below the online icon; with
    // it, 60 px below that row's icon, which is one kVideoRowPitch lower.
    int videoTop = online->y() + 60;
    // Whether the best-practices row is shown depends on LoadLangText(54).
    if (LoadLangText(54)) {
        bestPicture->setPixmap(HelpIcon(kBestPracticesIcon));
        bestPicture->move(online->x(), online->y() + kVideoRowPitch);
        best->setText(Link(GetHelpLink2(true), GetLangString(17092)));
        best->adjustSize();
        best->move(guide->x(), bestPicture->y() + (bestPicture->height() - best->height()) / 2);
        videoTop = bestPicture->y() + 60;
        bestPicture->show();
        best->show();
    } else {
        bestPicture->hide();
        best->hide();
    }
    videos->move(heading->x(), videoTop);
    const int titleHeight = videos->height(); // as before the caption is set
    videos->setText(GetLangString(17000));
    videos->adjustSize();

    // A list left by an earlier show, with no hide in between, is removed first, so entries never
    // pile up.
    DeleteVideoList(content);
    auto *list = new THelpVideoList(content);
    // right and bottom start from the guide link and the caption, then grow with each placed
    // entry; the content's minimum size is both plus 24 px.
    int right = guide->geometry().right(), bottom = videos->geometry().bottom();
    // The first row starts 20 px below the caption's top plus its height measured before the text
    // was set.
    for (const TVideoRow &row : VideoRows(videos->y() + titleHeight + 20)) {
        auto *link = new QLabel(content);
        auto *picture = new QLabel(content);
        link->setObjectName(QStringLiteral("HelpVideoLink"));
        picture->setObjectName(QStringLiteral("HelpVideoPicture"));
        picture->setScaledContents(true);
        // Each entry is recorded before the hidden check, so the list owns every label it creates.
        list->entries.append(std::make_pair(QPointer<QLabel>(link), QPointer<QLabel>(picture)));
        if (row.Top < 0) {
            // Kept in the list, unplaced and hidden, like every entry the language leaves empty.
            link->hide();
            picture->hide();
            continue;
        }
        picture->setPixmap(HelpIcon(kVideoIcon));
        // The icon is 27 by 27 px, scaled to fit, and sits 3 px above the row's top.
        picture->setGeometry(videos->x() + 10, row.Top - 3, 27, 27);
        link->setTextFormat(Qt::RichText);
        // The label does not open links itself; linkActivated goes to OpenWebLink instead.
        link->setOpenExternalLinks(false);
        link->setText(Link(row.Address, row.Title));
        link->setFont(guide->font()); // the same look as the links above
        link->adjustSize();
        link->move(picture->x() + picture->width() + 10, row.Top);
        // The link is the connection's context, so the connection ends when the label is deleted.
        QObject::connect(link, &QLabel::linkActivated, link, &OpenWebLink);
        picture->show();
        link->show();
        right = std::max(right, link->geometry().right());
        bottom = std::max(bottom, picture->geometry().bottom());
    }
    content->setMinimumSize(right + 24, bottom + 24);
}

// Removes only the video list and its labels; the fixed controls stay where tsHelpShow put them.
void tsHelpHide(TfMain &w) {
    if (QWidget *content = HelpContent(w)) DeleteVideoList(content);
}

namespace {

// Show and hide of the help page, and the pointer entering the tip strip.
class THelpEvents : public QObject {
public:
    // Owned by the window through QObject parenting.
    THelpEvents(TfMain &w) : QObject(&w), w_(w) {}
    // Always returns false, so the watched widgets get every event as usual.
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The window's own part is gone while QWidget hides its children at its end.
        if (!dynamic_cast<TfMain *>(parent())) return false;
        // The help page's events go to show and hide; the only other watched object is the tip
        // strip.
        if (watched->objectName() == QLatin1String("tsHelp")) {
            if (event->type() == QEvent::Show) tsHelpShow(w_);
            if (event->type() == QEvent::Hide) tsHelpHide(w_);
        } else if (event->type() == QEvent::Enter) {
            // The strip counts the entries in its Tag; the third asks for tip 0, once per run.
            const int count = watched->property("Tag").toInt() + 1;
            watched->setProperty("Tag", count);
            // Equality, so only the third entry posts the tip; the Tag keeps counting and later
            // entries post nothing.
            if (count == 3)
                platform::PostMessageDelayed(w_.Receiver(), WM_ShowTip, 0, 0, 0);
        }
        return false;
    }

private:
    TfMain &w_;
};

} // namespace

// One THelpEvents serves both the help page and the strip; a missing control is skipped. Setting
// the strip's Tag to 0 here starts its entry count.
void ConnectHelpAboutControls(TfMain &w) {
    auto *events = new THelpEvents(w);
    if (QWidget *page = w.Ctl("tsHelp")) page->installEventFilter(events);
    if (QWidget *strip = w.Ctl("pbTipOnStarting1")) {
        strip->setProperty("Tag", 0);
        strip->installEventFilter(events);
    }
    // The text is rebuilt at each click, so it follows the current language; it is shown with
    // picture 11 of the tip dialog.
    if (auto *b = w.Ctl<QPushButton>("bDependencies"))
        QObject::connect(b, &QPushButton::clicked, &w, [] { MainTip(DependenciesText(), 11); });
}

} // namespace mainhelp
