// The main window's texts: every caption, hint, label, menu item, list item and grid heading
// from the interface strings of the current language, rebuilt from scratch on each run, so the
// operation can run again at any time (language change, theme change, parameters reset).
#include "mainwindow/Main.h"
#include "mainwindow/MainHelp.h"

#include "mainwindow/ControlSpec.h"
#include "mainwindow/DiskView.h"
#include "mainwindow/FormParts.h"
#include "mainwindow/PageParams.h"

#include "settings/GlobalSettings.h"
#include "startup/Lang.h"
#include "startup/SysInfo.h"
#include "startup/WebLinks.h"
#include "ui/ImageData.h"
#include "ui/theme/Theme.h"
#include "ui/theme/ThemeValues.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableWidget>

namespace {

// Rows that take one string id each: caption id (0: none), hint id (0: none). A name starting
// with '@' is a labelled edit: the caption goes to its own label, the hint to that label too.
struct TTextRow {
    // Object or menu item name, optionally prefixed with '@'.
    const char *name;
    // Zero leaves that text as it is, because the loop sets only non-zero ids.
    int caption, hint;
};

// Rows whose object cannot be found are skipped. One id may serve several rows (the day boxes
// share one). Some captions given here are overwritten later in ApplyTexts, and cbScanArchives and
// the compare-duration boxes get their captions there.
const TTextRow kTextRows[] = {
    // Mode tab.
    {"lModeFileX", 10500, 10501}, {"lModeMediaSimilarContent", 10504, 10505},
    {"lModeMediaNotSimilarContent", 10522, 10523}, {"lImages", 10510, 0}, {"lVideos", 10524, 0},
    {"lAudios", 10530, 0}, {"lSensibility", 10540, 10541}, {"lSensibilityMax", 10542, 10543},
    {"lSensibilityNormal", 10548, 10549}, {"lSensibilityMin", 10554, 10555},
    // Criteria.
    {"cbCritAllFilesCRC", 10184, 0}, {"gbFilesProperties", 10560, 0},
    {"cbCritFileName", 10562, 10563}, {"cbCritFileExt", 10564, 10565},
    {"cbCritFilePath", 10570, 10571}, {"cbCritFileDay", 10572, 10573},
    {"lFileDateDays", 12230, 0}, {"cbCritFileDateTime", 10614, 10575},
    {"cbCritFileSize", 10568, 10569}, {"cbCritImageProportion", 10512, 10513},
    {"cbCritImageDimension", 10514, 10515}, {"cbCritImageRot", 10674, 10675},
    {"cbCritImageSym", 10676, 10677}, {"cbCritImageNegative", 10678, 10679},
    {"cbCritImageMetadataDeviceName", 10610, 10611}, {"cbCritImageMetadataDay", 10572, 0},
    {"lCritImageMetadataDateDays", 12230, 0}, {"cbCritImageMetadataDateTime", 10614, 10615},
    {"cbCritImageMetadataGPS", 10616, 10617}, {"cbCritImageOrientation", 10618, 0},
    {"cbCritVideoProportion", 10512, 0}, {"cbCritVideoDimension", 10514, 10529},
    {"cbCritVideoOrientation", 10618, 0}, {"cbCritVideoDuration", 10630, 10631},
    {"cbCritVideoCodec", 10632, 0}, {"cbCritVideoMetadataDay", 10572, 0},
    {"lVideoMetadataDateDays", 12230, 0}, {"cbCritVideoMetadataDateTime", 10614, 10615},
    {"cbCritVideoMetadataGPS", 10616, 10617}, {"cbCritVideoFPS", 10628, 10629},
    {"cbCritVideoBitrate", 10634, 0}, {"cbCritVideoMetadataDeviceName", 10610, 10611},
    {"cbCritAudioDuration", 10630, 10631}, {"cbCritAudioCodec", 10632, 0},
    {"cbCritAudioMetadataYear", 10636, 0}, {"lCritAudioMetadataYear2", 12229, 0},
    {"cbCritAudioMetadataTitle", 10620, 0}, {"cbCritAudioMetadataAlbum", 10622, 0},
    {"cbCritAudioMetadataArtist", 10624, 0}, {"cbCritAudioMetadataGenre", 10638, 0},
    {"cbCritAudioMetadataComment", 10640, 0}, {"cbCritAudioSampleRate", 10626, 10627},
    {"cbCritAudioBitrate", 10634, 0},
    // Filters.
    {"cbFiltDisplayGroupsWith1Item", 10988, 0}, {"lCritPropertiesAnalyse", 10404, 0},
    {"lFilenameWildcards", 18632, 0}, {"lPathWildcards", 18614, 0},
    {"lFilenameWildcardsInv", 11278, 0}, {"lPathWildcardsInv", 11278, 0},
    {"lMinMaxFileDateInv", 11278, 0}, {"lMinMaxFileSizeInv", 11278, 0},
    {"cbFilenameWildcardsInv", 0, 11279}, {"cbMinMaxFileDateInv", 0, 11279},
    {"cbMinMaxFileSizeInv", 0, 11279}, {"lMinMaxFileDate", 18628, 0}, {"lDateFrom", 12200, 0},
    {"lDateTo", 12202, 0}, {"lMinMaxFileSize", 18630, 0}, {"@leFileSizeMin", 12200, 0},
    {"@leFileSizeMax", 12202, 0}, {"cbFiltImageProportion", 10512, 0},
    {"cbFiltImageDimension", 10514, 0}, {"lFiltImageMetadataDays", 12230, 0},
    {"cbFiltImageMetadataDeviceName", 10610, 10611}, {"cbFiltImageMetadataDay", 10572, 0},
    {"cbFiltImageMetadataDateTime", 10614, 0}, {"cbFiltImageMetadataGPS", 10616, 0},
    {"cbFiltImageOrientation", 10618, 0}, {"eFiltVideoDuration", 0, 10631},
    {"eFiltVideoBitrate", 0, 10634}, {"cbFiltVideoProportion", 10512, 0},
    {"cbFiltVideoDimension", 10514, 0}, {"cbFiltVideoOrientation", 10618, 0},
    {"cbFiltVideoDuration", 10630, 0}, {"cbFiltVideoCodec", 10632, 0},
    {"cbFiltVideoMetadataDeviceName", 10610, 10611}, {"cbFiltVideoMetadataDay", 10572, 0},
    {"cbFiltVideoMetadataDateTime", 10614, 0}, {"lFiltVideoMetadataDays", 12230, 0},
    {"cbFiltVideoMetadataGPS", 10616, 0}, {"cbFiltVideoFPS", 10628, 0},
    {"cbFiltVideoBitrate", 10634, 0}, {"eFiltAudioDuration", 0, 10631},
    {"eFiltAudioBitrate", 0, 10634}, {"cbFiltAudioDuration", 10630, 0},
    {"cbFiltAudioCodec", 10632, 0}, {"cbFiltAudioMetadataYear", 10636, 0},
    {"cbFiltAudioMetadataTitle", 10620, 0}, {"cbFiltAudioMetadataAlbum", 10622, 0},
    {"cbFiltAudioMetadataArtist", 10624, 0}, {"cbFiltAudioMetadataGenre", 10638, 0},
    {"cbFiltAudioMetadataComment", 10640, 0}, {"cbFiltAudioSampleRate", 10626, 10627},
    {"lFiltAudioMetadataYears", 12229, 0}, {"cbFiltAudioBitrate", 10634, 0},
    // Results page templates.
    {"lScanResultLeft", 10001, 0}, {"lScanResultEmpty", 19800, 0},
    {"lNumFiles2ScanRef", 11152, 0},
    {"lNumFiles2ScanValueRef", 0, 11153}, {"lNumGroupsFilesRef", 11154, 0},
    {"lNumGroupsFilesValueRef", 0, 11155}, {"lNumFilesDuplRef", 11158, 0},
    {"lVolumeRecovRef", 11162, 0}, {"lVolumeRecovValueRef", 0, 11163},
    {"lDurationFilesRef", 11156, 0}, {"lDurationFilesValueRef", 0, 11157},
    {"lNumFolders2ScanRef", 11167, 0}, {"lNumGroupsFoldersRef", 11154, 0},
    {"lNumFoldersDuplRef", 11158, 0}, {"lVolumeFoldersDuplRef", 11160, 0},
    {"lDurationFoldersRef", 11156, 0}, {"sbFilterFTimageRef", 0, 11450},
    {"sbFilterFTvideoRef", 0, 11451}, {"sbFilterFTaudioRef", 0, 11452},
    {"sbFilterFilesRef", 0, 10536}, {"sbFilterFoldersRef", 0, 10537},
    {"tbCellsSizeRef", 0, 11460}, {"sbStopRef", 0, 11184},
    // Parameters, General.
    {"lParamsLeft", 10002, 0}, {"lDateFormat", 10860, 0}, {"lThemes", 10810, 10811},
    {"cbThemes", 0, 10811}, {"cbNoSoundEffects", 10878, 0}, {"cbConfimationQuit", 10880, 0},
    {"lRibbonSubtitle", 19966, 0}, {"cbShowHint", 10874, 0}, {"cbShowCellHint", 10872, 10873}, {"cbRibbonVisible", 10876, 0},
    {"cbCheckNewVersion", 10958, 10959}, {"gbSleepMode", 10960, 0},
    {"@leSleepModeThresholdDuration", 10962, 10963}, {"lSleepModeMinutes", 12242, 0}, {"cbKeepSystemAwake", 10964, 10965},
    // Parameters, Search.
    {"gbParamsSearch", 10202, 0}, {"gbMediaComparaison", 10504, 0},
    {"cbScanHiddenFolders", 10886, 10887}, {"cbScanHiddenFiles", 10888, 10889},
    {"cbFollowJunctionPoints", 10904, 10905}, {"cbScanArchives", 0, 10909},
    {"cbScanSystemFolders", 10890, 10891}, {"cbCompareDurationVideo", 0, 10181},
    {"cbCompareDurationAudio", 0, 10181},
    // Parameters, Advanced.
    {"bClearCacheAll", 10840, 0}, {"gbTrash", 10866, 0}, {"eTrash", 0, 10867}, {"bTrashEmpty", 10896, 10897},
    {"bTrashOpenExplorer", 10868, 0}, {"cbShowParamsExpert", 10956, 10957},
    {"cbAutoHideEmptyGroups", 10968, 10969}, {"lMediaSimilarContentSearchMode", 10984, 0},
    {"cbShowExif", 10190, 0}, {"cbCompareCodecByFamily", 10192, 10193},
    {"bParamsDefault", 10582, 10583}, {"gbCache", 10830, 0},
    {"@leDeleteCacheTooOldDays", 10982, 10983}, {"@leCsvSeparator", 10802, 10803},
    {"@leJockerEscape", 18652, 18653},
    // Parameters, Cloud and Expert.
    {"cbCloudCheckVolumeName", 10854, 0}, {"bProxy", 11850, 11851},
    // Help.
    {"lHelpLeft", 10004, 0},
    // Menus.
    {"miHideRibbon", 10884, 0}, {"miScanConfigDefault", 10580, 0}, {"miProfiles", 12002, 0},
    {"miProfilesLoad", 12004, 0}, {"miCriteriaFiltersUnselectAll", 11225, 0},
    {"miFilesOpen", 11015, 0}, {"miFilesExplorer", 11201, 0}, {"miFilesProperties", 11202, 0},
};

// Tries label, button, group box, then action; a null or any other type is left alone. QAction is
// no widget, so it needs its own branch.
void SetCaption(QObject *o, const QString &text) {
    if (auto *l = qobject_cast<QLabel *>(o))
        l->setText(text);
    else if (auto *b = qobject_cast<QAbstractButton *>(o))
        b->setText(text);
    else if (auto *g = qobject_cast<QGroupBox *>(o))
        g->setTitle(text);
    else if (auto *a = qobject_cast<QAction *>(o))
        a->setText(text);
}

// Any widget takes the tooltip; an action takes its own; null is ignored.
void SetHint(QObject *o, const QString &text) {
    if (auto *w = qobject_cast<QWidget *>(o))
        w->setToolTip(text);
    else if (auto *a = qobject_cast<QAction *>(o))
        a->setToolTip(text);
}

// Zero or a negative count gives an empty string, so a negative sum of language and theme trims
// adds no blanks; 3 gives three spaces.
QString Spaces(int n) {
    return n > 0 ? QString(n, QLatin1Char(' ')) : QString();
}

// Replaces the texts of the first items (at most six, never more than the box holds), keeping
// the selected index.
void SetItemTexts(QComboBox *box, const QStringList &texts) {
    if (!box) return;
    const int index = box->currentIndex();
    // Example: with five texts and a box of four items, four are replaced; with seven texts and
    // ten items, six are replaced. Items past n keep their text.
    const int n = std::min<int>({int(texts.size()), box->count(), 6});
    for (int i = 0; i < n; ++i) box->setItemText(i, texts[i]);
    // Setting the same index again emits no change signal.
    box->setCurrentIndex(index);
}

// Replaces the whole list, keeping the selected index.
void ReplaceItems(QComboBox *box, const QStringList &texts) {
    if (!box) return;
    const int index = box->currentIndex();
    // Blocks the box's signals until return, so neither clear, addItems nor the final
    // setCurrentIndex reaches a handler such as ApplyDateFormat.
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItems(texts);
    // An old index past the new list's end leaves nothing selected; for example, index 3 with
    // three new items gives -1.
    box->setCurrentIndex(index < box->count() ? index : -1);
}

} // namespace

