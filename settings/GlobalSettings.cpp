#include "settings/GlobalSettings.h"

#include "core/Logs.h"
#include "platform/Registry.h"
#include "settings/RegistryRoot.h"
#include "settings/StartupStep.h"

using platform::ERegistryException;
using platform::TRegistry;

TGlobalSettings GlobalSettings;

QString ComputedDefaultText(eComputedDefault how); // SettingsCatalogue.cpp

// ---- THostNameList -----------------------------------------------------------------------------

namespace {

// Index where name belongs in the sorted list; *found when an equal name (without case) is there.
qsizetype HostIndex(const QStringList &items, const QString &name, bool *found) {
    qsizetype lo = 0, hi = items.size();
    while (lo < hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (items[mid].compare(name, Qt::CaseInsensitive) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < items.size() && items[lo].compare(name, Qt::CaseInsensitive) == 0;
    return lo;
}

} // namespace

bool THostNameList::AddLocked(const QString &name) {
    if (name.isEmpty()) return false;
    bool found = false;
    const qsizetype at = HostIndex(items_, name, &found);
    if (found) return false;
    items_.insert(at, name);
    return true;
}

void THostNameList::SetText(const QString &text) {
    // One name a line, lines ended by CR LF, LF or CR. Split by hand: a regular expression
    // would be compiled at the first call, which every start makes with the default text.
    std::lock_guard<std::mutex> lock(mutex_);
    items_.clear();
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\r' && c != u'\n') continue;
        AddLocked(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    AddLocked(text.mid(start));
}

QString THostNameList::Text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    QString out;
    for (const QString &item : items_) out += item + QStringLiteral("\r\n");
    return out;
}

QStringList THostNameList::Items() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
}

bool THostNameList::Add(const QString &name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return AddLocked(name);
}

bool THostNameList::Remove(const QString &name) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool found = false;
    const qsizetype at = HostIndex(items_, name, &found);
    if (found) items_.removeAt(at);
    return found;
}

bool THostNameList::Contains(const QString &name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    bool found = false;
    HostIndex(items_, name, &found);
    return found;
}

void THostNameList::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.clear();
}

int THostNameList::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(items_.size());
}

// ---- Defaults -----------------------------------------------------------------------------------

