/*
 * Applies the scan page's rules that span several controls. Pure helpers decide coordinate keys,
 * build wildcard hint texts, pick the first media kind and list the text filters; the window-side
 * code applies them. InstallScanPageRules connects signals once, so later edits, toggles and tab
 * changes re-run a rule or the main hooks' UpdateScanConfig. ApplyModeRules recomputes enabled
 * states from the current mode and switches. Controls are found by object name through TfMain, and
 * a lookup that returns null is skipped.
 */
#include "mainwindow/ScanPageRules.h"

#include "core/Masks.h"
#include "mainwindow/FormParts.h"
#include "mainwindow/Main.h"
#include "mainwindow/SensibilitySlider.h"
#include "startup/Lang.h"
#include "ui/CanvasHelpers.h"
#include "ui/ControlsRegistry.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <iterator>

// Control characters below 32, such as backspace (8), always pass. Example: for text "12, 3", a
// '-' at pos 4 passes because the blank comes before it and '3' after it; at pos 1 it is refused
// because '1' comes before it.
bool GpsKeyAccepted(const QString &text, int pos, char16_t key) {
    if (key < 32) return true;
    if ((key >= u'0' && key <= u'9') || key == u' ' || key == u',' || key == u'.') return true;
    if (key != u'-' && key != u'+') return false;
    // Southern latitudes and western longitudes are negative: a sign may open each number.
    if (pos < 0 || pos > text.size()) return false;
    // At the start, a sign is refused only if the text already opens with one, so "-5" cannot
    // become "--5".
    if (pos == 0) return !(text.size() > 0 && (text[0] == u'-' || text[0] == u'+'));
    const QChar before = text[pos - 1];
    if (before != u' ' && before != u',') return false;
    // After a separator, the same check refuses a sign placed directly before an existing sign.
    return !(pos < text.size() && (text[pos] == u'-' || text[pos] == u'+'));
}

// The properties hint lists "**" and is wrapped in parentheses. The media hint has no "**" and
// starts with "(*)".
QString PropertiesWildcardHint(const QString &s, const QString &e, const QString &escape) {
    return QStringLiteral("( ") + s + QStringLiteral(" ? * ** [!]      ") + e +
           QStringLiteral(": ") + escape + QStringLiteral(" )");
}

QString MediaWildcardHint(const QString &s, const QString &e, const QString &escape) {
    return QStringLiteral("(*) ") + s + QStringLiteral(" ? * [!]      ") + e + QStringLiteral(": ") +
           escape;
}

// Images win over videos, and videos over audio: with only videos and audio on, the result is 1.
int FirstMediaKind(bool images, bool videos, bool audios) {
    return images ? 0 : videos ? 1 : audios ? 2 : -1;
}

// The table is a static array that lives for the whole run. Its length, 7, is written through
// count, which must not be null.
const TTextFilter *TextFilters(int *count) {
    static const TTextFilter filters[] = {
        {"eFiltAudioMetadataTitle", "lFiltAudioMetadataTitle", "eFiltAudioMetadataTitleDelta"},
        {"eFiltAudioMetadataAlbum", "lFiltAudioMetadataAlbum", "eFiltAudioMetadataAlbumDelta"},
        {"eFiltAudioMetadataArtist", "lFiltAudioMetadataArtist", "eFiltAudioMetadataArtistDelta"},
        {"eFiltAudioMetadataGenre", "lFiltAudioMetadataGenre", "eFiltAudioMetadataGenreDelta"},
        {"eFiltAudioMetadataComment", "lFiltAudioMetadataComment",
         "eFiltAudioMetadataCommentDelta"},
        {"eFiltImageMetadataDeviceName", "lFiltImageMetadataDeviceName",
         "eFiltImageMetadataDeviceNameDelta"},
        {"eFiltVideoMetadataDeviceName", "lFiltVideoMetadataDeviceName",
         "eFiltVideoMetadataDeviceNameDelta"},
    };
    *count = int(std::size(filters));
    return filters;
}

