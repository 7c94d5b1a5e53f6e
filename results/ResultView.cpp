/*
 * Builds a scan's result view: a summary panel on the left and, on the right, the grid area, a
 * two-panel status bar, a job overlay and a cell hint, both floating over the grid. The view
 * starts with an empty dgScan widget, which SetGrid swaps for the real grid before raising the
 * floating widgets above it. The cell hint takes its texts and state numbers from CellHintFacts,
 * draws the state pictures itself and is placed by CellHintPlace. The overlay animates the theme's
 * progress frames, sizes its fill with OverlayFillWidth and writes 1 to a caller's flag when its
 * button is pressed. Each colour falls back to a fixed one when the theme gives 0.
 */
#include "results/ResultView.h"

#include "ui/VisibleText.h"

#include "results/FileJob.h"

#include "core/Hsl.h"
#include "results/ResultCellHint.h"
#include "scan/ScanItem.h"
#include "results/ResultSummary.h"
#include "results/ResultSummaryPanel.h"
#include "scan/Scan.h"
#include "ui/theme/Theme.h"

#include <QHBoxLayout>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

// A platform value of 0 means the theme sets no colour, so the fallback is used; any other value
// is resolved by PlatformColor.
QColor ThemeColour(int32_t platform, const QColor &fallback) {
    return platform == 0 ? fallback : PlatformColor(platform);
}

// Without autoFillBackground, a plain QWidget does not paint its palette's Window colour, so both
// steps are needed.
void Fill(QWidget *w, const QColor &c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// The state pictures of the cell hint, drawn: 1 visible, 2 hidden, 3 writable, 4 read-only,
// 5 link, 6..14 hard links (1..8, 9 or more), 15 and 16 archives.
QPixmap StatePicture(int32_t icon, const QColor &ink, qreal ratio) {
    // The pixmap is sized in device pixels and given the ratio, so drawing uses 16x16 logical
    // coordinates: at ratio 2 it holds 32x32 pixels.
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.3));
    switch (icon) {
    case 1:
    case 2: // an eye, struck through when hidden
        p.drawEllipse(QRectF(1.5, 4.5, 13, 7));
        p.setBrush(ink);
        p.drawEllipse(QPointF(8, 8), 2, 2);
        if (icon == 2) p.drawLine(QPointF(2, 14), QPointF(14, 2));
        break;
    case 3: // a pencil
        p.drawLine(QPointF(3, 13), QPointF(12, 4));
        p.drawLine(QPointF(5, 14), QPointF(14, 5));
        p.drawLine(QPointF(3, 13), QPointF(2, 15));
        break;
    case 4: // a padlock
        p.drawRoundedRect(QRectF(3.5, 7.5, 9, 7), 1, 1);
        p.drawArc(QRectF(5, 2.5, 6, 9), 0, 180 * 16);
        break;
    case 15:
    case 16: // a box, banded for the 7z and zip family
        p.drawRect(QRectF(2.5, 4.5, 11, 9));
        p.drawLine(QPointF(2.5, 7.5), QPointF(13.5, 7.5));
        if (icon == 15) p.drawLine(QPointF(8, 4.5), QPointF(8, 13.5));
        break;
    // Also reached for any number not listed above: below 6 it draws the plain link rings,
    // otherwise smaller rings over a count of icon minus 5, so icon 6 shows "1", 13 shows "8", and
    // 14 or more shows "9+".
    default: { // links: two rings; hard links carry their count beneath
        if (icon < 6) {
            p.drawEllipse(QRectF(1.5, 5.5, 7, 5));
            p.drawEllipse(QRectF(7.5, 5.5, 7, 5));
            break;
        }
        p.drawEllipse(QRectF(1.5, 1.5, 6, 4));
        p.drawEllipse(QRectF(6.5, 1.5, 6, 4));
        QFont f = p.font();
        f.setPixelSize(9);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 6, 16, 10), Qt::AlignCenter,
                   icon >= 14 ? QStringLiteral("9+") : QString::number(icon - 5));
        break;
    }
    }
    // The painter is ended before the pixmap is returned, so no painting is still open on the
    // returned copy.
    p.end();
    return pixmap;
}

} // namespace

