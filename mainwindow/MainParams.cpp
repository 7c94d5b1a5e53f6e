#include "mainwindow/MainParams.h"

#include "core/Logs.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainCache.h"
#include "scan/ScanList.h"
#include "database/DBLiteDatabase.h"
#include "startup/Lang.h"
#include "ui/theme/Themes.h"
#include "platform/Registry.h"
#include "settings/GlobalSettings.h"
#include "settings/RegistryRoot.h"
#include "startup/Folders.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

using platform::ERegistryException;
using platform::TRegistry;

namespace {

// Unit name used in this file's log records.
const QString kUnit = QStringLiteral("Main");

// Does nothing when the control is missing or is not the type its kind expects.
void Apply(TfMain &w, const TParamDef &d, int number, const QString &text) {
    QWidget *c = w.Ctl(d.Control);
    if (!c) return;
    switch (d.Kind) {
    case 'C':
        // setChecked emits toggled only on a change: the option's handler follows the value.
        if (auto *b = qobject_cast<QCheckBox *>(c)) b->setChecked(number != 0);
        break;
    case 'I':
        if (auto *b = qobject_cast<QComboBox *>(c))
        {
            // An out-of-range index takes the default, capped at the last item: a stored 7 on a
            // 3-item combo gives default 2, and default 2 on a 2-item combo gives 1; an empty
            // combo gets -1, no selection.
            b->setCurrentIndex(number >= 0 && number < b->count() ? number
                                                                   : std::min(d.Default, b->count() - 1));
            // "accepted" records the index the cache guard compares against.
            b->setProperty("accepted", b->currentIndex());
        }
        break;
    case 'N':
        if (auto *e = qobject_cast<QLineEdit *>(c)) {
            e->setText(QString::number(number));
            e->setProperty("accepted", number);
        }
        break;
    case 'S':
        if (auto *e = qobject_cast<QLineEdit *>(c)) e->setText(text);
        break;
    }
}

// The Trash row's default is the storage folder at call time, not the table's empty string.
QString TextDefault(const TParamDef &d) {
    if (qstrcmp(d.Value, "Trash") == 0) return GetStorageFolder();
    // A null text default gives an empty text.
    return QString::fromUtf8(d.TextDefault ? d.TextDefault : "");
}

void ApplyDefault(TfMain &w, const TParamDef &d) {
    Apply(w, d, d.Default, TextDefault(d));
}

// Reads one table; every value that is missing or unreadable takes its default and is named in
// fallbacks (prefixed with its subkey).
void ReadTable(TfMain &w, TRegistry &reg, const char *key, const std::vector<TParamDef> &table,
               QStringList &fallbacks) {
    // If the key cannot be opened, every row of the table falls back and is named in fallbacks.
    const bool open = reg.OpenKeyReadOnly(RegistryAbsoluteKey(QString::fromLatin1(key)));
    for (const TParamDef &d : table) {
        try {
            if (!open) throw ERegistryException(QStringLiteral("missing key"));
            const QString name = QString::fromLatin1(d.Value);
            if (d.Kind == 'S')
                Apply(w, d, 0, reg.ReadString(name));
            else
                Apply(w, d, reg.ReadInteger(name), QString());
        } catch (const ERegistryException &) {
            // Only ERegistryException is caught: the default is applied and recorded as key\value.
            ApplyDefault(w, d);
            fallbacks << QString::fromLatin1(key) + QLatin1Char('\\') + QString::fromLatin1(d.Value);
        }
    }
    // CloseKey runs even when the open failed.
    reg.CloseKey();
}

// Throws before writing any value when the key cannot be opened or created; RegistrySaveStep2
// catches it.
void WriteTable(TfMain &w, TRegistry &reg, const char *key, const std::vector<TParamDef> &table) {
    if (!reg.OpenKey(RegistryAbsoluteKey(QString::fromLatin1(key)), true))
        throw ERegistryException(QStringLiteral("Cannot open or create '%1'").arg(QString::fromLatin1(key)));
    for (const TParamDef &d : table) {
        const QString name = QString::fromLatin1(d.Value);
        QWidget *c = w.Ctl(d.Control);
        switch (d.Kind) {
        case 'C': {
            auto *b = qobject_cast<QCheckBox *>(c);
            // A missing control writes the table default, so every row gets a value.
            reg.WriteInteger(name, b ? (b->isChecked() ? 1 : 0) : d.Default);
            break;
        }
        case 'I': {
            auto *b = qobject_cast<QComboBox *>(c);
            // A combo with no selection (-1) writes the default.
            reg.WriteInteger(name, b && b->currentIndex() >= 0 ? b->currentIndex() : d.Default);
            break;
        }
        case 'N': {
            auto *e = qobject_cast<QLineEdit *>(c);
            // Text that is not a whole number writes the default.
            reg.WriteInteger(name, e ? ParamNumberValue(e->text(), d.Default) : d.Default);
            break;
        }
        case 'S': {
            auto *e = qobject_cast<QLineEdit *>(c);
            reg.WriteString(name, e ? e->text() : TextDefault(d));
            break;
        }
        }
    }
    reg.CloseKey();
}

} // namespace

