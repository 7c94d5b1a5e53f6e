/*
 * Builds and runs the program's modal message box and draws its round icons. ShowMsgDlg first
 * returns an answer already remembered in the caller's combo box, then answers on the standard
 * error when nobody is present, and only otherwise builds a TfMsgDlg and runs it. The constructor
 * lays everything out from fixed starting geometries: it measures the wrapped message, widens the
 * form or wraps the text in a scroll area to fit the screen, stacks the panel, buttons and
 * remember list, and ends with SetKindAndButtons. Clicks go through done, which copies the list's
 * choice back into the caller's combo box unless the answer came from Escape or the close button.
 */
#include "ui/Msgdlg.h"

#include "platform/FileSystem.h"
#include "startup/CommandLine.h"

#include "ui/UiTexts.h"
#include "ui/VisibleText.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Themes.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTextLayout>

#include <cmath>
#include <cstdio>

namespace {

// Looks up a translated text by id; an empty translation falls back to the given text, which may
// differ from the English one.
QString Text(int id, const QString &english, const QString &fallback) {
    const QString t = UiLangString(id, english);
    return t.isEmpty() ? fallback : t;
}

// One row of buttons: how many, which buttons from left to right, which one is the default (an
// index into the button array, not into order) and the pixels between buttons.
struct ButtonSet {
    int count;
    int order[3]; // indexes into the dialog's button array: ok, yes, no, cancel, retry, ignore
    int def;
    int gap;
};
// 0 ok, 1 yes, 2 no, 3 cancel, 4 retry, 5 ignore
const ButtonSet kSets[6] = {
    {1, {0}, 0, 0},        {2, {0, 3}, 0, 100}, {3, {3, 4, 5}, 4, 40},
    {3, {1, 2, 3}, 1, 40}, {2, {1, 2}, 1, 100}, {2, {4, 3}, 4, 100},
};

// Room kept between a dialog and the screen's edges, and for the window's title bar.
constexpr int kScreenGap = 16;
// Subtracted from the screen's height when limiting how tall the message may grow.
constexpr int kTitleBar = 40;
// The remember list's distance from the dialog's left and bottom edges, as the buttons keep theirs.
constexpr int kRememberMargin = 12;

// Tries the owner's screen, then the primary screen, and falls back to 1024 x 768 when neither
// exists.
QRect AvailableScreen(QWidget *owner) {
    QScreen *screen = owner ? owner->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Width of the widest line the text takes when wrapped at width: more than width when a word
// cannot be broken.
int WidestLine(const QString &text, const QFont &font, int width) {
    QString t = text;
    // Newlines become line separators so the layout breaks there, as the label does.
    t.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(t, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Each line is laid out at the same width; naturalTextWidth exceeds it only when a word
        // cannot be broken.
        line.setLineWidth(width);
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    // A few pixels more: shaping and a last glyph's overhang can draw past the measured width.
    return int(std::ceil(widest)) + 4;
}

} // namespace

// Index 0 is the warning, 1 information, 2 question and 3 error; SetKindAndButtons picks them in
// that way.
QImage MsgDlgIcon(int index) {
    static const QColor discs[4] = {QColor(0xF0, 0x8C, 0x1E), QColor(0x2F, 0x7D, 0xD1),
                                    QColor(0x8A, 0x4F, 0xC6), QColor(0xD6, 0x33, 0x33)};
    // At the screen's density, so the icon stays sharp at scale 2.
    const int scale = ThemePictureScale();
    // For example, at scale 2 this is 100 x 100 pixels, still 50 x 50 logical, and the painter
    // below draws in logical units.
    QImage image(50 * scale, 50 * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    // An index outside 0..3 returns the transparent image without any drawing.
    if (index < 0 || index > 3) return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(18, 16), 34);
    g.setColorAt(0, discs[index].lighter(135));
    g.setColorAt(1, discs[index]);
    p.setPen(QPen(discs[index].darker(125), 1.5));
    p.setBrush(g);
    p.drawEllipse(QRectF(2.5, 2.5, 45, 45));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The error icon is a white cross drawn with round-capped lines; the other three show a white
    // glyph centred in the disc.
    if (index == 3) {
        p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(17, 17), QPointF(33, 33));
        p.drawLine(QPointF(33, 17), QPointF(17, 33));
    } else {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(30);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        const char *glyph = index == 0 ? "!" : index == 1 ? "i" : "?";
        p.drawText(QRectF(0, 0, 50, 50), Qt::AlignCenter, QString::fromLatin1(glyph));
    }
    return image;
}

TfMsgDlg::TfMsgDlg(QWidget *owner, QComboBox *rememberCombo, int width, int buttons, eMsgKind kind,
                   const QString &text)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      RememberCombo(rememberCombo) {
    setObjectName(QStringLiteral("fMsgDlg"));
    setModal(true);
    // The starting size; every measurement below is taken from these geometries before anything is
    // resized.
    resize(488, 136);
    QFont formFont(QStringLiteral("Tahoma"));
    formFont.setPixelSize(11);
    setFont(formFont);

    pTop = new QWidget(this);
    pTop->setObjectName(QStringLiteral("pTop"));
    pTop->setGeometry(0, 0, 488, 78);
    pTop->setAutoFillBackground(true);
    imIcon = new QLabel(pTop);
    imIcon->setObjectName(QStringLiteral("imIcon"));
    imIcon->setGeometry(13, 13, 50, 50);
    lMessage = new QLabel(pTop);
    lMessage->setObjectName(QStringLiteral("lMessage"));
    lMessage->setWordWrap(true);
    lMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lMessage->setGeometry(90, 20, 378, 13);
    // Each of the six buttons starts hidden at y 90, 89 x 33, and its click closes the dialog
    // through done with its result value, which exec then returns.
    QPushButton **all[6] = {&bOk, &bYes, &bNo, &bCancel, &bRetry, &bIgnore};
    const char *names[6] = {"bOk", "bYes", "bNo", "bCancel", "bRetry", "bIgnore"};
    const int results[6] = {mrOk, mrYes, mrNo, mrCancel, mrRetry, mrIgnore};
    for (int i = 0; i < 6; ++i) {
        *all[i] = new QPushButton(this);
        (*all[i])->setObjectName(QLatin1String(names[i]));
        (*all[i])->setGeometry(0, 90, 89, 33);
        (*all[i])->setAutoDefault(false);
        (*all[i])->hide();
        const int result = results[i];
        connect(*all[i], &QPushButton::clicked, this, [this, result] { done(result); });
    }
    cbQuestionAlways = new QComboBox(this);
    cbQuestionAlways->setObjectName(QStringLiteral("cbQuestionAlways"));
    cbQuestionAlways->setGeometry(kRememberMargin, 115, 167, 19);
    cbQuestionAlways->hide();
    lQuestionAlways = new QLabel(this);
    lQuestionAlways->setObjectName(QStringLiteral("lQuestionAlways"));
    lQuestionAlways->setBuddy(cbQuestionAlways);
    lQuestionAlways->hide();

    // Taken before any resize: label width 378, label x 90, form width 488, so the label keeps 110
    // pixels of margins whatever width the form gets.
    const int L0 = lMessage->width(), X0 = lMessage->x(), F0 = this->width();

    // Font: the theme's default font, or Arial 9 black before any theme.
    {
        // The theme's font is used only when it has both a face and a nonzero size.
        const ThemeFont rec = !Theme.DefaultFont.Face.isEmpty() && Theme.DefaultFont.Size != 0
                                  ? Theme.DefaultFont
                                  : ParseThemeFont(QStringLiteral("(Arial, 9, 0x00, 0x000000)"));
        ApplyThemeFont(this, rec, tfAll, 1.0f);
        ApplyThemeFont(pTop, rec, tfAll, 1.0f);
        lMessage->setFont(font());
    }
    // Colours: two bands only when the theme gives two different backgrounds.
    if (Theme.ColorMsgBoxTopBack != Theme.ColorMsgBoxBottomBack) {
        SetWidgetFontColor(pTop, Theme.ColorMsgBoxTopFont);
        SetWidgetFontColor(lMessage, Theme.ColorMsgBoxTopFont);
        SetWidgetBackColor(pTop, Theme.ColorMsgBoxTopBack);
        SetWidgetBackColor(this, Theme.ColorMsgBoxBottomBack);
    } else {
        const QPalette sys = QApplication::palette();
        SetWidgetBackColor(pTop, ToPlatformColor(sys.color(QPalette::Base)));
        SetWidgetBackColor(this, ToPlatformColor(sys.color(QPalette::Button)));
        SetWidgetFontColor(this, ToPlatformColor(sys.color(QPalette::WindowText)));
        SetWidgetFontColor(pTop, ToPlatformColor(sys.color(QPalette::WindowText)));
        SetWidgetFontColor(lMessage, ToPlatformColor(sys.color(QPalette::WindowText)));
    }

    // A caller's width replaces 488; the panel is then stretched to match.
    if (width != -1) resize(width, this->height());
    pTop->setGeometry(0, 0, this->width(), pTop->height());
    const int lowerHeight = this->height() - pTop->height();
    // Taken before the panel grows: with the starting geometry the buttons sit 12 pixels below the
    // panel, and they keep that gap later.
    const int buttonsGap = bOk->y() - pTop->height();

    // The message is shown as written: plain text (a file name may hold '<' and '>') with the
    // characters that plain text would still hide or reorder made visible.
    lMessage->setTextFormat(Qt::PlainText);
    const QString shown = VisibleText(text, true);
    lMessage->setText(shown);
    // The label keeps its margins (left 90, right 20). A line that cannot be broken (a long file
    // name) widens the form by what the label lacks, up to the screen's width; beyond that, and
    // for a text taller than the screen, the text scrolls, so the buttons stay on the screen.
    const QRect screen = AvailableScreen(owner);
    const int margins = F0 - L0;
    const int designLabelWidth = this->width() - margins;
    // With a screen 1920 wide this allows 1920 - 32 - 110 = 1778 pixels for the label; never less
    // than its starting width.
    const int maxLabelWidth = std::max(designLabelWidth, screen.width() - 2 * kScreenGap - margins);
    const int widest = WidestLine(shown, lMessage->font(), designLabelWidth);
    const int labelWidth = std::clamp(widest, designLabelWidth, maxLabelWidth);
    // The form only ever widens here, never narrows below its starting width.
    if (labelWidth > designLabelWidth) resize(margins + labelWidth, this->height());
    const int rememberHeight = RememberCombo ? 20 : 0;
    // Once the text outgrows the icon the panel is its height plus this much.
    const int panelExtra = pTop->height() + 20 - imIcon->y() - imIcon->height();
    // A dialog filling the whole screen's height looks like a fault: two thirds at most.
    const int maxLabelHeight =
        std::max(50, std::min(screen.height() * 2 / 3, screen.height() - 2 * kScreenGap -
                                                           kTitleBar - lowerHeight - rememberHeight) -
                         panelExtra);
    // Height of the wrapped text at the chosen width, at least 1.
    int labelHeight = std::max(1, lMessage->heightForWidth(labelWidth));
    QWidget *box = lMessage;
    // The scroll area is used when the text is too tall, or when a word is wider than even the
    // widest allowed label.
    if (labelHeight > maxLabelHeight || widest > labelWidth) {
        sbMessage = new QScrollArea(pTop);
        sbMessage->setObjectName(QStringLiteral("sbMessage"));
        sbMessage->setFrameShape(QFrame::NoFrame);
        sbMessage->setWidgetResizable(false);
        sbMessage->viewport()->setAutoFillBackground(false);
        sbMessage->setFocusPolicy(Qt::StrongFocus); // arrows and page keys scroll the text
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sbMessage);
        const bool tall = labelHeight > maxLabelHeight;
        // A tall text gives up the vertical bar's width; a word wider than the label keeps its
        // full width and scrolls sideways.
        const int innerWidth = std::max(widest, labelWidth - (tall ? bar : 0));
        labelHeight = std::max(1, lMessage->heightForWidth(innerWidth));
        lMessage->setFixedSize(innerWidth, labelHeight);
        sbMessage->setWidget(lMessage);
        lMessage->setAutoFillBackground(false); // setWidget fills it; the panel shows through
        // A horizontal bar adds its height to what is shown, still capped at the maximum height.
        const int visible = std::min(labelHeight + (widest > labelWidth ? bar : 0), maxLabelHeight);
        sbMessage->setGeometry(X0, 20, labelWidth, visible);
        box = sbMessage;
    } else {
        lMessage->setGeometry(X0, 20, labelWidth, labelHeight);
    }

