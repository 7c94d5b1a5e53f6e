/*
 * Builds and drives a result view's left panel. It holds a tab widget with a files counter page,
 * two scrollable extension charts and a folders page hidden at first, plus a progress strip, stop
 * and pause buttons, filter buttons and a cell-size slider, all at fixed pixel positions. Refresh
 * is the periodic entry point: it reloads the captions, recounts the groups the view shows,
 * updates the progress strip and feeds the duration row. The charts are rebuilt from the last
 * groups passed in. Clicks on three value labels reach eventFilter, which flips a display mode,
 * stores it globally and reports it.
 */
#include "results/ResultSummaryPanel.h"

#include "platform/FileSystem.h"
#include "results/Export.h"
#include "scan/Scan.h"
#include "settings/GlobalSettings.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"
#include "startup/Lang.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/TickSlider.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// Chart geometry (pixels at 96 per inch): bars stand on a common base line, their extension
// and value captions below.
constexpr int kBarLeft = 8, kBarTop = 30, kBarHeight = 150, kBarWidth = 30;
// The extension captions start 4 px under the base line at kBarTop + kBarHeight = 180, and the
// value captions 16 px lower. kChartHeight leaves room below the value line.
constexpr int kExtTop = 184, kValueTop = 200, kChartHeight = 222;

// Unlike the summary texts' helper, there is no English fallback: an id missing from the table
// gives an empty string.
QString Lang(int id) {
    return GetLangString(id);
}

QColor ThemeColour(int32_t platform, const QColor &fallback) {
    // A theme value of 0 takes the given fallback; any other value is resolved through
    // PlatformColor.
    return platform == 0 ? fallback : PlatformColor(platform);
}

// The contrast of two colours as readers of text judge it (relative luminance, 1 to 21).
double ContrastRatio(const QColor &a, const QColor &b) {
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) {
            // Each sRGB channel is linearised before weighting; the 0.03928 knee, the 2.4 exponent
            // and the weights are those of the WCAG relative-luminance formula.
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 offsets keep the ratio finite: black on black gives 1, white on black gives 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The first ink that reads on back at 4.5:1, else the one that reads best.
QColor ReadableInk(const QColor &back, std::initializer_list<QColor> inks) {
    // An invalid colour marks that no candidate has been seen yet.
    QColor best;
    for (const QColor &ink : inks) {
        // Order matters: the first candidate reaching 4.5 wins even if a later one contrasts more.
        // Only when none reaches it is the best one returned.
        if (ContrastRatio(ink, back) >= 4.5) return ink;
        if (!best.isValid() || ContrastRatio(ink, back) > ContrastRatio(best, back)) best = ink;
    }
    return best;
}

// The progress strip's percentage: over the filled part of the track in the fill's text colour,
// over the rest in the fill's own colour, so every digit reads wherever the fill ends.
class TProgressCaption : public QLabel {
public:
    explicit TProgressCaption(QWidget *parent) : QLabel(parent) {}
    void SetColours(const QColor &overFill, const QColor &overTrack) {
        overFill_ = overFill;
        overTrack_ = overTrack;
        // The colours are used only in paintEvent, so a repaint is requested at once.
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setFont(font());
        const QRect all = rect();
        // The fill is the track's "sProgress", whoever sized it last.
        int fill = 0;
        // The fill is found by name among the parent's direct children, so the split works only
        // beside a sibling called sProgress. A missing or hidden fill leaves the split at 0, and
        // the whole text is drawn in the track colour.
        if (const QWidget *bar = parentWidget()->findChild<QWidget *>(QStringLiteral("sProgress"),
                                                                      Qt::FindDirectChildrenOnly);
            bar && !bar->isHidden())
            fill = bar->geometry().right() + 1 - x();
        const int split = std::clamp(fill, 0, all.width());
        // The same text is drawn twice under complementary clip rectangles, so a digit cut by the
        // fill's edge shows each part in the colour that reads on it.
        p.setClipRect(QRect(0, 0, split, all.height()));
        p.setPen(overFill_);
        p.drawText(all, int(alignment()), text());
        p.setClipRect(QRect(split, 0, all.width() - split, all.height()));
        p.setPen(overTrack_);
        p.drawText(all, int(alignment()), text());
    }

private:
    // Defaults until SetColours is called.
    QColor overFill_ = Qt::white, overTrack_ = Qt::black;
};

// No layouts are used here; every widget gets a fixed pixel geometry from its creator.
QLabel *MakeLabel(QWidget *parent, const char *name, int left, int top, int width, int height) {
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(left, top, width, height);
    return l;
}

QToolButton *MakeButton(QWidget *parent, const char *name, int left, int top, int width,
                        int height) {
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(left, top, width, height);
    b->setAutoRaise(false);
    return b;
}

// Small pictures drawn here, so they never depend on a font having the glyph: 0 image, 1 video,
// 2 audio, 3 files, 4 folders, 5 information, 6 counters tab, 7 chart tab, 8 second chart tab,
// 9 folders tab. Drawn at twice the size for high-density screens.
QIcon PaintedIcon(int kind, const QColor &ink) {
    // Tab icons, kinds 6 and up, use a 16 px canvas and the others 20 px. The pixmap is twice that
    // size, and the painter is scaled by 2 so the drawing coordinates stay in logical pixels.
    const int size = kind >= 6 ? 16 : 20;
    QPixmap pixmap(size * 2, size * 2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    QPen pen(ink, 1.5);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case 0: // a picture with a mountain and a sun
        p.drawRoundedRect(QRectF(2.5, 4.5, 15, 11), 1.5, 1.5);
        // The brush is set after the frame is drawn, so only the mountain and the sun are filled.
        p.setBrush(ink);
        p.drawPolygon(QPolygonF({QPointF(4, 14), QPointF(9, 8), QPointF(12, 11.5), QPointF(14, 9.5),
                                 QPointF(16, 14)}));
        p.drawEllipse(QPointF(14, 7.5), 1.3, 1.3);
        break;
    case 1: // a film strip
        p.drawRect(QRectF(3.5, 4.5, 13, 11));
        p.setBrush(ink);
        for (int i = 0; i < 4; ++i) {
            p.drawRect(QRectF(4.8 + i * 3.1, 5.5, 1.4, 1.4));
            p.drawRect(QRectF(4.8 + i * 3.1, 13.1, 1.4, 1.4));
        }
        break;
    case 2: // two notes
        p.setBrush(ink);
        p.drawEllipse(QPointF(6, 14.5), 2.2, 1.7);
        p.drawEllipse(QPointF(14, 13), 2.2, 1.7);
        p.drawLine(QPointF(8, 14.5), QPointF(8, 5));
        p.drawLine(QPointF(16, 13), QPointF(16, 3.5));
        p.drawLine(QPointF(8, 5), QPointF(16, 3.5));
        break;
    case 3: // two sheets
        p.drawRect(QRectF(3.5, 5.5, 9, 11));
        // An alpha of 60 out of 255 tints the front sheet so its outline stays apart from the back
        // sheet's.
        p.setBrush(QColor(ink.red(), ink.green(), ink.blue(), 60));
        p.drawRect(QRectF(7.5, 2.5, 9, 11));
        break;
    case 4: // a folder
        p.setBrush(QColor(ink.red(), ink.green(), ink.blue(), 60));
        p.drawPolygon(QPolygonF({QPointF(2.5, 5.5), QPointF(8, 5.5), QPointF(9.5, 7.5),
                                 QPointF(17.5, 7.5), QPointF(17.5, 15.5), QPointF(2.5, 15.5)}));
        break;
    case 5: { // a circled i
        p.drawEllipse(QRectF(2.5, 2.5, 15, 15));
        p.setBrush(ink);
        p.drawEllipse(QPointF(10, 6.5), 1.1, 1.1);
        // A thicker pen for the stem than for the circle.
        QPen stem(ink, 2.0);
        p.setPen(stem);
        p.drawLine(QPointF(10, 9), QPointF(10, 14.5));
        break;
    }
    case 6: // counters: three lines
        for (int i = 0; i < 3; ++i) p.drawLine(QPointF(3, 4.5 + i * 3.5), QPointF(13, 4.5 + i * 3.5));
        break;
    case 7: // rising bars
    case 8: // falling bars
        p.setBrush(ink);
        for (int i = 0; i < 3; ++i) {
            const double h = kind == 7 ? 3 + i * 3.5 : 10 - i * 3.5;
            p.drawRect(QRectF(2.5 + i * 4, 13.5 - h, 2.5, h));
        }
        break;
    default: // folders tab
        p.drawRect(QRectF(2.5, 4.5, 11, 8));
        p.drawLine(QPointF(2.5, 6.5), QPointF(7, 6.5));
        break;
    }
    p.end();
    // A ratio of 2 makes Qt treat the doubled pixmap as its logical size, sharp on high-density
    // screens.
    pixmap.setDevicePixelRatio(2.0);
    return QIcon(pixmap);
}

} // namespace

