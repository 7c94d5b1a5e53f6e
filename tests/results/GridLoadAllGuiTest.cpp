// Reading the facts a scan left unread, over real media files that ffmpeg, ImageMagick and
// exiftool make: the media orders, the media highlights and the batch rename read them first
// under the overlay; a cancel stops after the file being read and keeps what was read; a file
// gone since the scan, or a pipe in its place, is skipped without blocking.
#include "results/GridCommands.h"
#include "results/GridMenu.h"
#include "results/ScanDrawGrid.h"

#include "filetypes/IdCards.h"
#include "media/decode/FFmpegLib.h"
#include "media/pools/SimilarScan.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanHooks.h"
#include "scan/ScanItem.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"

#include "ResultTestTexts.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace gridloadalltest {

using nsScan::TGroupItems;
using qbtest::FixtureScan;

bool Run(const QString &program, const QStringList &args) {
    int status = -1;
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        ADD_FAILURE() << program.toStdString() << " is not installed";
        return false;
    }
    const QByteArray out = qbtest::CaptureOutput(path, QStringList{"-nostdin"}.mid(program == "ffmpeg" ? 0 : 1) + args, &status);
    if (status != 0) ADD_FAILURE() << program.toStdString() << ": " << out.toStdString();
    return status == 0;
}

// The media every test reads, made once per program.
class Media {
public:
    static Media &Get() {
        static Media m;
        return m;
    }
    QString Path(const char *name) const { return dir.file(QString::fromLatin1(name)); }
    bool ok = false;
    qbtest::TempDir dir;

private:
    Media() {
        auto ff = [&](QStringList args) {
            return Run("ffmpeg", QStringList{"-v", "error", "-y"} + args);
        };
        auto image = [&](const char *name, const char *size, const char *model) {
            const QString p = Path(name);
            return Run("convert", {"-size", size, "xc:#3060a0", p}) &&
                   Run("exiftool", {"-q", "-overwrite_original", QStringLiteral("-Model=%1").arg(model),
                                    "-DateTimeOriginal=2021:06:01 10:00:00", p});
        };
        ok = ff({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=44100", "-ac", "2", "-t", "3", "-c:v", "mpeg4",
                 "-c:a", "aac", "-shortest", Path("v3.mp4")}) &&
             ff({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "1", "-c:v", "mpeg4",
                 "-an", Path("v1.mp4")}) &&
             ff({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-ac", "2", "-t",
                 "2", "-metadata", "title=Middle", Path("f44.flac")}) &&
             ff({"-f", "lavfi", "-i", "sine=frequency=660:sample_rate=44100", "-t", "1",
                 "-metadata", "title=Alpha", Path("f44b.flac")}) &&
             ff({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-t", "1",
                 "-metadata", "title=Zulu", Path("f22.flac")}) &&
             image("img_b.jpg", "64x48", "Bravo") && image("img_a.jpg", "64x48", "Alpha") &&
             image("img_c.jpg", "32x32", "Charlie") && image("img_d.jpg", "64x48", "Delta");
        // For the group orders by metadata: pictures whose model, serial number and date each
        // rank them differently, and sounds whose five tags do; one of each carries no tags.
        // Lower-case first letters show that a to z fold to upper case ("alpha" before "Bravo",
        // "aria" before "Bolero").
        auto tagged = [&](const char *name, const QStringList &tags) {
            return Run("convert", {"-size", "24x24", "xc:#806040", Path(name)}) &&
                   (tags.isEmpty() ||
                    Run("exiftool", QStringList{"-q", "-overwrite_original"} + tags << Path(name)));
        };
        auto song = [&](const char *name, int hz, QStringList tags) {
            QStringList args{"-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:sample_rate=8000").arg(hz), "-t", "1"};
            for (const QString &t : tags) args << "-metadata" << t;
            return ff(args << Path(name));
        };
        ok = ok &&
             tagged("p1.jpg", {"-Model=alpha", "-DateTimeOriginal=2019:01:01 12:00:00"}) &&
             tagged("p2.jpg", {"-Model=Bravo", "-CameraSerialNumber=2", "-DateTimeOriginal=2021:06:01 12:00:00"}) &&
             tagged("p3.jpg", {"-Model=Bravo", "-CameraSerialNumber=10", "-DateTimeOriginal=2015:03:01 12:00:00"}) &&
             tagged("p0.jpg", {}) &&
             song("s1.flac", 300, {"title=Bolero", "album=Zeta", "artist=mike", "genre=Blues", "date=1980"}) &&
             song("s2.flac", 400, {"title=aria", "album=Abbey", "artist=Nina", "genre=Rock", "date=1999"}) &&
             song("s3.flac", 500, {"title=Canon", "album=Moon", "artist=Lena", "genre=Jazz", "date=2010"}) &&
             song("s0.flac", 600, {});
    }
};