// ---- Cell hint ----------------------------------------------------------------------------------

TResultCellHint::TResultCellHint(QWidget *parent) : QWidget(parent) {
    // ShowFor's style sheet selects this widget by this name; WA_StyledBackground lets that
    // background rule paint on a plain QWidget.
    setObjectName("pCellHint");
    setAttribute(Qt::WA_StyledBackground, true);
    resize(281, 86);
    // Each label is 18 pixels high and plain text, so names that look like markup are shown as
    // typed.
    auto label = [this](const char *name, int left, int top, int width) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(left, top, width, 18);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    lCellHintFilename = label("lCellHintFilename", 29, 4, 112);
    lCellHintFolder = label("lCellHintFolder", 29, 22, 99);
    lCellHintSize = label("lCellHintSize", 29, 40, 85);
    lCellHintTime = label("lCellHintTime", 177, 40, 90);
    lCellHintAnomalyCode = label("lCellHintAnomalyCode", 130, 64, 137);
    auto image = [this](const char *name, int left) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(left, 65, 16, 16);
        // The "icon" property holds the state number the label shows, 0 for none; ShowFor keeps it
        // in step.
        l->setProperty("icon", 0);
        return l;
    };
    imCellHintLink = image("imCellHintLink", 30);
    imCellHintVisible = image("imCellHintVisible", 55);
    imCellHintReadOnly = image("imCellHintReadOnly", 80);
    imCellHintZip = image("imCellHintZip", 105);
    pbCellHintIcon = new QLabel(this);
    pbCellHintIcon->setObjectName("pbCellHintIcon");
    pbCellHintIcon->setGeometry(5, 65, 16, 16);
    hide();
}

void TResultCellHint::ShowFor(const TScanItem &item, int32_t dateKind, bool scanArchives,
                              int32_t dateOrder, int32_t mouseX, int32_t cellUpper,
                              int32_t cellLower, int32_t right, int32_t bottom) {
    // All texts and the four state numbers come from CellHintFacts; this method only renders and
    // places them.
    const TCellHintFacts h = CellHintFacts(item, dateKind, scanArchives, dateOrder);
    // The border is the background darkened to 130%, so it stays visible whatever colour the theme
    // picks.
    const QColor back = ThemeColour(Theme.ColorCellHintBack, QColor(0xC0DCC0));
    const QColor ink = ThemeColour(Theme.ColorCellHintFont, Qt::black);
    setStyleSheet(QStringLiteral("#pCellHint { background: %1; border: 1px solid %2; }"
                                 "QLabel { color: %3; background: transparent; }")
                      .arg(back.name(), back.darker(130).name(), ink.name()));
    // Names are outside data: characters that would hide or reorder text are shown escaped.
    lCellHintFilename->setText(VisibleName(h.Name));
    lCellHintFolder->setText(VisibleName(h.Folder));
    lCellHintSize->setText(h.Size);
    lCellHintTime->setText(h.Time);
    lCellHintAnomalyCode->setText(h.Anomaly);
    const qreal ratio = devicePixelRatioF();
    const std::pair<QLabel *, int32_t> states[] = {{imCellHintLink, h.LinkIcon},
                                                   {imCellHintVisible, h.VisibleIcon},
                                                   {imCellHintReadOnly, h.ReadOnlyIcon},
                                                   {imCellHintZip, h.ArchiveIcon}};
    // A state of 0 hides its picture; the label keeps its old pixmap but is not drawn.
    for (const auto &[picture, icon] : states) {
        picture->setProperty("icon", icon);
        picture->setVisible(icon != 0);
        if (icon != 0) picture->setPixmap(StatePicture(icon, ink, ratio));
    }
    // The file's own icon from the desktop's theme, by its name.
    static QFileIconProvider icons;
    pbCellHintIcon->setPixmap(icons.icon(QFileInfo(item.FullPath())).pixmap(QSize(16, 16), ratio));
    // As wide as the widest text; as tall as the part above the video stripe.
    int width = 0;
    // Each label is shrunk to its text and held at 18 pixels high, while width tracks the furthest
    // right edge among them.
    for (QLabel *l : {lCellHintFilename, lCellHintFolder, lCellHintSize, lCellHintTime}) {
        l->adjustSize();
        l->resize(l->width(), 18);
        width = std::max(width, l->x() + l->width());
    }
    // The time label stays at x 177 unless the size text reaches past 165, then sits 12 pixels
    // after it: size at 29 and 150 wide gives x 191.
    lCellHintTime->move(std::max(177, lCellHintSize->x() + lCellHintSize->width() + 12), 40);
    width = std::max(width, lCellHintTime->x() + lCellHintTime->width());
    // The anomaly label is never shrunk, so it keeps its 137 width and sets a minimum of 130 + 137
    // = 267; otherwise the widest edge plus 8 is used, and the height stays 86.
    resize(std::max(width + 8, lCellHintAnomalyCode->x() + lCellHintAnomalyCode->width()), 86);
    const TCellHintPlace place =
        CellHintPlace(mouseX, this->width(), height(), right, bottom, cellUpper, cellLower);
    move(place.Left, place.Top);
    // Raised after showing because the grid is a later sibling and would otherwise cover the hint.
    show();
    raise();
}

