// The scan item without a cache: its key against an independent computation, names that differ
// only in case, the records built from the found-file record, the display state and the small
// services (log text, thumbnail cache switch).
#include "ScanTestEnv.h"

#include "filetypes/IdCards.h"
#include "platform/FileNames.h"
#include "scan/ScanHooks.h"
#include "scan/pools/ScanGroup.h"

#include <QImage>

#include <xxhash.h>

#include <QAnyStringView>
#include <QByteArray>
#include <QDateTime>
#include <QStringView>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using scantest::TestScan;

// The key computed here from scratch: the path's UTF-16 code units written out as little-endian
// byte pairs by hand, then XXH3-128 with seed 0.
TDBLiteKey128 IndependentKey(const std::u16string &path) {
    std::vector<unsigned char> bytes;
    for (char16_t u : path) {
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
    const XXH128_hash_t h = XXH3_128bits_withSeed(bytes.data(), bytes.size(), 0);
    return TDBLiteKey128{h.low64, h.high64};
}

TEST(ScanItem, KeyIsXxh3OfTheUtf16PathWithCaseKept) {
    TestScan t;
    struct Case {
        QString folder, name;
        std::u16string full;
        bool latin1; // the name is kept one byte a character
    } cases[] = {
        {"/photos", "IMG_0001.JPG", u"/photos/IMG_0001.JPG", true},
        {"/photos", "img_0001.jpg", u"/photos/img_0001.jpg", true},
        // Latin-1 names with characters from 0x7F to 0xFF hash as their UTF-16 units
        {"/Música", QString::fromUtf16(u"ca\u007F\u0080f\u00E9\u00FF.jpg"),
         u"/Música/ca\u007F\u0080f\u00E9\u00FF.jpg", true},
        {"/Música/ñandú", "日本.flac", u"/Música/ñandú/日本.flac", false},
        {"/emoji", QString::fromUtf16(u"\U0001F600.png"), u"/emoji/\U0001F600.png", false},
        {"/x", QString::fromUtf16(u"\u00FF\u0100"), u"/x/\u00FF\u0100", false},
        {"", "top", u"/top", true}, // a file in the root folder
        {"/only/folder", "", u"/only/folder", true},
        // paths longer than the key's room on the stack, by the folder or by the name
        {"/" + QString(600, u'd'), "long.bin", u"/" + std::u16string(600, u'd') + u"/long.bin",
         true},
        {"/f", QString(700, QChar(0xE9)), u"/f/" + std::u16string(700, u'\u00E9'), true},
        {"/f", QString(700, QChar(0x65E5)), u"/f/" + std::u16string(700, u'\u65E5'), false},
    };
    std::set<std::pair<uint64_t, uint64_t>> keys;
    for (const Case &c : cases) {
        TScanItem *item = t.Add(c.folder, c.name, 10);
        const std::string trace = QString::fromStdU16String(c.full).toStdString();
        const TDBLiteKey128 expected = IndependentKey(c.full);
        EXPECT_EQ(item->Key(), expected) << trace;
        // The key of a folder and a name given as UTF-16 or UTF-8 is the same.
        EXPECT_EQ(ItemKeyOfPath(c.folder, QStringView(c.name)), expected) << trace;
        EXPECT_EQ(ItemKeyOfPath(c.folder, QAnyStringView(c.name.toUtf8())), expected) << trace;
        EXPECT_EQ(item->FullPath(), QString::fromStdU16String(c.full)) << trace;
        EXPECT_EQ(item->NameText(), c.name) << trace;
        if (!c.name.isEmpty()) {
            EXPECT_EQ(item->Name.IsLatin1(), c.latin1) << trace;
        }
        keys.insert({item->Key().Lo, item->Key().Hi});
    }
    // Two names that differ only in case are two items with two keys.
    EXPECT_EQ(keys.size(), std::size(cases));
    // HashToHex: 32 upper-case digits, high half first.
    TDBLiteKey128 k{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    EXPECT_EQ(HashToHex(k), QStringLiteral("FEDCBA98765432100123456789ABCDEF"));
    EXPECT_EQ(HashToHex(TDBLiteKey128{1, 0}), QStringLiteral("00000000000000000000000000000001"));
}

TEST(ScanItem, NamesThatAreNotUtf8KeepDistinctKeys) {
    // Two names whose bytes differ only in an invalid byte must not collapse into one text.
    TestScan t;
    const QString a = platform::NameFromBytes(QByteArray("photo\xff.jpg"));
    const QString b = platform::NameFromBytes(QByteArray("photo\xfe.jpg"));
    ASSERT_NE(a, b);
    EXPECT_FALSE(t.Add("/x", a, 1)->Key() == t.Add("/x", b, 1)->Key());
}

TEST(ScanItem, RealFilesInOneFolderDifferingInCaseAreTwoItems) {
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("Report.TXT"), "one");
    qbtest::WriteFile(dir.file("report.txt"), "two!");
    TestScan t;
    TScanItem *upper = t.AddFile(dir.file("Report.TXT"));
    TScanItem *lower = t.AddFile(dir.file("report.txt"));
    EXPECT_FALSE(upper->Key() == lower->Key());
    EXPECT_EQ(upper->Size, 3u);
    EXPECT_EQ(lower->Size, 4u);
    EXPECT_EQ(upper->NameText(), QStringLiteral("Report.TXT"));
    // Both share one pooled folder text.
    EXPECT_EQ(upper->Folder, lower->Folder);
}

TEST(ScanItem, RecordsOfTheFoundFile) {
    TestScan t({"name=1"});
    TFindData fd;
    fd.Name = "Clip.Final.MP4";
    fd.Size = 100;
    fd.Attributes = platform::FA_REPARSE_POINT | platform::FA_ARCHIVE;
    fd.LastWriteTime = 132000000000000000ull;
    TFoundFile found;
    found.Folder = "/Videos/Holiday";
    found.FindData = &fd;
    found.LinkTarget = "/elsewhere/clip.mp4";
    found.Size = 60000000;
    found.ArchivePathLength = 7;
    found.ArchiveKind = 2;
    found.Reference = 1;
    auto device = std::make_unique<TScanItemDeviceObject>();
    device->DeviceName = "Phone";
    found.Device = std::move(device);
    TScanItem item(&t.share, found);
    ASSERT_TRUE(item.LinkTarget());
    EXPECT_EQ(item.LinkTarget()->Size, 60000000);
    EXPECT_EQ(item.LinkTarget()->Path, QStringLiteral("/elsewhere/clip.mp4"));
    ASSERT_TRUE(item.Archive());
    EXPECT_EQ(item.Archive()->ArchivePathLength, 7);
    EXPECT_EQ(item.Archive()->ArchiveByte, 2);
    EXPECT_EQ(item.Archive()->ExtractState, 0);
    ASSERT_TRUE(item.DeviceObject());
    EXPECT_EQ(item.DeviceObject()->DeviceName, QStringLiteral("Phone"));
    EXPECT_TRUE(item.IsSearchedFile());
    EXPECT_EQ(item.Card->FT, FtVideo);
    // Texts exist because a text criterion is on.
    ASSERT_TRUE(item.Texts());
    EXPECT_EQ(item.Texts()->Text[0], QStringLiteral("clip.final.mp4"));
    EXPECT_EQ(item.Texts()->Text[1], QStringLiteral("Clip.Final"));
    EXPECT_EQ(item.Texts()->Text[2], QStringLiteral(".MP4"));
    EXPECT_EQ(item.Texts()->Text[3], QStringLiteral("/videos/holiday"));

    // Without a text criterion no texts; the no-extension flag gives the NONE card.
    TestScan plain;
    TFindData jpg;
    jpg.Name = "a.jpg";
    TFoundFile f2;
    f2.Folder = "/p";
    f2.FindData = &jpg;
    f2.NoExtensionCard = 1;
    TScanItem none(&plain.share, f2);
    EXPECT_FALSE(none.Texts());
    EXPECT_EQ(none.Card->FT, FtNone);
    EXPECT_FALSE(none.LinkTarget());
    EXPECT_FALSE(none.Archive());
}

// An item's card is the card of its extension in lower case, whatever the case of the name,
// for a short ASCII extension, one with other letters, a long one and none at all.
TEST(ScanItem, TheCardIsThatOfTheLowerCaseExtension) {
    TestScan t;
    ASSERT_TRUE(gExtIdCards);
    const QString longExt = QStringLiteral(".") + QString(40, u'M');
    const struct {
        QString name, ext;
    } cases[] = {
        {"a.JPG", ".jpg"},        {"b.Mp3", ".mp3"},
        {"c.tar.GZ", ".gz"},      {QStringLiteral("d.\u00C9PS"), QStringLiteral(".\u00E9ps")},
        {"e" + longExt, longExt.toLower()}, {"noext", ""},
        {"f.", "."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        TScanItem *item = t.Add("/x", c.name, 1);
        EXPECT_EQ(item->Card.get(), gExtIdCards->Find(c.ext));
    }
    EXPECT_EQ(t.Add("/x", "g.JPG", 1)->Card->FT, FtImage);
}

// The item keeps its row in parts; what it reads from the table must come back byte for byte
// when it writes the row, or facts other scans cached would be lost or moved to another field.
// A row made for another version of the file comes back with every fact but its stamp, which
// becomes one no file has. A row without media facts leaves the item without the record that
// would hold them.
TEST(ScanItem, ATableRowComesBackByteForByte) {
    TestScan t;
    TScanItem *item = t.Add("/p", "a.bin", 10);
    TTFRow row;
    auto *bytes = reinterpret_cast<unsigned char *>(&row);
    for (size_t i = 0; i < sizeof row; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    const TTFRow other = row; // a stamp of no file here
    item->StampRow(row);
    item->SetTableRow(row);
    EXPECT_TRUE(item->RowIsOfFile());
    const TTFRow back = item->TableRow();
    EXPECT_EQ(std::memcmp(&back, &row, sizeof row), 0);
    EXPECT_EQ(item->Media().Width, row.Width);

    item->SetTableRow(other);
    EXPECT_FALSE(item->RowIsOfFile());
    TTFRow otherBack = item->TableRow();
    EXPECT_TRUE(StampOfRow(otherBack) == TTFRowStamp::OfNoFile());
    EXPECT_FALSE(item->RowIsOfFile(otherBack));
    const TTFRowStamp kept = StampOfRow(other);
    otherBack.FileSize = kept.FileSize;
    otherBack.LastWrite = kept.LastWrite;
    otherBack.ChangeTime = kept.ChangeTime;
    otherBack.FileDevice = kept.FileDevice;
    otherBack.FileInode = kept.FileInode;
    EXPECT_EQ(std::memcmp(&otherBack, &other, sizeof other), 0) << "facts other than the stamp";

    TTFRow plain;
    for (size_t i = 0; i < sizeof plain; ++i)
        reinterpret_cast<unsigned char *>(&plain)[i] = static_cast<unsigned char>(i + 1);
    TTFRowCore core;
    TTFRowMedia none;
    SplitTFRow(plain, core, none);
    TScanItem *lean = t.Add("/p", "b.bin", 10);
    // The same row without media facts, found by the item's own key.
    plain = JoinTFRow(lean->Key(), core, TTFRowMedia(), StampOfRow(plain));
    lean->StampRow(plain);
    lean->SetTableRow(plain);
    EXPECT_TRUE(lean->Media().IsEmpty());
    EXPECT_EQ(&lean->Media(), &t.Add("/p", "c.bin", 10)->Media()) << "a record of its own";
    const TTFRow leanBack = lean->TableRow();
    EXPECT_EQ(std::memcmp(&leanBack, &plain, sizeof plain), 0);
    // The row read over it now drops the facts the item had: the table's row is what counts.
    item->SetTableRow(plain);
    EXPECT_TRUE(item->Media().IsEmpty());
}

// Items name their drive share by a small slot: a share that goes gives its slot back (a long
// session makes far more shares than there are slots), and no two shares alive at once are
// named alike.
TEST(ScanItem, ItemsNameTheirShareWhileSharesComeAndGo) {
    TestScan t;
    TScanItem *item = t.Add("/p", "a.bin", 10);
    EXPECT_EQ(item->Device.get(), &t.share);
    for (uint32_t i = 0; i < TItemDeviceRef::kSlots + 10; ++i) {
        TGroopPoolDevice passing(nullptr, false);
        const TItemDeviceRef ref(&passing);
        ASSERT_EQ(ref.get(), &passing) << i;
    }
    EXPECT_EQ(item->Device.get(), &t.share) << "a live share keeps its slot";
    std::vector<std::unique_ptr<TGroopPoolDevice>> live;
    for (int i = 0; i < 300; ++i) live.push_back(std::make_unique<TGroopPoolDevice>(nullptr, false));
    for (const auto &share : live) EXPECT_EQ(TItemDeviceRef(share.get()).get(), share.get());
    EXPECT_EQ(TItemDeviceRef(nullptr).get(), nullptr);
}

// The item keeps the row's five stored flags as bits. A row whose fields hold other values goes
// back with them while the scan leaves a flag as it was; a flag the scan sets or clears goes back
// as 1 or 0. A row of plain flags needs no side record for them.
TEST(ScanItem, StoredFlagsGoBackAsTheTableHadThemUntilChanged) {
    TestScan t;
    TScanItem *plain = t.Add("/p", "plain.bin", 10);
    TTFRow row;
    row.Hash1Stored = 1;
    row.InfoStored = 1;
    row.KeyLo = plain->Key().Lo;
    row.KeyHi = plain->Key().Hi;
    plain->StampRow(row);
    plain->SetTableRow(row);
    EXPECT_EQ(&plain->Media(), &kNoMediaFacts) << "no side record for plain flags";
    EXPECT_TRUE(plain->Row.Hash1Stored && plain->Row.InfoStored && !plain->Row.Hash2Stored);

    TScanItem *odd = t.Add("/p", "odd.bin", 10);
    row.Hash1Stored = 5;
    row.Hash2Stored = -3;
    row.Hash3Stored = 0;
    row.InfoStored = 1;
    row.MetadataStored = 2;
    row.KeyLo = odd->Key().Lo;
    row.KeyHi = odd->Key().Hi;
    odd->StampRow(row);
    odd->SetTableRow(row);
    EXPECT_TRUE(odd->Row.Hash1Stored && odd->Row.Hash2Stored && odd->Row.MetadataStored);
    EXPECT_FALSE(odd->Row.Hash3Stored);
    odd->Row.Hash2Stored = 0;
    odd->Row.Hash3Stored = 1;
    const TTFRow back = odd->TableRow();
    const int8_t got[5] = {back.Hash1Stored, back.Hash2Stored, back.Hash3Stored, back.InfoStored,
                           back.MetadataStored};
    const int8_t want[5] = {5, 0, 1, 1, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], want[i]) << "stored field " << i;
    odd->ClearRowFacts();
    const TTFRow cleared = odd->TableRow();
    EXPECT_EQ(cleared.Hash1Stored | cleared.Hash2Stored | cleared.Hash3Stored |
                  cleared.InfoStored | cleared.MetadataStored,
              0);
}

TEST(ScanItem, CriteriaDateFollowsTheDateKind) {
    // 2021-06-15 12:00:00 UTC, creation a day earlier, access a day later.
    const uint64_t write = 132682320000000000ull;
    const uint64_t day = 864000000000ull;
    for (int kind : {0, 1, 2}) {
        TScanParams params;
        params.ItemDateType = kind;
        TestScan t({}, 0, true, params);
        TFindData fd;
        fd.Name = "x.bin";
        fd.CreationTime = write - day;
        fd.LastAccessTime = write + day;
        fd.LastWriteTime = write;
        TFoundFile found;
        found.Folder = "/d";
        found.FindData = &fd;
        TScanItem item(&t.share, found);
        const uint64_t expected = kind == 0 ? write - day : kind == 1 ? write + day : write;
        EXPECT_EQ(item.CriteriaDate(), expected);
        EXPECT_EQ(item.LastWrite, write);
        // The day: whole days since 1601-01-01 of the chosen date, in local time.
        const QDate local = QDateTime::fromSecsSinceEpoch(
                                int64_t(expected / 10000000) - 11644473600LL)
                                .date();
        EXPECT_EQ(item.CriteriaDay(), QDate(1601, 1, 1).daysTo(local));
    }
}

TEST(ScanItem, DisplayStateAndServices) {
    TestScan t;
    TScanItem *big = t.Add("/d", "big.jpg", 60000000);
    TScanItem *small = t.Add("/d", "small.jpg", 1000);
    // The sampled-hash test needs the size flag, a Crc3 card and a size above BlockGapP0x.
    ASSERT_TRUE(big->Card->Crc3);
    EXPECT_EQ(TScanItemLink::Create(big, true)->bSampledHash, 1);
    EXPECT_EQ(TScanItemLink::Create(big, false)->bSampledHash, 0);
    EXPECT_EQ(TScanItemLink::Create(small, true)->bSampledHash, 0);
    EXPECT_EQ(big->Link->SubGroup, INT32_MAX);
    EXPECT_EQ(big->Link->ThumbState, 0);
    // A link's own size counts only without a target: the target's size decides.
    TFindData fd;
    fd.Name = "link.jpg";
    fd.Size = 100;
    fd.Attributes = platform::FA_REPARSE_POINT;
    TFoundFile found;
    found.Folder = "/d";
    found.FindData = &fd;
    found.Size = 60000000;
    TScanItem link(&t.share, found);
    EXPECT_EQ(TScanItemLink::Create(&link, true)->bSampledHash, 1);

    // A card with nothing to extract starts at thumbnail state 4.
    ExtIdCard noThumb = *big->Card;
    noThumb.CodecThumb = CodecNoThumb;
    small->Card = &noThumb;
    EXPECT_EQ(TScanItemLink::Create(small, false)->ThumbState, 4);

    // A new link frees the old one and its attachments.
    small->Link->SetThumbnail(std::make_unique<QImage>(4, 4, QImage::Format_RGB32));
    TScanItemLink::Create(small, false);
    EXPECT_FALSE(small->Link->Thumbnail());

    // The grid's attachments are kept apart: dropping or replacing one leaves the others, and
    // what is left goes with the record.
    struct Counted : TScanItemAttachment {
        explicit Counted(int *alive) : alive(alive) { ++*alive; }
        ~Counted() override { --*alive; }
        int *alive;
    };
    int alive = 0;
    TScanItemLink *shown = small->Link.get();
    shown->SetMediaInfo(std::make_unique<Counted>(&alive));
    shown->SetView(std::make_unique<Counted>(&alive));
    shown->SetThumbnail(std::make_unique<QImage>(4, 4, QImage::Format_RGB32));
    shown->SetThumbnail(nullptr);
    EXPECT_FALSE(shown->Thumbnail());
    EXPECT_NE(shown->MediaInfo(), nullptr);
    EXPECT_NE(shown->View(), nullptr);
    EXPECT_EQ(alive, 2);
    shown->SetMediaInfo(nullptr);
    EXPECT_EQ(shown->MediaInfo(), nullptr);
    EXPECT_NE(shown->View(), nullptr);
    EXPECT_EQ(alive, 1);
    TScanItemAttachment *before = shown->View();
    shown->SetView(std::make_unique<Counted>(&alive));
    EXPECT_NE(shown->View(), before);
    EXPECT_EQ(alive, 1);
    shown->SetMediaInfo(std::make_unique<Counted>(&alive));
    EXPECT_EQ(alive, 2);
    TScanItemLink::Create(small, false);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(small->Link->View(), nullptr);

    // Hidden: the flag, or state 3/4 while the auto-hide switch is on.
    TScanItemLink *l = small->Link.get();
    EXPECT_FALSE(TScanItemLink::IsHidden(l));
    l->State = 3;
    EXPECT_FALSE(TScanItemLink::IsHidden(l));
    gAutoHideEmptyGroups = true;
    EXPECT_TRUE(TScanItemLink::IsHidden(l));
    l->State = 1;
    EXPECT_FALSE(TScanItemLink::IsHidden(l));
    gAutoHideEmptyGroups = false;
    l->Hidden = 1;
    EXPECT_TRUE(TScanItemLink::IsHidden(l));

    TScanItem *kb = t.Add("/logs", "a.txt", 1024);
    EXPECT_EQ(kb->GetLogText(0), QStringLiteral("/logs/a.txt"));
    EXPECT_EQ(kb->GetLogText(1), QStringLiteral("/logs/a.txt\tSize=1024"));
    EXPECT_EQ(kb->GetLogText(2), QStringLiteral("[Filename=\"/logs/a.txt\"\tHash=0x") +
                                     kb->KeyHex() + QStringLiteral("\tSize=1024]"));
}

TEST(ScanItem, ThumbnailCacheSwitchBySettingAndDiskFlag) {
    struct Case {
        int32_t setting;
        bool disk;
        const char *name;
        bool expected;
    } cases[] = {
        {3, false, "a.jpg", true}, {2, true, "a.jpg", true}, {2, false, "a.jpg", false},
        {1, true, "a.jpg", false}, {3, true, "a.mp3", true}, {2, false, "a.mp4", false},
        {3, true, "a.txt", false},
    };
    for (const Case &c : cases) {
        TestScan t({}, 0, c.disk);
        t.scan.Settings.ThumbCachePhoto = t.scan.Settings.ThumbCacheVideo =
            t.scan.Settings.ThumbCacheAudio = c.setting;
        EXPECT_EQ(t.Add("/d", c.name, 1)->UseThumbCache(), c.expected)
            << c.setting << " " << c.disk << " " << c.name;
    }
}

TEST(ScanItem, MediaReadersByPoolKindOnly) {
    int image = 0, audio = 0;
    gScanMediaHooks.ImageRetrieveInfo = [&](TScanItem &, void *, int32_t) { ++image; };
    gScanMediaHooks.AudioRetrieveInfo = [&](TScanItem &, void *) { ++audio; };
    TestScan identical({}, 0);
    identical.Add("/d", "a.jpg", 1)->ReadMediaInfo(nullptr, 0, nullptr);
    TestScan images({"mode=1", "image=1"}, 1);
    images.Add("/d", "a.jpg", 1)->ReadMediaInfo(nullptr, 0, nullptr);
    TestScan sounds({"mode=1", "audio=1"}, 3);
    sounds.Add("/d", "a.mp3", 1)->ReadMediaInfo(nullptr, 0, nullptr);
    gScanMediaHooks = TScanMediaHooks();
    EXPECT_EQ(image, 1);
    EXPECT_EQ(audio, 1);
}

} // namespace
