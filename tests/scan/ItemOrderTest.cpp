// Item properties and orderings: the media filters, the bitrate, the safe file name and the
// archive path texts; the sort columns and the quality score; sub-group numbers and the
// group's orderings.
#include "ScanTestEnv.h"

#include "scan/ScanGroupItems.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using nsScan::TGroupItems;
using scantest::TestScan;

TScanItem *Media(TestScan &t, const QString &name, uint64_t size, uint16_t w, uint16_t h,
                 int32_t durationMs = 0, uint32_t bitrate = 0) {
    TScanItem *item = t.Add("/m", name, size);
    item->EditMedia().Width = w;
    item->EditMedia().Height = h;
    item->EditMedia().DurationMs = durationMs;
    item->EditMedia().Bitrate = bitrate;
    return item;
}

TEST(ItemProps, InfoFiltersOnDimensions) {
    struct Case {
        QStringList filter;
        bool expected;
    } cases[] = {
        {{"image.filter.width=4000", "image.filter.height=3000"}, true},
        {{"image.filter.width=3999", "image.filter.height=3000"}, false},
        {{"image.filter.width=4010", "image.filter.height=2990"}, false},
    };
    for (const Case &c : cases) {
        QStringList crit = {"mode=2", "image=1"};
        crit += c.filter;
        TestScan t(crit, 1);
        t.scan.Criteria.Image.DimensionDelta.Set(0, cuPixels);
        EXPECT_EQ(Media(t, "a.jpg", 1, 4000, 3000)->PassesInfoFilters(), c.expected)
            << c.filter.join(' ').toStdString();
    }
    TestScan pct({"mode=2", "image=1", "image.filter.width=3900", "image.filter.height=3000"}, 1);
    pct.scan.Criteria.Image.DimensionDelta.Set(3, cuPercent);
    EXPECT_TRUE(Media(pct, "a.jpg", 1, 4000, 3000)->PassesInfoFilters());
    TestScan px({"mode=2", "image=1", "image.filter.width=4010", "image.filter.height=2990"}, 1);
    px.scan.Criteria.Image.DimensionDelta.Set(10, cuPixels);
    EXPECT_TRUE(Media(px, "a.jpg", 1, 4000, 3000)->PassesInfoFilters());
    // A width beyond 16 bits is compared whole: 70000 is not its low 16 bits (4464), and an
    // image as wide as a row holds is 4465 px from it.
    TestScan wide({"mode=2", "image=1", "image.filter.width=70000", "image.filter.height=3000"}, 1);
    wide.scan.Criteria.Image.DimensionDelta.Set(0, cuPixels);
    EXPECT_FALSE(Media(wide, "a.jpg", 1, 4464, 3000)->PassesInfoFilters());
    wide.scan.Criteria.Image.DimensionDelta.Set(4465, cuPixels);
    EXPECT_TRUE(Media(wide, "b.jpg", 1, 65535, 3000)->PassesInfoFilters());
    wide.scan.Criteria.Image.DimensionDelta.Set(4464, cuPixels);
    EXPECT_FALSE(Media(wide, "c.jpg", 1, 65535, 3000)->PassesInfoFilters());
    // A text file is not an image: it passes every image filter.
    EXPECT_TRUE(px.Add("/m", "a.txt", 1)->PassesInfoFilters());
}