namespace {

// Swallows a key press in a QLineEdit when GpsKeyAccepted refuses it; returning true from
// eventFilter drops the event.
class TGpsKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto *edit = qobject_cast<QLineEdit *>(watched);
        const QString typed = static_cast<QKeyEvent *>(event)->text();
        // Keys whose text is empty or longer than one character, such as the arrow keys, pass
        // untouched.
        if (!edit || typed.size() != 1) return false;
        // A selection is replaced by the key: judge the text without it.
        QString text = edit->text();
        int pos = edit->cursorPosition();
        if (edit->hasSelectedText()) {
            pos = edit->selectionStart();
            // Example: for text "12.5" with "2." selected from position 1, the key is judged
            // against "15" at pos 1.
            text.remove(pos, edit->selectedText().size());
        }
        return !GpsKeyAccepted(text, pos, typed.at(0).unicode());
    }
};

// A null result from the lookup counts as switched off.
bool IsOn(const TfMain &w, const char *name) {
    auto *b = w.Ctl<QAbstractButton>(name);
    return b && b->isChecked();
}
// A control that is not found is ignored.
void Enable(TfMain &w, const char *name, bool on) {
    if (auto *c = w.Ctl(name)) c->setEnabled(on);
}

// The switches of a tab that count as its criteria or filters: its check boxes, or on the
// filter properties tab its four switches (the "Rev." boxes there are options, not filters).
QList<QAbstractButton *> TabSwitches(QWidget *tab) {
    QList<QAbstractButton *> out;
    if (!tab) return out;
    // The properties tab uses ToggleSwitch buttons; every other tab uses check boxes.
    const bool toggles = tab->objectName() == QLatin1String("tsFiltProperties");
    for (QAbstractButton *b : tab->findChildren<QAbstractButton *>()) {
        if (toggles ? !qobject_cast<ToggleSwitch *>(b) : !qobject_cast<QCheckBox *>(b)) continue;
        out << b;
    }
    return out;
}

// On the first showing of the criteria (or filter) tab in a media mode, the page of the first
// media kind switched on comes to the front; once per run for each of the two.
void FirstShowing(TfMain &w, QWidget *shown) {
    // Mode 0 has no media tabs, so nothing happens there.
    if (!shown || w.ScanMode() == 0) return;
    const bool criteria = shown->objectName() == QLatin1String("tsCriteria");
    const bool filters = shown->objectName() == QLatin1String("tsFilters");
    if (!criteria && !filters) return;
    const char *flag = criteria ? "qbCriteriaShown" : "qbFiltersShown";
    // The flags are dynamic properties on the window. The flag is set before the media check, so
    // it is used up even when no media kind is on.
    if (w.property(flag).toBool()) return;
    w.setProperty(flag, true);
    const int kind = FirstMediaKind(IsOn(w, "sbImages"), IsOn(w, "sbVideos"), IsOn(w, "sbAudios"));
    if (kind < 0) return;
    // Indexed by FirstMediaKind's result, 0 to 2; a negative result has already returned above.
    static const char *const crit[] = {"tsCritImage", "tsCritVideo", "tsCritAudio"};
    static const char *const filt[] = {"tsFiltImage", "tsFiltVideo", "tsFiltAudio"};
    if (QTabWidget *pc = w.PageControl(criteria ? "pcCriteria" : "pcFilters"))
        pc->setCurrentWidget(w.Ctl(criteria ? crit[kind] : filt[kind]));
}

} // namespace

// Only the inner page shown under the criteria or filters tab is cleared. With any other config
// tab showing, tab stays null and nothing changes. Each setChecked emits toggled, so the boxes'
// own handlers run.
void UnselectAllOfShownTab(TfMain &w) {
    QTabWidget *config = w.PageControl("pcConfig");
    if (!config) return;
    QWidget *tab = nullptr;
    if (config->currentWidget() == w.Ctl("tsCriteria")) {
        if (QTabWidget *pc = w.PageControl("pcCriteria")) tab = pc->currentWidget();
    } else if (config->currentWidget() == w.Ctl("tsFilters")) {
        if (QTabWidget *pc = w.PageControl("pcFilters")) tab = pc->currentWidget();
    }
    for (QAbstractButton *b : TabSwitches(tab))
        if (b->isChecked()) b->setChecked(false);
}