namespace {

const QString kInitExe = QStringLiteral("InitExe");
const QString kLoadMethod = QStringLiteral("RegistryLoadStep1");
const QString kSaveMethod = QStringLiteral("RegistrySaveStep1");

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

void SetDefault(const TSettingDef &def, TGlobalSettings &s) {
    const QString text = def.Computed != eComputedDefault::None ? ComputedDefaultText(def.Computed)
                         : def.TextDefault ? QString::fromUtf16(def.TextDefault)
                                           : QString();
    std::visit(Overloaded{[&](TSettingInt *v) {
                              *v = def.Computed != eComputedDefault::None ? text.toInt()
                                                                          : int32_t(def.IntDefault);
                          },
                          [&](TSettingText *v) { *v = text; },
                          [&](std::atomic<uint64_t> *v) {
                              *v = def.Computed != eComputedDefault::None
                                       ? text.toULongLong()
                                       : uint64_t(def.IntDefault);
                          },
                          [&](std::atomic<uint8_t> *v) { *v = uint8_t(def.IntDefault); },
                          [&](THostNameList *v) { v->SetText(text); }},
               def.Field(s));
}

void ApplyDefaults(TGlobalSettings &s, bool forced) {
    for (const TSettingDef &def : SettingsCatalogue())
        if (forced || !def.ForcedOnly) SetDefault(def, s);
}

QString ValuePath(const TSettingDef &def) {
    return def.Key[0] ? QString::fromLatin1(def.Key) + QLatin1Char('\\') + QLatin1String(def.Name)
                      : QString::fromLatin1(def.Name);
}

// Throws ERegistryException for a missing integer and for any value of another type.
void ReadValue(TRegistry &reg, const TSettingDef &def, TGlobalSettings &s) {
    const QString name = QString::fromLatin1(def.Name);
    std::visit(
        Overloaded{[&](TSettingInt *v) { *v = reg.ReadInteger(name); },
                   [&](TSettingText *v) { *v = reg.ReadString(name); },
                   [&](std::atomic<uint64_t> *v) { *v = reg.ReadUInt64(name); },
                   [&](std::atomic<uint8_t> *v) { *v = uint8_t(reg.ReadInteger(name) & 0xFF); },
                   [&](THostNameList *v) { v->SetText(reg.ReadString(name)); }},
        def.Field(s));
}

void WriteValue(TRegistry &reg, const TSettingDef &def, TGlobalSettings &s) {
    const QString name = QString::fromLatin1(def.Name);
    std::visit(
        Overloaded{[&](TSettingInt *v) { reg.WriteInteger(name, v->load()); },
                   [&](TSettingText *v) { reg.WriteString(name, v->Get()); },
                   [&](std::atomic<uint64_t> *v) { reg.WriteUInt64(name, v->load()); },
                   [&](std::atomic<uint8_t> *v) { reg.WriteInteger(name, int32_t(v->load())); },
                   [&](THostNameList *v) { reg.WriteString(name, v->Text()); }},
        def.Field(s));
}

// ---- Failed saves: one Error per distinct failure ---------------------------------------------

std::mutex gSaveErrorMutex;
QString gLastSaveError;

void ReportSaveError(const QString &file, int32_t line, const QString &method,
                     const QString &message) {
    {
        std::lock_guard<std::mutex> lock(gSaveErrorMutex);
        if (message == gLastSaveError) return;
        gLastSaveError = message;
    }
    if (gLogs)
        gLogs->Log(
            file, line, method,
            QStringLiteral("The settings could not be saved; the previous settings file is kept"),
            llError, message);
}

void ClearSaveError() {
    std::lock_guard<std::mutex> lock(gSaveErrorMutex);
    gLastSaveError.clear();
}

// Deletes the settings subkeys and the version stamp; whatever else lives under the root
// (stored controls, profiles, overrides, cloud rows, crash-guard lists) stays.
void DeleteSettingsKeys() {
    TRegistry reg(platform::KEY_ALL_ACCESS);
    // The server addresses live in "Misc" but are no setting of the catalogue (no default
    // recreates them): a user's address survives the reset.
    QList<QPair<QString, QString>> kept;
    if (reg.OpenKey(RegistryAbsoluteKey(QStringLiteral("Misc")), false)) {
        for (const char *name : {kServerAddressSetting, kServerAddressOldSetting}) {
            try {
                if (reg.ValueExists(QLatin1String(name)))
                    kept.append({QLatin1String(name), reg.ReadString(QLatin1String(name))});
            } catch (const ERegistryException &) {
                // a value of another type is no address
            }
        }
        reg.CloseKey();
    }
    for (const QString &key : SettingsSubKeys())
        reg.DeleteKey(RegistryAbsoluteKey(key)); // a nested key already gone with its parent: false
    if (reg.OpenKey(RegistryAbsoluteKey(QString()), false))
        reg.DeleteValue(QStringLiteral("Version"));
    if (!kept.isEmpty() && reg.OpenKey(RegistryAbsoluteKey(QStringLiteral("Misc")), true))
        for (const auto &[name, value] : kept) reg.WriteString(name, value);
}

// First start, or the single reload after a recovery: defaults, written at once.
void DefaultsAndSave() {
    RegistryDefaults(true);
    RegistrySaveStep1(); // a store that cannot be written: one Error, the program runs on
}

// One Warning for a settings file that was not read whole: the file, what was not understood
// (at most 20 lines named, then their count) and where the damaged copy is kept.
void LogDamagedStore() {
    platform::TRegistryStore &store = platform::TRegistryStore::Default();
    store.Refresh();
    const QStringList problems = store.LoadProblems();
    if (problems.isEmpty() || !gLogs) return;
    QStringList shown = problems.mid(0, 20);
    if (problems.size() > shown.size())
        shown << QStringLiteral("... and %1 more").arg(problems.size() - shown.size());
    gLogs->Log(kInitExe, 952, kLoadMethod,
               QStringLiteral("The settings file is damaged: what could not be read takes its "
                              "default, and the file is kept as \"%1.bad\"")
                   .arg(store.FilePath()),
               llWarning,
               store.FilePath() + QStringLiteral("\r\n") + shown.join(QStringLiteral("\r\n")));
}

// How a value is stored, as the settings file writes its type ("dword", "hex(b)", "text"), without
// its content (a damaged value may hold a password); empty when there is no such value.
QString StoredValueKind(const TSettingDef &def) {
    const QString key =
        QStringLiteral("HKEY_CURRENT_USER") + RegistryAbsoluteKey(QString::fromLatin1(def.Key));
    const QString text = platform::TRegistryStore::Default().ExportText(key);
    const QString header = u'[' + key + u']';
    const QString head = u'"' + QString::fromLatin1(def.Name) + QStringLiteral("\"=");
    bool inKey = false;
    for (const QString &line : text.split(u'\n')) {
        if (line.startsWith(u'['))
            inKey = line.compare(header, Qt::CaseInsensitive) == 0;
        else if (inKey && line.startsWith(head, Qt::CaseInsensitive)) {
            const QString data = line.mid(head.size());
            if (data.startsWith(u'"')) return QStringLiteral("text");
            return data.left(qMax<qsizetype>(0, data.indexOf(u':'))).left(16);
        }
    }
    return QString();
}

void LoadFromStore() {
    bool rootExists = false;
    QString version;
    bool versionReadable = true;
    {
        TRegistry reg(platform::KEY_READ);
        rootExists = reg.KeyExists(RegistryAbsoluteKey(QString()));
        if (rootExists && reg.OpenKeyReadOnly(RegistryAbsoluteKey(QString()))) {
            try {
                version = reg.ReadString(QStringLiteral("Version"));
            } catch (const ERegistryException &) {
                versionReadable = false;
            }
        }
    }
    if (!rootExists) {
        DefaultsAndSave();
        return;
    }
    if (!versionReadable || version != QString::fromUtf16(kSettingsVersion)) {
        if (gLogs)
            gLogs->Log(kInitExe, 970, kLoadMethod, QStringLiteral("Reloading default registry"),
                       llInfo, QStringLiteral("Stored version: \"%1\"").arg(version));
        DeleteSettingsKeys();
        // The reload: it finds no settings and writes the defaults; it reads nothing, so it
        // cannot fail the same way again.
        LogStepBegin(kInitExe, 952, kLoadMethod);
        DefaultsAndSave();
        LogStepEnd(kInitExe, 1211, kLoadMethod);
        return;
    }

    // Value by value over the forced defaults: what cannot be read keeps its default.
    ApplyDefaults(GlobalSettings, true);
    TRegistry reg(platform::KEY_READ);
    const char *openKey = nullptr;
    bool keyOpen = false;
    for (const TSettingDef &def : SettingsCatalogue()) {
        if (!def.Key[0]) continue; // the version, read above
        const bool emptyWhenMissing = qstrcmp(def.Key, "Extensions") == 0 ||
                                      qstrcmp(def.Key, "Misc\\WinCharReplacement") == 0;
        if (!openKey || qstrcmp(openKey, def.Key) != 0) {
            openKey = def.Key;
            reg.CloseKey();
            keyOpen = reg.OpenKeyReadOnly(RegistryAbsoluteKey(QString::fromLatin1(def.Key)));
            if (!keyOpen && !emptyWhenMissing && gLogs)
                gLogs->Log(
                    kInitExe, 1202, kLoadMethod,
                    QStringLiteral("Settings key '%1' is missing; its values take their defaults")
                        .arg(QString::fromLatin1(def.Key)),
                    llWarning);
        }
        if (!keyOpen) {
            TSettingField field = def.Field(GlobalSettings);
            if (emptyWhenMissing)
                if (TSettingText **text = std::get_if<TSettingText *>(&field)) **text = QString();
            continue;
        }
        try {
            ReadValue(reg, def, GlobalSettings);
        } catch (const ERegistryException &e) {
            SetDefault(def, GlobalSettings);
            // A value of another type is not lost: the log names its stored type, and the file it
            // came from is kept before the default is written over it.
            const QString stored = StoredValueKind(def);
            if (!stored.isEmpty()) platform::TRegistryStore::Default().KeepDamagedCopyAtNextSave();
            if (gLogs)
                gLogs->Log(
                    kInitExe, 1202, kLoadMethod,
                    QStringLiteral(
                        "Settings value '%1' is missing or of another type; its default is used")
                        .arg(ValuePath(def)),
                    llWarning,
                    stored.isEmpty()
                        ? e.Message()
                        : e.Message() +
                              QStringLiteral("\r\nStored as %1; kept in \"%2.bad\"")
                                  .arg(stored, platform::TRegistryStore::Default().FilePath()));
        }
    }
}

} // namespace