// ---- Chart ----------------------------------------------------------------------------------

TStatisticsChart::TStatisticsChart(bool second, QWidget *parent) : QWidget(parent) {
    // The object names of the chart, its title, menu and actions all follow the second flag, so
    // the two charts can be told apart by name.
    setObjectName(second ? "chStatsHisto2" : "chStatsHisto");
    lHistoTitle = new QLabel(this);
    lHistoTitle->setObjectName(second ? "lHistoTitle2" : "lHistoTitle");
    lHistoTitle->setAlignment(Qt::AlignCenter);
    lHistoTitle->setGeometry(0, 5, 189, 16);
    lHistoTitle->setText(Lang(second ? 11310 : 11308));
    pmStatsHisto = new QMenu(this);
    pmStatsHisto->setObjectName(second ? "pmStatsHisto2" : "pmStatsHisto");
    miStatsHistoVolume = pmStatsHisto->addAction(QString());
    miStatsHistoVolume->setObjectName(second ? "miStatsHisto2Volume" : "miStatsHistoVolume");
    miStatsHistoNumFiles = pmStatsHisto->addAction(QString());
    miStatsHistoNumFiles->setObjectName(second ? "miStatsHisto2NumFiles" : "miStatsHistoNumFiles");
    pmStatsHisto->addSeparator();
    miStatsHistoCopy = pmStatsHisto->addAction(QString());
    miStatsHistoCopy->setObjectName(second ? "miStatsHisto2Copy" : "miStatsHistoCopy");
    // The two mode actions are not in an exclusive group, so each handler below checks itself and
    // unchecks the other. Volume starts checked.
    for (QAction *a : {miStatsHistoVolume, miStatsHistoNumFiles}) a->setCheckable(true);
    miStatsHistoVolume->setChecked(true);
    connect(miStatsHistoVolume, &QAction::triggered, this, [this] {
        miStatsHistoVolume->setChecked(true);
        miStatsHistoNumFiles->setChecked(false);
        // OnModeChosen is optional; the panel sets it to rebuild this chart with the new mode.
        if (OnModeChosen) OnModeChosen(true);
    });
    connect(miStatsHistoNumFiles, &QAction::triggered, this, [this] {
        miStatsHistoNumFiles->setChecked(true);
        miStatsHistoVolume->setChecked(false);
        if (OnModeChosen) OnModeChosen(false);
    });
    // Copies the text of the last SetBars, which is empty before the first one.
    connect(miStatsHistoCopy, &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(text_); });
    setMinimumSize(192, kChartHeight);
    // Must come after lHistoTitle exists, since ApplyColors sets its palette.
    ApplyColors();
}

