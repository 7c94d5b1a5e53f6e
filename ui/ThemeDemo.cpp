/*
 * Builds a mock main window with fixed geometry and sample content, so a theme's fonts, colours
 * and pictures can be seen together. The constructor creates the ribbon, the main tab bar, the
 * left panel, the scan panel with a sample folder tree and mode buttons, and a results panel. The
 * results panel has tab headers, tool buttons, sample duplicate groups, a progress line and a tip
 * box. ApplyThemeValues must be called after the theme record is loaded, and again after each
 * change. It looks widgets up by the object names given in the constructor and pushes colours,
 * fonts and pictures into them. The three custom painted widgets read Theme directly in each
 * paint, so a repaint is enough for them.
 */
#include "ui/UiTexts.h"
#include "ui/ThemeDemo.h"

#include "ui/Bbcode2richedit.h"
#include "ui/OwnerDraw.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Themes.h"
#include "ui/widgets/TreeEx.h"

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

namespace {

// A result-tab header: the theme's tab picture, a caption, a progress underline and the close
// button picture.
class TResultTabHeader : public QWidget {
public:
    // state 1 is the selected look; any other state uses the not-selected colours and close
    // picture.
    TResultTabHeader(const QString &caption, int state, QWidget *parent)
        : QWidget(parent), caption_(caption), state_(state) {
        setFixedSize(200, 40);
    }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        // state_ picks the tab picture from the theme's tab list, and nothing is drawn when the
        // list is too short.
        if (state_ < Theme.ilTab.Count()) p.drawImage(0, 0, Theme.ilTab.Images[state_]);
        QFont f = font();
        QColor c;
        ApplyThemeFont(f, &c, Theme.TabFont, tfAll, 1.0f);
        p.setFont(f);
        // Selected headers use the selected tab font colour, the second close picture and a
        // 3-pixel progress underline in the progress-tab colour.
        p.setPen(PlatformColor(state_ == 1 ? Theme.ColorTabSelectedFont
                                           : Theme.ColorTabNotSelectedFont));
        if (Theme.ilIconGPSmall.Count() > 1) p.drawImage(8, 5, Theme.ilIconGPSmall.Images[1]);
        p.drawText(QRect(38, 0, 130, 40), Qt::AlignVCenter | Qt::AlignLeft, caption_);
        if (Theme.ilTabClose.Count() > 0)
            p.drawImage(174, 11, Theme.ilTabClose.Images[state_ == 1 ? 1 : 0]);
        if (state_ == 1) p.fillRect(QRect(6, 35, 150, 3), PlatformColor(Theme.ColorProgressTab));
    }

private:
    QString caption_;
    int state_;
};