    // The panel keeps 15 pixels below the text once the text reaches past the icon: text from 20
    // to 120 gives 78 + 120 - 63 = 135; a short text keeps 78.
    const int panel = std::max(pTop->height(), pTop->height() + box->y() + box->height() -
                                                   imIcon->y() - imIcon->height());
    pTop->setGeometry(0, 0, this->width(), panel);
    resize(this->width(), lowerHeight + panel);

    // The list shows only the answers the caller's tag allows; a tag other than 0, 1 or 2 leaves
    // it empty.
    if (RememberCombo) {
        cbQuestionAlways->show();
        const QString always =
            Text(15031, QStringLiteral("Always answer: %0%"), QStringLiteral("Always answer: %0%"));
        const QString no = Text(121, QStringLiteral("No"), QStringLiteral("No"));
        const QString yes = Text(120, QStringLiteral("Yes"), QStringLiteral("Yes"));
        const QString ask = Text(15032, QStringLiteral("Always ask"), QStringLiteral("Always ask"));
        QString alwaysNo = always, alwaysYes = always;
        alwaysNo.replace(QStringLiteral("%0%"), no);
        alwaysYes.replace(QStringLiteral("%0%"), yes);
        switch (RememberTag()) {
        case 0: cbQuestionAlways->addItems({ask, alwaysNo, alwaysYes}); break;
        case 1: cbQuestionAlways->addItems({ask, alwaysNo}); break;
        case 2: cbQuestionAlways->addItems({ask, alwaysYes}); break;
        default: break;
        }
        // The caller's index is clamped to the items present; an empty list gives -1, no
        // selection.
        cbQuestionAlways->setCurrentIndex(
            std::min(RememberCombo->currentIndex(), cbQuestionAlways->count() - 1));
        connect(cbQuestionAlways, &QComboBox::currentIndexChanged, this,
                &TfMsgDlg::cbQuestionAlwaysChange);
        // In the dialog's font, below the buttons, with the margins the buttons keep, after a
        // caption that says what the list keeps; where it is kept shows on hovering.
        cbQuestionAlways->setFont(font());
        const QSize combo = cbQuestionAlways->sizeHint();
        cbQuestionAlways->resize(std::max(167, combo.width()), combo.height());
        lQuestionAlways->setFont(font());
        lQuestionAlways->setText(Text(19765, QStringLiteral("For this question from now on:"),
                                      QStringLiteral("For this question from now on:")));
        lQuestionAlways->adjustSize();
        const QString where = UiLangStringArgs(
            19766,
            QStringLiteral("Your choice is kept for this kind of question.\nTo change it later: "
                           "%0% > %1% > %2% (tick \"%3%\" on the %4% tab to see it)."),
            {Text(10002, QStringLiteral("Configuration"), QStringLiteral("Configuration")),
             Text(10206, QStringLiteral("Expert"), QStringLiteral("Expert")),
             Text(19902, QStringLiteral("Analysis"), QStringLiteral("Analysis")),
             Text(10956, QStringLiteral("Show Expert tab"), QStringLiteral("Show Expert tab")),
             Text(10204, QStringLiteral("Advanced"), QStringLiteral("Advanced"))});
        lQuestionAlways->setToolTip(where);
        cbQuestionAlways->setToolTip(where);
        lQuestionAlways->show();
        // Label, half a margin, list and a margin on each side; the form widens to fit them.
        const int wanted = kRememberMargin + lQuestionAlways->width() + kRememberMargin / 2 +
                           cbQuestionAlways->width() + kRememberMargin;
        if (wanted > this->width()) {
            resize(wanted, this->height());
            pTop->setGeometry(0, 0, this->width(), pTop->height());
        }
        // The list takes a row of its own below the buttons.
        resize(this->width(), this->height() + combo.height() + kRememberMargin / 2);
    }
    const int listX =
        RememberCombo ? kRememberMargin + lQuestionAlways->width() + kRememberMargin / 2
                      : kRememberMargin;
    // The list is placed even when hidden, 12 pixels above the bottom edge, with its caption
    // centred on it vertically.
    cbQuestionAlways->move(listX, this->height() - cbQuestionAlways->height() - kRememberMargin);
    lQuestionAlways->move(kRememberMargin,
                          cbQuestionAlways->y() +
                              (cbQuestionAlways->height() - lQuestionAlways->height()) / 2);