void UpdateWildcardHints(TfMain &w) {
    const QString s = GetLangString(18650), e = GetLangString(18654);
    auto *esc = w.Ctl<QLineEdit>("leJockerEscape");
    // The escape character comes from its edit, or "/" when the edit is not found.
    const QString c = esc ? esc->text() : QStringLiteral("/");
    if (auto *l = w.Ctl<QLabel>("lFiltPropertiesWildcards")) l->setText(PropertiesWildcardHint(s, e, c));
    const QString media = MediaWildcardHint(s, e, c);
    for (const char *n : {"lFiltImageWildcards", "lFiltVideoWildcards", "lFiltAudioWildcards"})
        if (auto *l = w.Ctl<QLabel>(n)) l->setText(media);
}

void ApplyModeRules(TfMain &w) {
    const int mode = w.ScanMode();
    const bool allow = IsOn(w, "cbCritAllFilesCRC");
    // File size stays usable in any mode other than 0 and 1. In mode 0 it needs cbCritAllFilesCRC.
    // In mode 1 it is disabled when the slider index is 0.
    bool sizeEnabled = true;
    if (mode == 0) {
        sizeEnabled = allow;
        // The media tabs are hidden in this mode: the properties tab comes to the front.
        if (QTabWidget *pc = w.PageControl("pcCriteria"))
            if (pc->currentWidget() != w.Ctl("tsCritProperties") &&
                pc->currentWidget() != w.Ctl("tsCritFileX"))
                pc->setCurrentWidget(w.Ctl("tsCritProperties"));
    } else if (mode == 1) {
        // At the top position the similar mode compares identical contents: sizes are equal.
        sizeEnabled = !(w.Slider() && w.Slider()->Index() == 0);
    }
    Enable(w, "cbCritFileSize", sizeEnabled);
    // The value controls need the box both enabled and checked. Example: in mode 1 with the slider
    // at 0, they go grey even if the box stays checked.
    const bool sizeValues = sizeEnabled && IsOn(w, "cbCritFileSize");
    for (const char *n : {"lFileSize", "eCritFileSize", "cmbCritFileSize"}) Enable(w, n, sizeValues);
    for (const char *n : {"cbCritImageRot", "cbCritImageSym", "cbCritImageNegative"})
        Enable(w, n, mode == 1);
    // Outside mode 0, Start needs at least one media kind switched on.
    Enable(w, "bStart",
           mode == 0 || IsOn(w, "sbImages") || IsOn(w, "sbVideos") || IsOn(w, "sbAudios"));
    // Each hint line is enabled only while a filter that reads wildcards is switched on.
    Enable(w, "lFiltPropertiesWildcards", IsOn(w, "tsFilenameWildcards") || IsOn(w, "tsPathWildcards"));
    Enable(w, "lFiltImageWildcards", IsOn(w, "cbFiltImageMetadataDeviceName"));
    Enable(w, "lFiltVideoWildcards", IsOn(w, "cbFiltVideoMetadataDeviceName"));
    Enable(w, "lFiltAudioWildcards",
           IsOn(w, "cbFiltAudioMetadataTitle") || IsOn(w, "cbFiltAudioMetadataAlbum") ||
               IsOn(w, "cbFiltAudioMetadataArtist") || IsOn(w, "cbFiltAudioMetadataGenre") ||
               IsOn(w, "cbFiltAudioMetadataComment"));
}