// One group of the results grid: the group icon and count, then a few items.
class TGroupRow : public QWidget {
public:
    // kind picks the group's icon from the theme's normal group icons; id appears as "#id" and
    // feeds the sample sizes.
    TGroupRow(int kind, int id, QStringList files, QWidget *parent)
        : QWidget(parent), kind_(kind), id_(id), files_(std::move(files)) {
        setFixedHeight(74);
    }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor border = PlatformColor(Theme.ColorCellBorder);
        p.fillRect(rect(), PlatformColor(Theme.ColorCellBack));
        // The left 120 pixels form the fixed column: icon, group number and file count on the
        // fixed-cell colours.
        const QRect fixed(0, 0, 120, height() - 1);
        p.fillRect(fixed, PlatformColor(Theme.ColorCellFixedBack));
        p.setPen(PlatformColor(Theme.ColorFixedBorder));
        p.drawRect(fixed);
        if (kind_ < Theme.ilIconGPNormal.Count())
            p.drawImage(8, 7, Theme.ilIconGPNormal.Images[kind_]);
        QFont f = font();
        QColor c;
        ApplyThemeFont(f, &c, Theme.CellsFixedColGroupIdFont, tfAll, 1.0f);
        p.setFont(f);
        p.setPen(PlatformColor(Theme.CellsFixedColGroupIdFont.Color));
        p.drawText(QRect(62, 8, 56, 20), Qt::AlignLeft, QStringLiteral("#%1").arg(id_));
        ApplyThemeFont(f, &c, Theme.CellsFixedColDescFont, tfAll, 1.0f);
        p.setFont(f);
        p.setPen(PlatformColor(Theme.CellsFixedColDescFont.Color));
        p.drawText(QRect(62, 30, 56, 36), Qt::AlignLeft | Qt::TextWordWrap,
                   QStringLiteral("%1 files").arg(files_.size()));
        int x = 126;
        // Each item cell gets an equal share of the width beside the fixed column, but at least
        // 120 pixels. With a 440-pixel row and 2 files, (440 − 132) / 2 = 154, so the cells start
        // at x 126 and 280 and are 148 wide.
        const int w = std::max(120, (width() - 132) / std::max<int>(1, int(files_.size())));
        for (int i = 0; i < files_.size(); ++i) {
            const QRect cell(x, 3, w - 6, height() - 7);
            // The first item of each group is drawn in the top-item colour, the others in the data
            // colour.
            p.fillRect(cell, PlatformColor(i == 0 ? Theme.ColorTopBack : Theme.ColorDataBack));
            p.setPen(border);
            p.drawRect(cell);
            // A thumbnail placeholder in the group's colours.
            const QRect thumb(cell.x() + 6, cell.y() + 6, 52, cell.height() - 12);
            QLinearGradient g(thumb.topLeft(), thumb.bottomRight());
            g.setColorAt(0, PlatformColor(Theme.ColorStatsHistoA));
            g.setColorAt(1, PlatformColor(Theme.ColorStatsHistoC));
            p.fillRect(thumb, g);
            if (Theme.ThumbnailDrawEdge) {
                p.setPen(border);
                p.drawRect(thumb);
            }
            ApplyThemeFont(f, &c, Theme.CellsMobileFont, tfAll, 1.0f);
            p.setFont(f);
            p.setPen(PlatformColor(Theme.ColorDataFilenameFont));
            const int tx = thumb.right() + 8;
            p.drawText(QRect(tx, cell.y() + 6, cell.right() - tx - 4, 16), Qt::AlignLeft,
                       files_[i].section(u'/', -1));
            p.setPen(PlatformColor(Theme.ColorDataPathFont));
            p.drawText(QRect(tx, cell.y() + 24, cell.right() - tx - 4, 16), Qt::AlignLeft,
                       files_[i].section(u'/', 0, -2));
            p.setPen(PlatformColor(Theme.ColorDataSizeFont));
            p.drawText(QRect(tx, cell.y() + 42, cell.right() - tx - 4, 16), Qt::AlignLeft,
                       QStringLiteral("%1 KB").arg(812 + i * 3 + id_ * 41));
            // The cell icon appears only on the second item of the second group, so one sample
            // carries it.
            if (i == 1 && id_ == 2 && Theme.ilIconCells.Count() > 0)
                p.drawImage(cell.right() - 20, cell.y() + 4, Theme.ilIconCells.Images[0]);
            x += w;
        }
    }

private:
    int kind_, id_;
    QStringList files_;
};

// A scan-mode button: the mode background picture, the checked mark and a title.
class TModeButton : public QWidget {
public:
    TModeButton(const QString &title, const QString &text, bool checked, QWidget *parent)
        : QWidget(parent), title_(title), text_(text), checked_(checked) {
        setFixedSize(260, 90);
    }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        // Both pictures are optional. A theme without them leaves the button's background and mark
        // undrawn.
        const std::optional<QImage> &back = checked_ ? Theme.pictFond : Theme.pictFondGrey;
        if (back) p.drawImage(rect(), *back);
        const std::optional<QImage> &mark =
            checked_ ? Theme.pictModeChecked : Theme.pictModeUnchecked;
        if (mark) p.drawImage(12, 12, *mark);
        QFont f = font();
        QColor c;
        ApplyThemeFont(f, &c, Theme.TabConfigFont, tfAll, 1.0f);
        p.setFont(f);
        p.setPen(PlatformColor(Theme.TabConfigFont.Color));
        p.drawText(QRect(44, 10, 200, 24), Qt::AlignLeft | Qt::AlignVCenter, title_);
        ApplyThemeFont(f, &c, Theme.DefaultFont, tfAll, 1.0f);
        p.setFont(f);
        p.setPen(PlatformColor(Theme.ColorLabelFont));
        p.drawText(QRect(44, 38, 150, 44), Qt::AlignLeft | Qt::TextWordWrap, text_);
    }