// ---- Overlay ------------------------------------------------------------------------------------

TResultOverlay::TResultOverlay(QWidget *parent) : QWidget(parent) {
    setObjectName("pJobRunning");
    resize(297, 83);
    imJobRunning = new QLabel(this);
    imJobRunning->setObjectName("imJobRunning");
    imJobRunning->setGeometry(8, 6, 66, 66);
    pJobRunningRight = new QWidget(this);
    pJobRunningRight->setObjectName("pJobRunningRight");
    pJobRunningRight->setGeometry(82, 1, 210, 77);
    lJobRunning = new QLabel(pJobRunningRight);
    lJobRunning->setObjectName("lJobRunning");
    lJobRunning->setAlignment(Qt::AlignCenter);
    lJobRunning->setWordWrap(true);
    lJobRunning->setGeometry(4, 14, 202, 44);
    sJobRunningBack = new QWidget(pJobRunningRight);
    sJobRunningBack->setObjectName("sJobRunningBack");
    sJobRunningFront = new QWidget(sJobRunningBack);
    sJobRunningFront->setObjectName("sJobRunningFront");
    bJobRunning = new QPushButton(QStringLiteral("\u2718"), pJobRunningRight);
    bJobRunning->setObjectName("bJobRunning");
    bJobRunning->setGeometry(194, 63, 14, 14);
    bJobRunning->setFocusPolicy(Qt::NoFocus);
    bJobRunning->setFlat(true);
    // The flag is the one passed to ShowMessage; with no flag, pressing the button does nothing.
    connect(bJobRunning, &QPushButton::clicked, this, [this] {
        if (cancel_) *cancel_ = 1;
    });
    tJobRunning = new QTimer(this);
    tJobRunning->setObjectName("tJobRunning");
    // frame_ is taken modulo the frame count, so the animation wraps; with no frames the timer
    // ticks without drawing.
    connect(tJobRunning, &QTimer::timeout, this, [this] {
        const TImageList &frames = Theme.ilProgressCell;
        if (frames.Count() == 0) return;
        imJobRunning->setPixmap(QPixmap::fromImage(frames.Images[frame_ % frames.Count()]));
        ++frame_;
    });
    hide();
}