bool TStatisticsChart::ByVolume() const {
    // The checked menu action is the only place the chart's mode is held.
    return miStatsHistoVolume->isChecked();
}

void TStatisticsChart::ApplyColors() {
    const int32_t colours[6] = {Theme.ColorStatsHistoA, Theme.ColorStatsHistoB,
                                Theme.ColorStatsHistoC, Theme.ColorStatsHistoD,
                                Theme.ColorStatsHistoE, Theme.ColorStatsHistoF};
    static const QColor fallback[6] = {QColor(0x2A6FC9), QColor(0x4FA3E0), QColor(0x7CC576),
                                       QColor(0xF2B134), QColor(0xE86A5A), QColor(0x9B6FD1)};
    // The six colours are chosen slot by slot, so a partly set theme mixes theme and fallback
    // colours. Bars index them with their Palette value of 0 to 5.
    for (int i = 0; i < 6; ++i) palette_[i] = ThemeColour(colours[i], fallback[i]);
    QPalette p = lHistoTitle->palette();
    p.setColor(QPalette::WindowText, ThemeColour(Theme.ColorStatsHistoFont, Qt::black));
    lHistoTitle->setPalette(p);
    update();
}

void TStatisticsChart::SetBars(const TResultStatisticsData &data, bool byVolume) {
    TStatisticsGeometry g;
    g.BarLeft = kBarLeft;
    g.BarTop = kBarTop;
    g.BarHeight = kBarHeight;
    g.ExtLeft = kBarLeft;
    g.ValueLeft = kBarLeft;
    // At most fifty ranked bars plus the Σ bar. ScaleFactor stays 1 and ScrollPosition 0 because
    // the scroll area moves the whole chart widget.
    bars_ = StatisticsBars(data, 50, true, byVolume, g);
    text_ = data.GetText();
    // The width grows with the bars: 51 bars need 8 * 2 + 51 * 38 = 1954 px, which the scroll area
    // scrolls through. Up to four bars keep the 192 px minimum.
    const int width = std::max(192, kBarLeft * 2 + int(bars_.size()) * 38);
    setMinimumWidth(width);
    // After setWidget the parent is the scroll area's viewport, so the chart fills its height but
    // never goes below kChartHeight.
    const int viewport = parentWidget() ? parentWidget()->height() : kChartHeight;
    resize(width, std::max(viewport, kChartHeight));
    // The title spans the viewport's width from the chart's left edge, at least 189 px.
    lHistoTitle->setGeometry(0, 5, std::max(189, parentWidget() ? parentWidget()->width() : 189), 16);
    update();
}

void TStatisticsChart::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), ThemeColour(Theme.ColorStatsHistoBack, Qt::white));
    const QColor font = ThemeColour(Theme.ColorStatsHistoFont, Qt::black);
    // The base line uses the font colour at alpha 60 and reaches 4 px past the bars on each side.
    p.setPen(QColor(font.red(), font.green(), font.blue(), 60));
    p.drawLine(kBarLeft - 4, kBarTop + kBarHeight, width() - kBarLeft + 4, kBarTop + kBarHeight);
    QFont small = p.font();
    small.setPixelSize(10);
    QFont smaller = small;
    smaller.setPixelSize(9);
    for (const TStatisticsBar &b : bars_) {
        const QColor c = palette_[b.Palette];
        p.fillRect(QRect(b.Left, b.Top, kBarWidth, b.Height), c);
        p.setPen(font);
        p.setFont(small);
        // The caption box is 8 px wider than the bar and centred on it, so captions can overhang
        // the bar a little.
        p.drawText(QRect(b.ExtLeft - 4, kExtTop, kBarWidth + 8, 14), Qt::AlignHCenter | Qt::AlignTop,
                   b.ExtCaption);
        p.setFont(b.SmallValueFont ? smaller : small);
        // A long value caption uses the 9 px font and sits 2 px lower.
        p.drawText(QRect(b.ValueLeft - 4, kValueTop + (b.SmallValueFont ? 2 : 0), kBarWidth + 8, 14),
                   Qt::AlignHCenter | Qt::AlignTop, b.ValueCaption);
    }
}

void TStatisticsChart::contextMenuEvent(QContextMenuEvent *event) {
    // The menu texts are set at each popup, so a language change shows without rebuilding the
    // menu.
    miStatsHistoVolume->setText(Lang(11160));
    miStatsHistoNumFiles->setText(Lang(13520));
    miStatsHistoCopy->setText(Lang(15970));
    pmStatsHisto->popup(event->globalPos());
}

