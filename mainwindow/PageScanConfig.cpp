/*
 * Builds the Scan configuration tab and defines the picture-drawn Start button placed on it.
 * BuildScanConfigPage puts a left panel beside a right panel. The left panel holds a caption and a
 * splitter with an empty tree slot over the file grid. The right panel holds a page control filled
 * by the mode, criteria and filter builders, with the Start button below. The criteria and filter
 * pages take their row specs from the shared ScanPageRows table through RowsOf, matched by page
 * name, while the mode page places each widget at fixed coordinates. The closing steps look
 * widgets up by object name, so they must run after every builder.
 */
#include "mainwindow/PageScanConfig.h"

#include "mainwindow/ControlSpec.h"
#include "mainwindow/FormParts.h"
#include "mainwindow/SensibilitySlider.h"
#include "scan/ScanPageState.h"
#include "ui/ImageData.h"
#include "ui/theme/Theme.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace modepage;

TStartButton::TStartButton(QWidget *parent) : QPushButton(parent) {
    // WA_Hover makes Qt repaint the button when the mouse enters or leaves it, which the hovered
    // picture needs.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

void TStartButton::paintEvent(QPaintEvent *event) {
    // With no picture set, or one of fewer than four images, the standard push button is painted.
    if (!Images || Images->Count() < 4) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture index is picked by state, tested in this order: disabled 0, pressed 3, under the
    // mouse 1, otherwise 2. An enabled button hovered but not pressed draws picture 1.
    const int index = !isEnabled() ? 0 : isDown() ? 3 : underMouse() ? 1 : 2;
    // The picture is stretched over the whole button rectangle, so it follows the button's fixed
    // size.
    p.drawImage(rect(), Images->Images[index]);
    // The theme's Start font colour: a style sheet's button colour is meant for plain buttons.
    p.setPen(Theme.StartFont.Color != -1 ? PlatformColor(Theme.StartFont.Color)
                                         : palette().color(QPalette::ButtonText));
    // The caption uses the widget's font and moves down one pixel while pressed, in step with
    // picture 3.
    p.setFont(font());
    // The caption's leading blanks make room for a glyph; these pictures have none, so the
    // words alone are centred.
    p.drawText(rect().translated(0, isDown() ? 1 : 0), Qt::AlignCenter, text().trimmed());
}

namespace {

// The rows of a page kept in the shared row table (its check boxes and what they enable).
QStringList RowsOf(const char *page) {
    // Collects the Spec of each row whose Page equals the given name, keeping the table's order; a
    // name with no rows gives an empty list.
    QStringList rows;
    for (const TPageRow &r : ScanPageRows())
        if (qstrcmp(r.Page, page) == 0) rows << QString::fromUtf8(r.Spec);
    return rows;
}

QLabel *Picture(QWidget *parent, const char *name, const QRect &r) {
    auto *l = MakeControl<QLabel>(parent, name, r);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// The mode page: everything placed at design coordinates, as the theme's rollover boxes are.
void BuildModePage(QWidget *tsMode) {
    auto *outer = new QVBoxLayout(tsMode);
    outer->setContentsMargins(0, 0, 0, 0);
    // The page scrolls rather than forcing its design size on a small window.
    // Its design size, centred in the page.
    auto *area = MakeControl<QScrollArea>(tsMode, "sbMode");
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // The holder has no parent until setWidget hands it to the scroll area.
    auto *holder = MakePanel(nullptr, "pModeHolder");
    auto *centre = new QGridLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *pMode = MakePanel(holder, "pMode");
    pMode->setFixedSize(kWidth, kHeight);
    // pMode sits in the middle cell, with stretching rows and columns 0 and 2 around it, which
    // centres the fixed-size panel; a smaller view scrolls instead of shrinking it.
    centre->addWidget(pMode, 1, 1);
    centre->setRowStretch(0, 1);
    centre->setRowStretch(2, 1);
    centre->setColumnStretch(0, 1);
    centre->setColumnStretch(2, 1);
    area->setWidget(holder);
    outer->addWidget(area);
    // The background picture is drawn from the panel's top-left corner; pMode clips whatever lies
    // past its own size.
    auto *imFond = Picture(pMode, "imFond", QRect(0, 0, 2000, 1400));
    imFond->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Rollover labels under everything they highlight; the theme places and colours them.
    for (const char *name :
         {"lModeFileXRollover", "lModeMediaSimilarContentRollover",
          "lModeMediaNotSimilarContentRollover", "lImagesRollover", "lVideosRollover",
          "lAudiosRollover", "lSensibilityRollover"})
        MakeControl<QLabel>(pMode, name, QRect(0, 0, 10, 10));
    // The three scan modes.
    const char *modePictures[] = {"imModeFileX", "imModeMediaSimilairContent",
                                  "imModeMediaNotSimilairContent"};
    const char *modeLabels[] = {"lModeFileX", "lModeMediaSimilarContent",
                                "lModeMediaNotSimilarContent"};
    for (int i = 0; i < 3; ++i) {
        // Mode rows are 106 pixels apart, with tops at 20, 126 and 232; each picture sits 30 and
        // each label 36 pixels below its row's top.
        const int top = 20 + 106 * i;
        Picture(pMode, modePictures[i], QRect(20, top + 30, 36, 36));
        auto *l = MakeControl<QLabel>(pMode, modeLabels[i], QRect(72, top + 36, 230, 24));
        l->setCursor(Qt::PointingHandCursor);
    }
    // Media kinds.
    const char *kindButtons[] = {"sbImages", "sbVideos", "sbAudios"};
    const char *kindLabels[] = {"lImages", "lVideos", "lAudios"};
    const char *kindBoxes[] = {"pbImages", "pbVideos", "pbAudios"};
    // Each kind has a third of the page's right part; its caption may take two lines.
    for (int i = 0; i < 3; ++i) {
        // Kind columns start at 340, 440 and 540; in each 100-pixel column the button sits 24
        // pixels in and the label 3 pixels in.
        const int left = 340 + 100 * i;
        auto *b = MakeControl<QToolButton>(pMode, kindButtons[i], QRect(left + 24, 32, 52, 64));
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setIconSize(QSize(48, 60));
        // Every kind starts checked.
        b->setChecked(true);
        auto *l = MakeControl<QLabel>(pMode, kindLabels[i], QRect(left + 3, 100, 94, 40));
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setWordWrap(true);
        // lower() moves the box to the bottom of pMode's children, behind the button and label
        // drawn over it.
        MakeControl<QWidget>(pMode, kindBoxes[i], QRect(left, 28, 100, 112))->lower();
    }
    // Sensitivity: title, track, cursor, the level labels and boxes (their tag is the level).
    MakeControl<QLabel>(pMode, "lSensibility", QRect(352, 150, 260, 22));
    auto *track = MakeControl<TShape>(pMode, "sSensibilityVert",
                                      QRect(kTrackLeft, kTrackTop, kTrackWidth, kTrackHeight));
    // The cursor starts at the track's top, centred on the track's vertical centre line.
    MakeControl<TShape>(pMode, "sSensibilityCursor",
                        QRect(kTrackLeft + kTrackWidth / 2 - kCursorWidth / 2, kTrackTop,
                              kCursorWidth, kCursorHeight))
        ->setCursor(Qt::SizeVerCursor);
    // Seven y positions along the track, one per sensitivity level in the order of the names
    // below.
    const std::vector<int> pos = SliderPositions(track->y(), track->height(), 7);
    const char *levels[] = {"lSensibilityMax",    "pbSensibilityVeryHigh", "pbSensibilityHigh",
                            "lSensibilityNormal", "pbSensibilityLow",      "pbSensibilityVeryLow",
                            "lSensibilityMin"};
    for (int i = 0; i < 7; ++i) {
        // Each level's 18-pixel-high box starts 6 pixels above its position and 30 pixels right of
        // the track's left edge.
        const QRect r(kTrackLeft + 30, pos[size_t(i)] - 6, 170, 18);
        // Names starting with 'l' become labels and the others plain widgets: lSensibilityMax is a
        // label, pbSensibilityVeryHigh a widget.
        QWidget *w = levels[i][0] == 'l' ? static_cast<QWidget *>(MakeControl<QLabel>(pMode, levels[i], r))
                                         : MakeControl<QWidget>(pMode, levels[i], r);
        // The tag runs from 0 for the Max level to 6 for the Min level, in the array's order.
        w->setProperty("tag", i);
        w->setCursor(Qt::PointingHandCursor);
    }
    Picture(pMode, "pbTipOnStarting1", QRect(24, 340, 24, 24));
}

QWidget *BuildCriteriaPage(QWidget *tsCriteria) {
    auto *layout = new QVBoxLayout(tsCriteria);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *pc = new TPageControl(tsCriteria, "pcCriteria");
    layout->addWidget(pc);
    // File properties.
    QWidget *props = AddTabPage(pc, "tsCritProperties");
    {
        auto *l = new QVBoxLayout(props);
        l->setContentsMargins(0, 0, 0, 0);
        auto *panel = MakePanel(props, "pProperties1");
        l->addWidget(panel);
        auto *pl = new QVBoxLayout(panel);
        pl->setContentsMargins(16, 12, 16, 12);
        auto *gb = MakeControl<QGroupBox>(panel, "gbFilesProperties");
        auto *grid = new QGridLayout(gb);
        // The properties tab's table rows fill a group box, followed by a row holding its help
        // button.
        AddControlRows(gb, grid, RowsOf("tsCritProperties"), true);
        AddControlRows(gb, grid, {"B:bCritPropertiesHelp=?"}, true);
        grid->setColumnStretch(1, 1);
        pl->addWidget(gb);
        pl->addStretch(1);
    }
    QWidget *fileX = AddTabPage(pc, "tsCritFileX");
    {
        auto *l = new QVBoxLayout(fileX);
        l->setContentsMargins(0, 0, 0, 0);
        auto *panel = MakePanel(fileX, "pFileX");
        l->addWidget(panel);
        auto *grid = new QGridLayout(panel);
        grid->setContentsMargins(16, 12, 16, 12);
        // The returned row takes the spare height, holding the two rows at the top.
        grid->setRowStretch(
            AddControlRows(panel, grid, {"C:cbCritAllFilesCRC B:bAllFilesCRC=?", "B:bCritFileXHelp=?"}),
            1);
    }
    const struct {
        const char *page, *area;
    } media[] = {{"tsCritImage", "sbCritImage"},
                 {"tsCritVideo", "sbCritVideo"},
                 {"tsCritAudio", "sbCritAudio"}};
    // The image, video and audio criteria pages each get a rows page, named after its scroll area,
    // filled with that page's table rows.
    for (const auto &m : media) {
        QWidget *page = AddTabPage(pc, m.page);
        auto *l = new QVBoxLayout(page);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(MakeRowsPage(page, m.area, RowsOf(m.page), true));
    }
    return pc;
}

QWidget *BuildFiltersPage(QWidget *tsFilters) {
    auto *layout = new QVBoxLayout(tsFilters);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *pFilters = MakePanel(tsFilters, "pFilters");
    layout->addWidget(pFilters);
    auto *fl = new QVBoxLayout(pFilters);
    fl->setContentsMargins(0, 0, 0, 0);
    auto *pc = new TPageControl(pFilters, "pcFilters");
    fl->addWidget(pc, 1);
    // The properties filter page puts a caption row before its table rows.
    const struct {
        const char *page, *area;
        QStringList rows;
    } pages[] = {
        {"tsFiltProperties", "sbFiltProperties",
         QStringList{"L:lCritPropertiesAnalyse"} + RowsOf("tsFiltProperties")},
        {"tsFiltImage", "sbFiltImage", RowsOf("tsFiltImage")},
        {"tsFiltVideo", "sbFiltVideo", RowsOf("tsFiltVideo")},
        {"tsFiltAudio", "sbFiltAudio", RowsOf("tsFiltAudio")},
    };
    for (const auto &p : pages) {
        QWidget *page = AddTabPage(pc, p.page);
        auto *l = new QVBoxLayout(page);
        l->setContentsMargins(0, 0, 0, 0);
        // The switches of the properties page carry their own caption labels beside them.
        l->addWidget(MakeRowsPage(page, p.area, p.rows, qstrcmp(p.page, "tsFiltProperties") != 0));
    }
    // The bottom panel sits below the filters page control, outside its tabs, so its controls show
    // on every filter page.
    auto *bottom = MakePanel(pFilters, "pCriteria2Filter");
    auto *bl = new QGridLayout(bottom);
    bl->setContentsMargins(16, 6, 16, 8);
    AddControlRows(bottom, bl,
                   {"C:cbFiltDisplayGroupsWith1Item B:bCriteriaDisplayGroupsWith1Item=?",
                    "B:bFiltHelp=?"});
    fl->addWidget(bottom);
    return pc;
}

} // namespace

QWidget *BuildScanConfigPage(QTabWidget *pcMain) {
    QWidget *page = AddTabPage(pcMain, "tsScanConfig");
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Left: the locations.
    auto *left = MakePanel(page, "pScanConfigLeft");
    // The left panel keeps between 300 and 460 pixels; its stretch of 0 leaves the rest of the
    // width to the right panel.
    left->setMinimumWidth(300);
    left->setMaximumWidth(460);
    auto *ll = new QVBoxLayout(left);
    ll->setContentsMargins(10, 10, 6, 10);
    ll->setSpacing(6);
    auto *caption = MakeControl<QLabel>(left, "pSelectDirs");
    caption->setContentsMargins(6, 4, 6, 4);
    caption->setAutoFillBackground(true);
    ll->addWidget(caption);
    auto *split = MakeControl<QSplitter>(left, "sSelectDirs");
    split->setOrientation(Qt::Vertical);
    split->setChildrenCollapsible(false);
    // The tree's slot is left empty here, with a zero-margin layout ready for its content.
    auto *treeSlot = MakeControl<QWidget>(split, "pDirsTree");
    auto *tl = new QVBoxLayout(treeSlot);
    tl->setContentsMargins(0, 0, 0, 0);
    auto *grid = MakeControl<QTableWidget>(split, "sgFiles");
    grid->setColumnCount(3);
    grid->setRowCount(0);
    grid->verticalHeader()->hide();
    // The name takes what the size and date leave.
    grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    grid->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // The grid is read-only and selects whole rows; right clicks emit customContextMenuRequested
    // instead of showing a built-in menu.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // Full paths of the hand-built lists on one line each, their file names kept in view.
    grid->setWordWrap(false);
    grid->setTextElideMode(Qt::ElideMiddle);
    // Each row is the font's height plus 8 pixels.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 8);
    grid->setMinimumHeight(150);
    split->addWidget(treeSlot);
    split->addWidget(grid);
    // The tree slot gets three parts of the splitter's height to the grid's one, and neither side
    // can be collapsed.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    ll->addWidget(split, 1);
    // The picture label exists but starts hidden.
    MakeControl<QLabel>(left, "imScanConfig")->hide();
    row->addWidget(left, 0);

    // Right: configuration pages and the Start button.
    auto *right = MakePanel(page, "pScanConfigRight");
    auto *rl = new QVBoxLayout(right);
    rl->setContentsMargins(10, 10, 10, 10);
    rl->setSpacing(8);
    auto *pcConfig = new TPageControl(right, "pcConfig");
    // The pages are added in tab order: mode, criteria, filters.
    BuildModePage(AddTabPage(pcConfig, "tsMode"));
    BuildCriteriaPage(AddTabPage(pcConfig, "tsCriteria"));
    BuildFiltersPage(AddTabPage(pcConfig, "tsFilters"));
    pcConfig->setContextMenuPolicy(Qt::CustomContextMenu);
    rl->addWidget(pcConfig, 1);
    auto *bar = new QHBoxLayout;
    bar->addStretch(1);
    auto *start = new TStartButton(right);
    start->setObjectName(QStringLiteral("bStart"));
    // The Start pictures are drawn stretched to this fixed 180 by 52 size.
    start->setFixedSize(180, 52);
    bar->addWidget(start);
    rl->addLayout(bar);
    row->addWidget(right, 1);
    // The name filter's list holds long pattern sets: the page, not the longest set, sets its
    // width.
    if (auto *names = page->findChild<QComboBox *>(QStringLiteral("cobFilenameWildcards"))) {
        // The list asks only for room for 20 characters plus its icon, however long its items are.
        names->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        names->setMinimumContentsLength(20);
    }
    // The media filters' day values are dates; their date and time values start at today.
    for (QDateTimeEdit *d : page->findChildren<QDateTimeEdit *>()) {
        // Every date edit whose name starts with dtpFilt starts at midnight today, and those whose
        // names end in MetadataDay show only year-month-day; one edit can match both tests.
        if (d->objectName().startsWith(u"dtpFilt")) d->setDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
        if (d->objectName().endsWith(u"MetadataDay")) d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    // The "?" buttons of the criteria and filter pages are small squares.
    for (const char *name : {"bCritPropertiesHelp", "bCritFileXHelp", "bFiltHelp", "bAllFilesCRC",
                             "bCriteriaDisplayGroupsWith1Item"})
        if (auto *b = page->findChild<QPushButton *>(QString::fromLatin1(name))) {
            // Names not found on the page are passed over by the null check.
            b->setFixedSize(24, 22);
            b->setCursor(Qt::PointingHandCursor);
        }
    return page;
}
