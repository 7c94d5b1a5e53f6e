/*
 * Draws the tip pictures and the bulb icon, builds the tip dialog and opens only web and mail
 * links from it. The constructor creates the widgets at fixed pixel positions and colours them
 * from the theme record or from fixed fallbacks. The first showEvent runs FormShow, which writes
 * the BBCode text, turns addresses into links and resizes the text, the top panel and the dialog
 * to fit. done writes the two check boxes back through the caller's pointers. ShowTipEx skips the
 * dialog entirely in unattended runs or once termination is requested.
 */
#include "ui/Tip.h"

#include "core/Logs.h"
#include "platform/TermSignal.h"
#include "startup/CommandLine.h"
#include "ui/Bbcode2richedit.h"
#include "ui/UiTexts.h"
#include "ui/VisibleText.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Themes.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

// Draws at 210 logical pixels times ThemePictureScale and sets that as the device pixel ratio, so
// the 210 x 210 label gets a sharp image. An index outside 0..12 returns the blank transparent
// image. The motif follows index % 4, so indices 0, 4, 8 and 12 share one motif and differ only in
// hue.
QImage TipPicture(int index) {
    const int scale = ThemePictureScale(); // sharp at scale 2 too
    QImage image(210 * scale, 210 * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    if (index < 0 || index > 12) return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A soft rounded card with a motif per index: stacked pictures, a film strip, a wave...
    const QColor hue = QColor::fromHsv((index * 37 + 190) % 360, 120, 210);
    // The hue steps 37 degrees per index from 190: index 0 gives 190, and index 5 gives (185 +
    // 190) % 360 = 15. The card shades from a lighter tone at the top to the hue itself at the
    // bottom.
    QLinearGradient g(0, 0, 0, 210);
    g.setColorAt(0, hue.lighter(130));
    g.setColorAt(1, hue);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(8, 8, 194, 194), 28, 28);
    // This white fill and darker outline serve the picture, film-strip and magnifier cases; the
    // wave case replaces both before drawing.
    p.setBrush(QColor(255, 255, 255, 220));
    p.setPen(QPen(hue.darker(150), 3));
    switch (index % 4) {
    case 0: // two overlapping pictures
        p.drawRoundedRect(QRectF(40, 50, 90, 70), 8, 8);
        p.drawRoundedRect(QRectF(80, 90, 90, 70), 8, 8);
        p.drawEllipse(QPointF(105, 112), 9, 9);
        break;
    case 1: // film strip
        p.drawRect(QRectF(50, 45, 110, 120));
        for (int i = 0; i < 5; ++i) {
            p.drawRect(QRectF(55, 52 + i * 22, 8, 10));
            p.drawRect(QRectF(147, 52 + i * 22, 8, 10));
        }
        break;
    case 2: { // sound wave
        QPainterPath wave;
        wave.moveTo(40, 105);
        // A fast sine times a slow envelope, 35 pixels either side of y 105. At x = 40 both
        // factors are 0, and at x = 170 the envelope's argument is 130 / 42, about pi, so the wave
        // starts and ends near the centre line.
        for (int x = 40; x <= 170; x += 2)
            wave.lineTo(x, 105 + 35 * std::sin((x - 40) / 11.0) * std::sin((x - 40) / 42.0));
        // Without clearing the brush, the open path would be filled as a closed shape.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(wave);
        break;
    }
    default: // magnifier
        p.drawEllipse(QPointF(95, 95), 40, 40);
        p.setPen(QPen(Qt::white, 12, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(125, 125), QPointF(165, 165));
        break;
    }
    return image;
}

namespace {

// Drawn at 47 x 47 logical pixels, the size of the imIconTip label; a circle sits above a small
// grey rounded block.
QImage TipIcon() {
    const int scale = ThemePictureScale();
    QImage image(47 * scale, 47 * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xF5, 0xC2, 0x42));
    p.setPen(QPen(QColor(0xB0, 0x82, 0x10), 1.5));
    p.drawEllipse(QRectF(9, 3, 29, 29));
    p.setBrush(QColor(0x88, 0x88, 0x88));
    p.drawRoundedRect(QRectF(16, 31, 15, 11), 3, 3);
    return image;
}

// Returns the text for id from the language look-up, and the English literal whenever that text
// comes back empty.
QString Text(int id, const char *english) {
    const QString t = UiLangString(id, QString::fromLatin1(english));
    return t.isEmpty() ? QString::fromLatin1(english) : t;
}

// Web addresses written plainly in the text become links, in a colour readable on back.
void LinkAddresses(QTextDocument *doc, const QColor &back) {
    // Backgrounds with lightness under 0.5 get the first link colour, and lighter ones get the
    // second.
    const QColor link = back.lightnessF() < 0.5 ? QColor(0x8A, 0xB4, 0xF8) : QColor(0x1A, 0x5F, 0xB4);
    static const QRegularExpression re(
        QStringLiteral(R"((https?://|mailto:|www\.)[^\s<>"\]\[]+[^\s<>"\]\[.,;:!?)])"));
    QTextCursor c(doc);
    // Each find starts from the previous match's cursor. The guard stops the loop after 1000
    // matches.
    int guard = 0;
    while (guard++ < 1000) {
        c = doc->find(re, c);
        if (c.isNull()) break;
        QString url = c.selectedText();
        if (url.startsWith(QLatin1String("www."))) url.prepend(QStringLiteral("https://"));
        QTextCharFormat f;
        f.setAnchor(true);
        f.setAnchorHref(url);
        f.setFontUnderline(true);
        f.setForeground(link);
        // Merging keeps the formatting the BBCode writer already set, such as bold or size, and
        // only adds the anchor, underline and colour.
        c.mergeCharFormat(f);
    }
}

} // namespace