void RegistryDefaults(TGlobalSettings &settings, bool forced) {
    ApplyDefaults(settings, forced);
    settings.DefaultsApplied = true;
}

void RegistryDefaults(bool forced) {
    RegistryDefaults(GlobalSettings, forced);
}

void ResetTipsSettings(bool forced) {
    struct Tip {
        TSettingInt *Value;
        int32_t Start;
    };
    const Tip tips[] = {{&GlobalSettings.TipOnStarting1, 1},
                        {&GlobalSettings.TipOn1stDoublon, 1},
                        {&GlobalSettings.TipMinMaxPanels, 7},
                        {&GlobalSettings.TipClicTabSearch, 10},
                        {&GlobalSettings.TipMoveCell, 15}};
    for (const Tip &tip : tips)
        if (forced || tip.Value->load() != -1) *tip.Value = tip.Start;
}

void InstallSettingsSaveErrorHandler() {
    platform::TRegistryStore::SetSaveErrorHandler([](const QString &message) {
        ReportSaveError(QStringLiteral("Settings"), __LINE__, QStringLiteral("SaveErrorHandler"),
                        message);
    });
}

void RegistryLoadStep1() {
    static std::once_flag handlerOnce;
    std::call_once(handlerOnce, InstallSettingsSaveErrorHandler);
    LogStepBegin(kInitExe, 952, kLoadMethod);
    LogDamagedStore();
    LoadFromStore();
    LogStepEnd(kInitExe, 1211, kLoadMethod);
}

