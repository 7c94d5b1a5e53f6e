// The sort columns and the exact-criterion keys over tables: for each code, two items whose key
// is in one order while every other field is in the other, so a comparison that reads the wrong
// field shows; and a third item equal to the first in the key alone.
#include "ScanTestEnv.h"

#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

namespace {

using scantest::TestScan;

// Every field a sort column or an exact key reads.
struct KeyFacts {
    // MakeKeyItem joins stem and ext into the file name and adds it under folder, so each of the
    // three string fields can carry a key without changing the other two.
    QString folder, stem, ext;
    uint64_t size = 0, lastWrite = 0;
    uint16_t width = 0, height = 0;
    uint32_t rate = 0, bitrate = 0;
    int32_t durationMs = 0, codec = 0, date = 0;
    int8_t rotation = 0, channels = 0;
    float longitude = 0;
    int16_t year = 0;
    QString texts[7]; // camera model, serial, title, album, artist, genre, comment
};

// Turns a UTC calendar hour into the 100-nanosecond ticks since 1601 that lastWrite holds: seconds
// since 1970, plus the 11644473600 seconds between 1601 and 1970, times 10,000,000.
uint64_t KeyFileTime(int year, int month, int day, int hour) {
    const QDateTime t(QDate(year, month, day), QTime(hour, 0), QTimeZone::utc());
    return uint64_t(t.toSecsSinceEpoch() + 11644473600LL) * 10000000ull;
}

// High in every field, and low in every field.
KeyFacts HighFacts() {
    // Each field here is above its LowFacts counterpart, the texts too, whether or not case is
    // ignored ("Zoom" after "acme" either way), so copying any one key from the other set reverses
    // only that key.
    KeyFacts f;
    f.folder = "/zz";
    f.stem = "zeta";
    f.ext = ".zzz";
    f.size = 900000;
    f.lastWrite = KeyFileTime(2020, 6, 1, 12);
    f.width = 1920;
    f.height = 400;
    f.rate = 60000;
    f.bitrate = 9000000;
    f.durationMs = 90000;
    f.codec = 90;
    f.date = 1600000000;
    f.rotation = 8;
    f.channels = 6;
    f.longitude = 120.5f;
    f.year = 2020;
    const char *texts[7] = {"Zoom", "Z9", "Zebra", "Zodiac", "Zappa", "Zydeco", "Zen"};
    for (int i = 0; i < 7; ++i) f.texts[i] = texts[i];
    return f;
}

// Mirror of HighFacts with every field lower; lastWrite is twenty years earlier and date
// 600,000,000 s (about 6,944 days) earlier, so day-based and exact comparisons both see a
// difference.
KeyFacts LowFacts() {
    KeyFacts f;
    f.folder = "/aa";
    f.stem = "alpha";
    f.ext = ".aaa";
    f.size = 1000;
    f.lastWrite = KeyFileTime(2000, 6, 1, 12);
    f.width = 100;
    f.height = 100;
    f.rate = 24000;
    f.bitrate = 100000;
    f.durationMs = 10000;
    f.codec = 10;
    f.date = 1000000000;
    f.rotation = 1;
    f.channels = 1;
    f.longitude = -10.5f;
    f.year = 1990;
    const char *texts[7] = {"acme", "a1", "apple", "abbey", "abba", "ambient", "aside"};
    for (int i = 0; i < 7; ++i) f.texts[i] = texts[i];
    return f;
}

// Every KeyFacts field lands on the item; size and lastWrite go through Add, the media fields
// through EditMedia, the rest into a new metadata record.
TScanItem *MakeKeyItem(TestScan &t, const KeyFacts &f) {
    TScanItem *item = t.Add(f.folder, f.stem + f.ext, f.size, f.lastWrite);
    item->EditMedia().Width = f.width;
    item->EditMedia().Height = f.height;
    item->EditMedia().Rate = f.rate;
    item->EditMedia().Bitrate = f.bitrate;
    item->EditMedia().DurationMs = f.durationMs;
    item->EditMedia().CodecId = f.codec;
    item->EditMedia().Rotation = f.rotation;
    item->EditMedia().Channels = f.channels;
    // The metadata record is created here so the writes through Metadata() below have somewhere to
    // go.
    item->SetMetadata(std::make_unique<TScanItemMetadata>());
    item->Metadata()->Date = f.date;
    item->Metadata()->Longitude = f.longitude;
    // Latitude is the same on every item, so only the longitude can separate two items by
    // position.
    item->Metadata()->Latitude = 10;
    // The year is kept in Value2; the year filter cases below read it back from there.
    item->Metadata()->Value2 = f.year;
    for (int i = 0; i < 7; ++i) item->Metadata()->Texts[i] = f.texts[i];
    return item;
}

using KeyCopy = std::function<void(KeyFacts &to, const KeyFacts &from)>;

// One table entry per code: the code is a sort column in the first test and an exact criterion in
// the second, and key copies every field that code compares.
struct KeyCase {
    int code;
    KeyCopy key; // copies the fields of the code's key
};

// a: high facts with the low key; b: low facts with the high key; c: low facts and low key.
struct KeyTrio {
    // All three items live in the same TestScan, so one sort column or exact criterion setting
    // applies to every comparison among them.
    TScanItem *a, *b, *c;
};

// Example for code 9 (rate): a keeps high facts but gets rate 24000, b keeps low facts but gets
// rate 60000, c has rate 24000 and low facts, so a < b and a == c hold only if rate alone is read.
KeyTrio MakeKeyTrio(TestScan &t, const KeyCopy &key) {
    KeyFacts a = HighFacts(), b = LowFacts(), c = LowFacts();
    key(a, LowFacts());
    key(b, HighFacts());
    return {MakeKeyItem(t, a), MakeKeyItem(t, b), MakeKeyItem(t, c)};
}

TEST(ItemKeys, SortColumnsReadTheirOwnField) {
    // Code 6 reads several media fields at once, so all of them are copied together; one left
    // behind would still point against the key and could decide the order.
    const KeyCase cases[] = {
        {5, [](KeyFacts &d, const KeyFacts &s) { d.ext = s.ext; }},
        {6,
         [](KeyFacts &d, const KeyFacts &s) {
             d.width = s.width;
             d.height = s.height;
             d.bitrate = s.bitrate;
             d.channels = s.channels;
             d.codec = s.codec;
         }},
        {8, [](KeyFacts &d, const KeyFacts &s) { d.bitrate = s.bitrate; }},
        {9, [](KeyFacts &d, const KeyFacts &s) { d.rate = s.rate; }},
        {10, [](KeyFacts &d, const KeyFacts &s) { d.durationMs = s.durationMs; }},
        {11, [](KeyFacts &d, const KeyFacts &s) { d.date = s.date; }},
        {12, [](KeyFacts &d, const KeyFacts &s) { d.texts[2] = s.texts[2]; }},
        {13, [](KeyFacts &d, const KeyFacts &s) { d.texts[3] = s.texts[3]; }},
        {14, [](KeyFacts &d, const KeyFacts &s) { d.texts[4] = s.texts[4]; }},
        {15, [](KeyFacts &d, const KeyFacts &s) { d.texts[5] = s.texts[5]; }},
        {16, [](KeyFacts &d, const KeyFacts &s) { d.year = s.year; }},
        {17,
         [](KeyFacts &d, const KeyFacts &s) {
             d.texts[0] = s.texts[0];
             d.texts[1] = s.texts[1];
         }},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.code);
        // A fresh scan for every code keeps items and settings of one case out of the next.
        TestScan t({"mode=2", "video=1"}, 2);
        const KeyTrio items = MakeKeyTrio(t, c.key);
        t.scan.ItemSortColumn = c.code;
        EXPECT_LT(items.a->CompareBySortColumn(*items.b), 0);
        EXPECT_GT(items.b->CompareBySortColumn(*items.a), 0);
        // a and c share only the key; any other field read would make this non-zero.
        EXPECT_EQ(items.a->CompareBySortColumn(*items.c), 0);
        // A negative code sorts descending: the sign of a real difference flips, while a tie stays
        // zero.
        t.scan.ItemSortColumn = -c.code; // descending
        EXPECT_GT(items.a->CompareBySortColumn(*items.b), 0);
        EXPECT_EQ(items.a->CompareBySortColumn(*items.c), 0);
    }
    // Durations compare by whole seconds; texts without case.
    TestScan t({"mode=2", "video=1"}, 2);
    KeyFacts x = LowFacts(), y = LowFacts();
    // 10200 ms and 10400 ms are both 10 whole seconds, so column 10 must call them equal.
    x.durationMs = 10200;
    y.durationMs = 10400;
    // "Apple" against "apple" in the title slot must tie under column 12 when case is ignored.
    x.texts[2] = "Apple";
    t.scan.ItemSortColumn = 10;
    TScanItem *ix = MakeKeyItem(t, x), *iy = MakeKeyItem(t, y);
    EXPECT_EQ(ix->CompareBySortColumn(*iy), 0);
    t.scan.ItemSortColumn = 12;
    EXPECT_EQ(ix->CompareBySortColumn(*iy), 0);
}