// Row layout: registry value name, control name, kind, numeric default, text default (used by S
// rows).
const std::vector<TParamDef> &ParamsControlsTable() {
    static const std::vector<TParamDef> table = {
        {"DateFormat", "cbDateFormat", 'I', 0, nullptr},
        {"Trash", "eTrash", 'S', 0, ""},
        {"NumMaxThreads", "cbMaxThreads", 'I', 0, nullptr},
        {"CompareDurationVideo", "cbCompareDurationVideo", 'C', 1, nullptr},
        {"CompareDurationAudio", "cbCompareDurationAudio", 'C', 1, nullptr},
        {"CloudCheckVolumeName", "cbCloudCheckVolumeName", 'C', 0, nullptr},
        {"ShowHint", "cbShowHint", 'C', 1, nullptr},
        {"NoSoundEffects", "cbNoSoundEffects", 'C', 0, nullptr},
        {"ShowCellHint", "cbShowCellHint", 'C', 1, nullptr},
        {"RibbonVisible", "cbRibbonVisible", 'C', 1, nullptr},
        {"KeepSystemAwake", "cbKeepSystemAwake", 'C', 1, nullptr},
        {"SleepModeThresholdDuration", "leSleepModeThresholdDuration", 'N', 0, nullptr},
        {"AutoHideEmptyGroups", "cbAutoHideEmptyGroups", 'C', 0, nullptr},
        {"CheckNewVersion", "cbCheckNewVersion", 'C', 1, nullptr},
        {"ScanHiddenFolders", "cbScanHiddenFolders", 'C', 1, nullptr},
        {"ScanHiddenFiles", "cbScanHiddenFiles", 'C', 1, nullptr},
        {"ScanSystemFolders", "cbScanSystemFolders", 'C', 1, nullptr},
        {"ScanArchives", "cbScanArchives", 'C', 0, nullptr},
        {"FollowJunctionPoints", "cbFollowJunctionPoints", 'C', 0, nullptr},
        {"LogLevel3", "cbLogLevel3", 'C', 0, nullptr},
        {"DebugMode", "cbDebugMode", 'C', 0, nullptr},
        {"MediaSimilarContentSearchMode", "cmbMediaSimilarContentSearchMode", 'I', 0, nullptr},
        {"SpeedVsAccuracyImgAlt", "cbSpeedVsAccuracyImgAlt", 'C', 1, nullptr},
        {"CsvDelimiter", "leCsvSeparator", 'S', 0, ","},
        {"JockerEscape", "leJockerEscape", 'S', 0, "/"},
    };
    return table;
}

// Same row layout; it is stored under its own key, kParamsExpertKey.
const std::vector<TParamDef> &ParamsExpertTable() {
    static const std::vector<TParamDef> table = {
        {"ItemDateType", "cbItemDateType", 'I', 2, nullptr},
        {"ProcessExcludedFiles", "cbProcessExcludedFiles", 'C', 0, nullptr},
        {"ShowExif", "cbShowExif", 'C', 1, nullptr},
        {"CompareCodecByFamily", "cbCompareCodecByFamily", 'C', 1, nullptr},
        {"ShowHiddenShares", "cbShowHiddenShares", 'C', 1, nullptr},
        {"AlsoDeleteEmptySystemDirs", "cbAlsoDeleteEmptySystemDirs", 'C', 0, nullptr},
        {"DuplFoldersFastMode", "cbDuplFoldersFastMode", 'C', 0, nullptr},
        {"ConfimationQuit", "cbConfimationQuit", 'C', 1, nullptr},
        {"ConfirmRemoveDupl", "cbConfirmRemoveDupl", 'I', 0, nullptr},
        {"ConfirmRemoveAllDupl", "cbConfirmRemoveAllDupl", 'I', 0, nullptr},
        {"ConfirmRemoveSystemFiles", "cbConfirmRemoveSystemFiles", 'I', 0, nullptr},
        {"ConfirmMasterFileReplacement", "cbConfirmMasterFileReplacement", 'I', 0, nullptr},
        {"ConfirmMove2StorageFolder", "cbConfirmMove2StorageFolder", 'I', 0, nullptr},
        {"ImageMargin100Value", "leImageMargin100Value", 'N', 0, nullptr},
        {"ImageMargin100Mode", "cbImageMargin100Mode", 'I', 0, nullptr},
        {"VideoAnalysisMode", "cmbVideoAnalysisMode", 'I', 0, nullptr},
        {"RegroupEmptyMetadata", "cbRegroupEmptyMetadata", 'C', 1, nullptr},
        {"SelectionOpenMaxFiles", "leSelectionOpenMaxFiles", 'N', 20, nullptr},
        {"ArchivesSizeMax", "leArchivesSizeMax", 'N', 100, nullptr},
        {"ArchivesSizeMaxUnit", "cbArchivesSizeMax", 'I', 2, nullptr},
        {"ArchivesFileSizeMax", "leArchivesFileSizeMax", 'N', 10, nullptr},
        {"ArchivesFileSizeMaxUnit", "cbArchivesFileSizeMax", 'I', 2, nullptr},
        {"AutoPurgeCacheFileSize", "leAutoPurgeCacheFileSize", 'N', 100, nullptr},
        {"AutoPurgeCacheFileSizeUnit", "cbAutoPurgeCacheFileSize", 'I', 1, nullptr},
        {"AutoPurgeCacheFileDays", "leAutoPurgeCacheFileDays", 'N', 30, nullptr},
        {"ArchivesScanArchivesUnalterable", "cbArchivesScanArchivesUnalterable", 'C', 0, nullptr},
        {"ArchivesLikeFolder", "cbArchivesLikeFolder", 'C', 0, nullptr},
    };
    return table;
}