void TResultOverlay::Layout() {
    const QColor tab = ThemeColour(Theme.ColorProgressTab, QColor(0x2A6FC9));
    QColor back = ThemeColour(Theme.ColorProgressBarBack, QColor(0xDDE6F0));
    const QColor box = ThemeColour(Theme.ColorStatsBack, Qt::white);
    // A track nearly as light as its fill hides how far the task is: it then takes the box's
    // own colour, a step darker (light box) or lighter (dark box).
    if (std::abs(back.lightness() - tab.lightness()) < 48)
        back = box.lightness() > 128 ? box.darker(118) : box.lighter(170);
    // A font colour of -1 is mapped to 0 so the fallback colour applies.
    QColor text = ThemeColour(Theme.StatsValuesFont.Color == -1 ? 0 : Theme.StatsValuesFont.Color,
                              QColor(0x1E2A38));
    // Style sheets rather than palettes: the theme's style sheet would otherwise paint over them.
    for (QWidget *w : {static_cast<QWidget *>(this), pJobRunningRight, sJobRunningBack,
                       sJobRunningFront})
        w->setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral(
                      "#pJobRunning { background: %1; border: 1px solid %2; border-radius: 4px; }"
                      "#pJobRunningRight { background: transparent; }"
                      "#lJobRunning { color: %3; background: transparent; }"
                      "#sJobRunningBack { background: %4; border: 1px solid %5; }"
                      "#sJobRunningFront { background: %2; border: none; }"
                      "#bJobRunning { padding: 0; margin: 0; font-size: 10px; color: %3; }")
                      .arg(box.name(), tab.name(), text.name(), back.name(),
                           tab.darker(125).name()));
    // With a flag, the track sits beside the button at its height: 210 - 14 - 2 - 2 = 192 wide,
    // top 65, height 12. Without one, it is 208 wide, at top 66 and 10 high.
    const bool cancel = cancel_ != nullptr;
    bJobRunning->setVisible(cancel);
    int width = cancel ? pJobRunningRight->width() - bJobRunning->width() - 2
                       : pJobRunningRight->width();
    width -= 2;
    const int top = cancel ? bJobRunning->y() + 2 : 66;
    const int height = cancel ? bJobRunning->height() - 2 : 10;
    sJobRunningBack->setGeometry(1, top, width, height);
    // The track stays hidden until the first SetProgress; the fill starts at width 0, inset 1
    // pixel and 2 pixels shorter so it fits inside the track's border.
    sJobRunningBack->hide();
    sJobRunningFront->setGeometry(1, 1, 0, height - 2);
}

// Hiding only stops the animation. Showing centres on the parent, clears progress, redoes Layout
// so the current theme and flag take effect, and restarts at frame 0 with the theme's interval, or
// 100 ms when that is not positive.
void TResultOverlay::ShowMessage(bool show, const QString &text, volatile uint8_t *cancelFlag) {
    setVisible(show);
    if (!show) {
        tJobRunning->stop();
        return;
    }
    lJobRunning->setText(text);
    if (QWidget *grid = parentWidget())
        move((grid->width() - width()) / 2, (grid->height() - height()) / 2);
    cancel_ = cancelFlag;
    position_ = maximum_ = 0;
    Layout();
    frame_ = 0;
    if (Theme.ilProgressCell.Count() > 0)
        imJobRunning->setPixmap(QPixmap::fromImage(Theme.ilProgressCell.Images[0]));
    tJobRunning->start(Theme.AnimSearchingTimer > 0 ? Theme.AnimSearchingTimer : 100);
    raise();
}

void TResultOverlay::SetProgress(int32_t position, int32_t maximum) {
    position_ = position;
    maximum_ = maximum;
    sJobRunningBack->show();
    // The fill's width depends on the track's width set in Layout, so Layout must have run first.
    sJobRunningFront->resize(OverlayFillWidth(position_, maximum_, sJobRunningBack->width()),
                             sJobRunningFront->height());
}

// Only the position moves; the maximum from the last SetProgress is kept.
void TResultOverlay::StepProgress(int32_t step) {
    SetProgress(position_ + step, maximum_);
}

int32_t TResultOverlay::FillWidth() const {
    return sJobRunningFront->width();
}

int32_t TResultOverlay::TrackWidth() const {
    return sJobRunningBack->width();
}

// ---- Status bar ---------------------------------------------------------------------------------