class Overlay {
public:
    int shown = 0, hidden = 0, maximum = -1, last = -1;
    std::vector<int> positions;
};

class GridLoadAllGui : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FFmpegLoaded()) LoadRessources(QString());
        ASSERT_TRUE(FFmpegLoaded());
        ASSERT_TRUE(Media::Get().ok);
        savedHooks_ = gScanMediaHooks;
        savedFactory_ = gMediaPoolFactory;
        // The media readers of the program; the fixture's pools stay the plain ones.
        nsScan::InstallMediaPools();
        gMediaPoolFactory = savedFactory_;
    }
    void TearDown() override {
        menu_ = nullptr;
        grid_.reset();
        f_.reset();
        gScanMediaHooks = savedHooks_;
    }
    // Items given by media name ("v3.mp4") or as "path" objects of their own.
    void Load(const char *criteria, int slot, const std::vector<std::vector<QString>> &groups) {
        QString json = QStringLiteral(R"({"status": "Ended", "criteria": [%1], "pools": [{"slot": %2, "groups": [)")
                           .arg(QString::fromLatin1(criteria))
                           .arg(slot);
        for (size_t g = 0; g < groups.size(); ++g) {
            json += g ? ",{\"items\": [" : "{\"items\": [";
            for (size_t i = 0; i < groups[g].size(); ++i) {
                const QString &name = groups[g][i];
                const QString path = name.startsWith('/') ? name : Media::Get().Path(name.toLatin1());
                json += QStringLiteral(R"(%1{"path": "%2", "id": "%3"})")
                            .arg(i ? "," : "", path, QFileInfo(name).fileName());
            }
            json += "]}";
        }
        json += "]}]}";
        QString error;
        f_ = FixtureScan::Load(dir_.path(), json.toUtf8(), &error);
        ASSERT_TRUE(f_) << error.toStdString();
        grid_ = std::make_unique<TScanDrawGrid>(&f_->Scan());
        grid_->resize(900, 600);
        TGroupChanges *batch = f_->Batch(slot);
        grid_->AddGroups(*batch);
        batch->Free();
        delete batch;
        menu_ = AttachGridMenu(grid_.get());
        TGridCommands &c = menu_->Commands();
        c.ShowOverlay = [this](int max) {
            ++overlay_.shown;
            overlay_.maximum = max;
        };
        c.OverlayProgress = [this](int p) {
            overlay_.positions.push_back(p);
            if (onProgress_) onProgress_(p);
        };
        c.HideOverlay = [this] { ++overlay_.hidden; };
    }
    TGridCommands &Cmd() { return menu_->Commands(); }
    TScanItem *I(const char *id) const {
        TScanItem *item = f_->Item(QString::fromLatin1(id));
        EXPECT_NE(item, nullptr) << id;
        return item;
    }
    std::string Names(int group) const {
        std::string out;
        for (TScanItem *item : *grid_->VisibleGroups[size_t(group)])
            out += (out.empty() ? "" : " ") + item->NameText().toStdString();
        return out;
    }
    static bool HasMetadata(const TScanItem *item) {
        return item->Metadata() && item->Metadata()->Loaded;
    }

    resultstest::EnglishTexts texts_;
    qbtest::FixtureCards cards_;
    qbtest::TempDir dir_;
    TScanMediaHooks savedHooks_;
    TMediaPoolFactory savedFactory_ = nullptr;
    std::unique_ptr<FixtureScan> f_;
    std::unique_ptr<TScanDrawGrid> grid_;
    TGridMenu *menu_ = nullptr;
    Overlay overlay_;
    std::function<void(int)> onProgress_;
};

