// Every program-wide setting in one record, `GlobalSettings`, mirrored in the settings store under
// the root key (GetRegistryRoot) with one subkey per topic. This unit holds the record, the
// catalogue of its values (registry name, subkey, type, default), the defaults, the load at
// start-up with its recovery, and the save at exit.
//
// Threads: the load fills the record before other threads exist; afterwards the UI thread writes
// some fields (parameter pages, tips, summary toggles, crash counters) while workers read. Every
// integer is an atomic and every text a lock-guarded value, so any thread may read any field.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <variant>
#include <vector>

// The stamp the stored settings must carry; any other stamp resets the settings subkeys.
inline constexpr char16_t kSettingsVersion[] = u"13.003 (x32)";

// Values of "Misc" that hold the server's two address forms (read by the start-up's web links).
// They are no setting of the catalogue, and a reset of the settings keys keeps them.
inline constexpr char kServerAddressSetting[] = "ServerAddress";
inline constexpr char kServerAddressOldSetting[] = "ServerAddressOld";

using TSettingInt = std::atomic<int32_t>;

// A text setting readable from any thread: reads return a copy taken under the lock.
class TSettingText {
public:
    TSettingText() = default;
    TSettingText(const TSettingText &) = delete;
    TSettingText &operator=(const TSettingText &) = delete;
    QString Get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    operator QString() const { return Get(); }
    TSettingText &operator=(const QString &value) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = value;
        return *this;
    }
    bool IsEmpty() const { return Get().isEmpty(); }

private:
    mutable std::mutex mutex_;
    QString value_;
};

// The manual host names ("\\name" per line): kept sorted without regard to case, a name equal to
// one already held (without regard to case) is dropped, empty lines are dropped. Thread-safe.
class THostNameList {
public:
    // Replaces the list by the lines of text (CR LF, LF or CR separated).
    void SetText(const QString &text);
    // Each name followed by CR LF; empty for an empty list.
    QString Text() const;
    QStringList Items() const;
    // False when the list holds the name already (without regard to case) or it is empty.
    bool Add(const QString &name);
    bool Remove(const QString &name);
    bool Contains(const QString &name) const;
    void Clear();
    int Count() const;

private:
    bool AddLocked(const QString &name);
    mutable std::mutex mutex_;
    QStringList items_;
};

struct TMiscSettings {
    TSettingText ETDMM;
    TSettingInt NumMaxThreadsX32{0};
    TSettingInt NumMaxThreadsX64{0};
    TSettingInt LastCheckUpdate{0};
    TSettingText LastCheckUpdateVersion;
    TSettingText LangDll;
    TSettingText Theme;
    TSettingText SubFolderPrefix;
    TSettingText SubFolderDelimiter;
    TSettingText LastDestPath;
    TSettingInt NCLD{0};
    TSettingInt FRD{0};
    TSettingInt LangSource_F{0};
    TSettingInt ImagePixelSizeMin{0};
    TSettingInt ImageFileSizeMin{0};
    TSettingInt ImageFileSizeMax{0};
    TSettingInt VideoFileSizeMin{0};
    TSettingInt AudioFileSizeMin{0};
    TSettingInt ImageResolutionMax{0};
    TSettingInt WPDRetryDurationOnBusy{0};
    TSettingInt FileSizeSlowMin{0};
    TSettingInt FileSizeSlowMax{0};
    TSettingInt AppliTop{0};
    TSettingInt AppliLeft{0};
    TSettingInt AppliWidth{0};
    TSettingInt AppliHeight{0};
    TSettingInt ProxyON{0};
    TSettingText ProxyHost;
    TSettingInt ProxyPort{0};
    TSettingText ProxyUsername;
    TSettingText ProxyPassword; // never logged
    std::atomic<uint64_t> InstallTS{0};
};

// Characters that replace those a file name cannot hold (first character of each value).
struct TWinCharReplacementSettings {
    TSettingText Slash;
    TSettingText BackSlash;
    TSettingText Colon;
    TSettingText Pipe;
    TSettingText Star;
    TSettingText QuestionMark;
    TSettingText DoubleQuote;
    TSettingText Sup;
    TSettingText Inf;
};