bool TStatisticsChart::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        for (const TStatisticsBar &b : bars_) {
            // The hit test is on x alone, over the bar's width and the chart's whole height; the
            // first bar containing the pointer wins.
            if (help->pos().x() < b.Left || help->pos().x() >= b.Left + kBarWidth) continue;
            // Between the tops of the extension and value captions, a cut extension shows in full.
            // Elsewhere the tip is the key without its dot plus the size and percentage lines.
            const bool onLabel = help->pos().y() >= kExtTop && help->pos().y() < kValueTop;
            const QString tip = (onLabel && !b.ExtHint.isEmpty() ? b.ExtHint : b.Key.mid(1) + b.BarHint)
                                    .trimmed();
            QToolTip::showText(help->globalPos(), tip, this);
            return true;
        }
        // Between bars the tip is hidden, and the event is still consumed.
        QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// ---- Panel ----------------------------------------------------------------------------------

TResultSummaryPanel::TResultSummaryPanel(TScan &scan, QWidget *parent)
    : QWidget(parent), scan_(scan) {
    setObjectName("pLeft");
    // The display modes the last view was left in.
    FilesMode = GlobalSettings.ModeNFDV.load() == 1 ? 1 : 0;
    VolumeMode = GlobalSettings.ModeVFDV.load() == 1 ? 1 : 0;
    DurationMode = GlobalSettings.ModeDFV.load() == 1 ? 1 : 0;
    setFixedWidth(202);
    setMinimumHeight(405);
    setAutoFillBackground(true);

    pcStats = new QTabWidget(this);
    pcStats->setObjectName("pcStats");
    pcStats->setTabPosition(QTabWidget::South);
    pcStats->setGeometry(1, 1, 200, 268);
    pcStats->setDocumentMode(true);

    auto page = [](const char *name) {
        // Pages are made without a parent; addTab below reparents them into the tab widget.
        auto *w = new QWidget();
        w->setObjectName(QLatin1String(name));
        w->setAutoFillBackground(true);
        return w;
    };
    tsStatsFiles = page("tsStatsFiles");
    tsStatsHisto = page("tsStatsHisto");
    tsStatsHisto2 = page("tsStatsHisto2");
    tsStatsFolders = page("tsStatsFolders");

    // Files page: a value above its caption, six rows 38 px apart, the last clear of the page's
    // edge by the height of a line's descent in any script.
    const int valueTops[6] = {2, 40, 78, 116, 154, 192};
    // The name arrays and the member pointers line up by index, so row i's labels go into the
    // members listed i-th.
    const char *valueNames[6] = {"lNumFiles2ScanValue", "lNumGroupsFilesValue", "lNumFilesDuplValue",
                                 "lVolumeFilesDuplValue", "lVolumeRecovValue", "lDurationFilesValue"};
    const char *captionNames[6] = {"lNumFiles2Scan", "lNumGroupsFiles", "lNumFilesDupl",
                                   "lVolumeFilesDupl", "lVolumeRecov", "lDurationFiles"};
    QLabel **values[6] = {&lNumFiles2ScanValue, &lNumGroupsFilesValue, &lNumFilesDuplValue,
                          &lVolumeFilesDuplValue, &lVolumeRecovValue, &lDurationFilesValue};
    QLabel **captions[6] = {&lNumFiles2Scan, &lNumGroupsFiles, &lNumFilesDupl, &lVolumeFilesDupl,
                            &lVolumeRecov, &lDurationFiles};
    // Each caption sits 20 px under its value, in the same column left of which the picture label
    // stands.
    for (int i = 0; i < 6; ++i) {
        *values[i] = MakeLabel(tsStatsFiles, valueNames[i], 48, valueTops[i], 146, 20);
        *captions[i] = MakeLabel(tsStatsFiles, captionNames[i], 48, valueTops[i] + 20, 146, 18);
    }
    // Only these three values react to clicks; eventFilter receives their mouse releases to switch
    // modes.
    for (QLabel *l : {lNumFilesDuplValue, lVolumeFilesDuplValue, lDurationFilesValue}) {
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);
    }
    imNumFiles2Scan = MakeLabel(tsStatsFiles, "imNumFiles2Scan", 10, 4, 23, 30);
    imNumFiles2Scan->setAlignment(Qt::AlignCenter);

    // Folders page: the same rows without the recovered volume.
    const char *fValues[5] = {"lNumFolders2ScanValue", "lNumGroupsFoldersValue",
                              "lNumFoldersDuplValue", "lVolumeFoldersDuplValue",
                              "lDurationFoldersValue"};
    const char *fCaptions[5] = {"lNumFolders2Scan", "lNumGroupsFolders", "lNumFoldersDupl",
                                "lVolumeFoldersDupl", "lDurationFolders"};
    QLabel **fv[5] = {&lNumFolders2ScanValue, &lNumGroupsFoldersValue, &lNumFoldersDuplValue,
                      &lVolumeFoldersDuplValue, &lDurationFoldersValue};
    QLabel **fc[5] = {&lNumFolders2Scan, &lNumGroupsFolders, &lNumFoldersDupl,
                      &lVolumeFoldersDupl, &lDurationFolders};
    // The folders page skips the row at 154, so its duration sits on the same row as on the files
    // page.
    const int fTops[5] = {2, 40, 78, 116, 192};
    for (int i = 0; i < 5; ++i) {
        *fv[i] = MakeLabel(tsStatsFolders, fValues[i], 48, fTops[i], 146, 20);
        *fc[i] = MakeLabel(tsStatsFolders, fCaptions[i], 48, fTops[i] + 20, 146, 18);
    }

    auto chartPage = [](QWidget *pageWidget, bool second, QScrollArea *&area,
                        TStatisticsChart *&chart) {
        area = new QScrollArea(pageWidget);
        area->setObjectName(second ? "sbStatsHisto2" : "sbStatsHisto");
        area->setGeometry(0, 0, 198, 242);
        area->setFrameShape(QFrame::NoFrame);
        // The chart's height follows the viewport's, so only horizontal scrolling is needed.
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Not resizable: SetBars sets the chart's own width, which is what lets the area scroll.
        area->setWidgetResizable(false);
        chart = new TStatisticsChart(second, area);
        area->setWidget(chart);
    };
    chartPage(tsStatsHisto, false, sbStatsHisto, chStatsHisto);
    chartPage(tsStatsHisto2, true, sbStatsHisto2, chStatsHisto2);
    // RefreshChart reads the mode back from the chart's menu, so the flag passed to the callback
    // is not needed.
    chStatsHisto->OnModeChosen = [this](bool) { RefreshChart(chStatsHisto); };
    chStatsHisto2->OnModeChosen = [this](bool) { RefreshChart(chStatsHisto2); };

    pcStats->addTab(tsStatsFiles, QString());
    pcStats->addTab(tsStatsHisto, QString());
    pcStats->addTab(tsStatsHisto2, QString());
    pcStats->addTab(tsStatsFolders, QString());
    // The folders tab stays hidden until ShowFoldersSummary reveals it.
    pcStats->setTabVisible(3, false);
    pcStats->setCurrentIndex(0);
    // A chart is rebuilt each time its tab becomes current, so a chart is not built before its tab
    // is first opened.
    connect(pcStats, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1) RefreshChart(chStatsHisto);
        if (index == 2) RefreshChart(chStatsHisto2);
    });

    pProgress = new QWidget(this);
    pProgress->setObjectName("pProgress");
    pProgress->setGeometry(9, 275, 183, 16);
    pProgress->setAutoFillBackground(true);
    sProgress = new QWidget(pProgress);
    sProgress->setObjectName("sProgress");
    sProgress->setAutoFillBackground(true);
    // The fill starts at zero width; SetProgress widens it.
    sProgress->setGeometry(0, 0, 0, 16);
    // Created after sProgress, so the caption stacks above the fill and covers the whole track.
    lProgress = new TProgressCaption(pProgress);
    lProgress->setObjectName("lProgress");
    lProgress->setAlignment(Qt::AlignCenter);
    lProgress->setGeometry(0, 0, 183, 16);

    sbStop = MakeButton(this, "sbStop", 12, 297, 84, 26);
    sbPauseContinue = MakeButton(this, "sbPauseContinue", 106, 297, 84, 26);
    sbFilterFTimage = MakeButton(this, "sbFilterFTimage", 15, 345, 40, 26);
    sbFilterFiles = MakeButton(this, "sbFilterFiles", 40, 345, 40, 26);
    sbFilterFTvideo = MakeButton(this, "sbFilterFTvideo", 80, 345, 40, 26);
    sbFilterFolders = MakeButton(this, "sbFilterFolders", 120, 345, 40, 26);
    sbFilterFTaudio = MakeButton(this, "sbFilterFTaudio", 144, 345, 40, 26);
    for (QToolButton *b : {sbFilterFTimage, sbFilterFiles, sbFilterFTvideo, sbFilterFolders,
                           sbFilterFTaudio}) {
        b->setCheckable(true);
        // Every filter button starts checked.
        b->setChecked(true);
    }
    for (QToolButton *b : {sbFilterFTimage, sbFilterFiles, sbFilterFTvideo, sbFilterFolders,
                           sbFilterFTaudio})
        b->setIconSize(QSize(20, 20));
    // Mode 0 shows the files and folders buttons, the media modes their three kinds.
    const TScanCriteria &c = scan_.Criteria;
    const bool identical = c.iMode == 0;
    for (int kind = 1; kind <= 3; ++kind) {
        QToolButton *b = kind == 1 ? sbFilterFTimage : kind == 2 ? sbFilterFTvideo : sbFilterFTaudio;
        b->setVisible(!identical);
        // The media buttons show in every mode but 0, yet each is enabled only when the criteria
        // enable its kind.
        b->setEnabled(!identical && c.IsMediaEnabled(kind));
    }
    sbFilterFiles->setVisible(identical);
    sbFilterFolders->setVisible(identical);
    // In mode 0 the folders filter is visible but starts disabled.
    sbFilterFolders->setEnabled(false);

    tbCellsSize = new TTickSlider(Qt::Horizontal, this);
    tbCellsSize->setObjectName("tbCellsSize");
    tbCellsSize->setGeometry(7, 375, 187, 22);
    // Five positions, 0 to 4, starting at the middle one.
    tbCellsSize->setRange(0, 4);
    tbCellsSize->setPageStep(1);
    tbCellsSize->setValue(2);
    tbCellsSize->setTickPosition(QSlider::TicksAbove);
    tbCellsSize->setFocusPolicy(Qt::NoFocus);

    // Both calls need every widget above to exist: ApplyTheme styles them and CaptionRows fills
    // their texts.
    ApplyTheme();
    CaptionRows();
}