// An identical-content search reads neither metadata nor media facts: each media order reads
// what it needs once, under the overlay, and orders by it; asked again, nothing is read and no
// overlay shows. The facts read are the right ones: a video's sound channels, a lossless
// sound's average bit rate.
TEST_F(GridLoadAllGui, IdenticalSearchMediaOrdersReadTheirFactsOnce) {
    Load(R"("mode=0", "content=1")", 0,
         {{"v3.mp4", "v1.mp4", "f44.flac"}, {"img_b.jpg", "img_c.jpg", "img_a.jpg"},
          {"f22.flac", "f44b.flac"}});
    ASSERT_TRUE(Cmd().InfoPreloadApplies());
    ASSERT_TRUE(Cmd().MetadataPreloadApplies());
    for (TScanItem *item : f_->Items()) {
        ASSERT_EQ(item->Row.InfoStored, 0) << item->NameText().toStdString();
        ASSERT_FALSE(HasMetadata(item));
    }
    menu_->Item("miAscendingOrder")->trigger();
    // The title order finds the metadata the model order read: no overlay there.
    const struct {
        const char *entry;
        int group;
        const char *order;
        int overlays;
    } cases[] = {
        {"miOrderByDuration", 0, "v1.mp4 f44.flac v3.mp4", 1},
        {"miOrderByModel", 1, "img_a.jpg img_b.jpg img_c.jpg", 1},
        {"miOrderByTitle", 2, "f44b.flac f22.flac", 0},
    };
    for (const auto &c : cases) {
        const int before = overlay_.shown;
        menu_->Item(c.entry)->trigger();
        EXPECT_EQ(overlay_.shown, before + c.overlays) << c.entry;
        EXPECT_EQ(overlay_.hidden, overlay_.shown) << c.entry;
        EXPECT_EQ(Names(c.group), c.order) << c.entry;
        EXPECT_TRUE(menu_->Item(c.entry)->isChecked()) << c.entry;
        // Every file of the shown groups was passed: progress 1 to N.
        EXPECT_EQ(overlay_.maximum, 8);
        EXPECT_EQ(overlay_.positions.back(), 8) << c.entry;
    }
    EXPECT_EQ(overlay_.shown, 2);
    for (const auto &c : cases) {
        menu_->Item(c.entry)->trigger();
        EXPECT_EQ(Cmd().LastLoadReads(), 0) << c.entry;
    }
    EXPECT_EQ(overlay_.shown, 2);

    const struct {
        const char *id;
        int durationMs, channels, rate;
    } facts[] = {
        {"v3.mp4", 3000, 2, 10000}, {"v1.mp4", 1000, 0, 10000},
        {"f44.flac", 2000, 2, 44100}, {"f22.flac", 1000, 1, 22050},
    };
    for (const auto &f : facts) {
        const TScanItem *item = I(f.id);
        EXPECT_EQ(item->Row.InfoStored, 1) << f.id;
        EXPECT_NEAR(item->Media().DurationMs, f.durationMs, 120) << f.id;
        EXPECT_EQ(item->Media().Channels, f.channels) << f.id;
        EXPECT_EQ(item->Media().Rate, uint32_t(f.rate)) << f.id;
    }
    // FLAC states no bit rate: the file's average stands in, never 0.
    const TScanItem *flac = I("f44.flac");
    EXPECT_EQ(flac->Media().Bitrate, uint32_t(QFileInfo(Media::Get().Path("f44.flac")).size() *
                                              8000 / flac->Media().DurationMs));
    EXPECT_EQ(I("img_a.jpg")->Metadata()->Texts[0], "Alpha");

    // The rate highlight uses the facts read: the two videos of 10 frames a second share a
    // colour, the sound beside them has none.
    ASSERT_TRUE(Cmd().SetHighlight(11, 0));
    EXPECT_EQ(overlay_.shown, 2);
    EXPECT_NE(I("v1.mp4")->Link->SubGroup, INT32_MAX);
    EXPECT_EQ(I("v1.mp4")->Link->SubGroup, I("v3.mp4")->Link->SubGroup);
    EXPECT_EQ(I("f44.flac")->Link->SubGroup, INT32_MAX);
    // Codec, duration and dimensions belong to the groups of the media searches: in a group of
    // identical content they take the key but give no colour, facts read or not (both videos
    // are MPEG-4).
    for (int mode : {8, 9, 10}) {
        ASSERT_TRUE(Cmd().SetHighlight(mode, 0));
        for (TScanItem *item : f_->Items()) EXPECT_EQ(item->Link->SubGroup, INT32_MAX) << mode;
    }
}

