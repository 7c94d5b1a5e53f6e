/*
 * Builds the Configuration tab and equalises field widths in its label-and-field grids.
 * BuildParamsPage puts a 220-pixel title panel beside a page control, and each tab comes from
 * ParamsPanel, which wraps a two-column grid in a scroll area and returns that grid. Group boxes
 * from Group and loose rows from AddControlRows are appended at the grid's next row, in call
 * order. Finish adds the closing stretch, so it has to be each tab's last call.
 * ShareParamsFieldWidths works on the finished page and can be run again.
 */
#include "mainwindow/PageParams.h"

#include "mainwindow/ControlSpec.h"
#include "mainwindow/FormParts.h"
#include "startup/Lang.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A tab of pcParams: a coloured panel with group boxes and rows.
QGridLayout *ParamsPanel(QTabWidget *pc, const char *tab, const char *panelName) {
    QWidget *page = AddTabPage(pc, tab);
    auto *l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    auto *area = new QScrollArea(page);
    // The scroll area is named after the panel plus "Scroll", e.g. "pParamsGeneralScroll".
    area->setObjectName(QString::fromLatin1(panelName) + QStringLiteral("Scroll"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // The panel has no parent yet; setWidget below hands it to the scroll area, which owns it from
    // then on.
    auto *panel = MakePanel(nullptr, panelName);
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(20, 16, 20, 16);
    grid->setVerticalSpacing(10);
    grid->setHorizontalSpacing(12);
    // A label column and a field column: the fields of the page start at one x.
    grid->setColumnStretch(1, 1);
    area->setWidget(panel);
    l->addWidget(area);
    // Callers get the grid, not the panel; they reach the panel through grid->parentWidget().
    return grid;
}

QGroupBox *Group(QGridLayout *grid, const char *name, const QStringList &rows) {
    // The outer grid is installed on the tab's panel, so its parent widget is that panel, which
    // becomes the box's parent.
    QWidget *panel = grid->parentWidget();
    auto *gb = MakeControl<QGroupBox>(panel, name);
    auto *g = new QGridLayout(gb);
    g->setVerticalSpacing(6);
    g->setHorizontalSpacing(12);
    g->setColumnStretch(1, 1);
    AddControlRows(gb, g, rows, false, true);
    // The box goes into the row after the last one in use and spans the label and field columns,
    // so boxes stack in call order.
    grid->addWidget(gb, grid->rowCount(), 0, 1, 2);
    return gb;
}

void Finish(QGridLayout *grid) {
    // The stretch goes on a row past every row in use and takes the spare height, keeping the
    // tab's content at the top; rows added after this call would land below it.
    grid->setRowStretch(grid->rowCount(), 1);
}

// A button with a drop-down part (the split buttons of the cache and excluded-files groups).
QToolButton *SplitButton(QWidget *parent, const char *name) {
    auto *b = MakeControl<QToolButton>(parent, name);
    // MenuButtonPopup splits the button: the arrow part opens the menu the button is given, the
    // rest gives a plain click.
    b->setPopupMode(QToolButton::MenuButtonPopup);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setProperty("textButton", true);
    return b;
}

} // namespace

QWidget *BuildParamsPage(QTabWidget *pcMain) {
    QWidget *page = AddTabPage(pcMain, "tsParams");
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *left = MakePanel(page, "pParamsLeft");
    left->setFixedWidth(220);
    auto *ll = new QVBoxLayout(left);
    ll->setContentsMargins(16, 16, 16, 16);
    ll->addWidget(MakeControl<QLabel>(left, "lParamsLeft"));
    ll->addWidget(MakeControl<QLabel>(left, "imParamsLeft"));
    ll->addStretch(1);
    row->addWidget(left);

    auto *right = MakePanel(page, "pParams");
    auto *rl = new QVBoxLayout(right);
    rl->setContentsMargins(10, 10, 10, 10);
    auto *pc = new TPageControl(right, "pcParams");
    rl->addWidget(pc);
    row->addWidget(right, 1);

    // g is reused for each tab in turn; every tab ends with Finish before the next ParamsPanel
    // call.
    QGridLayout *g = ParamsPanel(pc, "tsParamsGeneral", "pParamsGeneral");
    AddControlRows(
        g->parentWidget(), g,
        {"L:lLang K:cbLang", "L:lDateFormat K:cbDateFormat=DD/MM/YYYY|YYYY/MM/DD|MM/DD/YYYY",
         "L:lThemes K:cbThemes", "C:cbNoSoundEffects", "C:cbConfimationQuit+", "C:cbShowHint+",
         "C:cbShowCellHint+", "C:cbRibbonVisible+", "C:cbCheckNewVersion+"},
        false, true);
    // The sleep threshold is a count of minutes.
    Group(g, "gbSleepMode",
          {"N:leSleepModeThresholdDuration=0 L:lSleepModeMinutes", "C:cbKeepSystemAwake+"});
    Finish(g);

    g = ParamsPanel(pc, "tsParamsSearch", "pParamsSearch");
    Group(g, "gbParamsSearch",
          {"C:cbScanHiddenFolders+", "C:cbScanHiddenFiles+", "C:cbScanSystemFolders+",
           "C:cbFollowJunctionPoints", "C:cbScanArchives"});
    Group(g, "gbMediaComparaison", {"C:cbCompareDurationVideo+", "C:cbCompareDurationAudio+"});
    Finish(g);

    g = ParamsPanel(pc, "tsParamsAdvanced", "pParamsAdvanced");
    {
        QGroupBox *cache = Group(g, "gbCache", {"N:leDeleteCacheTooOldDays=0"});
        // Group installs a QGridLayout on its box, so this cast holds; the split button takes a
        // new row under the box's rows, across both columns, at its own width on the left.
        auto *cl = static_cast<QGridLayout *>(cache->layout());
        cl->addWidget(SplitButton(cache, "bClearCacheAll"), cl->rowCount(), 0, 1, 2, Qt::AlignLeft);
    }
    Group(g, "gbTrash", {"E:eTrash B:btTrash=…", "B:bTrashEmpty B:bTrashOpenExplorer"});
    AddControlRows(
        g->parentWidget(), g,
        {"C:cbShowParamsExpert", "C:cbAutoHideEmptyGroups",
         "L:lMediaSimilarContentSearchMode K:cmbMediaSimilarContentSearchMode=Default|Thorough",
         "C:cbShowExif+", "C:cbCompareCodecByFamily+", "E:leCsvSeparator=,", "E:leJockerEscape=/",
         "C:cbLogLevel3=Verbose_log C:cbDebugMode=Debug_mode C:cbCrashMode=Crash_mode"},
        false, true);
    {
        // Captions in the interface's language (the language switch sets them again).
        QGroupBox *ex = Group(g, "gbExcludedFiles", {"M:mExcludedFiles"});
        ex->setTitle(GetLangString(19901));
        auto *el = static_cast<QGridLayout *>(ex->layout());
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addWidget(SplitButton(ex, "bClearExcludedFiles"));
        ex->findChild<QToolButton *>("bClearExcludedFiles")->setText(GetLangString(19938));
        // Each extra button pairs an object name with the number of its caption in the language
        // table.
        const std::pair<const char *, int> more[] = {{"bRefreshExcludedFiles", 19939},
                                                     {"bExcludedFilesAdd2BlackList", 19940}};
        for (const auto &[name, caption] : more) {
            auto *b = MakeControl<QToolButton>(ex, name);
            b->setToolButtonStyle(Qt::ToolButtonTextOnly);
            b->setProperty("textButton", true);
            b->setText(GetLangString(caption));
            buttons->addWidget(b);
        }
        buttons->addStretch(1);
        el->addLayout(buttons, el->rowCount(), 0, 1, 2);
        // The memo is looked up by name inside the box, cast to a plain text edit and made
        // read-only.
        static_cast<QPlainTextEdit *>(ex->findChild<QWidget *>("mExcludedFiles"))->setReadOnly(true);
    }
    {
        QGroupBox *issues = Group(g, "gbConfigIssues", {"M:mConfigIssues"});
        issues->setTitle(GetLangString(19941));
        issues->findChild<QPlainTextEdit *>("mConfigIssues")->setReadOnly(true);
    }
    AddControlRows(g->parentWidget(), g, {"B:bParamsDefault"}, false, true);
    Finish(g);

    g = ParamsPanel(pc, "tsParamsClouds", "pParamsClouds");
    AddControlRows(g->parentWidget(), g, {"L:lCloudName L:lCloudPath"}, false, true);
    {
        // The cloud list sits between the caption row and the check row, across both columns, with
        // at least 260 pixels of height.
        auto *clouds = MakeControl<QScrollArea>(g->parentWidget(), "sbClouds");
        clouds->setWidgetResizable(true);
        clouds->setMinimumHeight(260);
        g->addWidget(clouds, g->rowCount(), 0, 1, 2);
    }
    AddControlRows(g->parentWidget(), g,
                   {"C:cbCloudCheckVolumeName B:bCloudCheckVolumeName=? B:bCloudHelp=?"}, false,
                   true);
    Finish(g);

    g = ParamsPanel(pc, "tsParamsExpert", "pParamsExpertHolder");
    {
        // The Expert tab's panel holds a second page control in row 0 across both columns; each of
        // its pages gets its own panel and grid in the loop below.
        QWidget *holder = g->parentWidget();
        auto *pcx = new TPageControl(holder, "pcParamsExpert");
        g->addWidget(pcx, 0, 0, 1, 2);
        // Each entry gives the tab's name, its panel's name and its row specs; the array order is
        // the tab order.
        const struct {
            const char *tab, *panel;
            QStringList rows;
        } pages[] = {
            {"tsParamsExpert0",
             "pParamsExpert0",
             {"L:lMaxThreads=Analysis_threads_(0:_automatic) K:cbMaxThreads",
              "L:lArchivesSizeMaxCaption=Largest_archive_to_open N:leArchivesSizeMax=100 K:cbArchivesSizeMax@2=B|KB|MB|GB",
              "L:lArchivesFileSizeMaxCaption=Largest_file_inside_an_archive N:leArchivesFileSizeMax=10 K:cbArchivesFileSizeMax@2=B|KB|MB|GB",
              "C:cbArchivesScanArchivesUnalterable=Also_search_read-only_archives_(ISO,_CAB,_…)",
              "C:cbArchivesLikeFolder=Treat_archives_like_folders",
              "L:lArchivesScanRegularArchives", "L:lArchivesScanUnalterableArchives"}},
            {"tsParamsExpert1", "pParamsExpert1",
             {"C:cbProcessExcludedFiles=Also_analyse_the_excluded_files"}},
            {"tsParamsExpert2",
             "pParamsExpert2",
             {"C:cbSpeedVsAccuracyImgAlt+=Faster_image_analysis_(slightly_less_accurate)",
              "C:cbShowHiddenShares+=Show_hidden_network_shares",
              "C:cbAlsoDeleteEmptySystemDirs=Also_delete_empty_system_folders",
              "C:cbDuplFoldersFastMode=Fast_mode_for_duplicate_folders",
              "L:lConfirmRemoveDupl=Delete_a_duplicate: K:cbConfirmRemoveDupl=Always_ask|Always_yes",
              "L:lConfirmRemoveAllDupl=Delete_all_duplicates: K:cbConfirmRemoveAllDupl=Always_ask|Always_yes",
              "L:lConfirmRemoveSystemFiles=Delete_system_files: K:cbConfirmRemoveSystemFiles=Always_ask|Always_yes",
              "L:lConfirmMasterFileReplacement=Replace_a_master_file: K:cbConfirmMasterFileReplacement=Always_ask|Always_no|Always_yes",
              "L:lConfirmMove2StorageFolder=Move_to_the_storage_folder: K:cbConfirmMove2StorageFolder=Always_ask|Always_yes",
              "L:lImageMargin100Caption=Image_margin_left_out_(%,_0_to_25) N:leImageMargin100Value=0 K:cbImageMargin100Mode=Each_side|Smaller_side|Larger_side",
              "L:lVideoAnalysisMode=Video_analysis K:cmbVideoAnalysisMode=Default|Thorough",
              "C:cbRegroupEmptyMetadata+=Group_files_whose_metadata_are_empty",
              "L:lSelectionOpenMaxFiles=Most_files_opened_at_once N:leSelectionOpenMaxFiles=20"}},
            {"tsParamsExpert3",
             "pParamsExpert3",
             {"L:lItemDateType=File_date_shown K:cbItemDateType@2=Creation_date|Last_access_date|Last_write_date",
              "L:lAutoPurgeCacheFileSizeCaption=Cached_pictures_larger_than N:leAutoPurgeCacheFileSize=100 K:cbAutoPurgeCacheFileSize@1=B|KB|MB|GB",
              "L:lAutoPurgeCacheFileDaysCaption=Cached_files_older_than_(days) N:leAutoPurgeCacheFileDays=30"}},
            {"tsParamsExpert4", "pParamsExpert4", {"B:bProxy"}},
        };
        // Captions match pages by position as n moves with the loop: the third page,
        // tsParamsExpert2, is captioned "Analysis".
        const char *captions[] = {"Archives", "Excluded files", "Analysis", "Dates and cache", "Network"};
        int n = 0;
        for (const auto &p : pages) {
            QWidget *tab = AddTabPage(pcx, p.tab);
            pcx->setTabText(pcx->indexOf(tab), QString::fromUtf8(captions[n++]));
            auto *tl = new QVBoxLayout(tab);
            tl->setContentsMargins(0, 0, 0, 0);
            auto *panel = MakePanel(tab, p.panel);
            tl->addWidget(panel);
            auto *pg = new QGridLayout(panel);
            pg->setContentsMargins(16, 12, 16, 12);
            pg->setHorizontalSpacing(12);
            pg->setColumnStretch(1, 1);
            // The row AddControlRows returns takes the spare height, keeping the page's rows at
            // the top.
            pg->setRowStretch(AddControlRows(panel, pg, p.rows, false, true), 1);
        }
    }
    return page;
}

// Returns at once on null. Otherwise, every descendant widget whose layout is a grid of two or
// more columns is handled alone, so widths are shared within one grid, never across grids.
void ShareParamsFieldWidths(QWidget *params) {
    if (!params) return;
    for (QWidget *holder : params->findChildren<QWidget *>()) {
        auto *grid = qobject_cast<QGridLayout *>(holder->layout());
        if (!grid || grid->columnCount() < 2) continue;
        // The field that leads each row of the field column; wide text fields keep their own.
        QList<QWidget *> fields;
        int width = 0;
        for (int r = 0; r < grid->rowCount(); ++r) {
            // Only cells of column 1 that hold a nested layout count, and that layout's first
            // widget is the row's field. A cell holding a widget directly, or a missing or hidden
            // first widget, is skipped.
            QLayoutItem *cell = grid->itemAtPosition(r, 1);
            QLayout *line = cell ? cell->layout() : nullptr;
            QLayoutItem *first = line && line->count() > 0 ? line->itemAt(0) : nullptr;
            QWidget *w = first ? first->widget() : nullptr;
            if (!w || w->isHidden()) continue;
            // Non-editable lists count with their current size hint, so a later call follows new
            // texts or fonts; editable lists fall to the last branch and are left alone.
            if (auto *list = qobject_cast<QComboBox *>(w); list && !list->isEditable()) {
                width = std::max(width, list->sizeHint().width());
            } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
                // A field's own width is the one it was made with (a number field's limit); a
                // wide text field (a path) keeps the row's width.
                if (!edit->property("qbOwnWidth").isValid())
                    edit->setProperty("qbOwnWidth", edit->maximumWidth() == 900  ? -1
                                                    : edit->maximumWidth() < 900 ? edit->maximumWidth()
                                                                                 : edit->sizeHint().width());
                const int own = edit->property("qbOwnWidth").toInt();
                // Edits that stored -1 keep their width and stay out of the shared set.
                if (own < 0) continue;
                width = std::max(width, own);
            } else {
                continue;
            }
            fields << w;
        }
        // A lone field has nothing to share with, so its width is not touched.
        if (fields.size() < 2) continue;
        // Every collected field takes the widest width: lists of 120 and 150 with an edit of own
        // width 80 all become 150 pixels wide.
        for (QWidget *w : fields) w->setFixedWidth(width);
    }
}