// Rebuilds every text in numbered steps. Step 5 replaces the date format items before the scan
// configuration hook runs. Step 8 sizes labels from captions set in step 6, so the steps must keep
// their order.
void TfMain::ApplyTexts() {
    auto L = [](int id) { return GetLangString(id); };
    auto obj = [this](const char *name) -> QObject * {
        // Looks for a child object by name first. Menu entries that are not in the child tree come
        // from MenuItem.
        if (QObject *o = findChild<QObject *>(QString::fromLatin1(name))) return o;
        return MenuItem(name);
    };
    // 1. Window caption: the long version text.
    {
        QString caption;
        GetAppVersionString(caption, 2, false, QStringLiteral("  "), 0, true);
        setWindowTitle(caption);
    }
    // 2. Languages, the location panel, the tree's root captions.
    if (auto *lang = Ctl<QComboBox>("cbLang")) {
        // Clearing and refilling the language list emits no index change.
        const QSignalBlocker quiet(lang);
        lang->clear();
        lang->clearEditText();
        // A null resource set leaves an empty list with nothing selected.
        if (TLangResources *res = gLangResources.load()) {
            for (int i = 0; i < res->GetCount(); ++i) lang->addItem(res->GetName(i));
            lang->setCurrentIndex(res->GetCurrentIndex());
        } else {
            lang->setCurrentIndex(-1);
        }
    }
    SetCaption(obj("pSelectDirs"), L(11259));
    // Both views may not exist yet, so each is checked for null.
    if (diskView_) diskView_->SetRootCaptions();
    if (tree_) tree_->Repaint(true);
    // 3. Main tabs, with the language's and the theme's blanks on both sides.
    TPageControl *pcMain = PageControl("pcMain");
    {
        // Blanks on each side: the language's value plus the theme's trim. For example, 2 plus 1
        // puts three spaces around each tab name.
        const int left = GetLangInt(250, 0) + Theme.TabMainTrims.First;
        const int right = GetLangInt(251, 0) + Theme.TabMainTrims.Second;
        const std::pair<const char *, int> tabs[] = {{"tsScanConfig", 10000},
                                                     {"tsScanResult", 10001},
                                                     {"tsParams", 10002},
                                                     {"tsHelp", 10004},
                                                     {"tsAbout", 10013}};
        for (const auto &[name, id] : tabs)
            pcMain->setTabText(pcMain->indexOf(Ctl(name)), Spaces(left) + L(id) + Spaces(right));
        // The Debug tab keeps a fixed English name.
        pcMain->setTabText(pcMain->indexOf(Ctl("tsDebug")), QStringLiteral("Debug"));
    }
    SetCaption(obj("lLang"), L(10800));
    // Copies the About tab's text, blanks included.
    SetCaption(obj("lAboutLeft"), pcMain->tabText(pcMain->indexOf(Ctl("tsAbout"))));
    if (auto *version = Ctl<QLabel>("lVersionAppli")) {
        QString text;
        // The long form: the true bitness of this build, not the stored "x32" tag.
        GetAppVersionString(text, 0, false, QStringLiteral(" "), 0, true);
        version->setText(text);
        QPalette p = version->palette();
        // The amber of the version, light enough to read on a dark panel.
        const bool darkPanel = version->parentWidget() &&
                               version->parentWidget()->palette().color(QPalette::Window).lightness() < 128;
        p.setColor(QPalette::WindowText, darkPanel ? QColor(0xE8, 0xA0, 0x5A) : QColor(0xAB, 0x57, 0x0B));
        version->setPalette(p);
    }
    // The picture is set only when the container holds at least one image; the first one is used.
    if (auto *picture = Ctl<QLabel>("imAboutQbk"); picture && dmContainer &&
                                                   dmContainer->vilAboutQbk.Count() > 0)
        picture->setPixmap(QPixmap::fromImage(dmContainer->vilAboutQbk.Images[0]));
    // The language's own version line, built from four of its strings.
    SetCaption(obj("lVersionLang"), QStringLiteral("v") + L(5) + QStringLiteral(" Rev.") + L(6) +
                                        QStringLiteral("  ") + L(7) + QStringLiteral("  (") + L(4) +
                                        QStringLiteral(")"));
    // 4. Proxy, dependencies, the notice line.
    SetHint(obj("bDependencies"), L(11955));
    // Caption and hint use the same string.
    SetCaption(obj("bDependencies"), L(11955));
    // The site address is HTML-escaped inside the link, and the link takes the theme's title
    // colour so it matches the window.
    SetCaption(obj("llBlabla"),
               GetLangStringArgs(10914,
                                 QStringLiteral("<a href=\"%1\" style=\"color: %2\">%3</a>")
                                     .arg(GetSiteLink(true, true).toHtmlEscaped(),
                                          PlatformColor(Theme.ColorTitle2Font).name(),
                                          QStringLiteral("Quellbrook")),
                                 mainhelp::MakerName()));
    // 5. Parameters tabs; caches; date format; storage folder; the scan summary.
    if (TPageControl *pcParams = PageControl("pcParams")) {
        const int left = GetLangInt(256, 0) + Theme.TabParamsTrims.First;
        // The parameters tabs get two more blanks on the right than the language and theme ask
        // for.
        const int right = GetLangInt(257, 0) + Theme.TabParamsTrims.Second + 2;
        const std::pair<const char *, int> tabs[] = {{"tsParamsGeneral", 10200},
                                                     {"tsParamsSearch", 10202},
                                                     {"tsParamsAdvanced", 10204},
                                                     {"tsParamsClouds", 10208},
                                                     {"tsParamsExpert", 10206}};
        for (const auto &[name, id] : tabs)
            pcParams->setTabText(pcParams->indexOf(Ctl(name)), Spaces(left) + L(id) + Spaces(right));
    }
    SetHint(obj("bClearCacheAll"), QStringLiteral("Ctrl+Del"));
    // The three cache menu items share one format string with different arguments.
    SetCaption(obj("miClearCacheDbLite"), GetLangStringArg(10844, L(10846)));
    SetCaption(obj("miClearCacheForceSimilarity"), GetLangStringArg(10844, L(11520)));
    SetCaption(obj("miClearCacheExcludedFiles"), GetLangStringArg(10844, L(10848)));
    // Splits on CRLF, LF or CR and drops empty parts, so a trailing newline adds no item. The kept
    // index is the order ApplyDateFormat reads, but with signals blocked the pickers are not
    // reformatted here.
    ReplaceItems(Ctl<QComboBox>("cbDateFormat"),
                 L(10862).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")),
                                Qt::SkipEmptyParts));
    // The scan configuration hook, when installed, sets these tab names itself.
    if (MainHooks().UpdateScanConfig) {
        MainHooks().UpdateScanConfig(*this);
    } else {
        // Without the scan configuration: the configuration tabs' names, without their counts.
        const std::pair<const char *, int> tabs[] = {
            {"tsMode", 10506},           {"tsCriteria", 10507},   {"tsFilters", 10402},
            {"tsCritProperties", 10592}, {"tsCritFileX", 10508},  {"tsCritImage", 10594},
            {"tsCritVideo", 10596},      {"tsCritAudio", 10598},  {"tsFiltProperties", 10592},
            {"tsFiltImage", 10594},      {"tsFiltVideo", 10596},  {"tsFiltAudio", 10598}};
        // Pages sit inside nested widgets, so the walk climbs to the nearest QTabWidget ancestor.
        // A page with no such ancestor keeps its tab text.
        for (const auto &[name, id] : tabs)
            if (QWidget *page = Ctl(name))
                for (QWidget *p = page->parentWidget(); p; p = p->parentWidget())
                    if (auto *pc = qobject_cast<QTabWidget *>(p)) {
                        pc->setTabText(pc->indexOf(page), L(id));
                        break;
                    }
    }
    // 6. Single-id rows of every page.
    for (const TTextRow &row : kTextRows) {
        // '@' marks a labelled edit; row.name + 1 skips the marker when the edit is looked up.
        const bool labelled = row.name[0] == '@';
        QObject *o = obj(labelled ? row.name + 1 : row.name);
        if (!o) continue;
        if (labelled) {
            // The label takes both texts; SetCaption and SetHint do nothing when EditLabel gives
            // null.
            QLabel *label = EditLabel(qobject_cast<QWidget *>(o));
            if (row.caption) SetCaption(label, L(row.caption));
            if (row.hint) SetHint(label, L(row.hint));
            continue;
        }
        if (row.caption) SetCaption(o, L(row.caption));
        if (row.hint) SetHint(o, L(row.hint));
    }
    // Resized after the loop gave it its caption, so the label fits the new text.
    if (auto *subtitle = Ctl<QLabel>("lRibbonSubtitle")) subtitle->adjustSize();
    // The box is enabled only while SkipHiddenDir is 0.
    if (auto *hidden = Ctl("cbScanHiddenFolders"))
        hidden->setEnabled(GlobalSettings.SkipHiddenDir.load() == 0);
    // The unit lists: the place of a unit is what the scan reads.
    const QString ms = L(12244), s = L(12243), min = L(12242), h = L(12241), d = L(12240);
    // This list starts at milliseconds, while the four metadata lists start at seconds. Index 2 is
    // minutes here but hours there.
    SetItemTexts(Ctl<QComboBox>("cmbCritFileDateTime"), {ms, s, min, h, d});
    for (const char *n : {"cmbCritImageMetadataDateTime", "cmbCritVideoMetadataDateTime",
                          "cmbFiltImageMetadataDateTimeDelta", "cmbFiltVideoMetadataDateTimeDelta"})
        SetItemTexts(Ctl<QComboBox>(n), {s, min, h, d});
    for (const char *n : {"cmbCritVideoDuration", "cmbCritAudioDuration"})
        SetItemTexts(Ctl<QComboBox>(n), {QStringLiteral("%"), s, min, h, d});
    for (const char *n : {"cmbFiltVideoDuration", "cmbFiltAudioDuration"})
        SetItemTexts(Ctl<QComboBox>(n), {ms, s, min, h});
    for (const char *n : {"cmbFiltVideoDurationDelta", "cmbFiltAudioDurationDelta"})
        SetItemTexts(Ctl<QComboBox>(n), {ms, s, min});
    SetItemTexts(Ctl<QComboBox>("cmbMediaSimilarContentSearchMode"),
                 {L(12301), L(12302) + QStringLiteral(" (") + L(12304) + QStringLiteral(")")});
    // String 213 separates a caption from the text that follows, as in lCloudName below.
    SetCaption(obj("cbCompareDurationVideo"), L(10596) + L(213) + QStringLiteral(" ") + L(10180));
    SetCaption(obj("cbCompareDurationAudio"), L(10598) + L(213) + QStringLiteral(" ") + L(10180));
    // The row above gives cbScanArchives only its hint; its caption comes from here.
    SetCaption(obj("cbScanArchives"), L(10908));
    SetCaption(obj("lCloudName"), L(10850) + L(213));
    SetCaption(obj("lCloudPath"), L(10852) + L(213));
    SetHint(obj("lMediaSimilarContentSearchMode"),
            GetLangStringArg(10985, QStringLiteral("\"") + L(10504) + QStringLiteral("\"")));
    SetHint(obj("cbShowExif"), GetLangStringArg(10191, L(10001)));
    // 7. Filter properties.
    SetHint(obj("cobFilenameWildcards"), QStringLiteral("(") + L(11633) + QStringLiteral(" * ?)"));
    // The hint ends with two sample paths, one ending in a wildcard.
    SetHint(obj("mPathWildcards"), L(107) + L(213) + QStringLiteral("\r\n/Dir1/Dir2   \r\n/Dir1/Dir2/*"));
    if (MainHooks().UpdateWildcardHints) MainHooks().UpdateWildcardHints(*this);
    // 8. Mode page: the two media modes' hover areas end 20 pixels after the longer caption.
    for (const char *n : {"lModeFileX", "lModeMediaSimilarContent", "lModeMediaNotSimilarContent"})
        if (auto *l = Ctl<QLabel>(n)) l->resize(l->sizeHint().width(), l->height());
    {
        auto *a = Ctl<QLabel>("lModeMediaSimilarContent");
        auto *b = Ctl<QLabel>("lModeMediaNotSimilarContent");
        if (a && b) {
            // Example: a at x 10, width 200, and b at x 10, width 250, give 280; a hover area at x
            // 5 then gets width 275.
            const int right = std::max(a->x() + a->width(), b->x() + b->width()) + 20;
            for (const char *n :
                 {"lModeMediaSimilarContentRollover", "lModeMediaNotSimilarContentRollover"})
                if (auto *r = Ctl<QLabel>(n)) r->resize(right - r->x(), r->height());
        }
    }
    // The four angle boxes share one caption with a degree sign.
    for (const char *n : {"cbCritImageAngle", "cbCritVideoAngle", "cbFiltImageAngle", "cbFiltVideoAngle"})
        SetCaption(obj(n), L(10658) + QStringLiteral(" (°)"));
    for (const char *n : {"eFiltImageMetadataGPS", "eFiltVideoMetadataGPS"}) {
        // Placeholder showing the expected coordinate pair.
        if (auto *e = Ctl<QLineEdit>(n)) e->setPlaceholderText(L(10652) + QStringLiteral(": ±x.y, ±x.y"));
        SetHint(obj(n), L(10616) + QStringLiteral(" (GPS)"));
    }
    // 9. Menus, orientation lists, the files grid's headings.
    SetCaption(obj("miProfilesManage"), L(12000) + QStringLiteral("…  [Ctrl+P]"));
    // Shortcut key names are fixed text added to the translated caption.
    SetCaption(obj("miProfileCurrentUpdate"), L(12005) + QStringLiteral("  [Ctrl+U]"));
    SetCaption(obj("miPathWildcardsAddFolders"), L(11530) + QStringLiteral("…"));
    // The image list is filled first and the video list copies its items, so both lists hold the
    // same three items.
    ReplaceItems(Ctl<QComboBox>("cmbFiltImageOrientation"), {L(10653), L(10654), L(10655)});
    if (auto *src = Ctl<QComboBox>("cmbFiltImageOrientation")) {
        QStringList items;
        for (int i = 0; i < src->count(); ++i) items << src->itemText(i);
        ReplaceItems(Ctl<QComboBox>("cmbFiltVideoOrientation"), items);
    }
    if (auto *grid = Ctl<QTableWidget>("sgFiles"))
        grid->setHorizontalHeaderLabels({L(11010), L(11011), L(11012)});
    // 10. Result templates, the Start button, pause and stop, the summaries.
    SetHint(obj("sbPauseContinueRef"), L(11182) + QStringLiteral(" / ") + L(11186));
    // The Start button is rebuilt after the texts it may use have been set.
    UpdateStartButton();
    if (MainHooks().RefreshSummaries) MainHooks().RefreshSummaries(*this);
    // 11. Expert tab: the archive lists and two hints without ids.
    auto archives = [](QString list) {
        // Turns "|" into spaces and upper-cases, so ".7z|.tar|" becomes ".7Z .TAR " with a
        // trailing space.
        return list.replace(QLatin1Char('|'), QLatin1Char(' ')).toUpper();
    };
    SetCaption(obj("lArchivesScanRegularArchives"),
               archives(QStringLiteral(".7z|.tar|.xz|.wim|.zip|.cb7|.cbt|.cbz|")));
    SetCaption(obj("lArchivesScanUnalterableArchives"),
               archives(QStringLiteral(".ar|.arj|.gz|.bz2|.cab|.dmg|.iso|.lzh|.lzma|.msi|.rar|.cbr|")));
    SetHint(obj("leImageMargin100Value"), L(19945));
    SetHint(obj("lVideoAnalysisMode"), L(19946));
    // Only pages that exist get their tab text.
    if (TPageControl *pcExpert = PageControl("pcParamsExpert")) {
        const std::pair<const char *, int> tabs[] = {{"tsParamsExpert0", 19900},
                                                     {"tsParamsExpert1", 19901},
                                                     {"tsParamsExpert2", 19902},
                                                     {"tsParamsExpert3", 19903},
                                                     {"tsParamsExpert4", 19904}};
        for (const auto &[name, id] : tabs)
            if (QWidget *page = Ctl(name)) pcExpert->setTabText(pcExpert->indexOf(page), L(id));
    }
    // The Expert and Advanced rows whose captions the page builder gives in English.
    const std::pair<const char *, int> expertCaptions[] = {
        {"lMaxThreads", 19905},
        {"lArchivesSizeMaxCaption", 19906},
        {"lArchivesFileSizeMaxCaption", 19907},
        {"cbArchivesScanArchivesUnalterable", 19908},
        {"cbArchivesLikeFolder", 19909},
        {"cbProcessExcludedFiles", 19910},
        {"cbSpeedVsAccuracyImgAlt", 19911},
        {"cbShowHiddenShares", 19912},
        {"cbAlsoDeleteEmptySystemDirs", 19913},
        {"cbDuplFoldersFastMode", 19914},
        {"lConfirmRemoveDupl", 19915},
        {"lConfirmRemoveAllDupl", 19916},
        {"lConfirmRemoveSystemFiles", 19917},
        {"lConfirmMasterFileReplacement", 19918},
        {"lConfirmMove2StorageFolder", 19919},
        {"lImageMargin100Caption", 19923},
        {"lVideoAnalysisMode", 19927},
        {"cbRegroupEmptyMetadata", 19930},
        {"lSelectionOpenMaxFiles", 19931},
        {"lItemDateType", 19932},
        {"lAutoPurgeCacheFileSizeCaption", 19936},
        {"lAutoPurgeCacheFileDaysCaption", 19937},
        {"bClearExcludedFiles", 19938},
        {"bRefreshExcludedFiles", 19939},
        {"bExcludedFilesAdd2BlackList", 19940},
        {"cbLogLevel3", 19942},
        {"cbDebugMode", 19943},
        {"cbCrashMode", 19944},
        {"gbExcludedFiles", 19901},
        {"gbConfigIssues", 19941}};
    // lVideoAnalysisMode takes its hint above and its caption here; gbExcludedFiles reuses the id
    // of an Expert tab name.
    for (const auto &[name, id] : expertCaptions) SetCaption(obj(name), L(id));
    // The confirmation lists: the place of an item is the stored answer.
    const QString ask = L(19920), yes = L(19921), no = L(19922);
    // These lists have two answers and the master file list has three, in the order ask, no, yes.
    for (const char *n : {"cbConfirmRemoveDupl", "cbConfirmRemoveAllDupl",
                          "cbConfirmRemoveSystemFiles", "cbConfirmMove2StorageFolder"})
        SetItemTexts(Ctl<QComboBox>(n), {ask, yes});
    SetItemTexts(Ctl<QComboBox>("cbConfirmMasterFileReplacement"), {ask, no, yes});
    SetItemTexts(Ctl<QComboBox>("cbImageMargin100Mode"), {L(19924), L(19925), L(19926)});
    SetItemTexts(Ctl<QComboBox>("cmbVideoAnalysisMode"), {L(19928), L(19929)});
    SetItemTexts(Ctl<QComboBox>("cbItemDateType"), {L(19933), L(19934), L(19935)});
    // Help page links (the page's video list is built when the page is shown).
    auto link = [](const QString &address, const QString &text) {
        // Both the address and the visible text are HTML-escaped.
        return QStringLiteral("<a href=\"%1\" style=\"color: %2\">%3</a>")
            .arg(address.toHtmlEscaped(), PlatformColor(Theme.ColorTitle2Font).name(),
                 text.toHtmlEscaped());
    };
    SetCaption(obj("lHelpOnline"), L(17080) + L(213));
    SetCaption(obj("llHelpUserGuide"), link(GetHelpLink(true), L(17090)));
    if (auto *best = Ctl<QLabel>("llBestPractices")) {
        // Shown only when LoadLangText(54) returns true; the text is set either way.
        best->setVisible(LoadLangText(54));
        best->setText(link(GetHelpLink2(true), L(17092)));
    }
    // 12. Fonts for languages that need another face.
    AdaptTabFontToLanguage();
    // The parameters' lists took this language's items.
    ShareParamsFieldWidths(Ctl("tsParams"));
}
