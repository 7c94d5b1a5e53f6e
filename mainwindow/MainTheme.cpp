// The main window's look: the theme application (RefreshTheme), the theme's fonts, colours,
// boxes and pictures on the controls (ApplyThemeToControls), the Start button's caption, the tab
// font for languages that need another face, and the theme and language selectors.
#include "mainwindow/Main.h"

#include "mainwindow/FormParts.h"
#include "mainwindow/PageParams.h"
#include "mainwindow/PageScanConfig.h"
#include "mainwindow/SensibilitySlider.h"

#include "core/Hsl.h"
#include "core/Logs.h"
#include "settings/GlobalSettings.h"
#include "startup/Folders.h"
#include "startup/Lang.h"
#include "ui/Msgdlg.h"
#include "ui/OwnerDraw.h"
#include "ui/theme/ThemeApplier.h"
#include "ui/widgets/TreeEx.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>

namespace {

const char *const kPageControls[] = {"pcMain",   "pcConfig",       "pcCriteria",
                                     "pcParams", "pcParamsExpert", "pcFilters"};

void Font(QWidget *w, const ThemeFont &f, float scale = 1.0f, int flags = tfAll) {
    if (w) ApplyThemeFont(w, f, flags, scale);
}

void Back(QWidget *w, int32_t colour) {
    if (w) SetWidgetBackColor(w, colour);
}

void FontColour(QWidget *w, int32_t colour) {
    if (w) SetWidgetFontColor(w, colour);
}

} // namespace

void TfMain::RefreshTheme(bool full) {
    if (!themes_) return;
    auto *selector = Ctl<QComboBox>("cbThemes");
    const QString name = selector ? selector->currentText() : QString();
    try {
        ApplyTheme(*themes_, name, TThemeTargets::FromWindow(this));
    } catch (const std::exception &e) {
        // A damaged value stops the theme's reading where it is; the window keeps what the
        // theme gave so far and the program starts.
        if (gLogs)
            gLogs->Log(QStringLiteral("Main"), __LINE__, QStringLiteral("RefreshTheme"),
                       QStringLiteral("Theme not fully applied: ") + name, llError,
                       QString::fromUtf8(e.what()));
    }
    // Under a style sheet a widget does not pass a new palette on to its children, so the colours
    // a widget did not set itself stay those of the theme before. Each widget, parents before
    // their children, takes them again from its parent; the colours it set itself stay.
    if (full)
        for (QWidget *w : findChildren<QWidget *>())
            if (!w->isWindow()) w->setPalette(w->palette());
    if (tree_) tree_->RefreshFont();
    ApplyOwnerDrawTabs();
    for (QMenu *menu : popupMenus_) SetMenuOwnerDraw(menu, Theme.MenuOwnerDraw);
    if (full) {
        ApplyThemeToControls();
        ApplyTexts();
    }
}

// The six page controls draw their tabs themselves unless the theme runs a style.
void TfMain::ApplyOwnerDrawTabs() {
    const struct {
        const char *name;
        int textX;
        int32_t TThemeData::*back;
        bool images;
    } tabs[] = {
        {"pcMain", 6, &TThemeData::ColorTabSelectedMainBack, true},
        {"pcConfig", 0, &TThemeData::ColorTabSelectedConfigBack, true},
        {"pcCriteria", 0, &TThemeData::ColorTabSelectedCriteriaBack, false},
        {"pcFilters", 0, &TThemeData::ColorTabSelectedCriteriaBack, false},
        {"pcParams", 0, &TThemeData::ColorTabSelectedParamsBack, false},
        {"pcParamsExpert", 0, &TThemeData::ColorTabSelectedParamsBack, false},
    };
    const bool styled = themes_ && themes_->StyleActive;
    for (const auto &t : tabs) {
        TPageControl *pc = PageControl(t.name);
        if (!pc) continue;
        TOwnerDrawTabBar *bar = pc->Bar();
        bar->Params = TabDrawParams();
        bar->Params.selectedTextX = bar->Params.textX = t.textX;
        bar->Params.selectedBack = Theme.*(t.back);
        bar->Params.images = t.images ? &Theme.ilMainTabs : nullptr;
        bar->OwnerDraw = !styled && Theme.PcSelectParamsOwnerDraw;
        bar->updateGeometry();
        bar->update();
    }
}