// A read cancelled before a media order leaves the order as it was: nothing is sorted and the
// clicked entry does not stay checked. A group order by camera model reads the models first.
TEST_F(GridLoadAllGui, CancelledOrderChangesNothingAndGroupOrdersReadFirst) {
    Load(R"("mode=0", "content=1")", 0,
         {{"v3.mp4", "v1.mp4", "f44.flac"}, {"img_c.jpg", "img_d.jpg"}, {"img_b.jpg", "img_a.jpg"}});
    menu_->Item("miAscendingOrder")->trigger();
    onProgress_ = [this](int p) {
        if (p == 1) Cmd().CancelFlag = 1;
    };
    menu_->Item("miOrderByDuration")->trigger();
    EXPECT_EQ(overlay_.shown, 1);
    EXPECT_EQ(Names(0), "v3.mp4 v1.mp4 f44.flac");
    EXPECT_FALSE(menu_->Item("miOrderByDuration")->isChecked());
    EXPECT_EQ(f_->Scan().ItemOrder, 0);
    EXPECT_EQ(I("v3.mp4")->Row.InfoStored, 1);
    EXPECT_EQ(I("v1.mp4")->Row.InfoStored, 0);

    // With an order in force, a cancelled read puts the check back on it.
    onProgress_ = nullptr;
    menu_->Item("miOrderByFileName")->trigger();
    onProgress_ = [this](int p) {
        if (p == 1) Cmd().CancelFlag = 1;
    };
    menu_->Item("miOrderByModel")->trigger();
    EXPECT_EQ(overlay_.shown, 2);
    EXPECT_TRUE(menu_->Item("miOrderByFileName")->isChecked());
    EXPECT_FALSE(menu_->Item("miOrderByModel")->isChecked());
    EXPECT_EQ(f_->Scan().ItemOrder, 2);

    onProgress_ = nullptr;
    menu_->Item("miGroupAscendingOrder")->trigger();
    menu_->Item("miGroupOrderByModel")->trigger();
    EXPECT_EQ(overlay_.shown, 3);
    EXPECT_TRUE(menu_->Item("miGroupOrderByModel")->isChecked());
    // The masters' models, read for the order, decide it: "Ascending" puts the larger text
    // first, the video without a model last.
    std::vector<std::string> models;
    for (TGroupItems *g : grid_->VisibleGroups) {
        ASSERT_TRUE(HasMetadata(g->At(0)));
        models.push_back(g->At(0)->Metadata()->Texts[0].toStdString());
    }
    EXPECT_EQ(models, (std::vector<std::string>{"Charlie", "Alpha", ""}));
    EXPECT_EQ(f_->Scan().GroupOrder, 14);
}