TEST(ItemProps, MetadataFiltersOnDevicesAndPositions) {
    TestScan t({"mode=2", "image=1", "image.filter.device=Canon*"}, 1);
    TScanItem *a = t.Add("/m", "a.jpg", 1);
    a->SetMetadata(std::make_unique<TScanItemMetadata>());
    a->Metadata()->Texts[0] = "Canon";
    a->Metadata()->Texts[1] = "EOS 5D";
    EXPECT_TRUE(a->PassesMetadataFilters());
    a->Metadata()->Texts[0] = "Nikon";
    EXPECT_FALSE(a->PassesMetadataFilters());

    // A photo without a position fails a GPS filter, whether the filter's position is valid.
    for (float lat : {48.85f, -32768.0f}) {
        TestScan g({"mode=2", "image=1"}, 1);
        TImageCriteria &f = g.scan.Criteria.Image;
        f.Latitude.Set(lat, cuNone);
        f.Longitude.Set(lat == 48.85f ? 2.35f : -32768.0f, cuNone);
        f.GPSDelta.Set(100000000, cuMetres);
        g.scan.Criteria.CalculateConstants();
        TScanItem *p = g.Add("/m", "p.jpg", 1);
        p->SetMetadata(std::make_unique<TScanItemMetadata>());
        EXPECT_FALSE(p->PassesMetadataFilters()) << lat;
        p->Metadata()->Latitude = 48.86f;
        p->Metadata()->Longitude = 2.35f;
        EXPECT_EQ(p->PassesMetadataFilters(), lat == 48.85f) << lat;
    }
}

TEST(ItemProps, BitratesAndTexts) {
    TestScan video({"mode=2", "video=1"}, 2);
    EXPECT_EQ(Media(video, "a.mp4", 10000000, 0, 0, 10400)->GetBitrate(), 8000000u);
    EXPECT_EQ(Media(video, "b.mp4", 10000000, 0, 0, 10400, 1234)->GetBitrate(), 1234u);
    TestScan audio({"mode=2", "audio=1"}, 3);
    EXPECT_EQ(Media(audio, "a.mp3", 5000, 0, 0, 300)->GetBitrate(), 0u); // rounds to 0 s
    TestScan images({"mode=2", "image=1"}, 1);
    EXPECT_EQ(Media(images, "a.jpg", 1000, 100, 10)->GetBitrate(), 1000000u);
    EXPECT_EQ(Media(images, "b.jpg", 1000, 0, 10)->GetBitrate(), 0u);
    // Beyond 32 bits the value saturates and keeps its place in the order: 600 MB in one second
    // is 4.8 Gbit/s, a 1x1 picture of 5 KB 5e9 bytes per million pixels.
    TScanItem *fast = Media(video, "c.mp4", 600000000, 0, 0, 1000);
    EXPECT_EQ(fast->GetBitrate(), UINT32_MAX);
    EXPECT_GT(fast->GetBitrate(), Media(video, "d.mp4", 500000000, 0, 0, 1000)->GetBitrate());
    EXPECT_EQ(Media(video, "e.mp4", UINT64_MAX / 2, 0, 0, 1000)->GetBitrate(), UINT32_MAX);
    EXPECT_EQ(Media(images, "c.jpg", 5000, 1, 1)->GetBitrate(), UINT32_MAX);
    TestScan plain;
    EXPECT_EQ(plain.Add("/m", "a.bin", 5)->GetBitrate(), 10000u);

    EXPECT_EQ(plain.Add("/m", "a:b?.jpg", 1)->GetSafeFileName(), QStringLiteral("a%b%.jpg"));
    EXPECT_EQ(plain.Add("/m", "x<y>|\"*.jpg", 1)->GetSafeFileName(), QStringLiteral("x%y%%%%.jpg"));

    TFindData fd;
    fd.Name = "m.txt";
    TFoundFile found;
    found.FindData = &fd;
    found.Folder = "/data/arc.7z/inner/deep";
    found.ArchivePathLength = uint16_t(QStringLiteral("/data/arc.7z").size());
    TScanItem member(&plain.share, found);
    EXPECT_EQ(member.GetArchivePath(), QStringLiteral("/data/arc.7z"));
    EXPECT_EQ(member.GetArchiveMemberPath(), QStringLiteral("inner/deep/m.txt"));
    found.Folder = "/data/arc.7z";
    TScanItem top(&plain.share, found);
    EXPECT_EQ(top.GetArchiveMemberPath(), QStringLiteral("m.txt"));
}