void TfMain::ApplyThemeToControls() {
    // A style sheet polishes a widget when it is first shown and then resets its palette and
    // font; polishing everything now keeps what is set below.
    ensurePolished();
    // 1. Three filter labels move up for the script faces (from their design tops).
    {
        const char *names[] = {"lFilenameWildcards", "lMinMaxFileDate", "lMinMaxFileSize"};
        // The labels sit in layouts: the shift is a bottom margin from their laid-out place,
        // so a later theme without a script face puts them back.
        const QString face = Theme.DefaultFont.Face;
        const int shift = face == QLatin1String("Segoe Print") ? -4
                          : face == QLatin1String("Comic Sans MS") ||
                                  face == QLatin1String("Monotype Corsiva")
                              ? -2
                              : 0;
        for (const char *n : names)
            if (auto *l = Ctl(n)) l->setContentsMargins(0, 0, 0, -shift);
    }
    // 2, 3. Tab heights (low eight bits) and owner drawing.
    if (TPageControl *pc = PageControl("pcMain")) pc->Bar()->TabHeight = Theme.PcMainTabHeight & 0xFF;
    if (TPageControl *pc = PageControl("pcConfig"))
        pc->Bar()->TabHeight = Theme.PcSelectParamsTabHeight & 0xFF;
    ApplyOwnerDrawTabs();
    // 4. Mode captions.
    for (const char *n : {"lModeFileX", "lModeMediaSimilarContent", "lModeMediaNotSimilarContent"})
        Font(Ctl(n), Theme.TabConfigFont);
    // 5. Page-control fonts from their first-seen sizes, so a relative size never adds up.
    if (pageFontSizes_.empty())
        for (const char *n : kPageControls)
            if (QWidget *w = Ctl(n)) pageFontSizes_.push_back({w, w->font().pointSize()});
    for (auto &[w, size] : pageFontSizes_) {
        if (!w) continue;
        QFont f = w->font();
        f.setPointSize(size);
        w->setFont(f);
        const QString n = w->objectName();
        const bool small = n == QLatin1String("pcMain") || n == QLatin1String("pcConfig") ||
                           n == QLatin1String("pcCriteria");
        Font(w, Theme.TabFont, small ? 0.9f : 1.0f);
        if (auto *pc = qobject_cast<TPageControl *>(w)) pc->Bar()->setFont(w->font());
    }
    // 6 - 9. Media kinds, criteria and filter pages, parameters, help and titles.
    for (const char *n : {"lImages", "lVideos", "lAudios"}) Font(Ctl(n), Theme.GroupPoolFont);
    for (const char *n : {"tsCritProperties", "tsCritFileX", "tsCritImage", "tsCritVideo",
                          "tsCritAudio", "tsFiltProperties", "tsFiltImage", "tsFiltVideo",
                          "tsFiltAudio"})
        Font(Ctl(n), Theme.CriteriaFiltersFont);
    for (const char *n : {"tsParamsGeneral", "tsParamsSearch", "tsParamsAdvanced",
                          "tsParamsClouds", "tsParamsExpert", "tsParamsExpert0", "tsParamsExpert1",
                          "tsParamsExpert2", "tsParamsExpert3", "tsParamsExpert4", "pFilters",
                          "pParams", "pScanConfigRight", "pAbout"})
        Font(Ctl(n), Theme.DefaultFont);
    // Labels below scroll areas do not take the page's text colour through the style sheet's
    // polish; they get the page font's colour themselves.
    auto labelColours = [this](const QStringList &pages, const ThemeFont &font) {
        if (font.Color == -1) return;
        for (const QString &n : pages)
            if (QWidget *page = findChild<QWidget *>(n))
                for (QLabel *l : page->findChildren<QLabel *>())
                    if (!l->objectName().endsWith(QLatin1String("Rollover")))
                        SetWidgetFontColor(l, font.Color);
    };
    labelColours({"tsParamsGeneral", "tsParamsSearch", "tsParamsAdvanced", "tsParamsClouds",
                  "tsParamsExpert", "sbHelp", "pAbout"},
                 Theme.DefaultFont);
    labelColours({"tsCritProperties", "tsCritFileX", "tsCritImage", "tsCritVideo", "tsCritAudio",
                  "tsFiltProperties", "tsFiltImage", "tsFiltVideo", "tsFiltAudio"},
                 Theme.CriteriaFiltersFont);
    Font(Ctl("sbHelp"), Theme.DefaultFont, 1.0f, tfFace | tfColor | tfStyle);
    Font(Ctl("lScanResultLeft"), Theme.DefaultFont, 1.0f, tfFace | tfColor | tfStyle);
    if (QWidget *title = Ctl("lScanResultLeft")) {
        // The page titles stand out from the panel's text.
        QFont f = title->font();
        f.setPointSize(std::max(f.pointSize(), 9) + 5);
        f.setBold(true);
        title->setFont(f);
        for (const char *n : {"lParamsLeft", "lAboutLeft", "lHelpLeft"})
            if (QWidget *w = Ctl(n)) w->setFont(f);
    }
    // The Results page's note before any search, in the grid's message look.
    Font(Ctl("lScanResultEmpty"), Theme.MessageFont);
    // 10, 11. Start button, sensitivity.
    Font(Ctl("bStart"), Theme.StartFont, 0.9f);
    Font(Ctl("lSensibility"), Theme.SensibilityFont);
    for (const char *n : {"lSensibilityMax", "lSensibilityNormal", "lSensibilityMin"})
        Font(Ctl(n), Theme.SensibilityLevelsFont);
    // 12. Slider colours.
    if (slider_)
        slider_->SetColors(PlatformColor(Theme.ColorSensibilityCursor),
                           PlatformColor(Theme.ColorSensibilityVert),
                           PlatformColor(Theme.ColorSensibilityDisabled));
    // 13, 14. Result statistics templates.
    for (const char *n :
         {"lNumFiles2ScanValueRef", "lNumGroupsFilesValueRef", "lNumFilesDuplValueRef",
          "lVolumeFilesDuplValueRef", "lVolumeRecovValueRef", "lDurationFilesValueRef",
          "lNumFolders2ScanValueRef", "lNumGroupsFoldersValueRef", "lNumFoldersDuplValueRef",
          "lVolumeFoldersDuplValueRef", "lDurationFoldersValueRef"})
        Font(Ctl(n), Theme.StatsValuesFont);
    for (const char *n : {"lNumFiles2ScanRef", "lNumGroupsFilesRef", "lNumFilesDuplRef",
                          "lVolumeFilesDuplRef", "lVolumeRecovRef", "lDurationFilesRef",
                          "lNumFolders2ScanRef", "lNumGroupsFoldersRef", "lNumFoldersDuplRef",
                          "lVolumeFoldersDuplRef", "lDurationFoldersRef"}) {
        Font(Ctl(n), Theme.StatsDescFont);
        Back(Ctl(n), Theme.ColorStatsBack);
    }
    FontColour(Ctl("lProgressRef"), Theme.ColorProgressBarFont);
    Back(Ctl("pProgressRef"), Theme.ColorProgressBarBack);
    // 15 - 17. Titles, the location panel, the job notice.
    for (const char *n : {"lScanResultLeft", "lParamsLeft", "lAboutLeft", "lHelpLeft"})
        FontColour(Ctl(n), Theme.ColorTitle2Font);
    Back(Ctl("pSelectDirs"), Theme.ColorSelectDirs);
    FontColour(Ctl("pSelectDirs"), Theme.ColorTitle2Font);
    Back(Ctl("pJobRunningRef"), Theme.ColorMsgBoxTopBack);
    Back(Ctl("pJobRunningRightRef"), Theme.ColorMsgBoxBottomBack);
    FontColour(Ctl("lJobRunningRef"), Theme.ColorMsgBoxBottomFont);
    // 18. Hover boxes; the two media modes keep the width the texts gave them.
    const std::pair<const char *, ThemeBox TThemeData::*> boxes[] = {
        {"lModeFileXRollover", &TThemeData::ModeFileXRollover},
        {"lModeMediaSimilarContentRollover", &TThemeData::ModeMediaSimilarContentRollover},
        {"lModeMediaNotSimilarContentRollover", &TThemeData::ModeMediaNotSimilarContentRollover},
        {"lImagesRollover", &TThemeData::ImagesRollover},
        {"lVideosRollover", &TThemeData::VideosRollover},
        {"lAudiosRollover", &TThemeData::AudiosRollover},
        {"lSensibilityRollover", &TThemeData::SensibilityRollover}};
    for (const auto &[n, box] : boxes) {
        auto *l = Ctl<QLabel>(n);
        if (!l) continue;
        const bool keepWidth = QByteArray(n).startsWith("lModeMedia");
        const int width = l->width();
        const bool opaque = RolloverOpaque(l);
        ApplyThemeBox(l, Theme.*box);
        if (keepWidth && width > 10) l->resize(width, l->height());
        SetRolloverOpaque(l, opaque);
    }
    // 19. The tree's back, the files grid's height.
    Back(Ctl("sbDirs"), Theme.ColorTreeExCaptionBack);
    // Below the last row the view's own back shows. The style sheet gave the view a copy of
    // the tree's colours when it polished it, before the tree took this theme's.
    if (tree_) Back(tree_->viewport(), Theme.ColorTreeExCaptionBack);
    // The files grid takes the theme's height once; a later theme with the same height leaves
    // the splitter where the layout (or the user) put it.
    if (auto *split = Ctl<QSplitter>("sSelectDirs"); split && split->count() == 2) {
        const int grid = std::clamp(int(Theme.SgFilesHeight), 40, 600);
        const QVariant applied = split->property("themeFilesHeight");
        if (!applied.isValid() || applied.toInt() != grid) {
            const int total = std::max(split->height(), 400);
            split->setSizes({total - grid, grid});
            split->setProperty("themeFilesHeight", grid);
        }
    }
    // 20, 21. Scan mode, Start button.
    SetScanMode(ScanMode());
    UpdateStartButton();
    // 22. Picture lists.
    if (auto *start = Ctl<TStartButton>("bStart")) {
        start->Images = &Theme.ilStart;
        start->update();
    }
    if (TPageControl *pc = PageControl("pcMain")) {
        pc->setIconSize(Theme.ilMainTabs.Size);
        for (int i = 0; i < pc->count() && i < Theme.ilMainTabs.Count(); ++i)
            if (!pc->Bar()->OwnerDraw)
                pc->setTabIcon(i, QIcon(QPixmap::fromImage(Theme.ilMainTabs.Images[i])));
            else
                pc->setTabIcon(i, QIcon());
    }
    // The theme's fonts gave the parameters' lists their widths.
    ShareParamsFieldWidths(Ctl("tsParams"));
    // 23. Histogram template.
    Back(Ctl("sbStatsHistoRef"), Theme.ColorStatsHistoBack);
    FontColour(Ctl("lHistoTitleRef"), Theme.ColorStatsHistoFont);
    FontColour(Ctl("lHistoExtRef"), Theme.ColorStatsHistoFont);
    FontColour(Ctl("lHistoValRef"), ShiftColorHsl(Theme.ColorStatsHistoFont, -0.05f, 0, -0.04f));
    // 24. Window icon.
    {
        const QString icon = GetMisc1Folder() + QStringLiteral("/Icons/IconForm.ico");
        if (QFile::exists(icon)) {
            QIcon i(icon);
            if (!i.isNull()) setWindowIcon(i);
        }
    }
    // 25 - 27. Backgrounds.
    Back(Ctl("pMain"), Theme.ColorMainBack);
    Back(Ctl("pRibbon"), Theme.ColorRibbonBack);
    Back(Ctl("pLeftRef"), Theme.ColorPanelResultLeftBack);
    for (const char *n : {"pParams", "pAbout", "pAboutQbk", "pScanResultRight", "pHelp",
                          "pParamsGeneral", "pParamsClouds", "pParamsSearch", "pParamsAdvanced",
                          "pParamsExpertHolder", "pParamsExpert0", "pParamsExpert1",
                          "pParamsExpert2", "pParamsExpert3", "pParamsExpert4", "pFilters",
                          "pProperties1", "pFileX", "pCriteria2Filter", "pScanResultBody",
                          "pScanResultTabs"})
        Back(Ctl(n), Theme.ColorPanelRightBack);
    for (const char *n : {"sbCritImage", "sbCritVideo", "sbCritAudio", "sbFiltProperties",
                          "sbFiltImage", "sbFiltVideo", "sbFiltAudio"})
        if (QWidget *area = Ctl(n)) Back(area->findChild<QWidget *>(area->objectName() + "Panel"), Theme.ColorPanelRightBack);
    // The Cloud page's box of rows shows the page's colour behind its rows and headings.
    if (auto *clouds = Ctl<QScrollArea>("sbClouds")) {
        Back(clouds, Theme.ColorPanelRightBack);
        Back(clouds->viewport(), Theme.ColorPanelRightBack);
        if (clouds->widget()) Back(clouds->widget(), Theme.ColorPanelRightBack);
    }
    Back(Ctl("pScanConfigLeft"), Theme.ColorPanelMainLeftBack);
    Back(Ctl("pScanConfigRight"), Theme.ColorMainBack);
    Back(Ctl("pMode"), Theme.ColorPanelRightBack);
    Back(Ctl("sbHelpContent"), Theme.ColorPanelRightBack);
    for (const char *n : {"llHelpUserGuide", "llBestPractices"})
        if (QWidget *l = Ctl(n)) {
            QFont f = l->font();
            f.setPointSize(std::max(f.pointSize(), 9) + 2);
            l->setFont(f);
        }
    Back(Ctl("pModeHolder"), Theme.ColorPanelRightBack);
    // The ribbon is as tall as its picture.
    if (auto *ribbon = Ctl("pRibbon"); ribbon && Ctl<QLabel>("imgRibbon")) {
        const QPixmap picture = Ctl<QLabel>("imgRibbon")->pixmap();
        if (!picture.isNull())
            ribbon->setFixedHeight(int(picture.height() / picture.devicePixelRatio()));
    }
    for (const char *n : {"pScanEmptyLeft", "pParamsLeft", "pAboutLeft", "pHelpLeft"})
        Back(Ctl(n), Theme.ColorPanelLeftBack);
    // 26. Hints follow the box.
    if (auto *hints = Ctl<QCheckBox>("cbShowHint"))
        setProperty("showHints", hints->isChecked());
    // 28 - 30: the scans' status panels, the criteria separators and the language's tab font.
    if (MainHooks().RefreshSummaries) MainHooks().RefreshSummaries(*this);
    AdaptTabFontToLanguage();
}

