/*
 * Checks how the extension and codec ID-card tables take overrides from a settings store. Each
 * test writes keys and values through the registry interface into a store file of its own, builds
 * a table over that store, and compares Find results and the override log with the built-in cards.
 * NoSystemTypes keeps system perceived types out, so only built-ins and overrides shape the
 * extension table. The cases cover empty and non-numeric keys, values of the wrong kind,
 * upper-case subkey names, value widths, the order and wording of log lines, and how codec key
 * names parse into ids.
 */
#include "filetypes/CodecName.h"
#include "filetypes/IdCards.h"
#include "platform/Registry.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Reports no system perceived types, so an extension card can only come from the built-in table or
// from an override.
class NoSystemTypes : public IPerceivedTypes {
public:
    QList<TPerceivedTypeEntry> Enumerate() const override { return {}; }
};

const QString kExt = "Software\\Quellbrook\\IdCards\\Ext";
const QString kCodec = "Software\\Quellbrook\\IdCards\\Codec";

// A settings store on a file of the test's own, written to through the registry interface.
struct Store {
    // Declared before store, so the folder exists when the store's file path is built from it;
    // members initialise in declaration order.
    qbtest::TempDir dir;
    platform::TRegistryStore store{dir.file("settings.reg")};
    // Each helper opens the key with creation allowed, so missing keys along the path are made; a
    // failing ASSERT inside these void helpers returns from the helper only, and the test goes on.
    void Dword(const QString &key, const QString &name, uint32_t v) {
        platform::TRegistry r(platform::KEY_ALL_ACCESS, store);
        ASSERT_TRUE(r.OpenKey(key, true));
        // Stored as a signed 32-bit integer, so 0xFFFFFFFF goes in as -1; the .gif case expects it
        // back as 0xFFFFFFFF in CodecThumb.
        r.WriteInteger(name, int32_t(v));
    }
    void String(const QString &key, const QString &name, const QString &v) {
        platform::TRegistry r(platform::KEY_ALL_ACCESS, store);
        ASSERT_TRUE(r.OpenKey(key, true));
        r.WriteString(name, v);
    }
    void Key(const QString &key) {
        platform::TRegistry r(platform::KEY_ALL_ACCESS, store);
        ASSERT_TRUE(r.OpenKey(key, true));
    }
    bool KeyExists(const QString &key) {
        platform::TRegistry r(platform::KEY_READ, store);
        return r.KeyExists(key);
    }
};

// ExtIdCardToText fills t and its result is returned, giving a card's text as the override log
// prints it.
QString Text(const ExtIdCard &c) {
    QString t;
    return ExtIdCardToText(t, c);
}

// Building either table over an empty store creates its override key, and with no subkeys the
// override log stays empty.
TEST(IdCardOverrides, AnEmptyOverrideKeyIsCreatedAndChangesNothing) {
    Store s;
    NoSystemTypes sys;
    TExtIdCards plain(TExtIdCardsSettings(), &sys, &s.store);
    EXPECT_TRUE(s.KeyExists(kExt));
    EXPECT_TRUE(plain.OverrideLog().isEmpty());
    TCodecIdCards codecs(GetRegistryRoot(), &s.store);
    EXPECT_TRUE(s.KeyExists(kCodec));
    EXPECT_TRUE(codecs.OverrideLog().isEmpty());
}