// Surrounding spaces are ignored; empty, non-numeric or out-of-int-range text gives def. For
// example, " 42 " gives 42 and "4x" gives def.
int ParamNumberValue(const QString &text, int def) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}

// Changes only the controls; nothing is written here. The two boxes outside the tables are
// cleared.
void ResetParamsToDefaults(TfMain &w) {
    for (const auto *table : {&ParamsControlsTable(), &ParamsExpertTable()})
        for (const TParamDef &d : *table) ApplyDefault(w, d);
    for (const char *name : {"cbShowParamsExpert", "cbCrashMode"})
        if (auto *b = w.Ctl<QCheckBox>(name)) b->setChecked(false);
}

// Returns the stored names that fell back; empty when every value was read.
QStringList RegistryLoadStep2(TfMain &w) {
    if (gLogs) gLogs->Log(kUnit, __LINE__, QStringLiteral("RegistryLoadStep2"), QStringLiteral("Begin Step"), llInit);
    QStringList fallbacks;
    // The flag is cleared once the defaults are written, so the next load reads normally.
    if (GlobalSettings.DefaultsApplied.load()) {
        // First start or the settings were reset: every parameter takes its default, written at once.
        ResetParamsToDefaults(w);
        RegistrySaveStep2(w);
        GlobalSettings.DefaultsApplied = false;
    }
    {
        // The read-only registry lives only in this scope, ending before the write-back below.
        TRegistry reg(platform::KEY_READ);
        ReadTable(w, reg, kParamsControlsKey, ParamsControlsTable(), fallbacks);
        // This field is in neither table; its value comes from GlobalSettings.
        if (auto *e = w.Ctl<QLineEdit>("leDeleteCacheTooOldDays"))
            e->setText(QString::number(GlobalSettings.DeleteCacheTooOldDays.load()));
        ReadTable(w, reg, kParamsExpertKey, ParamsExpertTable(), fallbacks);
    }
    if (!fallbacks.isEmpty()) {
        if (gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("RegistryLoadStep2"),
                       QStringLiteral("Stored parameters missing or unreadable, defaults used: ") +
                           fallbacks.join(QStringLiteral(", ")),
                       llWarning);
        // Writing back stores the defaults just applied, so the next start reads them without
        // falling back.
        RegistrySaveStep2(w);
    }
    if (gLogs) gLogs->Log(kUnit, __LINE__, QStringLiteral("RegistryLoadStep2"), QStringLiteral("End Step"), llInit);
    return fallbacks;
}

// A failure stops at the first key that cannot be opened (the expert table is then not written)
// and is only logged; the caller gets no error.
void RegistrySaveStep2(TfMain &w) {
    try {
        TRegistry reg(platform::KEY_ALL_ACCESS);
        WriteTable(w, reg, kParamsControlsKey, ParamsControlsTable());
        WriteTable(w, reg, kParamsExpertKey, ParamsExpertTable());
        reg.Flush();
    } catch (const ERegistryException &e) {
        if (gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("RegistrySaveStep2"),
                       QStringLiteral("Parameters not saved: ") + e.Message(), llError);
    }
}