void TResultSummaryPanel::ApplyTheme() {
    // Read by every FormatDuration call of this panel.
    compact_ = Theme.StatsDurationFormat == 1;
    const QColor back = ThemeColour(Theme.ColorPanelResultLeftBack, QColor(0xE4ECF6));
    const QColor stats = ThemeColour(Theme.ColorStatsBack, Qt::white);
    QPalette p = palette();
    p.setColor(QPalette::Window, back);
    setPalette(p);
    for (QWidget *w : {tsStatsFiles, tsStatsHisto, tsStatsHisto2, tsStatsFolders}) {
        QPalette pp = w->palette();
        pp.setColor(QPalette::Window, stats);
        w->setPalette(pp);
    }
    QFont valueFont = font(), captionFont = font();
    QColor valueColour(0x1E2A38), captionColour(0x5B6B7D);
    if (!Theme.StatsValuesFont.Face.isEmpty())
        ApplyThemeFont(valueFont, &valueColour, Theme.StatsValuesFont, tfAll, 1.0f);
    else
        valueFont.setBold(true);
    // A theme face replaces the default look and can change the colour; without one, the value
    // font is the panel's font made bold.
    if (!Theme.StatsDescFont.Face.isEmpty())
        ApplyThemeFont(captionFont, &captionColour, Theme.StatsDescFont, tfAll, 1.0f);
    // The pixel sizes are set after the theme fonts, so a theme face keeps its family but not its
    // size.
    valueFont.setPixelSize(16);
    captionFont.setPixelSize(11);
    // Labels are styled by name: an object name ending in "Value" gets the value look, any other
    // the caption look.
    for (QWidget *pageWidget : {tsStatsFiles, tsStatsFolders})
        for (QLabel *l : pageWidget->findChildren<QLabel *>()) {
            // Skipped because the picture label takes its own colour just below.
            if (l == imNumFiles2Scan) continue;
            const bool value = l->objectName().endsWith(QLatin1String("Value"));
            l->setFont(value ? valueFont : captionFont);
            QPalette lp = l->palette();
            lp.setColor(QPalette::WindowText, value ? valueColour : captionColour);
            l->setPalette(lp);
        }
    QPalette ip = imNumFiles2Scan->palette();
    ip.setColor(QPalette::WindowText, ThemeColour(Theme.ColorProgressTab, QColor(0x2A6FC9)));
    imNumFiles2Scan->setPalette(ip);
    QPalette pp = pProgress->palette();
    pp.setColor(QPalette::Window, stats);
    pProgress->setPalette(pp);
    QPalette sp = sProgress->palette();
    sp.setColor(QPalette::Window, ThemeColour(Theme.ColorProgressTab, QColor(0x2A6FC9)));
    sProgress->setPalette(sp);
    QPalette lp = lProgress->palette();
    lp.setColor(QPalette::WindowText, ThemeColour(Theme.ColorProgressBarFont, Qt::white));
    lProgress->setPalette(lp);
    {
        // The theme's colours where they read; else the track's colour on the fill and the
        // fill's on the track, or black or white.
        const QColor fill = ThemeColour(Theme.ColorProgressTab, QColor(0x2A6FC9));
        const QColor font = ThemeColour(Theme.ColorProgressBarFont, Qt::white);
        // lProgress was created as a TProgressCaption in the constructor, which the cast relies
        // on. Over the fill the candidates are the theme font, the track colour, white and black;
        // over the track the fill colour is tried first.
        static_cast<TProgressCaption *>(lProgress)->SetColours(
            ReadableInk(fill, {font, stats, Qt::white, Qt::black}),
            ReadableInk(stats, {fill, font, valueColour, Qt::black, Qt::white}));
    }
    QFont pf = lProgress->font();
    pf.setBold(true);
    pf.setPixelSize(11);
    lProgress->setFont(pf);
    // The charts recolour their bars and titles themselves.
    chStatsHisto->ApplyColors();
    chStatsHisto2->ApplyColors();
    for (QScrollArea *area : {sbStatsHisto, sbStatsHisto2}) {
        QPalette ap = area->palette();
        ap.setColor(QPalette::Window, ThemeColour(Theme.ColorStatsHistoBack, Qt::white));
        area->setPalette(ap);
        // The viewport is filled too, so any area the chart does not cover matches its background.
        area->viewport()->setPalette(ap);
        area->viewport()->setAutoFillBackground(true);
    }
    // Pictures in the colour of the texts, so they read on either theme.
    const QColor ink = ThemeColour(Theme.ColorProgressTab, QColor(0x2A6FC9));
    // Rendered at the widget's device ratio, so the information picture stays sharp on
    // high-density screens.
    imNumFiles2Scan->setPixmap(PaintedIcon(5, ink).pixmap(QSize(20, 20), devicePixelRatioF()));
    sbFilterFTimage->setIcon(PaintedIcon(0, valueColour));
    sbFilterFTvideo->setIcon(PaintedIcon(1, valueColour));
    sbFilterFTaudio->setIcon(PaintedIcon(2, valueColour));
    sbFilterFiles->setIcon(PaintedIcon(3, valueColour));
    sbFilterFolders->setIcon(PaintedIcon(4, valueColour));
    const QColor tabInk = palette().color(QPalette::ButtonText);
    // Tab icons 6 to 9 go to tabs 0 to 3 in the panel's button text colour.
    for (int i = 0; i < 4; ++i) pcStats->setTabIcon(i, PaintedIcon(6 + i, tabInk));
}