private:
    QString title_, text_;
    bool checked_;
};

QLabel *Picture(const char *name, QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

// Tool buttons are 40×40 and checkable unless asked otherwise.
QToolButton *Tool(const char *name, QWidget *parent, bool checkable = true) {
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setCheckable(checkable);
    b->setFixedSize(40, 40);
    return b;
}

} // namespace

TfThemeDemo::TfThemeDemo(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fMain"));
    // The window is sized to fit the panels laid out below: ribbon 56 high, tabs 40, panels from y
    // 96 to the bottom.
    setWindowTitle(QStringLiteral("Quellbrook"));
    resize(1060, 680);
    setAutoFillBackground(true);

    ribbon_ = new QWidget(this);
    ribbon_->setObjectName(QStringLiteral("pRibbon"));
    ribbon_->setGeometry(0, 0, 1060, 56);
    Picture("imgRibbon", ribbon_)->setGeometry(0, 0, 640, 56);
    auto *themes = new QComboBox(ribbon_);
    themes->setObjectName(QStringLiteral("cbThemes"));
    themes->addItems({QStringLiteral("QBK Blue"), QStringLiteral("QBK Dark")});
    themes->setGeometry(900, 14, 140, 26);

    tabs_ = new TOwnerDrawTabBar(this);
    tabs_->setObjectName(QStringLiteral("pcMain"));
    for (const char *t : {"Scan", "Results", "Parameters", "Help", "About"})
        tabs_->addTab(QString::fromLatin1(t));
    tabs_->setCurrentIndex(0);
    tabs_->setGeometry(0, 56, 1060, 40);

    left_ = new QWidget(this);
    left_->setObjectName(QStringLiteral("pScanConfigLeft"));
    left_->setGeometry(0, 96, 180, 584);
    Picture("imScanConfig", left_)->setGeometry(0, 0, 180, 400);
    auto *hint = new QLabel(
        QStringLiteral("Check the folders to search, choose a mode, then press Start."), left_);
    hint->setObjectName(QStringLiteral("lModeHint"));
    hint->setGeometry(12, 420, 160, 60);
    hint->setWordWrap(true);

    center_ = new QWidget(this);
    center_->setObjectName(QStringLiteral("pScanConfig"));
    center_->setGeometry(180, 96, 420, 584);
    auto *dirsTitle = new QLabel(QStringLiteral("Locations"), center_);
    dirsTitle->setObjectName(QStringLiteral("lSelectDirs"));
    dirsTitle->setGeometry(16, 10, 300, 22);
    tree_ = new TTreeEx(center_, nullptr);
    tree_->setGeometry(16, 36, 388, 250);
    // An empty root node holds the top-level entries.
    TTreeExNode *root = tree_->AddNode(nullptr, 0, QString(), QString(), QString());
    TTreeExNodeFlags folded;
    TTreeExNode *quick =
        tree_->AddNode(root, 3, QStringLiteral("Quick access"), QString(), QString());
    TTreeExNode *pc =
        tree_->AddNode(root, tnkThisPC, QStringLiteral("This PC"), QString(), QString());
    tree_->AddNode(root, tnkNetwork, QStringLiteral("Network"), QStringLiteral("//"), QString(),
                   &folded);
    tree_->AddNode(root, tnkExternalDevices, QStringLiteral("External devices"), QString(),
                   QString(), &folded);
    tree_->AddNode(quick, 4, QStringLiteral("Desktop"), QString(), QString(), &folded);
    TTreeExNode *disk =
        tree_->AddNode(pc, 5, QStringLiteral("System (/)"), QStringLiteral("/"), QString());
    TTreeExNode *home =
        tree_->AddNode(disk, 6, QStringLiteral("home"), QStringLiteral("home"), QString());
    TTreeExNode *me =
        tree_->AddNode(home, 6, QStringLiteral("ada"), QStringLiteral("ada"), QString());
    TTreeExNode *pictures =
        tree_->AddNode(me, 7, QStringLiteral("Pictures"), QStringLiteral("Pictures"), QString());
    tree_->AddNode(me, 8, QStringLiteral("Music"), QStringLiteral("Music"), QString(), &folded);
    tree_->AddNode(me, 9, QStringLiteral("Videos"), QStringLiteral("Videos"), QString(), &folded);
    TTreeExNode *holiday = tree_->AddNode(pictures, 6, QStringLiteral("Holidays 2025"),
                                          QStringLiteral("Holidays 2025"), QString());
    tree_->AddNode(pictures, 6, QStringLiteral("Phone backup"), QStringLiteral("Phone backup"),
                   QString());
    // Only these nodes are expanded, and their children are made visible by hand to match.
    for (TTreeExNode *n : {pc, disk, home, me, pictures}) {
        n->Row.Expanded = true;
        for (int i = 0; i < n->GetChildCount(); ++i) n->GetChild(i)->Visible = true;
    }
    // The quick-access branch is collapsed and its only child hidden.
    quick->Row.Expanded = false;
    quick->GetChild(0)->Visible = false;
    // One folder is checked normally and one as folder-only, so both check styles described in the
    // tip are shown.
    holiday->CycleCheck();
    // The folder-only node is found by its path under the Pictures node.
    tree_->CheckFolderOnly(tree_->FindNodeByPath(QStringLiteral("Phone backup"), pictures));
    tree_->Select(pictures);

    auto *modeTitle = new QLabel(QStringLiteral("Search mode"), center_);
    modeTitle->setObjectName(QStringLiteral("lModeTitle"));
    modeTitle->setGeometry(16, 298, 300, 22);
    auto *mode1 = new TModeButton(QStringLiteral("Identical content"),
                                  QStringLiteral("Files whose bytes are the same"), true, center_);
    mode1->move(16, 324);
    auto *mode2 = new TModeButton(
        QStringLiteral("Similar media"),
        QStringLiteral("Pictures, videos and music that look or sound alike"), false, center_);
    mode2->move(16, 420);
    auto *media = new QWidget(center_);
    media->setGeometry(290, 324, 120, 190);
    int y = 0;
    for (const char *n : {"sbImages", "sbVideos", "sbAudios"}) {
        QToolButton *b = Tool(n, media);
        b->move(40, y);
        // Only the first of the three media buttons (y 0, 50, 100) starts checked.
        b->setChecked(y == 0);
        y += 50;
    }
    start_ = new QLabel(center_);
    start_->setObjectName(QStringLiteral("bStart"));
    // The start button is a label. ApplyThemeValues gives it its picture.
    start_->setGeometry(270, 526, 140, 47);
    // The caption is a translated text drawn over the picture, which carries no word.
    auto *startCaption = new QLabel(UiLangString(11180, QStringLiteral("Start")), start_);
    startCaption->setObjectName(QStringLiteral("lStartCaption"));
    startCaption->setAlignment(Qt::AlignCenter);
    // The caption is 45 pixels high, 2 less than the picture, and centred over it.
    startCaption->setGeometry(0, 0, 140, 45);

    right_ = new QWidget(this);
    right_->setObjectName(QStringLiteral("pRightRef"));
    right_->setGeometry(600, 96, 460, 584);
    auto *header = new QWidget(right_);
    header->setGeometry(10, 8, 440, 40);
    (new TResultTabHeader(QStringLiteral("Pictures"), 1, header))->move(0, 0);
    (new TResultTabHeader(QStringLiteral("Music"), 0, header))->move(204, 0);
    auto *bar = new QWidget(right_);
    bar->setObjectName(QStringLiteral("pStatusRef"));
    bar->setGeometry(10, 52, 440, 44);
    int x = 0;
    for (const char *n :
         {"sbPauseContinueRef", "sbStopRef", "sbFilterFTimageRef", "sbFilterFTvideoRef",
          "sbFilterFTaudioRef", "sbFilterFilesRef", "sbFilterFoldersRef"}) {
        // Buttons at x below 88 are not checkable. x runs 0, 44, then jumps by 60 to 104, then
        // 148, 192, 236 and 280. So pause and stop are plain buttons, followed by a gap and five
        // checkable filters.
        QToolButton *b = Tool(n, bar, x >= 88);
        b->move(x, 2);
        x += x == 44 ? 60 : 44;
    }
    auto *grid = new QWidget(right_);
    grid->setObjectName(QStringLiteral("dgScanRef"));
    grid->setGeometry(10, 100, 440, 234);
    const QStringList g1 = {QStringLiteral("/home/ada/Pictures/Holidays 2025/beach.jpg"),
                            QStringLiteral("/home/ada/Pictures/Phone backup/IMG_2041.jpg")};
    const QStringList g2 = {QStringLiteral("/home/ada/Pictures/Holidays 2025/sunset.jpg"),
                            QStringLiteral("/home/ada/Pictures/Phone backup/IMG_2077.jpg")};
    const QStringList g3 = {QStringLiteral("/home/ada/Documents/report.pdf"),
                            QStringLiteral("/home/ada/Desktop/report (1).pdf")};
    int gy = 0, id = 1;
    // Group ids run 1 to 3. The first two groups use icon 1 and the last uses icon 0.
    for (const auto &[kind, files] : {std::pair{1, g1}, std::pair{1, g2}, std::pair{0, g3}}) {
        auto *row = new TGroupRow(kind, id++, files, grid);
        // Rows are 74 high and placed 78 apart (y 0, 78, 156), so the three fit the 234-pixel
        // grid.
        row->setGeometry(0, gy, 440, 74);
        // The rows are kept so ApplyThemeValues can repaint them.
        groupRows_ << row;
        gy += 78;
    }
    Picture("imProgressRef", right_)->setGeometry(10, 342, 200, 20);
    auto *progress = new QLabel(QStringLiteral("Comparing pictures: 65 %"), right_);
    progress->setObjectName(QStringLiteral("lProgressRef"));
    progress->setGeometry(222, 342, 228, 20);
    auto *tip = new QTextEdit(right_);
    tip->setObjectName(QStringLiteral("reMsg"));
    tip->setGeometry(10, 380, 440, 190);
    tip->setReadOnly(true);
    tip->setFrameShape(QFrame::NoFrame);
}