struct TGlobalSettings {
    TGlobalSettings() = default;
    TGlobalSettings(const TGlobalSettings &) = delete;
    TGlobalSettings &operator=(const TGlobalSettings &) = delete;

    // Set by every RegistryDefaults call; the main window pushes the record into its controls
    // when it is set and clears it.
    std::atomic<bool> DefaultsApplied{false};
    TSettingText Version;
    TMiscSettings Misc;
    TWinCharReplacementSettings WinCharReplacement;
    // Extensions: exclusion lists ".ext|.ext|".
    TSettingText ImageDarkExt, VideoDarkExt, AudioDarkExt, TextDarkExt, DocDarkExt;
    // DBLite
    TSettingInt NextCheckDeleteCacheTooOld{0}, DeleteCacheTooOldDays{0};
    // Enable
    TSettingInt SkipHiddenDir{0}, DbgCode{0}, HashAlgo{0}, JpegAlt{0}, NetEnumAlgo{0},
        SDGRefresh{0}, HeifCS{0}, EAPIHH{0}, AvcInstallDir{0}, VideoTutoForce{0},
        ThumbCachePhoto{0}, ThumbCacheVideo{0}, ThumbCacheAudio{0}, ThumbMethodImage{0},
        ThumbMethodVideo{0}, ThumbMethodAudio{0};
    std::atomic<uint8_t> STP{0}; // the low byte of the stored integer
    TSettingInt AS2S{0}, SC2S{0}, S2S{0}, EF{0}, Debug{0};
    // Stats
    TSettingInt SNDFUS{0}, NumStarts{0}, NumAppliCr{0}, NumThreadCr{0};
    // NetServ
    TSettingInt Port{0}, NumThMin{0}, NumThMax{0}, TimeoutMax{0}, TimeoutMin{0}, CMax{0}, CMin{0},
        ScanOnStart{0}, EnumNetEnabled{0}, EnumIpScanEnabled{0}, EnumNetWaitFor{0},
        EnumIpScanWaitFor{0};
    THostNameList EnumManualHostNames;
    TSettingInt PeriodDiscov{0};
    // CRC2
    TSettingInt RecopyImage{0}, RecopyVideo{0}, RecopyAudio{0};
    // CRC3
    TSettingInt BlockSize{0}, BlockGapP0x{0}, BlockGapP0y{0}, BlockGapP1x{0}, BlockGapP1y{0};
    // Viewer
    TSettingInt CacheNumFilesMax{0}, CacheBytesMax{0}, Resize{0};
    // Criteria
    TSettingInt SameRate100{0}, SameBitrate100{0}, SameDuration100{0}, SameDimension100{0};
    // Scan\Video
    TSettingInt S0ND{0}, S1ND{0}, S0NE{0}, S1NE{0}, S0NME{0}, S1NME{0}, SPKF{0}, SPRS{0};
    // Scan
    TSettingInt ModeNFDV{0}, ModeVFDV{0}, ModeDFV{0}, IPCMD{0}, IPCS{0}, StrDistFilter{0};
    // Scan\CellHint
    TSettingInt TimerOn{0}, TimerOff{0}, VideoStripeNum{0}, VideoStripeHeight{0},
        VideoStripeHamDist{0}, VideoStripeHorizStretch{0};
    // Tips
    TSettingInt TipOnStarting1{0}, TipOn1stDoublon{0}, TipMinMaxPanels{0}, TipClicTabSearch{0},
        TipMoveCell{0};
};

extern TGlobalSettings GlobalSettings;

// ---- The catalogue ----------------------------------------------------------------------------

enum class eSettingType {
    Integer,  // REG_DWORD
    String,   // REG_SZ
    Text8,    // an 8-bit list of characters, held as plain text
    UInt64,   // REG_QWORD
    Byte,     // REG_DWORD, its low byte kept
    HostList, // REG_SZ, one name per line
};