void TResultSummaryPanel::CaptionRows() {
    lNumFiles2Scan->setText(Lang(11152));
    lNumFiles2ScanValue->setToolTip(Lang(11153));
    lNumGroupsFiles->setText(Lang(11154));
    lNumGroupsFilesValue->setToolTip(Lang(11155));
    lVolumeRecov->setText(Lang(11162));
    lVolumeRecovValue->setToolTip(Lang(11163));
    // The duration caption follows the current mode, as UpdateDuration sets it.
    lDurationFiles->setText(Lang(DurationMode == 1 ? 11170 : 11156));
    lDurationFilesValue->setToolTip(Lang(11157));
    lNumFolders2Scan->setText(Lang(11167));
    lNumGroupsFolders->setText(Lang(11154));
    lNumFoldersDupl->setText(Lang(11158));
    lVolumeFoldersDupl->setText(Lang(11160));
    lDurationFolders->setText(Lang(11156));
    sbStop->setText(Lang(11184));
    sbStop->setToolTip(Lang(11184));
    sbPauseContinue->setText(Lang(11182));
    sbPauseContinue->setToolTip(Lang(11182) + QStringLiteral(" / ") + Lang(11186));
    sbFilterFTimage->setToolTip(Lang(11450));
    sbFilterFTvideo->setToolTip(Lang(11451));
    sbFilterFTaudio->setToolTip(Lang(11452));
    sbFilterFiles->setToolTip(Lang(10536));
    sbFilterFolders->setToolTip(Lang(10537));
    tbCellsSize->setToolTip(Lang(11460));
    // Only the first three tabs get a tool tip.
    pcStats->setTabToolTip(0, Lang(11152));
    pcStats->setTabToolTip(1, Lang(11308));
    pcStats->setTabToolTip(2, Lang(11310));
}