TEST(ItemOrder, SortColumnsAndQuality) {
    TestScan t;
    TScanItem *small = t.Add("/b", "a.jpg", 10, 200);
    TScanItem *large = t.Add("/a", "B.jpg", 20, 100);
    t.scan.ItemSortColumn = 4;
    EXPECT_LT(small->CompareBySortColumn(*large), 0);
    t.scan.ItemSortColumn = -4; // the larger file first
    EXPECT_GT(small->CompareBySortColumn(*large), 0);
    t.scan.ItemSortColumn = 2;
    EXPECT_LT(small->CompareBySortColumn(*large), 0); // a before B, case ignored
    t.scan.ItemSortColumn = 1;
    EXPECT_GT(small->CompareBySortColumn(*large), 0); // /b/a.jpg after /a/B.jpg
    t.scan.ItemSortColumn = 3;
    EXPECT_GT(small->CompareBySortColumn(*large), 0);
    t.scan.ItemSortColumn = 99;
    EXPECT_EQ(small->CompareBySortColumn(*large), 0);

    // Audio copies by sampling rate under code 7; 2 channels weigh 10 times 1.
    TestScan audio({"mode=1", "audio=1"}, 3);
    TScanItem *mono = audio.Add("/m", "a.mp3", 100);
    TScanItem *stereo = audio.Add("/m", "b.mp3", 100);
    for (TScanItem *i : {mono, stereo}) {
        i->EditMedia().Rate = 44100;
        i->EditMedia().Bitrate = 128000;
        i->EditMedia().CodecId = 86017;
    }
    mono->EditMedia().Channels = 1;
    stereo->EditMedia().Channels = 2;
    // Each score is rounded on its own: ten times within the rounding of the mono score.
    EXPECT_NEAR(double(stereo->QualityScore()), double(mono->QualityScore()) * 10, 10.0);
    stereo->EditMedia().Rate = 48000;
    audio.scan.ItemSortColumn = 7;
    EXPECT_LT(mono->CompareBySortColumn(*stereo), 0);
    audio.scan.ItemSortColumn = -7;
    EXPECT_GT(mono->CompareBySortColumn(*stereo), 0);
    // A damaged channel count sorts without reading outside the weight table.
    mono->EditMedia().Channels = -1;
    EXPECT_EQ(mono->QualityScore(), 0);
    mono->EditMedia().Channels = 100;
    EXPECT_GT(mono->QualityScore(), 0);

    // Images: more pixels, higher quality; a video without bitrate under half a second: 0.
    TestScan images({"mode=1", "image=1"}, 1);
    EXPECT_GT(Media(images, "a.jpg", 1000, 200, 100)->QualityScore(),
              Media(images, "b.jpg", 1000, 100, 100)->QualityScore());
    TestScan videos({"mode=1", "video=1"}, 2);
    EXPECT_EQ(Media(videos, "v.mp4", 1000, 640, 480, 400)->QualityScore(), 0);
}

// A group of items of the given sizes (names "f0", "f1", ...).
TGroupItems *Group(TestScan &t, const std::vector<uint64_t> &sizes) {
    TGroupItems *g = t.pool.AddGroup(nullptr, nullptr);
    for (size_t i = 0; i < sizes.size(); ++i)
        g->AddItem(t.Add("/g", QStringLiteral("f%1").arg(i), sizes[i]));
    return g;
}

std::vector<int32_t> Numbers(const TGroupItems &g) {
    std::vector<int32_t> n;
    for (const TScanItem *item : g) n.push_back(item->Link->SubGroup);
    return n;
}

constexpr int32_t kNone = INT32_MAX;