// The scheme is compared in lower case, so "HTTPS:" passes. An invalid URL or any other scheme,
// such as file:, is logged as a warning with the address and refused.
bool OpenTipLink(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                           scheme != QLatin1String("mailto"))) {
        if (TLogs *log = gLogs)
            log->Log(QStringLiteral("Tip"), __LINE__, QStringLiteral("reMsgLinkClick"),
                     QStringLiteral("Link not opened"), llWarning, url.toString());
        return false;
    }
    // Goes to the opener installed with SetUrlOpener, or else to the desktop's.
    OpenUrl(url);
    return true;
}

// counter and showHints belong to the caller and are written only in done. A null pointer hides
// the matching check box.
TfTip::TfTip(QWidget *owner, int pictureIndex, QCheckBox *showHints, int32_t *counter,
             const QString &text)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      counter_(counter), showHints_(showHints), text_(text) {
    setObjectName(QStringLiteral("fTip"));
    resize(686, 294);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    pTop = new QWidget(this);
    pTop->setObjectName(QStringLiteral("pTop"));
    pTop->setGeometry(0, 0, 686, 232);
    pTop->setAutoFillBackground(true);
    imTip = new QLabel(pTop);
    imTip->setObjectName(QStringLiteral("imTip"));
    imTip->setGeometry(454, 10, 210, 210);
    imTip->setScaledContents(true);
    imTip->hide();
    reMsg = new QTextBrowser(pTop);
    reMsg->setObjectName(QStringLiteral("reMsg"));
    reMsg->setGeometry(16, 27, 437, 182);
    reMsg->setReadOnly(true);
    reMsg->setFrameShape(QFrame::NoFrame);
    // The browser never navigates itself; each click arrives at reMsgLinkClick through
    // anchorClicked.
    reMsg->setOpenLinks(false);
    reMsg->setFocusPolicy(Qt::NoFocus);
    reMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reMsg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The text area is transparent so that pTop's themed background shows behind the message.
    reMsg->viewport()->setAutoFillBackground(false);
    reMsg->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    QFont msgFont(QStringLiteral("Tahoma"));
    msgFont.setPixelSize(13);
    reMsg->setFont(msgFont);
    connect(reMsg, &QTextBrowser::anchorClicked, this, &TfTip::reMsgLinkClick);
    bOk = new QPushButton(this);
    bOk->setObjectName(QStringLiteral("bOk"));
    bOk->setGeometry(16, 247, 97, 33);
    bOk->setDefault(true);
    // OK goes through done, so the check box choices are written back before the dialog closes.
    connect(bOk, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    cbDoNotShowThisTipAgain = new QCheckBox(this);
    cbDoNotShowThisTipAgain->setObjectName(QStringLiteral("cbDoNotShowThisTipAgain"));
    cbDoNotShowThisTipAgain->setGeometry(127, 244, 410, 20);
    cbShowDoNotShowAnyHintAgain = new QCheckBox(this);
    cbShowDoNotShowAnyHintAgain->setObjectName(QStringLiteral("cbShowDoNotShowAnyHintAgain"));
    cbShowDoNotShowAnyHintAgain->setGeometry(127, 264, 410, 20);
    imIconTip = new QLabel(this);
    imIconTip->setObjectName(QStringLiteral("imIconTip"));
    imIconTip->setGeometry(607, 238, 47, 47);
    imIconTip->setPixmap(QPixmap::fromImage(TipIcon()));

    // When the theme record has no default font face, a fixed font and fixed colours are used
    // instead of the message-box colours.
    if (Theme.DefaultFont.Face.isEmpty()) {
        const ThemeFont rec = ParseThemeFont(QStringLiteral("(Arial, 9, 0x00, 0x000000)"));
        ApplyThemeFont(this, rec, tfAll, 1.0f);
        SetWidgetFontColor(pTop, 0x000000);
        SetWidgetBackColor(pTop, WebToPlatformColor(0xE3F9FE));
        SetWidgetFontColor(this, 0x000000);
        SetWidgetBackColor(this, WebToPlatformColor(0x18B5D6));
    } else {
        ApplyThemeFont(this, Theme.DefaultFont, tfAll, 1.0f);
        SetWidgetFontColor(pTop, Theme.ColorMsgBoxTopFont);
        SetWidgetBackColor(pTop, Theme.ColorMsgBoxTopBack);
        SetWidgetFontColor(this, Theme.ColorMsgBoxBottomFont);
        SetWidgetBackColor(this, Theme.ColorMsgBoxBottomBack);
    }
    // The text and box colours are copied from the palettes after theming, so they follow
    // whichever branch above ran.
    SetWidgetFontColor(reMsg, ToPlatformColor(pTop->palette().color(QPalette::WindowText)));
    for (QCheckBox *box : {cbDoNotShowThisTipAgain, cbShowDoNotShowAnyHintAgain})
        SetWidgetFontColor(box, ToPlatformColor(palette().color(QPalette::WindowText)));

    if (pictureIndex != -1) {
        imTip->setPixmap(QPixmap::fromImage(TipPicture(pictureIndex)));
        imTip->show();
    }
    // Each check box is shown only when the caller gave somewhere to write its answer.
    cbDoNotShowThisTipAgain->setVisible(counter_ != nullptr);
    cbShowDoNotShowAnyHintAgain->setVisible(showHints_ != nullptr);
    setWindowTitle(Text(105, "Tips"));
    cbDoNotShowThisTipAgain->setText(Text(11906, "Hide the tooltips"));
    cbShowDoNotShowAnyHintAgain->setText(Text(11908, "Hide all tooltips and advice"));
    bOk->setText(Text(123, "OK"));
}

// Runs once per dialog because of shown_; a second show would otherwise add the text again.
void TfTip::FormShow() {
    if (shown_) return;
    shown_ = true;
    // The text's right edge is the picture's left edge, or the dialog's edge when there is no
    // picture, minus 15. With the picture at x 454: 454 - 16 - 15 = 423 pixels wide; without it:
    // 686 - 16 - 15 = 655.
    const int right = imTip->isVisibleTo(this) ? imTip->x() : width();
    reMsg->resize(right - reMsg->x() - 15, reMsg->height());
    TBBCode2RichEdit writer(reMsg, QStringLiteral("["), QStringLiteral("]"));
    writer.SetTabStops(10);
    // Hidden formatting characters are shown; names inside the text come through BBCodeLiteral.
    writer.AddText(VisibleText(text_, true), true);
    // Links are added after the text is written, and their colour is judged against pTop's
    // background.
    LinkAddresses(reMsg->document(), pTop->palette().color(QPalette::Window));
    writer.FitHeight();
    // A text taller than the screen scrolls, so that OK and the boxes stay on the screen.
    QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const int screenHeight = screen ? screen->availableGeometry().height() : 768;
    // The space left for the text: screen height less 32, 40, the strip below pTop, the text's top
    // offset and 20. With a 768-pixel screen and the first layout: 768 - 32 - 40 - 62 - 27 - 20 =
    // 587. It is never less than 100.
    const int maxText = std::max(100, screenHeight - 32 - 40 - (height() - pTop->height()) -
                                          reMsg->y() - 20);
    if (reMsg->height() > maxText) {
        // A capped text gets a scroll bar and keyboard focus, so it can be scrolled.
        reMsg->setFixedHeight(maxText);
        reMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        reMsg->setFocusPolicy(Qt::StrongFocus);
    }
    // gap is the space under the text inside pTop. If it is 19 or less, pTop and the dialog grow
    // by 20 - gap: text ending at 225 in a 232-pixel panel gives gap 7 and growth 13. The bottom
    // widgets move down by the same amount.
    const int gap = pTop->height() - reMsg->y() - reMsg->height();
    if (gap <= 19) {
        pTop->resize(pTop->width(), pTop->height() + 20 - gap);
        resize(width(), height() + 20 - gap);
        for (QWidget *w : std::initializer_list<QWidget *>{bOk, cbDoNotShowThisTipAgain,
                                                           cbShowDoNotShowAnyHintAgain, imIconTip})
            w->move(w->x(), w->y() + 20 - gap); // anchored to the bottom edge
    }
    // Centres the text vertically in pTop, then centres the picture in the width to the right of
    // the text.
    reMsg->move(reMsg->x(), (pTop->height() - reMsg->height()) / 2);
    const int R = reMsg->x() + reMsg->width();
    imTip->move(int((width() - R - imTip->width()) * 0.5) + R,
                int((pTop->height() - imTip->height()) * 0.5));
}

// The layout runs before the base class shows the dialog, so the first frame already has the final
// sizes.
void TfTip::showEvent(QShowEvent *event) {
    FormShow();
    QDialog::showEvent(event);
}

// QDialog's reject also ends in done, so Escape and the close button keep the choices too. The
// counter becomes -1 only when its box is ticked. The caller's box is set to the opposite of "hide
// all", so leaving that box unticked ticks the caller's box again.
void TfTip::done(int result) {
    if (counter_ && cbDoNotShowThisTipAgain->isChecked()) *counter_ = -1;
    if (showHints_) showHints_->setChecked(!cbShowDoNotShowAnyHintAgain->isChecked());
    QDialog::done(result);
}

// The result is ignored; a refused link is already logged by OpenTipLink.
void TfTip::reMsgLinkClick(const QUrl &url) {
    OpenTipLink(url);
}

void ShowTip(const QString &text, int pictureIndex) {
    ShowTipEx(text, nullptr, nullptr, pictureIndex);
}

void ShowTipEx(const QString &text, int32_t *counter, QCheckBox *showHints, int pictureIndex) {
    // Nobody reads a tip in a run without a person, nor once the program is told to end: a tip
    // waits for its OK and would hold the run open.
    if (IsUnattendedRun() || platform::TerminationRequested()) {
        if (TLogs *log = gLogs)
            log->Log(QStringLiteral("Tip"), __LINE__, QStringLiteral("ShowTipEx"),
                     QStringLiteral("Tip not shown: nobody answers it"), llInfo);
        return;
    }
    // The owner is the active window, or none when no window is active. exec blocks until the
    // dialog closes, and done writes through counter and showHints, so both must stay valid until
    // then.
    TfTip tip(QApplication::activeWindow(), pictureIndex, showHints, counter, text);
    tip.exec();
}