// Every group order by metadata over the tags of real files, both directions. "Ascending" (a
// positive code) puts the latest date or year and the text last in the alphabet first, with
// the empty value at the end; "Descending" gives the exact reverse, empty first. Texts compare
// with a to z folded to upper case, the model with its serial number appended.
TEST_F(GridLoadAllGui, MetadataGroupOrdersRunLargestFirstWhenAscending) {
    const struct {
        const char *entry;
        int code;
        bool pictures;
        const char *ascending;
    } cases[] = {
        {"miGroupOrderByMetadataDate", 8, true, "p2.jpg p1.jpg p3.jpg p0.jpg"},
        {"miGroupOrderByModel", 14, true, "p2.jpg p3.jpg p1.jpg p0.jpg"},
        {"miGroupOrderByTitle", 9, false, "s3.flac s1.flac s2.flac s0.flac"},
        {"miGroupOrderByAlbum", 10, false, "s1.flac s3.flac s2.flac s0.flac"},
        {"miGroupOrderByArtist", 11, false, "s2.flac s1.flac s3.flac s0.flac"},
        {"miGroupOrderByGenre", 12, false, "s2.flac s3.flac s1.flac s0.flac"},
        {"miGroupOrderByYear", 13, false, "s3.flac s2.flac s1.flac s0.flac"},
    };
    auto masters = [this] {
        std::string out;
        for (TGroupItems *g : grid_->VisibleGroups)
            out += (out.empty() ? "" : " ") + g->At(0)->NameText().toStdString();
        return out;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        menu_ = nullptr;
        grid_.reset();
        f_.reset();
        // One file per group, loaded in an order none of the cases expects.
        if (c.pictures)
            Load(R"("mode=0", "content=1")", 0, {{"p0.jpg"}, {"p3.jpg"}, {"p1.jpg"}, {"p2.jpg"}});
        else
            Load(R"("mode=0", "content=1")", 0, {{"s0.flac"}, {"s2.flac"}, {"s1.flac"}, {"s3.flac"}});
        ASSERT_EQ(grid_->VisibleGroups.size(), 4u);
        menu_->Item("miGroupAscendingOrder")->trigger();
        menu_->Item(c.entry)->trigger();
        EXPECT_EQ(f_->Scan().GroupOrder, c.code);
        for (TGroupItems *g : grid_->VisibleGroups) ASSERT_TRUE(HasMetadata(g->At(0)));
        EXPECT_EQ(masters(), c.ascending);

        menu_->Item("miGroupDescendingOrder")->trigger();
        EXPECT_EQ(f_->Scan().GroupOrder, -c.code);
        QStringList reversed = QString::fromStdString(c.ascending).split(' ');
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(masters(), reversed.join(' ').toStdString());
    }
}

// A media search that compared no content and no information: highlighting by dimensions reads
// the pictures' sizes first. A cancel from the overlay stops after the file being read: the
// files read keep their facts, the highlight does not run and its entry stays unchecked. The
// next highlight reads only the rest; the one after reads nothing.
TEST_F(GridLoadAllGui, HighlightByDimensionsReadsFirstAndHonoursCancel) {
    Load(R"("mode=2", "image=1")", 1, {{"img_a.jpg", "img_b.jpg", "img_c.jpg", "img_d.jpg"}});
    ASSERT_TRUE(Cmd().InfoPreloadApplies());
    onProgress_ = [this](int p) {
        if (p == 2) Cmd().CancelFlag = 1; // the user clicks while the second file is read
    };
    menu_->Item("miHighlightSameDimensions")->trigger();
    EXPECT_EQ(overlay_.shown, 1);
    EXPECT_EQ(overlay_.hidden, 1);
    EXPECT_EQ(overlay_.positions, (std::vector<int>{1, 2}));
    EXPECT_EQ(Cmd().LastLoadReads(), 2);
    EXPECT_EQ(I("img_a.jpg")->Row.InfoStored, 1);
    EXPECT_EQ(I("img_b.jpg")->Row.InfoStored, 1);
    EXPECT_EQ(I("img_c.jpg")->Row.InfoStored, 0);
    EXPECT_EQ(I("img_d.jpg")->Row.InfoStored, 0);
    EXPECT_EQ(Cmd().HighlightMode(), 0);
    EXPECT_FALSE(menu_->Item("miHighlightSameDimensions")->isChecked());
    for (TScanItem *item : f_->Items()) EXPECT_EQ(item->Link->SubGroup, INT32_MAX);

    onProgress_ = nullptr;
    overlay_.positions.clear();
    menu_->Item("miHighlightSameDimensions")->trigger();
    EXPECT_EQ(overlay_.shown, 2);
    EXPECT_EQ(overlay_.positions, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Cmd().LastLoadReads(), 2);
    EXPECT_EQ(Cmd().HighlightMode(), 8);
    EXPECT_TRUE(menu_->Item("miHighlightSameDimensions")->isChecked());
    EXPECT_EQ(I("img_c.jpg")->Media().Width, 32);
    EXPECT_EQ(I("img_a.jpg")->Media().Width, 64);
    const int32_t big = I("img_a.jpg")->Link->SubGroup;
    EXPECT_NE(big, INT32_MAX);
    EXPECT_EQ(I("img_b.jpg")->Link->SubGroup, big);
    EXPECT_EQ(I("img_d.jpg")->Link->SubGroup, big);
    EXPECT_EQ(I("img_c.jpg")->Link->SubGroup, INT32_MAX);

    ASSERT_TRUE(Cmd().SetHighlight(8, 0));
    EXPECT_EQ(overlay_.shown, 2);
}