// A look-up answers from the table as it is now: an override loaded after the same extension
// was looked up (on the same thread) is what the next look-up finds, and another table with
// the same extension answers with its own card.
TEST(IdCardOverrides, ALookUpAfterAChangeFindsTheChangedCard) {
    Store s;
    NoSystemTypes sys;
    TExtIdCards c(TExtIdCardsSettings(), &sys, &s.store);
    bool found = true;
    // An unknown extension yields the card kept under NONE and sets found to false.
    EXPECT_EQ(c.Find(".qbzz", &found), c.CardOfKey("NONE"));
    EXPECT_FALSE(found);
    // After the subkey is written and the same table reloads from the store, .qbzz is found, and
    // its card is the one kept under its own key, with FT 2.
    s.Dword(kExt + "\\.qbzz", "FT", 2);
    c.LoadFromIdCardsExtRegistry(s.store);
    const ExtIdCard *now = c.Find(".qbzz", &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(now, c.CardOfKey(".qbzz"));
    EXPECT_EQ(now->FT, 2);
    // A second table over an empty store must still miss .qbzz, and that look-up must not change
    // the answer c gives afterwards.
    Store empty;
    const TExtIdCards other(TExtIdCardsSettings(), &sys, &empty.store);
    EXPECT_EQ(other.Find(".qbzz", &found), other.CardOfKey("NONE"));
    EXPECT_FALSE(found);
    EXPECT_EQ(c.Find(".qbzz", &found), now);
    EXPECT_TRUE(found);
}

TEST(IdCardOverrides, ExtensionCardsAreChangedValueByValue) {
    Store s;
    s.Dword(kExt + "\\.jpg", "Excluded", 3);
    s.Dword(kExt + "\\.xyz", "FT", 1);
    s.Dword(kExt + "\\.xyz", "FF", 0x12345); // only the low 16 bits count
    s.String(kExt + "\\.xyz", "Crc3", "1");  // not a DWORD: ignored
    s.Dword(kExt + "\\NONE", "FT", 1);
    s.Dword(kExt + "\\.PNG", "Transparent", 0);
    s.Dword(kExt + "\\.gif", "eCodecThumb", 0xFFFFFFFF);
    NoSystemTypes sys;
    Store empty;
    const TExtIdCards plain(TExtIdCardsSettings(), &sys, &empty.store);
    TExtIdCards c(TExtIdCardsSettings(), &sys, &s.store);

    // An override changes only the values it names: the expected .jpg card is the built-in one
    // with only Excluded changed.
    ExtIdCard jpeg = *plain.Find(".jpg");
    jpeg.Excluded = 3;
    EXPECT_EQ(*c.Find(".jpg"), jpeg);
    // A new extension starts from the built-in NONE card with FT and FF replaced; 0x12345 keeps
    // 0x2345, and the string Crc3 leaves the card as it was.
    ExtIdCard xyz = *plain.CardOfKey("NONE");
    xyz.FT = 1;
    xyz.FF = 0x2345;
    bool found = false;
    EXPECT_EQ(*c.Find("a.xyz", &found), xyz);
    EXPECT_TRUE(found);
    // "NONE" replaces the card of every unknown extension.
    EXPECT_EQ(c.Find("a.unknown", &found)->FT, 1);
    EXPECT_FALSE(found);
    // An upper-case subkey is stored under its own name, which no look-up reaches.
    EXPECT_EQ(c.Find(".png")->Transparent, 1);
    ASSERT_NE(c.CardOfKey(".PNG"), nullptr);
    EXPECT_EQ(c.Find(".gif")->CodecThumb, 0xFFFFFFFFu);

    // One line per subkey, in the store's order of subkey names.
    const QString want = ".gif:\t" + Text(*c.Find(".gif")) + "\t(IdCard updated)\r\n" + ".jpg:\t" +
                         Text(jpeg) + "\t(IdCard updated)\r\n" + ".PNG:\t" +
                         Text(*c.CardOfKey(".PNG")) + "\t(New IdCard)\r\n" + ".xyz:\t" + Text(xyz) +
                         "\t(New IdCard)\r\n" + "NONE:\t" + Text(*c.CardOfKey("NONE")) +
                         "\t(New IdCard)\r\n";
    // Subkeys that had a built-in card are logged as updated and the others as new; the expected
    // order puts .PNG after .jpg, so it is not the byte order of the names.
    EXPECT_EQ(c.OverrideLog(), want);
    // Spells out the layout: fields in a fixed order, each followed by a tab, then one more tab
    // before the status and a CRLF.
    EXPECT_TRUE(c.OverrideLog().contains(
        ".jpg:\tFT=1\tFF=4097\tSFF=0\tExcluded=3\tTransparent=0\tMetadata=128\t"
        "CodecViewer=4\tCodecInfo=128\tCodecHash=4\tCodecThumb=16384\t\t"
        "(IdCard updated)\r\n"));
}

// Codec keys are named by decimal id; a key that does not parse, and the key -1, are skipped,
// while an id with no built-in card gains a new card even from an empty key.
TEST(IdCardOverrides, CodecCards) {
    Store s;
    s.Key(kCodec + "\\abc");
    s.Dword(kCodec + "\\-1", "Excluded", 1); // the default card is never overridden
    s.Key(kCodec + "\\27");
    s.Dword(kCodec + "\\5", "Excluded", 1);
    s.Dword(kCodec + "\\192", "Excluded", 0);
    s.Dword(kCodec + "\\6", "RealVideoMode", 256);
    s.Dword(kCodec + "\\68", "RealVideoMode", 0x1FF);
    s.String(kCodec + "\\69", "Excluded", "1");
    TCodecIdCards c(GetRegistryRoot(), &s.store);
    struct Case {
        int32_t id;
        CodecIdCard card;
        bool found;
    };
    // Each expected card is {Excluded, RealVideoMode}, the order its text shows below;
    // RealVideoMode 256 gives 0 and 0x1FF gives -1, and 173 has neither card nor override, so it
    // gets the default card with found false.
    const Case cases[] = {
        {27, {0, 0}, true},  {5, {1, 1}, true},  {192, {0, 0}, true}, {6, {0, 0}, true},
        {68, {0, -1}, true}, {69, {0, 1}, true}, {-1, {0, 0}, true},  {173, {0, 0}, false},
    };
    for (const Case &k : cases) {
        // found starts as the opposite of the expected value, so each case proves that Find writes
        // it.
        bool found = !k.found;
        EXPECT_EQ(*c.Find(k.id, &found), k.card) << k.id;
        EXPECT_EQ(found, k.found) << k.id;
    }
    const QString log = c.OverrideLog();
    EXPECT_TRUE(
        log.contains("192 (AVS2):\tExcluded=0\tRealVideoMode=0\t\t(CodecIdCard updated)\r\n"));
    EXPECT_TRUE(log.contains("27 (H264):\tExcluded=0\tRealVideoMode=0\t\t(New CodecIdCard)\r\n"));
    EXPECT_TRUE(
        log.contains("5 (RV10):\tExcluded=1\tRealVideoMode=1\t\t(CodecIdCard updated)\r\n"));
    EXPECT_FALSE(log.contains("abc"));
    EXPECT_FALSE(log.startsWith("-1") || log.contains("\n-1 "));
    // Six lines, for 27, 5, 192, 6, 68 and 69; 69 is logged although its only value was of the
    // wrong kind.
    EXPECT_EQ(log.count("\r\n"), 6);
}

// Without overrides, 27 has no card and shares the default card's address with any other unknown
// id such as 99999, while 5 and 192 have built-in cards.
TEST(IdCardOverrides, BuiltInCodecCardsAndNames) {
    Store s;
    TCodecIdCards c(GetRegistryRoot(), &s.store);
    bool found = true;
    const CodecIdCard *h264 = c.Find(27, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(*h264, (CodecIdCard{0, 0}));
    EXPECT_EQ(c.Find(27), c.Find(99999));
    EXPECT_EQ(*c.Find(5, &found), (CodecIdCard{0, 1}));
    EXPECT_TRUE(found);
    EXPECT_EQ(*c.Find(192), (CodecIdCard{1, 0}));
    QString t;
    EXPECT_EQ(CodecIdCardToText(t, *c.Find(192)), "Excluded=1\tRealVideoMode=0\t");

    // Only decimal digits with an optional leading minus, inside the signed 32-bit range, parse;
    // signs, spaces, hex, an empty name, overflow and non-ASCII digits all yield -1, the same id
    // the name -1 gives.
    const std::pair<QString, int32_t> names[] = {
        {"27", 27},
        {"0", 0},
        {"-1", -1},
        {"-5", -5},
        {"abc", -1},
        {"+5", -1},
        {" 5", -1},
        {"5 ", -1},
        {"0x10", -1},
        {"", -1},
        {"2147483647", INT_MAX},
        {"2147483648", -1},
        {"-2147483648", INT_MIN},
        {QString::fromUtf8("\u0663"), -1},
        {"1-2", -1},
    };
    for (const auto &[name, id] : names)
        EXPECT_EQ(TCodecIdCards::IdOfName(name), id) << name.toStdString();

    const std::pair<int32_t, const char *> codecNames[] = {
        {27, "H264"},     {5, "RV10"},       {192, "AVS2"}, {0x15001, "MP3"}, {0x30001, "ICO"},
        {0x30002, "RAW"}, {0x30003, "HEIF"}, {0, ""},       {-1, ""},         {0x7FFFFFFF, ""},
    };
    // text starts with a stale value, so an unknown id must clear it to an empty string and set
    // known to false.
    for (const auto &[id, name] : codecNames) {
        QString text = "stale";
        bool known = false;
        GetCodecName(text, id, &known);
        EXPECT_EQ(text, QString::fromLatin1(name)) << id;
        EXPECT_EQ(known, *name != 0) << id;
    }
}

} // namespace
