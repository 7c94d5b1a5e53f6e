// What the program does with each kind of file (the extension card table) and with each decoder
// codec (the codec card table). Both tables are built once when the main window is created,
// from built-in cards, the system's file associations and the user's overrides in the settings
// store, and are read without locks by every thread afterwards.
#pragma once

#include "settings/RegistryRoot.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

namespace platform {
class TRegistryStore;
}

// The media kind of a file (the FT field).
enum eFileType : int8_t {
    FtImage = 1,
    FtVideo = 2,
    FtAudio = 3,
    FtText = 4,
    FtDoc = 5,
    FtNone = 6,
};

// Format codes (the FF field): 0x1000 + n images, 0x2000 + n videos, 0x4000 + n audio.
enum eFileFormat : uint16_t {
    FfUnknown = 0,
    FfImage = 0x1000,
    FfJpeg = 0x1001,
    FfPng = 0x1002,
    FfBmp = 0x1003,
    FfTiff = 0x1004,
    FfGif = 0x1005,
    FfIco = 0x1006,
    FfJpeg2000 = 0x1007,
    FfJpegXl = 0x1008,
    FfIff = 0x1009,
    FfPpm = 0x100A,
    FfPcx = 0x100B,
    FfTga = 0x100C,
    FfPbm = 0x100D,
    FfSgi = 0x100E,
    FfQoi = 0x100F,
    FfWebp = 0x1010,
    FfHeif = 0x1011,
    FfAvif = 0x1012,
    FfPsd = 0x1013,
    FfRaw = 0x1014,
    FfVideo = 0x2000,
    FfAvi = 0x2001,
    FfMkv = 0x2002,
    FfWmv = 0x2003,
    FfMp4 = 0x2004,
    FfMov = 0x2005,
    FfAsf = 0x2006,
    FfAudio = 0x4000,
    FfMp3 = 0x4001,
    FfFlac = 0x4002,
    FfMp2 = 0x4003,
    FfWma = 0x4004,
    FfAc3 = 0x4005,
    FfM4a = 0x4006,
    FfAmr = 0x4007,
    FfOgg = 0x4008,
    FfOpus = 0x4009,
    FfMka = 0x400A,
    FfApe = 0x400B,
    FfMpc = 0x400C,
    FfWv = 0x400D,
    FfWav = 0x400E,
    FfFolder = 0x8000,
};

// Decoder choices of a card's Metadata and Codec fields; one bit per decoder.
enum eCodec : uint32_t {
    CodecNone = 0,
    CodecPng = 1,
    CodecBmp = 2,
    CodecJpeg = 4,
    CodecGif = 8,
    CodecPsd = 16,
    CodecTiff = 32,
    CodecWic = 64,
    CodecExif = 128,
    CodecHeif = 256,
    CodecRaw = 512,
    CodecWmf = 1024,
    CodecMf = 2048,
    CodecAudioTags = 4096,
    CodecFfmpeg = 8192,
    CodecShell = 16384,
    CodecNoThumb = 32768,
};

// Excluded bits.
constexpr uint8_t kExcludedMedia = 1;     // left out of the media scan modes
constexpr uint8_t kExcludedIdentical = 2; // left out of the identical-content mode

struct ExtIdCard {
    int8_t FT = FtNone;
    uint16_t FF = 0;
    uint8_t SFF = 0;
    int8_t Excluded = 0;
    int8_t Transparent = 0;
    uint8_t Crc3 = 0;
    uint32_t Metadata = 0;
    uint32_t CodecViewer = 0;
    uint32_t CodecInfo = 0;
    uint32_t CodecHash = 0;
    uint32_t CodecThumb = 0;
    friend bool operator==(const ExtIdCard &, const ExtIdCard &) = default;
};

// Appends the card's log form ("FT=1\tFF=4098\t...CodecThumb=1\t"; Crc3 is not printed).
QString &ExtIdCardToText(QString &text, const ExtIdCard &card);

// One extension the system knows, with its perceived type: "image", "video", "audio", "text",
// "document" or anything else; IsText false marks an entry whose type is not a text at all
// (such an entry is skipped).
struct TPerceivedTypeEntry {
    QString Name; // with its leading dot
    QString PerceivedType;
    bool IsText = true;
};

// Source of the system's extension kinds, enumerated in name order. The program uses the shared
// MIME database; tests give their own list.
class IPerceivedTypes {
public:
    virtual ~IPerceivedTypes() = default;
    virtual QList<TPerceivedTypeEntry> Enumerate() const = 0;
};

// The freedesktop shared MIME database: every file-name suffix with the top-level type of the
// MIME type that a file of that name gets (image, video, audio, text; office and PDF types
// count as document; types derived from plain text count as text).
// The answer is kept in the cache folder (MimeSuffixes.txt) under a stamp of the database's
// files, and read from there while the stamp holds.
class TMimePerceivedTypes : public IPerceivedTypes {
public:
    QList<TPerceivedTypeEntry> Enumerate() const override;
    // The database itself, without the kept answer.
    static QList<TPerceivedTypeEntry> EnumerateDatabase();
};

// The kept answer's text: the stamp on the first line, one "suffix<TAB>kind" line per entry, and
// "end" on the last line (without a line end), so that a file cut short is never taken whole.
QByteArray MimeSuffixListText(const QByteArray &stamp, const QList<TPerceivedTypeEntry> &entries);
// Reads such a text back into out; false when it is not one, or was written under another stamp.
bool ParseMimeSuffixList(QByteArrayView text, QByteArrayView stamp,
                         QList<TPerceivedTypeEntry> &out);