// Every step re-reads the current Theme, so the method can be called again after each theme
// change. Lookups by object name depend on the names set in the constructor and skip a widget they
// cannot find.
void TfThemeDemo::ApplyThemeValues() {
    SetWidgetBackColor(this, Theme.ColorMainBack);
    ApplyThemeFont(this, Theme.DefaultFont, tfAll, 1.0f);
    SetWidgetBackColor(ribbon_, Theme.ColorRibbonBack);
    SetWidgetBackColor(left_, Theme.ColorPanelMainLeftBack);
    SetWidgetBackColor(center_, Theme.ColorPanelRightBack);
    for (auto *title : {center_->findChild<QLabel *>(QStringLiteral("lSelectDirs")),
                        center_->findChild<QLabel *>(QStringLiteral("lModeTitle"))}) {
        ApplyThemeFont(title, Theme.SensibilityFont, tfAll, 1.0f);
        SetWidgetFontColor(title, Theme.ColorTitle2Font);
    }
    if (auto *hint = left_->findChild<QLabel *>(QStringLiteral("lModeHint")))
        SetWidgetFontColor(hint, Theme.ColorLabelFont);
    if (auto *progress = right_->findChild<QLabel *>(QStringLiteral("lProgressRef"))) {
        SetWidgetFontColor(progress, Theme.ColorLabelFont);
        ApplyThemeFont(progress, Theme.StatsDescFont, tfAll, 1.0f);
    }
    if (auto *themes = ribbon_->findChild<QComboBox *>(QStringLiteral("cbThemes")))
        if (::Themes) SelectTheme(themes, ::Themes->Name);

    // Params is reset first, so no offset or colour from a previous theme survives.
    tabs_->Params = TabDrawParams{};
    tabs_->Params.textX = tabs_->Params.selectedTextX = 6;
    tabs_->Params.selectedBack = Theme.ColorTabSelectedMainBack;
    tabs_->Params.images = &Theme.ilMainTabs;
    tabs_->TabHeight = Theme.PcMainTabHeight;
    // The tab bar is owner-drawn only when the theme asks for it; otherwise it uses the platform
    // look at the theme's tab height.
    tabs_->OwnerDraw = Theme.PcSelectParamsOwnerDraw;
    SetWidgetBackColor(tabs_, Theme.ColorMainBack);
    // The tab bar spans the window's current width, at the theme's tab height.
    tabs_->setGeometry(0, 56, width(), Theme.PcMainTabHeight);
    tabs_->update();

    QPalette p = tree_->palette();
    p.setColor(QPalette::Base, PlatformColor(Theme.ColorSelectDirs));
    tree_->setPalette(p);
    // The viewport gets the palette too, since it is the part of the tree that paints the
    // background.
    tree_->viewport()->setPalette(p);
    tree_->RefreshFont();

    // The start button shows the third start picture, when the theme has one.
    if (Theme.ilStart.Count() > 2) start_->setPixmap(QPixmap::fromImage(Theme.ilStart.Images[2]));
    if (auto *caption = start_->findChild<QLabel *>(QStringLiteral("lStartCaption"))) {
        ApplyThemeFont(caption, Theme.StartFont, tfAll, 1.0f);
        // A start font without a face leaves the caption colour to this code, which makes it
        // white.
        if (Theme.StartFont.Face.isEmpty()) SetWidgetFontColor(caption, WebToPlatformColor(0xFFFFFF));
    }

    if (auto *tip = right_->findChild<QTextEdit *>(QStringLiteral("reMsg"))) {
        // Clearing first keeps repeated calls from piling up copies of the tip.
        tip->clear();
        QPalette tp = tip->palette();
        tp.setColor(QPalette::Base, PlatformColor(Theme.ColorMsgBoxTopBack));
        tp.setColor(QPalette::Text, PlatformColor(Theme.ColorMsgBoxTopFont));
        tip->setPalette(tp);
        QFont f = tip->font();
        ApplyThemeFont(f, nullptr, Theme.DefaultFont, tfAll, 1.0f);
        tip->setFont(f);
        TBBCode2RichEdit writer(tip);
        writer.AddText(QStringLiteral("[b]Tip:[/b] a folder checked with a [i]dot[/i] is searched "
                                      "without its sub-folders.\n[color=#") +
                           QString::number(uint32_t(((Theme.ColorTitle2Font & 0xFF) << 16) |
                                                    (Theme.ColorTitle2Font & 0xFF00) |
                                                    ((Theme.ColorTitle2Font >> 16) & 0xFF)),
                                           16)
                               .rightJustified(6, u'0')
                               .toUpper() +
                           QStringLiteral("]Right-click a group[/color] to keep the best copy and "
                                          "move the others to the storage folder."),
                       false);
    }
    // The custom painted rows read Theme only when painting, so they need an explicit repaint.
    for (QWidget *row : groupRows_) row->update();
    update();
}