enum class eComputedDefault { None, LangDll, LastDestPath, FRD, InstallTS };

using TSettingField = std::variant<TSettingInt *, TSettingText *, std::atomic<uint64_t> *,
                                   std::atomic<uint8_t> *, THostNameList *>;

struct TSettingDef {
    const char *Key;  // subkey below the root ("" for the root itself)
    const char *Name; // registry value name, unique across the subkeys
    eSettingType Type;
    bool ForcedOnly; // kept by the unforced defaults (the main window's "default parameters")
    int64_t IntDefault;
    const char16_t *TextDefault;
    eComputedDefault Computed;
    TSettingField (*Field)(TGlobalSettings &);
};

// Every stored value in saving order: the root's "Version", then the subkeys "DBLite",
// "Extensions", "Misc", "Misc\WinCharReplacement", "CRC2", "CRC3", "Viewer", "Criteria", "Tips",
// "Scan\Video", "Scan\CellHint", "Scan", "Enable", "Stats", "NetServ".
const std::vector<TSettingDef> &SettingsCatalogue();
// The subkeys in saving order.
const QStringList &SettingsSubKeys();
// nullptr when no setting has that name (compared without case, as the store does).
const TSettingDef *FindSetting(const QString &name);

QString SettingTypeName(eSettingType type);
// The value of one setting of a record as text (numbers in decimal, the host list as its lines
// joined by CR LF). The proxy password comes out as "(hidden)" when set and hideSecrets.
QString SettingValueText(const TSettingDef &def, TGlobalSettings &settings,
                         bool hideSecrets = true);
// The value the forced defaults give it, as text (computed defaults computed now).
QString SettingDefaultText(const TSettingDef &def);
bool SettingIsDefault(const TSettingDef &def, TGlobalSettings &settings);

// ---- Defaults, load, save ---------------------------------------------------------------------

// Fills the record with defaults and sets DefaultsApplied. forced: every setting (first start,
// recovery); not forced: only what the user may reset from the main window (the version, the
// Stats counters, NetServ, CRC2, CRC3, Viewer, Criteria, WinCharReplacement, LangDll,
// LangSource_F, DbgCode and the media size limits stay). Writes nothing to the store.
void RegistryDefaults(bool forced);
void RegistryDefaults(TGlobalSettings &settings, bool forced);

// Sets the five tip countdowns back to 1, 1, 7, 10, 15; without forced a tip switched off (-1)
// stays off.
void ResetTipsSettings(bool forced);

// The start-up step that fills GlobalSettings from the store.
//  - No root key: forced defaults, written at once (a store that cannot be written leaves the
//    program on the in-memory defaults with one Error record).
//  - A version stamp other than kSettingsVersion: Info "Reloading default registry"; the
//    settings subkeys and the stamp are deleted (other subkeys under the root - stored
//    controls, profiles, file-type overrides, crash-guard lists - stay), then one reload, which
//    writes the defaults. The reload never reads, so it happens at most once.
//  - A value missing or of the wrong type: that value takes its default and one Warning names
//    it; a missing subkey: its values take their defaults, one Warning names the subkey. A
//    missing "Extensions" or "Misc\WinCharReplacement" subkey gives empty texts, no record;
//    a missing or empty text value gives the empty text.
// Loading never writes the store.
void RegistryLoadStep1();

// Writes every value of the catalogue from GlobalSettings into the store and saves the file at
// once (atomic replace: a failed save keeps the previous file). Values and subkeys not in the
// catalogue are left as they are. Returns false, after one Error record, when the store could not
// be saved; the changes then stay pending in memory. failureCode, when given, receives the
// system's code of the failure (0 when none is known or the save worked), failureText the
// failure's own words (empty after a save that worked).
bool RegistrySaveStep1(uint32_t *failureCode = nullptr, QString *failureText = nullptr);

// Installs the store's save-error handler that turns failed saves into Error records, one per
// distinct failure. Called by RegistryLoadStep1; harmless to call again.
void InstallSettingsSaveErrorHandler();