    // The buttons sit 12 pixels below the panel's final height.
    for (QPushButton *b : {bOk, bYes, bNo, bCancel, bRetry, bIgnore})
        b->move(b->x(), panel + buttonsGap);

    // A text at least two pixels shorter than the icon is centred against it: 13 high gives y = 13
    // + (50 - 13) / 2 = 31.
    if (imIcon->height() >= box->height() + 2)
        box->move(box->x(), imIcon->y() + (imIcon->height() - box->height()) / 2);

    // Must come after every resize: the buttons are centred on the final width.
    SetKindAndButtons(kind, buttons);
    // The dialog cannot be resized by the user, as its layout is computed only once.
    setFixedSize(size());
}

int TfMsgDlg::RememberTag() const {
    // -1 when there is no list, a value no case below accepts.
    return RememberCombo ? RememberCombo->property("Tag").toInt() : -1;
}

void TfMsgDlg::SetKindAndButtons(eMsgKind kind, int buttons) {
    int defaultSet = 0;
    switch (kind) {
    case Warning:
        setWindowTitle(Text(15004, QStringLiteral("Warning"), QStringLiteral("Warning")));
        imIcon->setPixmap(QPixmap::fromImage(MsgDlgIcon(0)));
        break;
    case Error:
        setWindowTitle(Text(15000, QStringLiteral("Error"), QStringLiteral("Error")));
        imIcon->setPixmap(QPixmap::fromImage(MsgDlgIcon(3)));
        break;
    case Information:
        setWindowTitle(Text(15002, QStringLiteral("Information"), QStringLiteral("Information")));
        imIcon->setPixmap(QPixmap::fromImage(MsgDlgIcon(1)));
        break;
    case Confirmation:
        setWindowTitle(Text(15006, QStringLiteral("Question"), QStringLiteral("Confirmation")));
        imIcon->setPixmap(QPixmap::fromImage(MsgDlgIcon(2)));
        // Questions default to the Yes/No row; the other kinds default to OK alone.
        defaultSet = 4;
        break;
    }
    const int set = buttons == -1 ? defaultSet : buttons;
    QPushButton *all[6] = {bOk, bYes, bNo, bCancel, bRetry, bIgnore};
    // A set outside 0..5 shows no button and sets no default.
    if (set >= 0 && set <= 5) {
        const ButtonSet &s = kSets[set];
        const int W = width();
        int total = 0;
        for (int i = 0; i < s.count; ++i) total += all[s.order[i]]->width();
        // For example, on a form 488 wide with two buttons of 89 and a gap of 100: (488 - 178 -
        // 100) / 2 = 105, so the second starts at 294; a single button starts at (488 - 89) / 2 =
        // 199.
        int x = s.count == 1 ? (W - total) / 2 : (W - total - s.gap * (s.count - 1)) / 2;
        for (int i = 0; i < s.count; ++i) {
            QPushButton *b = all[s.order[i]];
            b->move(x, b->y());
            b->show();
            x += b->width() + s.gap;
        }
        // Enter presses this button, and it also takes the focus.
        all[s.def]->setDefault(true);
        all[s.def]->setFocus();
    }
    bOk->setText(Text(123, QStringLiteral("OK"), QStringLiteral("Ok")));
    bYes->setText(Text(120, QStringLiteral("Yes"), QStringLiteral("Yes")));
    bNo->setText(Text(121, QStringLiteral("No"), QStringLiteral("No")));
    bCancel->setText(Text(124, QStringLiteral("Cancel"), QStringLiteral("Cancel")));
    bRetry->setText(Text(125, QStringLiteral("Retry"), QStringLiteral("Retry")));
    bIgnore->setText(Text(126, QStringLiteral("Ignore"), QStringLiteral("Ignore")));
}