TEST(ItemKeys, ExactKeysReadTheirOwnField) {
    const KeyCase cases[] = {
        {2, [](KeyFacts &d, const KeyFacts &s) { d.lastWrite = s.lastWrite; }},
        {3, [](KeyFacts &d, const KeyFacts &s) { d.lastWrite = s.lastWrite; }},
        {4, [](KeyFacts &d, const KeyFacts &s) { d.stem = s.stem; }},
        {6, [](KeyFacts &d, const KeyFacts &s) { d.ext = s.ext; }},
        {7, [](KeyFacts &d, const KeyFacts &s) { d.folder = s.folder; }},
        {8,
         [](KeyFacts &d, const KeyFacts &s) {
             d.width = s.width;
             d.height = s.height;
         }},
        {10, [](KeyFacts &d, const KeyFacts &s) { d.bitrate = s.bitrate; }},
        {11, [](KeyFacts &d, const KeyFacts &s) { d.durationMs = s.durationMs; }},
        {12, [](KeyFacts &d, const KeyFacts &s) { d.codec = s.codec; }},
        {13,
         [](KeyFacts &d, const KeyFacts &s) {
             d.texts[0] = s.texts[0];
             d.texts[1] = s.texts[1];
         }},
        {14, [](KeyFacts &d, const KeyFacts &s) { d.date = s.date; }},
        {15, [](KeyFacts &d, const KeyFacts &s) { d.date = s.date; }},
        {16, [](KeyFacts &d, const KeyFacts &s) { d.longitude = s.longitude; }},
        {17, [](KeyFacts &d, const KeyFacts &s) { d.rotation = s.rotation; }},
        {19, [](KeyFacts &d, const KeyFacts &s) { d.texts[2] = s.texts[2]; }},
        {20, [](KeyFacts &d, const KeyFacts &s) { d.texts[3] = s.texts[3]; }},
        {21, [](KeyFacts &d, const KeyFacts &s) { d.texts[4] = s.texts[4]; }},
        {22, [](KeyFacts &d, const KeyFacts &s) { d.texts[5] = s.texts[5]; }},
        {23, [](KeyFacts &d, const KeyFacts &s) { d.texts[6] = s.texts[6]; }},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.code);
        TestScan t({"mode=2", "video=1"}, 2);
        // The exact criterion is set before the items are made, whereas the sort test sets its
        // column afterwards.
        t.pool.ExactCriterion = c.code;
        const KeyTrio items = MakeKeyTrio(t, c.key);
        EXPECT_LT(items.a->CompareByExactCriterion(*items.b), 0);
        EXPECT_GT(items.b->CompareByExactCriterion(*items.a), 0);
        // SameExactCriterion must agree with CompareByExactCriterion: unequal where the comparison
        // is non-zero, equal where it is zero.
        EXPECT_FALSE(items.a->SameExactCriterion(*items.b));
        EXPECT_EQ(items.a->CompareByExactCriterion(*items.c), 0);
        EXPECT_TRUE(items.a->SameExactCriterion(*items.c));
    }
    // Orientation classes: portrait 0, landscape 1, square 2, whatever the sizes.
    TestScan t({"mode=2", "video=1"}, 2);
    // HighFacts and LowFacts are mixed so the class alone orders them: the 50x50 square is the
    // smallest picture, yet it ranks after landscape, which ranks after portrait.
    t.pool.ExactCriterion = 18;
    KeyFacts portrait = HighFacts(), landscape = LowFacts(), square = HighFacts();
    portrait.width = 300;
    portrait.height = 400;
    landscape.width = 400;
    landscape.height = 300;
    square.width = square.height = 50;
    TScanItem *p = MakeKeyItem(t, portrait), *l = MakeKeyItem(t, landscape), *s = MakeKeyItem(t, square);
    EXPECT_LT(p->CompareByExactCriterion(*l), 0);
    EXPECT_LT(l->CompareByExactCriterion(*s), 0);
    // The metadata day runs from midnight to midnight (seconds since 1970, UTC).
    t.pool.ExactCriterion = 14;
    KeyFacts morning = HighFacts(), evening = LowFacts(), next = LowFacts();
    // 86400 * 100 + 60 = 8,640,060 s is one minute into day 100; evening, 8,726,399, is its last
    // second; next, 8,726,400, is the first second of day 101.
    morning.date = 86400 * 100 + 60;
    evening.date = 86400 * 100 + 86399;
    next.date = 86400 * 101;
    EXPECT_TRUE(MakeKeyItem(t, morning)->SameExactCriterion(*MakeKeyItem(t, evening)));
    EXPECT_FALSE(MakeKeyItem(t, evening)->SameExactCriterion(*MakeKeyItem(t, next)));
    // A link whose target cannot be read orders by its own bytes, never as the largest file.
    qbtest::TempDir dir;
    // The link points at a name that is never created, so its target cannot be read; CreateSymLink
    // returns 0 on success here.
    ASSERT_EQ(platform::CreateSymLink(dir.file("gone"), dir.file("link")), 0u);
    TestScan sizes({"mode=2", "video=1"}, 2);
    sizes.pool.ExactCriterion = 1;
    KeyFacts big = LowFacts();
    big.size = 1 << 20;
    TScanItem *link = sizes.Add(dir.path(), "link", 0);
    link->SetLinkTarget(dir.file("gone"));
    // With the target missing, the content size is the byte length of the stored target path.
    EXPECT_EQ(link->ContentSize(), uint64_t(platform::NameToBytes(dir.file("gone")).size()));
    // A few dozen path bytes order below the 1,048,576 bytes of big, showing the unreadable link
    // is not treated as the largest file.
    EXPECT_LT(link->CompareByExactCriterion(*MakeKeyItem(sizes, big)), 0);
    // Rate, bitrate and duration are no keys in an image pool.
    TestScan images({"mode=2", "image=1"}, 1);
    for (int code : {9, 10, 11}) {
        images.pool.ExactCriterion = code;
        // Two items built from identical facts still differ under codes 9, 10 and 11 in an image
        // pool, so these codes never group anything there.
        EXPECT_FALSE(MakeKeyItem(images, LowFacts())->SameExactCriterion(*MakeKeyItem(images, LowFacts()))) << code;
    }
}