// Points the two MainHooks entries at the functions above; the fallback list from
// RegistryLoadStep2 is dropped.
void InstallParamsHooks() {
    MainHooks().RegistryLoadStep2 = [](TfMain &w) { RegistryLoadStep2(w); };
    MainHooks().RegistrySaveStep2 = [](TfMain &w) { RegistrySaveStep2(w); };
}

namespace {

// A change that makes the stored signatures wrong may go on only when the database is ready
// and the user agrees to clear its cache; then the cache is cleared.
bool AcceptCacheInvalidatingChange(TfMain &w) {
    // Clearing deletes the cache and temporary folders that running scans and file jobs use.
    const TScanList *list = w.ScanList();
    // Busy scans or grids refuse the change, with messages 11498 and 11499.
    if (list && (list->CountBusyScans() > 0 || list->CountBusyGrids() > 0)) {
        MainMsg(GetLangString(11498) + QStringLiteral("\r\n\r\n") + GetLangString(11499), 1);
        return false;
    }
    // A database whose open state is not 0 also refuses.
    if (DbLite && DbLite->GetOpenState() != 0) {
        MainMsg(GetLangString(19650), 1);
        return false;
    }
    // If the user declines, the cache is left untouched and the change refused.
    if (!ConfirmCacheClear()) return false;
    // Items that could not be cleared are listed, but the change is still accepted.
    const QStringList failed = ClearCacheDbLite(w);
    if (!failed.isEmpty())
        MainMsg(GetLangString(19651) + QLatin1Char('\n') + failed.join(QLatin1Char('\n')), 1);
    return true;
}

} // namespace

void ConnectParamsControls(TfMain &w) {
    TfMain *pw = &w;
    if (auto *b = w.Ctl<QPushButton>("bParamsDefault"))
        QObject::connect(b, &QPushButton::clicked, &w, [pw] {
            // Any answer other than 6 stops here.
            if (MainMsg(GetLangString(12216), 3) != 6) return;
            // The stored defaults first, then the controls, then the theme combo set to the
            // default theme and the theme refreshed.
            RegistryDefaults(false);
            ResetParamsToDefaults(*pw);
            if (auto *themes = pw->Ctl<QComboBox>("cbThemes")) SelectTheme(themes, QStringLiteral("QBK Blue"));
            pw->RefreshTheme(true);
        });
    // Only the user's own toggle asks; No puts the box back.
    if (auto *cb = w.Ctl<QCheckBox>("cbSpeedVsAccuracyImgAlt"))
        QObject::connect(cb, &QCheckBox::clicked, &w, [cb, pw](bool on) {
            // When accepted, the new state stays; when refused, the blocker keeps the revert from
            // emitting toggled.
            if (AcceptCacheInvalidatingChange(*pw)) return;
            const QSignalBlocker block(cb);
            cb->setChecked(!on);
        });
    for (const char *name : {"cbImageMargin100Mode", "cmbVideoAnalysisMode"})
        if (auto *list = w.Ctl<QComboBox>(name))
            QObject::connect(list, &QComboBox::activated, &w, [list, pw](int index) {
                // Without an "accepted" property yet, index 0 counts as accepted.
                const int accepted = list->property("accepted").isValid() ? list->property("accepted").toInt() : 0;
                // Picking the item already accepted asks nothing.
                if (index == accepted) return;
                if (AcceptCacheInvalidatingChange(*pw)) {
                    list->setProperty("accepted", index);
                    return;
                }
                const QSignalBlocker block(list);
                list->setCurrentIndex(accepted);
            });
    if (auto *margin = w.Ctl<QLineEdit>("leImageMargin100Value"))
        QObject::connect(margin, &QLineEdit::textEdited, &w, [margin, pw](const QString &text) {
            bool ok = false;
            // Non-numeric text becomes 0, and the value is clamped to 0..25, rewriting the field
            // if it changed: "40" becomes 25 and "abc" becomes 0.
            int value = text.toInt(&ok);
            if (!ok) value = 0;
            value = std::clamp(value, 0, 25);
            if (QString::number(value) != text) margin->setText(QString::number(value));
            // Apply sets "accepted"; a missing property reads as 0.
            const int accepted = margin->property("accepted").toInt();
            if (value == accepted) return;
            // When refused, the field goes back to the last accepted number.
            if (AcceptCacheInvalidatingChange(*pw))
                margin->setProperty("accepted", value);
            else
                margin->setText(QString::number(accepted));
        });
    // The menu item only unchecks the RibbonVisible box; setChecked emits toggled only when the
    // state changes.
    if (auto *ribbon = w.MenuItem("miHideRibbon"))
        QObject::connect(ribbon, &QAction::triggered, &w, [pw] {
            if (auto *cb = pw->Ctl<QCheckBox>("cbRibbonVisible")) cb->setChecked(false);
        });
}