void TfMsgDlg::cbQuestionAlwaysChange(int index) {
    const int tag = RememberTag();
    auto set = [this](bool yes, bool no) {
        bYes->setEnabled(yes);
        bNo->setEnabled(no);
    };
    // A remembered answer disables the opposite button: with tag 0, index 1 ("always No") disables
    // Yes and index 2 ("always Yes") disables No; "Always ask" enables both.
    if (index == 0 && (tag == 0 || tag == 1 || tag == 2))
        set(true, true);
    else if (tag == 2 && index == 1)
        set(true, false);
    else if (tag == 1 && index == 1)
        set(false, true);
    else if (tag == 0 && index == 2)
        set(true, false);
    else if (tag == 0 && index == 1)
        set(false, true);
}

void TfMsgDlg::done(int result) {
    // An answer by Escape or the close button remembers nothing: the list may say "always Yes".
    if (RememberCombo && !answeredByKey_)
        RememberCombo->setCurrentIndex(cbQuestionAlways->currentIndex());
    QDialog::done(result);
}

// When none of Cancel, No or OK is shown, nothing is answered and the dialog stays open.
void TfMsgDlg::reject() {
    // Escape and the close button answer like the most cautious button shown: Cancel, else No,
    // else OK.
    for (QPushButton *b : {bCancel, bNo, bOk})
        if (!b->isHidden()) {
            answeredByKey_ = true;
            done(b == bCancel ? mrCancel : b == bNo ? mrNo : mrOk);
            return;
        }
}