QWidget *MakeResultStatusBar(QWidget *parent, QLabel **panel0, QLabel **panel1) {
    // Panel 0 is at least 100 wide; panel 1 takes the rest, and its Ignored horizontal policy
    // keeps a long path from widening the bar.
    auto *bar = new QWidget(parent);
    bar->setObjectName("sbStatus");
    bar->setFixedHeight(20);
    auto *panels = new QHBoxLayout(bar);
    panels->setContentsMargins(4, 0, 4, 0);
    auto *count = new QLabel(bar);
    count->setObjectName("sbStatusPanel0");
    count->setMinimumWidth(100);
    count->setTextFormat(Qt::PlainText);
    auto *path = new QLabel(bar);
    path->setObjectName("sbStatusPanel1");
    path->setTextFormat(Qt::PlainText);
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    panels->addWidget(count);
    panels->addWidget(path, 1);
    // Both out-pointers are written unchecked, so callers must pass valid ones.
    ApplyResultStatusBarTheme(bar);
    *panel0 = count;
    *panel1 = path;
    return bar;
}

void ApplyResultStatusBarTheme(QWidget *bar) {
    // A null bar is ignored; only the bar's direct child labels are recoloured.
    if (!bar) return;
    Fill(bar, ThemeColour(Theme.ColorPanelResultLeftBack, QColor(0xE4ECF6)));
    const QColor text = ThemeColour(Theme.StatsDescFont.Color == -1 ? 0 : Theme.StatsDescFont.Color,
                                    QColor(0x1E2A38));
    for (QLabel *l : bar->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, text);
        l->setPalette(p);
    }
}

QString ItemStatusLine(const TScanItem *item) {
    QString error;
    // An error text is added only for an item linked to a job whose State is 1 and whose
    // ResultCode is not 0.
    if (item && item->Link && item->Link->State == 1 && item->Link->ResultCode != 0)
        error = JobResultText(item->Link->ResultCode);
    return VisibleText(ItemStatusText(item, error), false);
}

// ---- View ---------------------------------------------------------------------------------------

TResultView::TResultView(TScan &scan, QWidget *parent) : QWidget(parent), scan_(scan) {
    setObjectName("pScanResult");
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    pLeft = new TResultSummaryPanel(scan, this);
    row->addWidget(pLeft);
    pRight = new QWidget(this);
    pRight->setObjectName("pRight");
    row->addWidget(pRight, 1);
    auto *column = new QVBoxLayout(pRight);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Empty until SetGrid installs the real grid in its layout slot.
    dgScan = new QWidget(pRight);
    dgScan->setObjectName("dgScan");
    column->addWidget(dgScan, 1);
    sbStatus = MakeResultStatusBar(pRight, &sbStatusPanel0, &sbStatusPanel1);
    column->addWidget(sbStatus);
    // The overlay and hint are children of pRight but not in its layout, so they float and are
    // placed by hand.
    pJobRunning = new TResultOverlay(pRight);
    pCellHint = new TResultCellHint(pRight);

    const QColor right = ThemeColour(Theme.ColorPanelRightBack, QColor(0xC0C0C0));
    Fill(pRight, right);
    Fill(dgScan, ThemeColour(Theme.ColorDataBack, right));
}

void TResultView::SetGrid(QWidget *grid) {
    auto *column = static_cast<QVBoxLayout *>(pRight->layout());
    // The layout hands the stand-in's item back to its caller.
    delete column->replaceWidget(dgScan, grid);
    delete dgScan;
    dgScan = grid;
    grid->setObjectName("dgScan");
    // The new grid is the newest child of pRight, so it would cover the overlay and hint unless
    // they are raised again.
    pJobRunning->raise();
    pCellHint->raise();
}

void TResultView::ShowSelectionStatus(int64_t count, uint64_t size) {
    sbStatusPanel0->setText(SelectionStatusText(count, size));
}

void TResultView::ShowItemStatus(const TScanItem *item, const QString &errorText) {
    sbStatusPanel1->setText(VisibleText(ItemStatusText(item, errorText), false));
}

void TResultView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Only a visible overlay is re-centred; a hidden one is centred again by ShowMessage.
    if (pJobRunning->isVisible())
        pJobRunning->move((pRight->width() - pJobRunning->width()) / 2,
                          (pRight->height() - pJobRunning->height()) / 2);
}
