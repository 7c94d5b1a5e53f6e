// Pictures of the batch rename dialog in both shipped themes: the preview of a pattern over
// marked songs and photos, and the same dialog after a run with its marks and counters.
#include "results/RenameNItems.h"

#include "filetypes/IdCards.h"
#include "platform/Registry.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/pools/ScanGroup.h"
#include "settings/GlobalSettings.h"
#include "startup/Lang.h"
#include "support/Shots.h"
#include "support/TestEnv.h"
#include "ui/ImageData.h"
#include "ui/theme/ThemeApplier.h"
#include "ui/theme/Themes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Reports an empty list of system perceived types, so the id cards built in SetUp get no types
// from the machine running the test.
class RenameShotsNoSystemTypes : public IPerceivedTypes {
public:
    QList<TPerceivedTypeEntry> Enumerate() const override { return {}; }
};

// The fixture is parameterised by theme name; INSTANTIATE_TEST_SUITE_P at the end runs it once for
// each of the two shipped themes.
class RenameNItemsShotsGui : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override {
        // Language resources and id cards are created only when no global one is set yet.
        // Ownership is kept in lang_ and cards_, so TearDown clears only the globals that this
        // fixture installed.
        if (!gLangResources.load()) {
            lang_ = std::make_unique<TLangResources>(langDir_.path(), "<Quellbrook>");
            lang_->SetSource(3);
            gLangResources = lang_.get();
        }
        if (!gExtIdCards) {
            // RegistryDefaults runs before the store and the id cards are built over the temporary
            // settings.reg file.
            RegistryDefaults(true);
            store_ = std::make_unique<platform::TRegistryStore>(langDir_.file("settings.reg"));
            cards_ = std::make_unique<TExtIdCards>(TExtIdCardsSettings(), &types_, store_.get());
            gExtIdCards = cards_.get();
        }
    }
    void TearDown() override {
        // Members are destroyed after TearDown returns, so the globals are cleared first and never
        // point at freed objects.
        if (cards_) gExtIdCards = nullptr;
        if (lang_) gLangResources = nullptr;
    }

    // Makes the theme of that name (a folder of the built themes) the current one.
    static bool ApplyShotTheme(const QString &name) {
        // Themes are looked for in ../themes beside the test binary; a missing theme folder
        // returns false, which the test reports as themes not built.
        const QString folder = QCoreApplication::applicationDirPath() + "/../themes";
        if (!QDir(folder + '/' + name).exists()) return false;
        SetThemesFolderOverride(QDir(folder).absolutePath());
        // The data module container and the loaded theme fonts are created once and then reused by
        // later parameters, which only re-apply a theme.
        if (!dmContainer) dmContainer = std::make_unique<TdmContainer>();
        if (!Themes) Themes = LoadThemeFonts();
        ApplyTheme(*Themes, name, TThemeTargets());
        return true;
    }

    qbtest::TempDir langDir_;
    std::unique_ptr<TLangResources> lang_;
    RenameShotsNoSystemTypes types_;
    std::unique_ptr<platform::TRegistryStore> store_;
    std::unique_ptr<TExtIdCards> cards_;
};

