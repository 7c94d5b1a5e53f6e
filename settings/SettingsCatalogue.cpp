// The catalogue of stored settings: one row per value, in saving (and loading) order.
#include "settings/GlobalSettings.h"

#include "platform/FileSystem.h"
#include "settings/SettingsRules.h"

#include <QDateTime>

#include <type_traits>

namespace {

// Combines several lambdas into one visitor, so std::visit calls the lambda whose parameter
// matches the pointer the variant holds.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Deduction guide: Overloaded{lambda, ...} takes its base types from the lambdas given.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Each row's accessor returns a pointer into the record passed in, so the same catalogue serves
// GlobalSettings or any other TGlobalSettings.
#define QB_FIELD(member) [](TGlobalSettings &s) -> TSettingField { return &s.member; }
// #name turns the member's identifier into the stored value name, so a member and its value name
// are always spelled alike.
#define QB_INT(key, name, forced, def)                                                             \
    {                                                                                              \
        key, #name, eSettingType::Integer, forced, def, nullptr, eComputedDefault::None,           \
            QB_FIELD(name)                                                                         \
    }
// Same as QB_INT with the key fixed to "Misc" and the field taken from the Misc member.
#define QB_MISC_INT(name, forced, def)                                                             \
    {                                                                                              \
        "Misc", #name, eSettingType::Integer, forced, def, nullptr, eComputedDefault::None,        \
            QB_FIELD(Misc.name)                                                                    \
    }
// Text rows keep IntDefault at 0; SettingDefaultText reads their TextDefault instead.
#define QB_MISC_STR(name, forced, def)                                                             \
    {                                                                                              \
        "Misc", #name, eSettingType::String, forced, 0, def, eComputedDefault::None,               \
            QB_FIELD(Misc.name)                                                                    \
    }
// ForcedOnly is false and no fixed default is given; the value comes from ComputedDefaultText when
// the default is asked for.
#define QB_MISC_COMPUTED(name, type, how)                                                          \
    { "Misc", #name, type, false, 0, nullptr, how, QB_FIELD(Misc.name) }
// Every replacement character is ForcedOnly, so unforced defaults keep them, matching
// RegistryDefaults' list.
#define QB_WCR(name, def)                                                                          \
    {                                                                                              \
        "Misc\\WinCharReplacement", #name, eSettingType::String, true, 0, def,                     \
            eComputedDefault::None, QB_FIELD(WinCharReplacement.name)                              \
    }
// Extension lists are Text8 rows that the unforced defaults reset.
#define QB_EXT(name, def)                                                                          \
    {                                                                                              \
        "Extensions", #name, eSettingType::Text8, false, 0, def, eComputedDefault::None,           \
            QB_FIELD(name)                                                                         \
    }

// Adjacent literals join into one string, so a piece ending in "." followed by "fxg|" forms
// ".fxg|"; each list ends with '|'.
const char16_t kImageDarkExt[] = u".psp|.wmf|.dcp|.dds|.dib|.txr|.dcm|.ase|.cin|.emf|.exr|.fl3|."
                                 u"fxg|.hdr|.jxr|.kmz|.mnu|.mos|.pano|.pcd|.pdd|.pdp|"
                                 u".ple|.psb|.pxr|.rle|.sct|.shh|.sta|.u3d|.wdp|.iiq|";
const char16_t kAudioDarkExt[] = u".mid|.midi|.adt|.adts|.aif|.aifc|.aiffs|.au|.ec3|.lpcm|.m3u|."
                                 u"m4b|.e4p|.rmi|.snd|.wax|.wpl|.x3f|";

// Row order is the saving order: "Version" at the root (key ""), then each subkey's rows kept
// together. Each row's Name is the member it reaches, except the Misc and WinCharReplacement rows,
// whose members sit one level down.
const std::vector<TSettingDef> kCatalogue = {
    {"", "Version", eSettingType::String, true, 0, kSettingsVersion, eComputedDefault::None,
     QB_FIELD(Version)},

    QB_INT("DBLite", NextCheckDeleteCacheTooOld, false, 0),
    QB_INT("DBLite", DeleteCacheTooOldDays, false, 180),

    QB_EXT(ImageDarkExt, kImageDarkExt),
    QB_EXT(VideoDarkExt, u""),
    QB_EXT(AudioDarkExt, kAudioDarkExt),
    QB_EXT(TextDarkExt, u""),
    QB_EXT(DocDarkExt, u""),

    QB_MISC_INT(NumMaxThreadsX32, false, 24),
    QB_MISC_INT(NumMaxThreadsX64, false, 32),
    {"Misc", "ETDMM", eSettingType::Text8, false, 0, u"Panasonic:DMC-FX12|", eComputedDefault::None,
     QB_FIELD(Misc.ETDMM)},
    {"Misc", "LangDll", eSettingType::String, true, 0, nullptr, eComputedDefault::LangDll,
     QB_FIELD(Misc.LangDll)},
    QB_MISC_STR(Theme, false, u"QBK Blue"),
    QB_MISC_STR(SubFolderPrefix, false, u""),
    QB_MISC_STR(SubFolderDelimiter, false, u"{}"),
    QB_MISC_COMPUTED(LastDestPath, eSettingType::String, eComputedDefault::LastDestPath),
    QB_MISC_INT(LangSource_F, true, 4),
    QB_MISC_INT(WPDRetryDurationOnBusy, true, 2),
    QB_MISC_INT(LastCheckUpdate, false, 0),
    QB_MISC_STR(LastCheckUpdateVersion, false, u""),
    QB_MISC_INT(NCLD, false, 0),
    QB_MISC_COMPUTED(FRD, eSettingType::Integer, eComputedDefault::FRD),
    QB_MISC_INT(ImagePixelSizeMin, true, 8),
    QB_MISC_INT(ImageResolutionMax, true, 50000000),
    QB_MISC_INT(ImageFileSizeMax, true, 100000000),
    QB_MISC_INT(ImageFileSizeMin, true, 128),
    QB_MISC_INT(VideoFileSizeMin, true, 10240),
    QB_MISC_INT(AudioFileSizeMin, true, 10240),
    QB_MISC_INT(FileSizeSlowMin, false, 0),
    QB_MISC_INT(FileSizeSlowMax, false, 104857600),
    QB_MISC_INT(AppliTop, false, -1),
    QB_MISC_INT(AppliLeft, false, -1),
    QB_MISC_INT(AppliWidth, false, -1),
    QB_MISC_INT(AppliHeight, false, -1),
    QB_MISC_INT(ProxyON, false, 0),
    QB_MISC_STR(ProxyHost, false, u""),
    QB_MISC_INT(ProxyPort, false, 8080),
    QB_MISC_STR(ProxyUsername, false, u""),
    QB_MISC_STR(ProxyPassword, false, u""),
    QB_MISC_COMPUTED(InstallTS, eSettingType::UInt64, eComputedDefault::InstallTS),

    // The characters Windows-1252 gives for the one-byte defaults 0x96 0x95 0xA1 0xA6 0xA4 0xBF
    // 0x93 0x9B 0x8B, stored as themselves.
    QB_WCR(Slash, u"\u2013"),
    QB_WCR(BackSlash, u"\u2022"),
    QB_WCR(Colon, u"\u00A1"),
    QB_WCR(Pipe, u"\u00A6"),
    QB_WCR(Star, u"\u00A4"),
    QB_WCR(QuestionMark, u"\u00BF"),
    QB_WCR(DoubleQuote, u"\u201C"),
    QB_WCR(Sup, u"\u203A"),
    QB_WCR(Inf, u"\u2039"),

    QB_INT("CRC2", RecopyImage, true, 1048576),
    QB_INT("CRC2", RecopyVideo, true, 20971520),
    QB_INT("CRC2", RecopyAudio, true, 1048576),

    QB_INT("CRC3", BlockSize, true, 1048576),
    QB_INT("CRC3", BlockGapP0x, true, 52428800),
    QB_INT("CRC3", BlockGapP0y, true, 10485760),
    QB_INT("CRC3", BlockGapP1x, true, 1073741824),
    QB_INT("CRC3", BlockGapP1y, true, 104857600),

    QB_INT("Viewer", CacheNumFilesMax, true, 25),
    QB_INT("Viewer", CacheBytesMax, true, 50000000),
    QB_INT("Viewer", Resize, true, 1),

    QB_INT("Criteria", SameRate100, true, 1),
    QB_INT("Criteria", SameBitrate100, true, 1),
    QB_INT("Criteria", SameDuration100, true, 1),
    QB_INT("Criteria", SameDimension100, true, 1),

    QB_INT("Tips", TipOnStarting1, false, 1),
    QB_INT("Tips", TipOn1stDoublon, false, 1),
    QB_INT("Tips", TipMinMaxPanels, false, 7),
    QB_INT("Tips", TipClicTabSearch, false, 10),
    QB_INT("Tips", TipMoveCell, false, 15),

    QB_INT("Scan\\Video", S0ND, false, 95000),
    QB_INT("Scan\\Video", S1ND, false, 95000),
    QB_INT("Scan\\Video", S0NE, false, 400000),
    QB_INT("Scan\\Video", S1NE, false, 800000),
    QB_INT("Scan\\Video", S0NME, false, 30000),
    QB_INT("Scan\\Video", S1NME, false, 30000),
    QB_INT("Scan\\Video", SPKF, false, 950),
    QB_INT("Scan\\Video", SPRS, false, 1000),

    QB_INT("Scan\\CellHint", TimerOn, false, 1200),
    QB_INT("Scan\\CellHint", TimerOff, false, 8000),
    QB_INT("Scan\\CellHint", VideoStripeNum, false, 6),
    QB_INT("Scan\\CellHint", VideoStripeHeight, false, 60),
    QB_INT("Scan\\CellHint", VideoStripeHamDist, false, 12),
    QB_INT("Scan\\CellHint", VideoStripeHorizStretch, false, 75),

    QB_INT("Scan", ModeNFDV, false, 0),
    QB_INT("Scan", ModeVFDV, false, 0),
    QB_INT("Scan", ModeDFV, false, 0),
    QB_INT("Scan", IPCMD, false, 15000),
    QB_INT("Scan", IPCS, false, 5242880),
    QB_INT("Scan", StrDistFilter, false, 4),

    QB_INT("Enable", SkipHiddenDir, false, 0),
    QB_INT("Enable", DbgCode, true, 0),
    QB_INT("Enable", HashAlgo, false, 4),
    QB_INT("Enable", JpegAlt, false, 0),
    QB_INT("Enable", NetEnumAlgo, false, 2),
    QB_INT("Enable", SDGRefresh, false, 7),
    QB_INT("Enable", HeifCS, false, 0),
    QB_INT("Enable", EAPIHH, false, 0),
    QB_INT("Enable", AvcInstallDir, false, 0),
    QB_INT("Enable", VideoTutoForce, false, 0),
    QB_INT("Enable", ThumbCachePhoto, false, 2),
    QB_INT("Enable", ThumbCacheVideo, false, 2),
    QB_INT("Enable", ThumbCacheAudio, false, 2),
    QB_INT("Enable", ThumbMethodImage, false, 2),
    QB_INT("Enable", ThumbMethodVideo, false, 2),
    QB_INT("Enable", ThumbMethodAudio, false, 2),
    QB_INT("Enable", AS2S, false, 1),
    QB_INT("Enable", SC2S, false, 0),
    QB_INT("Enable", S2S, false, 1),
    QB_INT("Enable", Debug, false, 0),
    QB_INT("Enable", EF, false, 0),
    {"Enable", "STP", eSettingType::Byte, false, 1, nullptr, eComputedDefault::None, QB_FIELD(STP)},

    QB_INT("Stats", SNDFUS, true, 0),
    QB_INT("Stats", NumStarts, true, 0),
    QB_INT("Stats", NumAppliCr, true, 0),
    QB_INT("Stats", NumThreadCr, true, 0),

    QB_INT("NetServ", Port, true, 445),
    QB_INT("NetServ", NumThMin, true, 127),
    QB_INT("NetServ", NumThMax, true, 500),
    QB_INT("NetServ", TimeoutMin, true, 250),
    QB_INT("NetServ", TimeoutMax, true, 400),
    QB_INT("NetServ", CMin, true, 16),
    QB_INT("NetServ", CMax, true, 30),
    QB_INT("NetServ", ScanOnStart, true, 1),
    QB_INT("NetServ", EnumNetEnabled, true, 1),
    QB_INT("NetServ", EnumIpScanEnabled, true, 1),
    QB_INT("NetServ", EnumNetWaitFor, true, 0),
    QB_INT("NetServ", EnumIpScanWaitFor, true, 0),
    {"NetServ", "EnumManualHostNames", eSettingType::HostList, true, 0, u"", eComputedDefault::None,
     QB_FIELD(EnumManualHostNames)},
    QB_INT("NetServ", PeriodDiscov, true, 0),
};

} // namespace

// A reference to the namespace-level vector, valid for the whole run.
const std::vector<TSettingDef> &SettingsCatalogue() {
    return kCatalogue;
}

// Built once on the first call, safely across threads. Keys keep the order of their first row, and
// the root's "" is left out. "DBLite", for example, has two rows but is listed once.
const QStringList &SettingsSubKeys() {
    static const QStringList keys = [] {
        QStringList out;
        for (const TSettingDef &def : kCatalogue) {
            const QString key = QString::fromLatin1(def.Key);
            if (!key.isEmpty() && !out.contains(key)) out << key;
        }
        return out;
    }();
    return keys;
}

// Linear scan; the first name that matches without case is returned as a pointer into the
// catalogue, valid for the whole run.
const TSettingDef *FindSetting(const QString &name) {
    for (const TSettingDef &def : kCatalogue)
        if (name.compare(QLatin1String(def.Name), Qt::CaseInsensitive) == 0) return &def;
    return nullptr;
}

// Display names for the types; a value outside the enumerators gives an empty text.
QString SettingTypeName(eSettingType type) {
    switch (type) {
    case eSettingType::Integer: return QStringLiteral("dword");
    case eSettingType::String: return QStringLiteral("string");
    case eSettingType::Text8: return QStringLiteral("string (list)");
    case eSettingType::UInt64: return QStringLiteral("qword");
    case eSettingType::Byte: return QStringLiteral("dword (low byte)");
    case eSettingType::HostList: return QStringLiteral("string (lines)");
    }
    return QString();
}

// Computed defaults. No uninstaller exists on this system, so the installation stamp is 0 and
// the fresh-install test never fires; the destination folder defaults to the home folder.
QString ComputedDefaultText(eComputedDefault how) {
    // Each call computes anew, so a computed default can differ between two calls.
    switch (how) {
    case eComputedDefault::LangDll: return DefaultLangDll();
    case eComputedDefault::LastDestPath: return platform::HomeFolder();
    case eComputedDefault::FRD:
        // The seconds since the epoch are cut to 32 bits and read as signed. Example: 3000000000
        // becomes -1294967296; today's values are below 2^31 and stay positive.
        return QString::number(int32_t(uint32_t(QDateTime::currentSecsSinceEpoch())));
    case eComputedDefault::InstallTS: return QStringLiteral("0");
    case eComputedDefault::None: break;
    }
    return QString();
}

// A computed default wins over TextDefault, and TextDefault over IntDefault. The Byte row STP, for
// example, gives "1", and "Version" gives kSettingsVersion.
QString SettingDefaultText(const TSettingDef &def) {
    if (def.Computed != eComputedDefault::None) return ComputedDefaultText(def.Computed);
    if (def.TextDefault) return QString::fromUtf16(def.TextDefault);
    return QString::number(def.IntDefault);
}

// Every alternative yields text: numbers in decimal (the uint8_t as a number, not as a character),
// the host list as its CR LF lines.
QString SettingValueText(const TSettingDef &def, TGlobalSettings &settings, bool hideSecrets) {
    QString text =
        std::visit(Overloaded{[](TSettingInt *v) { return QString::number(v->load()); },
                              [](TSettingText *v) { return v->Get(); },
                              [](std::atomic<uint64_t> *v) { return QString::number(v->load()); },
                              [](std::atomic<uint8_t> *v) { return QString::number(v->load()); },
                              [](THostNameList *v) { return v->Text(); }},
                   def.Field(settings));
    // Compared by exact name; an empty password is returned as it is, since there is nothing to
    // hide.
    if (hideSecrets && !text.isEmpty() && qstrcmp(def.Name, "ProxyPassword") == 0)
        return QStringLiteral("(hidden)");
    return text;
}

bool SettingIsDefault(const TSettingDef &def, TGlobalSettings &settings) {
    // hideSecrets is false, since "(hidden)" would never equal the default. For FRD the result is
    // true only when the stored value equals the current second's number.
    return SettingValueText(def, settings, false) == SettingDefaultText(def);
}