namespace {

// A run without a person has nobody to answer: the text goes to the standard error and the
// answer is the most cautious button of the set, as Escape would give.
int UnattendedAnswer(const QString &text, eMsgKind kind, int buttons) {
    // Kinds above Confirmation print as "Warning".
    static const char *const kKinds[] = {"Warning", "Error", "Information", "Question"};
    std::fprintf(stderr, "%s: %s\n", kKinds[kind <= Confirmation ? kind : 0],
                 qUtf8Printable(VisibleText(text)));
    std::fflush(stderr);
    // mbDefault means Yes/No for a question and OK otherwise; OK answers OK, Yes/No answers No,
    // and every other value answers Cancel, which each remaining set shows.
    const int set = buttons == mbDefault ? (kind == Confirmation ? mbYesNo : mbOk) : buttons;
    switch (set) {
    case mbOk: return mrOk;
    case mbYesNo: return mrNo;
    default: return mrCancel;
    }
}

} // namespace

int ShowMsgDlg(const QString &text, eMsgKind kind, int buttons, int width,
               QComboBox *rememberCombo) {
    // A remembered answer wins before the unattended check, so it also applies in a run without a
    // person; index 0 ("Always ask") falls through.
    if (rememberCombo && rememberCombo->currentIndex() != 0) {
        switch (rememberCombo->property("Tag").toInt()) {
        case 2: return mrYes;
        case 1: return mrNo;
        // With tag 0 the list is ask, always No, always Yes, so index 1 means No.
        case 0: return rememberCombo->currentIndex() == 1 ? mrNo : mrYes;
        default: return 0;
        }
    }
    if (IsUnattendedRun()) return UnattendedAnswer(text, kind, buttons);
    // The active window may be null; AvailableScreen then falls back to the primary screen.
    TfMsgDlg dialog(QApplication::activeWindow(), rememberCombo, width, buttons, kind, text);
    return dialog.exec();
}

bool ConfirmReplaceFile(const QString &path) {
    // No existing file means nothing to replace: true without asking.
    if (!platform::PathExists(path)) return true;
    const QString text = UiLangStringArgs(
        12217, QStringLiteral("The file already exists. Do you want to replace it?"),
        {QStringLiteral("Quellbrook")});
    // Unattended, a question with default buttons answers No, so the file is then never replaced.
    if (IsUnattendedRun()) return UnattendedAnswer(text, Confirmation, -1) == mrYes;
    // No remember list and the default width and buttons: Yes and No, with Yes as the default.
    TfMsgDlg dialog(QApplication::activeWindow(), nullptr, -1, -1, Confirmation, text);
    return dialog.exec() == mrYes;
}