TEST_P(RenameNItemsShotsGui, PreviewAndAfterARun) {
    const QString theme = GetParam();
    ASSERT_TRUE(ApplyShotTheme(theme)) << "themes not built";
    // Any theme name containing "Dark" gives the "dark" tag; every other name gives "blue".
    const QString tag = theme.contains("Dark") ? "dark" : "blue";

    qbtest::TempDir dir;
    const QString music = dir.file("Music/Live at the Harbour");
    const QString photos = dir.file("Music/Bonus CD");
    TScan scan;
    TGroupPool pool(&scan, 3, 3);
    // Items are adopted by this device, which keeps them alive for the whole test while the groups
    // and the dialog hold raw pointers to them.
    TGroopPoolDevice share(&pool, true);
    std::vector<std::unique_ptr<nsScan::TGroupItems>> groups;
    QList<nsScan::TGroupItems *> shown;
    const struct {
        const char *folder;
        const char *name;
        int track;
        const char *title;
        bool marked;
        int group;
    } files[] = {
        {"m", "01 intro.mp3", 1, "Intro", true, 0},
        {"m", "01 intro (copy).mp3", 1, "Intro", false, 0},
        {"m", "track02.mp3", 2, "Harbour Lights", true, 1},
        {"m", "track02 - copy.mp3", 2, "Harbour Lights", true, 1},
        {"m", "song 3.mp3", 3, "Northern Wind", true, 2},
        {"p", "bonus.mp3", 4, "Bonus", true, 3},
        {"p", "bonus (1).mp3", 4, "Bonus", true, 3},
        {"m", "untitled.mp3", 5, "Live/Remix", true, 4}, // no name: fails
    };
    for (const auto &f : files) {
        const QString path = (f.folder[0] == 'm' ? music : photos) + '/' + f.name;
        // Each file on disk is 1500 + 700 x track bytes (track 2 gives 2900). The FindData size
        // below uses the same formula, so each item agrees with its file.
        qbtest::WriteFile(path, QByteArray(1500 + f.track * 700, 'x'));
        TFindData fd;
        fd.Name = QString::fromUtf8(f.name);
        fd.Size = uint64_t(1500 + f.track * 700);
        // The write time grows by a fixed step with the track number, so files in the same group
        // share a time and files in different groups do not.
        fd.LastWriteTime = 133900000000000000ull + uint64_t(f.track) * 36000000000ull;
        TFoundFile found;
        found.Folder = f.folder[0] == 'm' ? music : photos;
        found.FindData = &fd;
        TScanItem *item = share.Adopt(std::make_unique<TScanItem>(&share, found));
        item->SetMetadata(std::make_unique<TScanItemMetadata>());
        item->Metadata()->Loaded = true;
        item->Metadata()->Value3 = int16_t(f.track);
        item->Metadata()->Texts[2] = QString::fromUtf8(f.title);
        // Groups are created on demand until the file's group index exists; indexes 0 to 4 give
        // five groups.
        while (int(groups.size()) <= f.group)
            groups.push_back(std::make_unique<nsScan::TGroupItems>(&pool, nullptr, nullptr, 0));
        groups[size_t(f.group)]->AddItem(item);
        // Checked is 1 for a marked file and 0 otherwise; only marked files take part in the
        // rename.
        item->Link->Checked = f.marked ? 1 : 0;
    }
    for (auto &g : groups) shown.append(g.get());

    TfRenameNItems d(nullptr, 3, shown);
    d.leReplacementPatterns->setText("<mTN(2,\"0\")>-<mTI><e>");
    qbtest::SaveShot(&d, "RenameNItems", tag);
    // The lower part of the palette: the counters with their examples and the media tags.
    d.sbBalises->verticalScrollBar()->setValue(15 * 18);
    qbtest::SaveShot(&d, "RenameNItemsPalette", tag);
    d.sbBalises->verticalScrollBar()->setValue(0);

    // The warning after the run is answered as soon as it shows.
    QTimer answer;
    // Rename opens a modal warning and blocks inside its event loop. This timer keeps firing every
    // 20 ms within that loop and ends the first modal dialog it finds with done(1), then stops.
    QObject::connect(&answer, &QTimer::timeout, [&answer] {
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            box->done(1);
            answer.stop();
        }
    });
    answer.start(20);
    d.Rename();
    qbtest::SaveShot(&d, "RenameNItemsAfterRun", tag);
    // Seven of the eight files are marked, which gives the denominator of every counter.
    EXPECT_EQ(d.leRenamedOk->text(), "4/7");
    EXPECT_EQ(d.leRenamedOKRenamed->text(), "2/7");
    EXPECT_EQ(d.leRenamedKO->text(), "1/7");
    // Pending events are processed once before the dialog, the items and the temporary folder go
    // out of scope.
    QCoreApplication::processEvents();
}

INSTANTIATE_TEST_SUITE_P(Themes, RenameNItemsShotsGui, ::testing::Values("QBK Blue", "QBK Dark"));

} // namespace