void TfMain::UpdateStartButton() {
    auto *start = Ctl<QPushButton>("bStart");
    if (!start) return;
    QFont f = start->font();
    ApplyThemeFont(f, nullptr, Theme.StartFont, tfAll, 1.0f);
    const int space = QFontMetrics(f).horizontalAdvance(QLatin1Char(' '));
    const int n = space > 0 ? 30 / space : 0;
    start->setText(QString(n, QLatin1Char(' ')) + GetLangString(11180));
    start->setToolTip(GetLangString(11181) + QStringLiteral("  [F4]"));
}

void TfMain::AdaptTabFontToLanguage() {
    TLangResources *res = gLangResources.load();
    if (!res) return;
    const int primary = res->GetPrimaryLanguage();
    const QString face = Theme.TabFont.Face;
    const bool swap = (primary == 17 && face == QLatin1String("Segoe Print")) ||
                      (primary == 25 && (face == QLatin1String("Wind Sans Serif") ||
                                         face == QLatin1String("Segoe Print")));
    if (!swap) return;
    Theme.TabFont.Face = QStringLiteral("Arial");
    Theme.TabFont.Size = 0;
    for (const char *n : {"pcMain", "pcConfig", "pcCriteria"}) Font(Ctl(n), Theme.TabFont);
}

void TfMain::cbThemesChange() {
    if (auto *selector = Ctl<QComboBox>("cbThemes")) GlobalSettings.Misc.Theme = selector->currentText();
    RefreshTheme(true);
}

void TfMain::cbLangChange() {
    auto *selector = Ctl<QComboBox>("cbLang");
    TLangResources *res = gLangResources.load();
    if (!selector || !res) return;
    const int before = res->GetCurrentIndex();
    if (selector->currentIndex() == before) return;
    if (!res->LoadDll(selector->currentIndex())) {
        ShowMsgDlg(GetLangString(10801), Error);
        const QSignalBlocker quiet(selector);
        selector->setCurrentIndex(before);
        return;
    }
    // The setting keeps the table's code ("LangFR"); the start-up adds "x32" and the extension.
    QString name = res->GetCurrentName();
    const qsizetype suffix = name.lastIndexOf(QStringLiteral("x32."), -1, Qt::CaseInsensitive);
    if (suffix > 0) name.truncate(suffix);
    GlobalSettings.Misc.LangDll = name;
    ApplyTexts();
}