bool RegistrySaveStep1(uint32_t *failureCode, QString *failureText) {
    LogStepBegin(kInitExe, __LINE__, kSaveMethod);
    QString failure;
    uint32_t code = 0;
    {
        TRegistry reg(platform::KEY_ALL_ACCESS);
        try {
            const char *openKey = nullptr;
            for (const TSettingDef &def : SettingsCatalogue()) {
                if (!openKey || qstrcmp(openKey, def.Key) != 0) {
                    openKey = def.Key;
                    reg.CloseKey();
                    const QString key = QString::fromLatin1(def.Key);
                    if (!reg.OpenKey(RegistryAbsoluteKey(key), true))
                        throw ERegistryException(QStringLiteral("Cannot open or create '%1'")
                                                     .arg(RegistrySubKeyPath(key)));
                }
                WriteValue(reg, def, GlobalSettings);
            }
            reg.CloseKey();
            reg.Flush();
        } catch (const ERegistryException &e) {
            failure = e.Message();
            code = e.Code();
        }
        // A failed Flush leaves the changes pending; this object's destructor tries once more
        // and reports through the save-error handler, which sees the same failure.
    }
    if (!failure.isEmpty())
        ReportSaveError(kInitExe, __LINE__, kSaveMethod, failure);
    else
        ClearSaveError();
    LogStepEnd(kInitExe, __LINE__, kSaveMethod);
    if (failureCode) *failureCode = code;
    if (failureText) *failureText = failure;
    return failure.isEmpty();
}