// A file deleted since the scan and a pipe put where a video was are skipped: no read blocks,
// nothing throws, the readable file gets its facts, and neither is asked for again.
TEST_F(GridLoadAllGui, GoneFilesAndPipesAreSkippedWithoutBlocking) {
    const QString gone = dir_.file("gone.mp4"), pipe = dir_.file("pipe.mp4");
    ASSERT_TRUE(QFile::copy(Media::Get().Path("v1.mp4"), gone));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    Load(R"("mode=2", "video=1")", 2, {{gone, pipe, "v3.mp4"}});
    ASSERT_TRUE(QFile::remove(gone));
    EXPECT_FALSE(Cmd().LoadAllMediaInfo());
    EXPECT_EQ(overlay_.shown, 1);
    EXPECT_EQ(Cmd().LastLoadReads(), 1);
    EXPECT_EQ(I("v3.mp4")->Row.InfoStored, 1);
    EXPECT_EQ(I("pipe.mp4")->Row.InfoStored, 0);
    EXPECT_FALSE(Cmd().LoadAllMediaInfo());
    EXPECT_FALSE(Cmd().LoadAllMetadata());
    EXPECT_EQ(overlay_.shown, 2); // the metadata of v3.mp4; the other two are not tried
    EXPECT_EQ(Cmd().LastLoadReads(), 1);
    EXPECT_FALSE(Cmd().LoadAllMetadata());
    EXPECT_EQ(overlay_.shown, 2);
}

// The batch rename reads the metadata, then the media facts, then opens its dialog. A cancel
// of the first read does not keep the second from running, but no dialog opens.
TEST_F(GridLoadAllGui, BatchRenameReadsBothThenOpensItsDialog) {
    for (bool cancelFirst : {false, true}) {
        SCOPED_TRACE(cancelFirst ? "cancel the metadata" : "no cancel");
        menu_ = nullptr;
        grid_.reset();
        f_.reset();
        overlay_ = Overlay();
        Load(R"("mode=0", "content=1")", 0, {{"img_a.jpg", "f44.flac", "v3.mp4"}});
        int opened = 0;
        bool readyAtOpen = false;
        menu_->ShowRenameNItems = [&](const QList<TGroupItems *> &groups, int32_t mode) {
            ++opened;
            EXPECT_EQ(groups.size(), 1);
            EXPECT_EQ(mode, 0);
            readyAtOpen = true;
            for (TScanItem *item : f_->Items())
                readyAtOpen = readyAtOpen && HasMetadata(item) && item->Row.InfoStored == 1;
        };
        onProgress_ = [&](int p) {
            if (cancelFirst && overlay_.shown == 1 && p == 1) Cmd().CancelFlag = 1;
        };
        menu_->Item("miRenameSelected")->trigger();
        EXPECT_EQ(overlay_.shown, 2);
        for (TScanItem *item : f_->Items())
            EXPECT_EQ(item->Row.InfoStored, 1) << item->NameText().toStdString();
        EXPECT_EQ(opened, cancelFirst ? 0 : 1);
        EXPECT_EQ(readyAtOpen, !cancelFirst);
        EXPECT_TRUE(HasMetadata(I("img_a.jpg")));
        EXPECT_EQ(HasMetadata(I("v3.mp4")), !cancelFirst);
    }
}

} // namespace gridloadalltest