void TResultSummaryPanel::Refresh(const std::vector<nsScan::TGroupItems *> &groupsShown,
                                  float percent, uint64_t now) {
    // Captions are re-read at every refresh, so a language change shows at the next one;
    // UpdateCounters and UpdateDuration then overwrite the captions that depend on the modes.
    CaptionRows();
    int64_t files = 0;
    // Null pools are skipped.
    for (const auto &pool : scan_.Pools)
        if (pool) files += pool->GetItemCount();
    // The scan's own FilesToScan wins when positive; otherwise the pools' item count is shown.
    ShowNumFilesToScan(scan_.FilesToScan > 0 ? scan_.FilesToScan : files);
    UpdateCounters(groupsShown);
    ShowRecoveredVolume(scan_.HandledVolume);
    const bool running = scan_.Status == gpsRun || scan_.Status == gpsPause;
    // Done and total counts are shown only while the scan runs or is paused below 100 %; otherwise
    // SetProgress gets the percentage alone.
    if (running && percent < 100.0f)
        SetProgress(percent, scan_.LastDone, scan_.LastTotal);
    else
        SetProgress(percent);
    UpdateDuration(percent, now);
}

void TResultSummaryPanel::ShowNumFilesToScan(int64_t files) {
    lNumFiles2ScanValue->setText(SummaryCountText(files));
}

void TResultSummaryPanel::UpdateCounters(const std::vector<nsScan::TGroupItems *> &groupsShown) {
    // The groups are remembered so mode clicks and chart refreshes can recount without the view.
    groups_ = groupsShown;
    TSummaryCounters c;
    c.CompareContent = scan_.Criteria.bCompareContent;
    c.FilesMode = FilesMode;
    c.VolumeMode = VolumeMode;
    c.GroupsShown = int64_t(groupsShown.size());
    // Folders starts true only for a non-empty list; any group that is empty, or whose first item
    // is not a directory, clears it.
    c.Folders = !groupsShown.empty();
    for (const nsScan::TGroupItems *g : groupsShown) {
        if (g->Count() == 0 || !(g->At(0)->Attributes & platform::FA_DIRECTORY)) c.Folders = false;
        bool first = true;
        for (int32_t i = 0; i < g->Count(); ++i) {
            // Counting stops at the first index without a visible item.
            const TScanItem *item = g->GetVisibleItem(i);
            if (!item) break;
            ++c.FilesShown;
            c.TotalVolume += item->ContentSize();
            // Only the first visible item of each group counts as kept; KeptVolume feeds the
            // duplicated-volume mode.
            if (first) c.KeptVolume += item->ContentSize();
            first = false;
        }
    }
    const TSummaryCounterTexts t = SummaryCounterTexts(c);
    lNumGroupsFilesValue->setText(t.Groups);
    lNumFilesDuplValue->setText(t.Files);
    lVolumeFilesDuplValue->setText(t.Volume);
    lNumFilesDupl->setText(Lang(t.FilesCaption));
    lNumFilesDuplValue->setToolTip(Lang(t.FilesHint));
    lVolumeFilesDupl->setText(Lang(t.VolumeCaption));
    // The hint's literal backslash-r sequences become line breaks.
    lVolumeFilesDuplValue->setToolTip(Lang(t.VolumeHint).replace(QStringLiteral("\\r"), QStringLiteral("\n")));
}