// Call this only once: each call adds another connection to every signal. Each connection uses the
// window as its context, so it ends when the window is destroyed.
void InstallScanPageRules(TfMain &w) {
    // Text filters: a wildcard in the text makes its tolerance meaningless. The box's own click
    // enables the whole row; the next change of the text applies the rule again.
    int count = 0;
    const TTextFilter *filters = TextFilters(&count);
    for (int i = 0; i < count; ++i) {
        // The entry is copied into the lambda so that the lambda keeps its three names.
        const TTextFilter f = filters[i];
        if (auto *e = w.Ctl<QLineEdit>(f.Edit))
            QObject::connect(e, &QLineEdit::textChanged, &w, [&w, f](const QString &text) {
                const bool plain = !HasWildcardsStr(text, QChar());
                Enable(w, f.Label, plain);
                Enable(w, f.Delta, plain);
            });
    }
    // Decimal values (ratios, frame rates): digits and one separator.
    for (const char *n : {"eFiltImageProportion", "eFiltVideoProportion", "eFiltVideoFPS"})
        if (auto *e = w.Ctl<QLineEdit>(n)) {
            // The validator is cleared and the decimal key filter is installed in its place.
            e->setValidator(nullptr);
            InstallDecimalKeyFilter(e);
        }
    // The filter is parented to the edit, so it is deleted with the edit.
    for (const char *n : {"eFiltImageMetadataGPS", "eFiltVideoMetadataGPS"})
        if (auto *e = w.Ctl<QLineEdit>(n)) e->installEventFilter(new TGpsKeyFilter(e));
    // The media kinds decide whether a media scan has anything to look for.
    for (const char *n : {"sbImages", "sbVideos", "sbAudios"})
        if (auto *b = w.Ctl<QAbstractButton>(n))
            QObject::connect(b, &QAbstractButton::toggled, &w, [&w] {
                // The hook is optional; when it is null, a toggle triggers nothing more.
                if (MainHooks().UpdateScanConfig) MainHooks().UpdateScanConfig(w);
            });
    if (QTabWidget *config = w.PageControl("pcConfig"))
        QObject::connect(config, &QTabWidget::currentChanged, &w, [&w, config](int index) {
            // FirstShowing runs before the refresh, so the refresh sees the media page it brought
            // to the front.
            FirstShowing(w, config->widget(index));
            if (MainHooks().UpdateScanConfig) MainHooks().UpdateScanConfig(w);
        });
    if (QTabWidget *pc = w.PageControl("pcCriteria"))
        QObject::connect(pc, &QTabWidget::currentChanged, &w, [&w] {
            if (MainHooks().UpdateScanConfig) MainHooks().UpdateScanConfig(w);
        });
    // The escape character is never left empty.
    if (auto *esc = w.Ctl<QLineEdit>("leJockerEscape")) {
        // The edit holds at most one character. When editing finishes with it empty, "/" is
        // restored, and then the hints are rebuilt with the current character.
        esc->setMaxLength(1);
        QObject::connect(esc, &QLineEdit::editingFinished, &w, [&w, esc] {
            if (esc->text().isEmpty()) esc->setText(QStringLiteral("/"));
            UpdateWildcardHints(w);
        });
    }
    if (QAction *a = w.MenuItem("miCriteriaFiltersUnselectAll"))
        QObject::connect(a, &QAction::triggered, &w, [&w] { UnselectAllOfShownTab(w); });
    if (QAction *a = w.MenuItem("miCriteriaFiltersUnselectAll"))
        if (auto *menu = qobject_cast<QMenu *>(a->parent()))
            QObject::connect(menu, &QMenu::aboutToShow, &w, [&w, a] {
                QTabWidget *config = w.PageControl("pcConfig");
                QWidget *shown = config ? config->currentWidget() : nullptr;
                // The command is visible only while the criteria or filters tab is shown, the only
                // cases in which UnselectAllOfShownTab clears anything.
                a->setVisible(shown && (shown == w.Ctl("tsCriteria") || shown == w.Ctl("tsFilters")));
            });
    // The files list's menu: its commands need a file row.
    if (QAction *open = w.MenuItem("miFilesOpen"))
        if (auto *menu = qobject_cast<QMenu *>(open->parent()))
            QObject::connect(menu, &QMenu::aboutToShow, &w, [&w, menu] {
                auto *grid = w.Ctl<QTableWidget>("sgFiles");
                const bool row = grid && grid->currentRow() >= 0;
                // Every action of the menu is hidden when the grid has no current row (currentRow
                // is -1) or the grid is not found.
                for (QAction *a : menu->actions()) a->setVisible(row);
            });
    // The hints are filled once at install time, from the current escape character.
    UpdateWildcardHints(w);
}