// The values the extension table reads: the "Extensions" exclusion lists of GlobalSettings, the
// start-up's system version code and the settings root (GetRegistryRoot). A default-built record
// copies them at that moment; tests change fields afterwards.
struct TExtIdCardsSettings {
    TExtIdCardsSettings();
    QString ImageDarkExt;
    QString VideoDarkExt;
    QString AudioDarkExt;
    QString TextDarkExt;
    QString DocDarkExt;
    // At 4096 or above the .heic/.heif cards use libheif for every use (always so on Linux).
    int32_t WindowsVersionCode;
    // The program's settings key below HKEY_CURRENT_USER; the overrides live under
    // RegistryRoot + "\IdCards\Ext" and "\IdCards\Codec".
    QString RegistryRoot;
};

// Whole-item test of an exclusion list (items each ended by "|"): true when one item equals ext.
bool ExtListContains(QStringView list, QStringView ext);

class TExtIdCards {
public:
    // Builds the table: family cards, the system's perceived types, built-in cards, then the
    // overrides of the settings store. perceived null: the MIME database; store null: the
    // process's settings store.
    explicit TExtIdCards(const TExtIdCardsSettings &settings = TExtIdCardsSettings(),
                         const IPerceivedTypes *perceived = nullptr,
                         platform::TRegistryStore *store = nullptr);
    TExtIdCards(const TExtIdCards &) = delete;
    TExtIdCards &operator=(const TExtIdCards &) = delete;

    // The card of a text's extension (a text starting with "." is the key itself), or the NONE
    // card. Callers lower-case first. Never null; stable until the table is destroyed.
    const ExtIdCard *Find(QStringView text, bool *found = nullptr) const;
    uint16_t GetFF(QStringView text) const;
    int8_t GetFT(QStringView text) const;
    const ExtIdCard *Find(const QString &text, bool *found = nullptr) const {
        return Find(QStringView(text), found);
    }
    uint16_t GetFF(const QString &text) const { return GetFF(QStringView(text)); }
    int8_t GetFT(const QString &text) const { return GetFT(QStringView(text)); }

    // The key a text is looked up under: the text itself when it starts with ".", else the
    // last path component's extension from its last "." (empty without one).
    static QStringView KeyOf(QStringView text);

    // The override log of the construction (the dump of its log record); empty when no
    // override applied.
    const QString &OverrideLog() const { return FOverrideLog; }
    size_t Count() const { return FCards.size(); }
    // The card stored under exactly this key (family keys included), or null.
    const ExtIdCard *CardOfKey(const QString &key) const;

    // Building steps, public for the tests of each step.
    void LoadBuiltInCards();
    void ApplyPerceivedTypes();
    void LoadFromIdCardsExtRegistry(platform::TRegistryStore &store);

private:
    void Put(const QString &key, const ExtIdCard &card);
    // After any change of the cards: what a thread remembers of its last look-up is void.
    void Changed() { FGeneration.fetch_add(1, std::memory_order_relaxed); }

    std::map<QString, ExtIdCard, std::less<>> FCards;
    // Tell a thread's last look-up (Find) apart from one in another table or an older state.
    const uint64_t FId;
    std::atomic<uint64_t> FGeneration{0};
    const ExtIdCard *FNone = nullptr;
    TExtIdCardsSettings FSettings;
    const IPerceivedTypes *FPerceived;
    std::unique_ptr<IPerceivedTypes> FOwnPerceived;
    QString FOverrideLog;
};

// The extension to family map of one perceived-type scan (ordinal key order).
using TExtFamilyMap = std::map<QString, int, std::less<>>;
// Fills map (emptied first) from the system's perceived types and the built-in family lists,
// leaving out what the family's exclusion list names.
void ScanPerceivedTypes(TExtFamilyMap &map, const IPerceivedTypes &source, const QString &imageDark,
                        const QString &videoDark, const QString &audioDark, const QString &textDark,
                        const QString &docDark);
void AddFamilyList(TExtFamilyMap &map, const QString &list, const QString &exclusion, int family);

// ---- Codec cards ----

struct CodecIdCard {
    int32_t Excluded = 0;      // not 0: streams of this codec are refused
    int32_t RealVideoMode = 0; // not 0: a packet is sent again while the decoder says "try again"
    friend bool operator==(const CodecIdCard &, const CodecIdCard &) = default;
};

// Appends "Excluded=n\tRealVideoMode=n\t".
QString &CodecIdCardToText(QString &text, const CodecIdCard &card);

// The codec card table; id -1 holds the default card of every codec without one.
class TCodecIdCards {
public:
    explicit TCodecIdCards(const QString &registryRoot = GetRegistryRoot(),
                           platform::TRegistryStore *store = nullptr);
    TCodecIdCards(const TCodecIdCards &) = delete;
    TCodecIdCards &operator=(const TCodecIdCards &) = delete;

    const CodecIdCard *Find(int32_t id, bool *found = nullptr) const;
    const QString &OverrideLog() const { return FOverrideLog; }

    void LoadBuiltInCards();
    void LoadFromIdCardsCodecRegistry(platform::TRegistryStore &store);

    // A subkey name as a codec id: a decimal integer with an optional minus sign that fits in
    // 32 bits; -1 for anything else.
    static int32_t IdOfName(const QString &name);

private:
    std::map<int32_t, CodecIdCard> FCards;
    QString FRegistryRoot;
    QString FOverrideLog;
};

// The program-wide tables, created by the main window and read by every thread.
extern TExtIdCards *gExtIdCards;
extern TCodecIdCards *gCodecIdCards;