void TResultSummaryPanel::ShowRecoveredVolume(uint64_t bytes) {
    lVolumeRecovValue->setText(SummaryVolumeText(bytes));
}

void TResultSummaryPanel::UpdateDuration(float percent, uint64_t now) {
    percent_ = percent;
    now_ = now;
    // The elapsed time is taken from the scan's own ticks at now.
    const TDurationRow row = UpdateDurationRow(percent, DurationMode, ScanElapsedMs(scan_, now),
                                               estimates_, now, compact_);
    // The row can fall back to elapsed mode at 100 %; that is written back so the next click
    // starts from it.
    DurationMode = row.Mode;
    lDurationFiles->setText(Lang(row.Caption));
    lDurationFilesValue->setText(row.Text);
}

void TResultSummaryPanel::SetProgress(float percent, int64_t done, int64_t total) {
    const float p = std::clamp(percent, 0.0f, 100.0f);
    // Fill width: 45.6 % of a 183 px track gives int(83.4) = 83 px.
    sProgress->setGeometry(0, 0, int(pProgress->width() * p / 100.0f), pProgress->height());
    // The percentage is truncated, so 99.9 shows 99%.
    const QString shown = QString::number(int(p)) + u'%';
    // The language string takes the percentage and the two counts as its three arguments; done is
    // capped at total.
    if (done >= 0 && total > 0)
        lProgress->setText(Lang(19860).arg(shown, SummaryCountText(std::min(done, total)),
                                           SummaryCountText(total)));
    else
        lProgress->setText(shown);
}

void TResultSummaryPanel::SetSettingsSummary(const QString &text) {
    // The settings summary appears as the tool tip of the information picture.
    imNumFiles2Scan->setToolTip(text);
}

void TResultSummaryPanel::ShowFoldersSummary(int64_t folders, int64_t groups, int64_t duplicates,
                                             uint64_t volume, int64_t durationMs) {
    // Calling this reveals the folders tab; nothing here hides it again.
    pcStats->setTabVisible(3, true);
    lNumFolders2ScanValue->setText(SummaryCountText(folders));
    lNumGroupsFoldersValue->setText(SummaryCountText(groups));
    lNumFoldersDuplValue->setText(SummaryCountText(duplicates));
    lVolumeFoldersDuplValue->setText(SummaryVolumeText(volume));
    lDurationFoldersValue->setText(FormatDuration(durationMs, compact_));
}

void TResultSummaryPanel::RefreshCharts(const std::vector<nsScan::TGroupItems *> &groupsShown) {
    groups_ = groupsShown;
    RefreshChart(chStatsHisto);
    RefreshChart(chStatsHisto2);
}

void TResultSummaryPanel::RefreshChart(TStatisticsChart *chart) {
    // A fresh data object each time, so no counts from an earlier mode or group list remain.
    TResultStatisticsData data;
    const bool byVolume = chart->ByVolume();
    if (chart == chStatsHisto) {
        // Every workable item of the four pools, taken once and kept (their sizes do not change).
        if (allItems_.empty()) scan_.CollectAllItems(allItems_);
        // allItems_ is filled only while empty, so a scan without items is collected again at each
        // refresh. The counts themselves are recomputed every time, since the chosen mode may have
        // changed.
        data.CountItems(allItems_, byVolume);
    } else {
        data.CountGroups(groups_, byVolume);
    }
    // Must precede SetBars, which reads only the sorted entries.
    data.SortEntries();
    chart->SetBars(data, byVolume);
}

bool TResultSummaryPanel::eventFilter(QObject *watched, QEvent *event) {
    // Only releases act; presses and other events go to the default handling.
    if (event->type() != QEvent::MouseButtonRelease) return QWidget::eventFilter(watched, event);
    const bool content = scan_.Criteria.bCompareContent;
    if (watched == lNumFilesDuplValue) {
        // Without content comparison the mode is unchanged, nothing is stored, and the click is
        // still consumed.
        const int32_t mode = ToggledCounterMode(content, FilesMode);
        if (mode != FilesMode) {
            FilesMode = mode;
            // Stored globally so the next panel starts in this mode; the counters are then
            // recomputed from the remembered groups.
            GlobalSettings.ModeNFDV = mode;
            if (OnFilesModeChanged) OnFilesModeChanged(mode);
            UpdateCounters(groups_);
        }
        return true;
    }
    if (watched == lVolumeFilesDuplValue) {
        const int32_t mode = ToggledCounterMode(content, VolumeMode);
        if (mode != VolumeMode) {
            VolumeMode = mode;
            GlobalSettings.ModeVFDV = mode;
            if (OnVolumeModeChanged) OnVolumeModeChanged(mode);
            UpdateCounters(groups_);
        }
        return true;
    }
    if (watched == lDurationFilesValue) {
        // The grid is passed as idle, so any aborted or ended scan refuses the switch.
        if (DurationModeClickable(scan_.Status, false)) {
            DurationMode = DurationMode == 1 ? 0 : 1;
            // Only the caption changes here; the value's text follows at the next UpdateDuration.
            lDurationFiles->setText(Lang(DurationMode == 1 ? 11170 : 11156));
            GlobalSettings.ModeDFV = DurationMode;
            if (OnDurationModeChanged) OnDurationModeChanged(DurationMode);
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