TEST(SubGroups, KeysOverTablesOfItems) {
    {
        TestScan t;
        TGroupItems *g = Group(t, {10, 20, 10, 20, 30});
        g->AssignSubGroups(4, 0, nullptr);
        EXPECT_EQ(Numbers(*g), (std::vector<int32_t>{1, 0, 1, 0, kNone}));
        EXPECT_EQ(g->SubGroupCount, 2);
        EXPECT_EQ(g->SubGroupKey, 4);
        // A hidden item counts towards its run but gets no number.
        g->At(1)->Link->Hidden = 1;
        g->AssignSubGroups(4, 0, nullptr);
        EXPECT_EQ(Numbers(*g), (std::vector<int32_t>{1, kNone, 1, 0, kNone}));
    }
    struct TextCase {
        int32_t key;
        std::vector<std::pair<const char *, const char *>> items; // folder, name
        std::vector<int32_t> expected;
    } texts[] = {
        {1, {{"/Pics", "a"}, {"/pics", "b"}}, {0, 0}},
        {6, {{"/p", "A.jpg"}, {"/p", "a.JPG"}, {"/p", "b.jpg"}}, {0, 0, kNone}},
        {5, {{"/p", "a.jpg"}, {"/p", "b.JPG"}, {"/p", "c"}}, {0, 0, kNone}},
        {2, {{"/p", "x.jpg"}, {"/p", "X.png"}, {"/p", "y.png"}}, {0, 0, kNone}},
    };
    for (const TextCase &c : texts) {
        TestScan t;
        TGroupItems *g = t.pool.AddGroup(nullptr, nullptr);
        for (const auto &[folder, name] : c.items) g->AddItem(t.Add(folder, name, 1));
        g->AssignSubGroups(c.key, 0, nullptr);
        EXPECT_EQ(Numbers(*g), c.expected) << "key " << c.key;
    }
    {
        // Key 8 in an audio pool: cleared, the key kept, nothing else.
        TestScan t({}, 3);
        TGroupItems *g = Group(t, {1, 1});
        g->AssignSubGroups(4, 0, nullptr);
        g->AssignSubGroups(8, 0, nullptr);
        EXPECT_EQ(g->SubGroupKey, 8);
        EXPECT_EQ(Numbers(*g), (std::vector<int32_t>{kNone, kNone}));
        // Key 14: cleared and kept too.
        g->AssignSubGroups(14, 0, nullptr);
        EXPECT_EQ(g->SubGroupKey, 14);
        EXPECT_EQ(g->SubGroupCount, 0);
    }
    {
        // Key 8 in an image pool: equal width and height.
        TestScan t({}, 1);
        TGroupItems *g = Group(t, {1, 1, 1});
        const uint16_t dims[3][2] = {{40, 30}, {30, 40}, {40, 30}};
        for (int i = 0; i < 3; ++i)
            g->At(i)->EditMedia().Width = dims[i][0], g->At(i)->EditMedia().Height = dims[i][1];
        g->AssignSubGroups(8, 0, nullptr);
        EXPECT_EQ(Numbers(*g), (std::vector<int32_t>{0, kNone, 0}));
    }
}

TEST(SubGroups, SelectionNumbersStackOnlyOnEachOther) {
    TestScan t;
    TGroupItems *g = Group(t, {1, 2, 3, 4});
    g->At(0)->Link->Checked = 1;
    g->AssignSubGroups(13, 3, nullptr);
    g->At(0)->Link->Checked = 0;
    g->At(2)->Link->Checked = 1;
    g->AssignSubGroups(13, 5, nullptr);
    EXPECT_EQ(Numbers(*g), (std::vector<int32_t>{3, kNone, 5, kNone}));
    EXPECT_EQ(g->SubGroupCount, 0);
    // Another key first clears them; key 13 then clears that key's numbers.
    g->AssignSubGroups(4, 0, nullptr);
    EXPECT_EQ(Numbers(*g), (std::vector<int32_t>{kNone, kNone, kNone, kNone}));
    g->AssignSubGroups(1, 0, nullptr);
    EXPECT_EQ(g->At(0)->Link->SubGroup, 0);
    g->AssignSubGroups(13, 7, nullptr);
    EXPECT_EQ(Numbers(*g), (std::vector<int32_t>{kNone, kNone, 7, kNone}));
}