// The information filters of videos and audio and the day, date-time, tag and year filters: each
// case switches one filter on, next to the value it must let pass or stop.
TEST(ItemKeys, InformationAndMetadataFilters) {
    using Set = std::function<void(TScanCriteria &)>;
    struct Case {
        const char *what;
        // kind also indexes kBlock and kName, which pick the scan's option block and a file name
        // of that kind.
        int kind; // 1 image, 2 video, 3 audio
        Set filter;
        bool passes;
    };
    const Case cases[] = {
        // A video: 30 fps, 5 Mbit/s, 60.4 s (60 s rounded), 1920x1080 landscape, no rotation.
        {"fps equal", 2, [](TScanCriteria &c) { c.Video.Fps.Set(30000, cuNone); }, true},
        {"fps 16.7 % off, 10 % allowed", 2,
         [](TScanCriteria &c) {
             // 25000 against the item's 30000 is 5000 apart; each label's percentage is the gap
             // over the larger value, here 5000 / 30000 = 16.7 %.
             c.Video.Fps.Set(25000, cuNone);
             c.Video.FpsDelta.Set(10, cuPercent);
         },
         false},
        {"fps 16.7 % off, 20 % allowed", 2,
         [](TScanCriteria &c) {
             c.Video.Fps.Set(25000, cuNone);
             c.Video.FpsDelta.Set(20, cuPercent);
         },
         true},
        {"video bitrate 20 % off, 10 % allowed", 2,
         [](TScanCriteria &c) {
             // 4,000,000 against 5,000,000 is 1,000,000 apart, 20 % of the larger; 25 % allows it
             // whichever of the two it is taken from.
             c.Video.Bitrate.Set(4000000, cuBitPerSecond);
             c.Video.BitrateDelta.Set(10, cuPercent);
         },
         false},
        {"video bitrate 20 % off, 25 % allowed", 2,
         [](TScanCriteria &c) {
             c.Video.Bitrate.Set(4000000, cuBitPerSecond);
             c.Video.BitrateDelta.Set(25, cuPercent);
         },
         true},
        {"duration by whole seconds", 2,
         [](TScanCriteria &c) { c.Video.Duration.Set(60000, cuMilliseconds); }, true},
        {"duration 1 s off, 0.5 s allowed", 2,
         [](TScanCriteria &c) {
             // The item's 60400 ms counts as 60 s, so 61000 ms is 1000 ms away: 500 ms of slack
             // rejects it, 1000 ms accepts.
             c.Video.Duration.Set(61000, cuMilliseconds);
             c.Video.DurationDelta.Set(500, cuMilliseconds);
         },
         false},
        {"duration 1 s off, 1 s allowed", 2,
         [](TScanCriteria &c) {
             c.Video.Duration.Set(61000, cuMilliseconds);
             c.Video.DurationDelta.Set(1000, cuMilliseconds);
         },
         true},
        {"landscape wanted", 2, [](TScanCriteria &c) { c.Video.Orientation.Set(1, cuNone); }, true},
        {"portrait wanted", 2, [](TScanCriteria &c) { c.Video.Orientation.Set(0, cuNone); }, false},
        {"no turn wanted", 2, [](TScanCriteria &c) { c.Video.Angle.Set(1, cuNone); }, true},
        {"a turn wanted", 2, [](TScanCriteria &c) { c.Video.Angle.Set(6, cuNone); }, false},
        // An audio file: 44.1 kHz, 320 kbit/s, 180 s, tagged.
        {"sampling rate 8.1 % off, 5 % allowed", 3,
         [](TScanCriteria &c) {
             // 48000 against 44100 is 3900 apart, 3900 / 48000 = 8.1 %, so 5 % rejects and 10 %
             // accepts.
             c.Audio.SampleRate.Set(48000, cuNone);
             c.Audio.SampleRateDelta.Set(5, cuPercent);
         },
         false},
        {"sampling rate 8.1 % off, 10 % allowed", 3,
         [](TScanCriteria &c) {
             c.Audio.SampleRate.Set(48000, cuNone);
             c.Audio.SampleRateDelta.Set(10, cuPercent);
         },
         true},
        {"audio bitrate equal", 3,
         [](TScanCriteria &c) { c.Audio.Bitrate.Set(320000, cuBitPerSecond); }, true},
        {"audio duration 2 s off", 3,
         [](TScanCriteria &c) { c.Audio.Duration.Set(182000, cuMilliseconds); }, false},
        {"title without case", 3, [](TScanCriteria &c) { c.Audio.Title.Set("hey jude", cuText); },
         true},
        {"title one edit off", 3, [](TScanCriteria &c) { c.Audio.Title.Set("Hey Judy", cuText); },
         false},
        {"title one edit allowed", 3,
         [](TScanCriteria &c) {
             // "Hey Judy" differs from the stored "Hey Jude" by one replaced letter, which
             // iTitleDelta = 1 allows.
             c.Audio.Title.Set("Hey Judy", cuText);
             c.Audio.iTitleDelta = 1;
         },
         true},
        {"title by wildcard", 3,
         [](TScanCriteria &c) { c.Audio.Title.Set("Hey*", cuTextWildcards); }, true},
        {"title by another wildcard", 3,
         [](TScanCriteria &c) { c.Audio.Title.Set("Let*", cuTextWildcards); }, false},
        {"album", 3, [](TScanCriteria &c) { c.Audio.Album.Set("Past Masters", cuText); }, true},
        {"album is not the artist", 3,
         [](TScanCriteria &c) { c.Audio.Album.Set("The Beatles", cuText); }, false},
        {"artist", 3, [](TScanCriteria &c) { c.Audio.Artist.Set("The Beatles", cuText); }, true},
        {"artist is not the genre", 3,
         [](TScanCriteria &c) { c.Audio.Artist.Set("Rock", cuText); }, false},
        {"genre", 3, [](TScanCriteria &c) { c.Audio.Genre.Set("Rock", cuText); }, true},
        {"genre is not the comment", 3,
         [](TScanCriteria &c) { c.Audio.Genre.Set("Remaster", cuText); }, false},
        {"comment", 3, [](TScanCriteria &c) { c.Audio.Comment.Set("Remaster", cuText); }, true},
        {"comment is not the title", 3,
         [](TScanCriteria &c) { c.Audio.Comment.Set("Hey Jude", cuText); }, false},
        {"year 2 off, 1 allowed", 3,
         [](TScanCriteria &c) {
             // The item's year, kept in Value2, is 1968, two years before 1970, so a delta of 1
             // fails and 2 passes.
             c.Audio.Year.Set(1970, cuNumber);
             c.Audio.YearDelta.Set(1, cuNumber);
         },
         false},
        {"year 2 off, 2 allowed", 3,
         [](TScanCriteria &c) {
             c.Audio.Year.Set(1970, cuNumber);
             c.Audio.YearDelta.Set(2, cuNumber);
         },
         true},
        // A photo taken at 1,600,000,000 s (2020-09-13 12:26:40 UTC).
        {"same day, other hour", 1,
         [](TScanCriteria &c) { c.Image.Day.Set(1600000000 - 40000, cuNone); }, true},
        {"three days before, two allowed", 1,
         [](TScanCriteria &c) {
             // 1600000000 - 3 * 86400 is exactly three days back; DayDelta 2 rejects it and 3
             // accepts.
             c.Image.Day.Set(1600000000 - 3 * 86400, cuNone);
             c.Image.DayDelta.Set(2, cuDays);
         },
         false},
        {"three days before, three allowed", 1,
         [](TScanCriteria &c) {
             c.Image.Day.Set(1600000000 - 3 * 86400, cuNone);
             c.Image.DayDelta.Set(3, cuDays);
         },
         true},
        {"date-time 100 s off, 99 allowed", 1,
         [](TScanCriteria &c) {
             // The stored time is 1600000000, so 1600000100 is 100 s off; 99 s of slack rejects
             // it, 100 s accepts.
             c.Image.DateTime.Set(1600000100, cuNone);
             c.Image.DateTimeDelta.Set(99, cuSeconds);
         },
         false},
        {"date-time 100 s off, 100 allowed", 1,
         [](TScanCriteria &c) {
             c.Image.DateTime.Set(1600000100, cuNone);
             c.Image.DateTimeDelta.Set(100, cuSeconds);
         },
         true},
    };
    // Index 0 is never used, since kinds run from 1 to 3.
    static const char *const kBlock[4] = {"", "image=1", "video=1", "audio=1"};
    static const char *const kName[4] = {"", "p.jpg", "v.mp4", "a.mp3"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestScan t({"mode=2", kBlock[c.kind]}, c.kind);
        // CalculateConstants runs only after the case's filter is set and before any item is
        // tested, so it sees the criteria the check will use.
        c.filter(t.scan.Criteria);
        t.scan.Criteria.CalculateConstants();
        TScanItem *item = t.Add("/m", kName[c.kind], 1000000);
        item->SetMetadata(std::make_unique<TScanItemMetadata>());
        if (c.kind == 2) {
            item->EditMedia().Rate = 30000;
            item->EditMedia().Bitrate = 5000000;
            item->EditMedia().DurationMs = 60400;
            item->EditMedia().Width = 1920;
            item->EditMedia().Height = 1080;
        } else if (c.kind == 3) {
            item->EditMedia().Rate = 44100;
            item->EditMedia().Bitrate = 320000;
            item->EditMedia().DurationMs = 180000;
            // Slots 2 to 6 hold title, album, artist, genre and comment; each "is not" case above
            // sets one filter to the value of a neighbouring slot, so a filter that read the wrong
            // slot would pass.
            const char *tags[7] = {"", "", "Hey Jude", "Past Masters", "The Beatles", "Rock",
                                   "Remaster"};
            for (int i = 0; i < 7; ++i) item->Metadata()->Texts[i] = tags[i];
            item->Metadata()->Value2 = 1968;
        } else {
            // Only the image case sets a date; 1600000000 - 40000 falls at 01:20:00 UTC of the
            // same day, which is why "same day, other hour" passes.
            item->Metadata()->Date = 1600000000;
        }
        // Both filter sets must pass; a case expected to fail is satisfied if either one rejects
        // the item.
        EXPECT_EQ(item->PassesInfoFilters() && item->PassesMetadataFilters(), c.passes);
    }
}

} // namespace