TEST(SubGroups, SameContentByFilesWithProgressAndCancel) {
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("A"), "abcdef-1");
    qbtest::WriteFile(dir.file("B"), "abcdef-2");
    qbtest::WriteFile(dir.file("C"), "abcdef-2");
    qbtest::WriteFile(dir.file("D"), "other length");
    for (int order = 0; order < 3; ++order) {
        TestScan t;
        int steps = 0, pumps = 0;
        t.scan.StepOverlayProgress = [&](int32_t n) { steps += n; };
        t.scan.ProcessEvents = [&] { ++pumps; };
        TGroupItems *g = t.pool.AddGroup(nullptr, nullptr);
        const char *names[3][4] = {
            {"A", "B", "C", "D"}, {"C", "A", "B", "D"}, {"B", "C", "D", "A"}};
        for (const char *n : names[order]) g->AddItem(t.AddFile(dir.file(n)));
        g->AssignSubGroups(7, 0, nullptr);
        for (const TScanItem *item : *g) {
            const QString n = item->NameText();
            EXPECT_EQ(item->Link->SubGroup, n == "B" || n == "C" ? 0 : kNone) << n.toStdString();
        }
        EXPECT_EQ(steps, 4);
        EXPECT_GT(pumps, 0);
    }
    // A cancel byte that is set stops at once.
    TestScan t;
    TGroupItems *g = t.pool.AddGroup(nullptr, nullptr);
    for (const char *n : {"B", "C"}) g->AddItem(t.AddFile(dir.file(n)));
    volatile uint8_t cancel = 1;
    g->AssignSubGroups(7, 0, &cancel);
    EXPECT_EQ(Numbers(*g), (std::vector<int32_t>{kNone, kNone}));
    // A file gone in between: the failed item gets state 1 and the walk goes on.
    TestScan gone;
    TGroupItems *g2 = gone.pool.AddGroup(nullptr, nullptr);
    qbtest::WriteFile(dir.file("E"), "abcdef-3");
    g2->AddItem(gone.AddFile(dir.file("E")));
    g2->AddItem(gone.AddFile(dir.file("B")));
    g2->AddItem(gone.AddFile(dir.file("C")));
    QFile::remove(dir.file("E"));
    g2->AssignSubGroups(7, 0, nullptr);
    for (const TScanItem *item : *g2) EXPECT_EQ(item->Link->State, item->NameText() == "E" ? 1 : 0);
    EXPECT_EQ(g2->At(1)->Link->SubGroup, 0);
}

TEST(SubGroups, Orderings) {
    TestScan t;
    TGroupItems *g = Group(t, {10, 30, 20});
    TScanItem *first = g->At(0);
    // Sort column 0 and key 0: nothing moves.
    EXPECT_EQ(g->SortDefault(), 0);
    g->AssignSubGroups(0, 0, nullptr);
    g->SortBySubGroup();
    EXPECT_EQ(g->At(0), first);
    t.scan.ItemSortColumn = -4;
    EXPECT_EQ(g->SortDefault(), 20); // 30 - 10
    EXPECT_EQ(g->At(0)->Size, 30u);
    EXPECT_EQ(g->At(2)->Size, 10u);
    EXPECT_EQ(g->Reverse(), -20);
    EXPECT_EQ(g->At(0)->Size, 10u);
    // By sub-group: numbered items first, the unnumbered last.
    g->At(0)->Link->Checked = 1;
    g->AssignSubGroups(13, 9, nullptr);
    g->At(2)->Link->Checked = 1;
    g->At(0)->Link->Checked = 0;
    g->AssignSubGroups(13, 2, nullptr);
    g->SortBySubGroup();
    EXPECT_EQ(g->At(0)->Link->SubGroup, 2);
    EXPECT_EQ(g->At(1)->Link->SubGroup, 9);
    EXPECT_EQ(g->At(2)->Link->SubGroup, kNone);
    TestScan one;
    TGroupItems *single = Group(one, {5});
    EXPECT_EQ(single->Reverse(), 0);
}

} // namespace
