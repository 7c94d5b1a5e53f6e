// The options of the parameters page reach the scan that Start begins in the real main window,
// offscreen: each control set both ways, a scan started each time, the scan's parameters and
// what it found compared. Also what the scan says about itself: the start log and the settings
// summary of its result tab list the filters it ran with.
#include "mainwindow/MainWindowHarness.h"

#include "mainwindow/ScanConfig.h"
#include "mainwindow/ScanResultTab.h"
#include "platform/Process.h"
#include "results/ResultGrid.h"
#include "results/ResultTabHandlers.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/ScanList.h"
#include "scan/folders/DuplicateFolders.h"
#include "scan/pools/ScanGroup.h"
#include "sources/ZipArchiveAccess.h"
#include "ui/widgets/TreeEx.h"
#include "support/ScannedTab.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using qbtest::MainWindowHarness;

namespace scanoptionsguitest {

const QByteArray kSame = "the same content, long enough\n";

// Fixture that opens the real main window through a ScannedTab and works its controls by object
// name. The temp folder, clock, refusal list and harness all belong to tab_, and the reference
// members alias them. tab_ is declared before those references, so it is built first and they bind
// to a live object.
class ScanOptionsGui : public ::testing::Test {
protected:
    // The parts of the program's start that scans from the window go through: the scan page,
    // archive members read through 7zz, the result tab with its grid and panel.
    ScanOptionsGui()
        : tab_(std::make_unique<qbtest::ScannedTab>(
              QStringLiteral("QBK Blue"), [](MainWindowHarness &) { InstallZipArchiveAccess(); })),
          box(tab_->box), now(tab_->Now()), refusals(tab_->refusals), harness(tab_->harness) {
        // Every scan of this fixture starts in mode 0 unless a test changes it.
        W().SetScanMode(0);
    }
    // Stops each scan that has not ended and pumps events for up to 10 s, so that no scan outlives
    // the fixture. The body runs before tab_ is destroyed, so the harness still exists here.
    ~ScanOptionsGui() override {
        if (W().ScanList())
            for (int i = 0; i < W().ScanList()->GetCount(true); ++i) {
                TScan *s = W().ScanList()->GetScan(i);
                if (!s->IsEnded(false)) s->OnStopClick();
            }
        qbtest::PumpUntil([&] { return AllEnded(); }, std::chrono::seconds(10));
    }
    TfMain &W() { return harness->W(); }
    bool AllEnded() {
        // The harness may already be gone, or the window may have no scan list; with no scans to
        // wait for, the answer is true.
        if (!harness || !W().ScanList()) return true;
        for (int i = 0; i < W().ScanList()->GetCount(true); ++i)
            if (!W().ScanList()->GetScan(i)->IsEnded(false)) return false;
        return true;
    }
    // Start as the user presses it, the guard time passed; the new scan once it has ended.
    TScan *StartAndWait() {
        // The new scan is expected at index `before`, the first slot past the scans that already
        // existed.
        const int before = W().ScanList()->GetCount(true);
        W().Ctl<QAbstractButton>("bStart")->click();
        // Moves the fixture's clock past the guard time between two starts, so the next call's
        // click is not refused as too soon.
        now += 2000;
        // A refused start adds no scan, and the caller then prints the refusals.
        if (W().ScanList()->GetCount(true) != before + 1) return nullptr;
        TScan *scan = W().ScanList()->GetScan(before);
        if (!qbtest::PumpUntil([&] { return scan->IsEnded(false); })) return nullptr;
        // The duplicate folders are searched when the user asks for them, after the files.
        auto *tab = dynamic_cast<TScanResultTab *>(scan->Window);
        // With no result tab, or with the folder button disabled, the scan is returned with its
        // file groups only.
        if (!tab || !tab->sbFilterFolders->isEnabled()) return scan;
        tab->sbFilterFolders->click();
        // The click runs the scan again. The wait ends only when the scan has ended and its
        // duplicate folders have handed over their groups.
        if (!qbtest::PumpUntil([&] {
                return scan->IsEnded(false) && scan->DuplicateFolders &&
                       scan->DuplicateFolders->GroupsHanded;
            }))
            return nullptr;
        return scan;
    }
    // What a scan found: the files it looked at, its groups of paths below the tree and the
    // duplicate folders.
    QString Found(TScan &scan) {
        // The result is built in one fixed order: paths within a group are sorted, then the groups
        // themselves are sorted. Two scans that found the same things therefore give equal
        // strings, whatever the order of their pools.
        QStringList groups;
        for (const auto &pool : scan.Pools)
            for (size_t i = 0; pool && i < pool->GroupCount(); ++i) {
                nsScan::TGroupItems *g = pool->Group(i);
                // Null and empty groups are left out, so they do not add "{}" to the result.
                if (!g || g->Count() == 0) continue;
                QStringList names;
                for (int32_t i = 0; i < g->Count(); ++i)
                    names << g->At(i)->FullPath().mid(tree().size() + 1);
                names.sort();
                groups << names.join(u',');
            }
        groups.sort();
        // Duplicate folders are only counted; their paths are not listed.
        const int64_t folderGroups = scan.DuplicateFolders ? scan.DuplicateFolders->GroupCount : 0;
        return QStringLiteral("files=%1 folders=%2 {%3}")
            .arg(scan.FilesToScan)
            .arg(folderGroups)
            .arg(groups.join(QStringLiteral("} {")));
    }
    QString tree() const { return box.file("tree"); }
    void Write(const QString &name, const QByteArray &data) {
        qbtest::WriteFile(tree() + '/' + name, data);
    }
    // An archive made by the real 7zz from files of a folder of its own.
    void Pack(const QString &archive, const QStringList &args, const QString &member) {
        const QString src = box.file("src");
        qbtest::WriteFile(src + '/' + member, kSame);
        platform::ProcessOptions o;
        o.program = QStringLiteral("7zz");
        // Builds the command "a -bd <args> -- <archive> <member>"; the archive lands in the tree
        // beside the other files.
        o.args = QStringList{"a", "-bd"} + args + QStringList{"--", tree() + '/' + archive, member};
        o.workingDir = src;
        // ASSERT_TRUE in a void helper returns from Pack only; the calling test goes on.
        ASSERT_TRUE(platform::RunProcess(o).Succeeded());
    }
    void Check(const char *name, bool on) { W().Ctl<QAbstractButton>(name)->setChecked(on); }
    void Item(const char *name, int index) { W().Ctl<QComboBox>(name)->setCurrentIndex(index); }
    void Text(const char *name, const QString &text) { W().Ctl<QLineEdit>(name)->setText(text); }

private:
    std::unique_ptr<qbtest::ScannedTab> tab_;

protected:
    qbtest::TempDir &box;
    uint32_t &now;
    QStringList &refusals;
    std::unique_ptr<MainWindowHarness> &harness;
};

TEST_F(ScanOptionsGui, EveryOptionOfTheParametersPageReachesTheScan) {
    // base.bin and copy.bin are equal; other copies hide in a zip, in a gzip file (an archive
    // that cannot be written back), in a hidden file and in a hidden folder. Two folders hold
    // the same two files.
    Write("base.bin", kSame);
    Write("copy.bin", kSame);
    Write(".hidden.bin", kSame);
    Write(".hid/inner.bin", kSame);
    for (const char *folder : {"d1", "d2"}) {
        Write(QString("%1/one.txt").arg(folder), "first file of a folder");
        Write(QString("%1/two.txt").arg(folder), "second file of a folder");
    }
    Pack("pack.zip", {"-tzip"}, "member.bin");
    Pack("pack.gz", {"-tgzip"}, "gz.bin");
    // base.bin and copy.bin were written in March 2024 and last read an hour ago.
    for (const char *name : {"base.bin", "copy.bin"}) {
        QFile f(tree() + '/' + name);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The modification time falls inside the March range that the date row sets, while the
        // access time falls outside it. Which date kind is chosen therefore decides whether the
        // pair passes the filter.
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2024, 3, 10), QTime(12, 0)),
                                  QFileDevice::FileModificationTime));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                  QFileDevice::FileAccessTime));
    }
    // The tree is ticked once; basePage never touches it.
    W().Tree()->SetPathCheck(tree(), true);

    // The page as every row starts from: archives, hidden items and the options below off.
    auto basePage = [&] {
        // The loop variable shadows the member box inside this lambda only.
        for (const char *box :
             {"cbScanArchives", "cbArchivesScanArchivesUnalterable", "cbArchivesLikeFolder",
              "cbScanHiddenFiles", "cbScanHiddenFolders", "tsMinMaxFileDate",
              "cbDuplFoldersFastMode", "cbRegroupEmptyMetadata", "cbCompareCodecByFamily",
              "cbCompareDurationVideo", "cbCompareDurationAudio"})
            Check(box, false);
        // The limits 100 and 10 are set with unit index 2. The on sides of the size rows either
        // shrink them to 0 or switch to unit 0, where the "unit" rows expect ArchivesSizeMax of
        // exactly 100 or ArchivesFileSizeMax of exactly 10.
        Text("leArchivesSizeMax", "100");
        Item("cbArchivesSizeMax", 2);
        Text("leArchivesFileSizeMax", "10");
        Item("cbArchivesFileSizeMax", 2);
        Item("cbItemDateType", 2);
        Text("leImageMargin100Value", "0");
        Item("cbImageMargin100Mode", 0);
        Item("cmbVideoAnalysisMode", 0);
        Item("cmbMediaSimilarContentSearchMode", 0);
    };

    // Paths of archive members as Found prints them: the archive's path, then the member's name.
    const QString zipMember = "pack.zip/member.bin", gzMember = "pack.gz/gz.bin";
    struct Row {
        const char *what;
        std::function<void()> before;                // what the row needs beside its control
        std::function<void(bool)> set;               // the control off (false) or on (true)
        std::function<bool(const TScanParams &)> on; // the field says the control was on
        // Whether the two sides of the row must find different things. If false, they must find
        // the same.
        bool changesResult;
    };
    const std::vector<Row> rows = {
        {"scan archives", nullptr, [&](bool v) { Check("cbScanArchives", v); },
         [](const TScanParams &p) { return p.ScanArchives; }, true},
        {"archives that cannot be written back", [&] { Check("cbScanArchives", true); },
         [&](bool v) { Check("cbArchivesScanArchivesUnalterable", v); },
         [](const TScanParams &p) { return p.ScanArchivesUnalterable; }, true},
        {"archives like folders", [&] { Check("cbScanArchives", true); },
         [&](bool v) { Check("cbArchivesLikeFolder", v); },
         [](const TScanParams &p) { return p.ArchivesLikeFolder; }, true},
        {"largest archive", [&] { Check("cbScanArchives", true); },
         [&](bool v) { Text("leArchivesSizeMax", v ? "0" : "100"); },
         [](const TScanParams &p) { return p.ArchivesSizeMax == 0; }, true},
        {"unit of the largest archive", [&] { Check("cbScanArchives", true); },
         [&](bool v) { Item("cbArchivesSizeMax", v ? 0 : 2); },
         [](const TScanParams &p) { return p.ArchivesSizeMax == 100; }, true},
        {"largest archived file", [&] { Check("cbScanArchives", true); },
         [&](bool v) { Text("leArchivesFileSizeMax", v ? "0" : "10"); },
         [](const TScanParams &p) { return p.ArchivesFileSizeMax == 0; }, true},
        {"unit of the largest archived file", [&] { Check("cbScanArchives", true); },
         [&](bool v) { Item("cbArchivesFileSizeMax", v ? 0 : 2); },
         [](const TScanParams &p) { return p.ArchivesFileSizeMax == 10; }, true},
        {"hidden files", nullptr, [&](bool v) { Check("cbScanHiddenFiles", v); },
         [](const TScanParams &p) { return p.ScanHiddenFiles; }, true},
        {"hidden folders", nullptr, [&](bool v) { Check("cbScanHiddenFolders", v); },
         [](const TScanParams &p) { return p.ScanHiddenFolders; }, true},
        {"file date kind",
         [&] {
             // Files written in March 2024: last read today, they are none.
             Check("tsMinMaxFileDate", true);
             // The range runs from 1 March to 1 April 2024, around the modification date of 10
             // March.
             W().Ctl<QDateTimeEdit>("dtpFileDateMin")
                 ->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
             W().Ctl<QDateTimeEdit>("dtpFileDateMax")
                 ->setDateTime(QDateTime(QDate(2024, 4, 1), QTime(0, 0)));
         },
         [&](bool v) { Item("cbItemDateType", v ? 1 : 2); },
         [](const TScanParams &p) { return p.ItemDateType == 1; }, true},
        // The fast search finds the same folders from the walk's own records.
        {"fast duplicate-folder search", nullptr,
         [&](bool v) { Check("cbDuplFoldersFastMode", v); },
         [](const TScanParams &p) { return p.DuplicateFoldersFastMode; }, false},
        {"image margin", nullptr, [&](bool v) { Text("leImageMargin100Value", v ? "12" : "0"); },
         [](const TScanParams &p) { return p.ImageMargin100Value == 12; }, false},
        {"image margin mode", nullptr, [&](bool v) { Item("cbImageMargin100Mode", v ? 2 : 0); },
         [](const TScanParams &p) { return p.ImageMargin100Mode == 2; }, false},
        {"video analysis", nullptr, [&](bool v) { Item("cmbVideoAnalysisMode", v ? 1 : 0); },
         [](const TScanParams &p) { return p.VideoAnalysisMode == 1; }, false},
        {"similar-content search", nullptr,
         [&](bool v) { Item("cmbMediaSimilarContentSearchMode", v ? 1 : 0); },
         [](const TScanParams &p) { return !p.SimilarContentSearchDefault; }, false},
        {"regroup empty metadata", nullptr, [&](bool v) { Check("cbRegroupEmptyMetadata", v); },
         [](const TScanParams &p) { return p.bRegroupEmptyMetadata; }, false},
        {"codec by family", nullptr, [&](bool v) { Check("cbCompareCodecByFamily", v); },
         [](const TScanParams &p) { return p.bCompareCodecByFamily; }, false},
        {"video durations", nullptr, [&](bool v) { Check("cbCompareDurationVideo", v); },
         [](const TScanParams &p) { return p.bCompareDurationVideo; }, false},
        {"audio durations", nullptr, [&](bool v) { Check("cbCompareDurationAudio", v); },
         [](const TScanParams &p) { return p.bCompareDurationAudio; }, false},
    };
    // The key is the row's name followed by " on" or " off", for example "scan archives on".
    std::map<std::string, QString> found; // row and side: what the scan found
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Indexed by the bool, so result[0] is the off side and result[1] the on side.
        QString result[2];
        for (bool v : {false, true}) {
            // The order matters. basePage clears the page, then before turns on what the row
            // depends on (for example archives, which basePage switched off). The row's own
            // control is set last, so it wins.
            basePage();
            if (row.before) row.before();
            row.set(v);
            TScan *scan = StartAndWait();
            // The first start that fails ends the whole test, because later rows would compare
            // against nothing.
            ASSERT_NE(nullptr, scan) << refusals.join('\n').toStdString();
            // Checks that the control's state reached the parameters of the scan it started.
            EXPECT_EQ(v, row.on(scan->Params));
            result[v] = Found(*scan);
            found[std::string(row.what) + (v ? " on" : " off")] = result[v];
        }
        // The failure message prints the off side; the on side can be read from found.
        if (row.changesResult)
            EXPECT_NE(result[0], result[1]) << result[0].toStdString();
        else
            EXPECT_EQ(result[0], result[1]);
    }
    // What the scans found, where the options matter.
    EXPECT_EQ("files=8 folders=1 {base.bin,copy.bin} {d1,d2} {d1/one.txt,d2/one.txt} "
              "{d1/two.txt,d2/two.txt}",
              found["scan archives off"].toStdString());
    // With archives on, the zip member joins the pair. The gzip member is still left out.
    EXPECT_TRUE(found["scan archives on"].contains("{base.bin,copy.bin," + zipMember + "}"))
        << found["scan archives on"].toStdString();
    EXPECT_FALSE(found["scan archives on"].contains(gzMember));
    // Both members join. Sorting puts "pack.gz" before "pack.zip".
    EXPECT_TRUE(found["archives that cannot be written back on"].contains(
        "{base.bin,copy.bin," + gzMember + "," + zipMember + "}"))
        << found["archives that cannot be written back on"].toStdString();
    // On every size-limit row, turning the option on keeps the zip member out.
    for (const char *noMember :
         {"largest archive on", "unit of the largest archive on", "largest archived file on",
          "unit of the largest archived file on"})
        EXPECT_FALSE(found[noMember].contains(zipMember)) << noMember;
    // Sorted, the dot of ".hidden.bin" puts it before the letters.
    EXPECT_TRUE(found["hidden files on"].contains("{.hidden.bin,base.bin,copy.bin}"));
    EXPECT_TRUE(found["hidden folders on"].contains("{.hid/inner.bin,base.bin,copy.bin}"));
    // The off side keeps the pair. The on side selects the date kind under which the March files
    // fall outside the range, so the pair drops out.
    EXPECT_TRUE(found["file date kind off"].contains("{base.bin,copy.bin}"));
    EXPECT_FALSE(found["file date kind on"].contains("{base.bin,copy.bin}"));
    // The fast mode still finds the one duplicate folder pair of d1 and d2.
    EXPECT_TRUE(found["fast duplicate-folder search on"].contains("folders=1"));
}

TEST_F(ScanOptionsGui, AFilteredScanReportsItsFiltersInItsLogAndItsSettingsSummary) {
    // Three files of one content. The *.bin wildcard removes note.txt, so only the pair of .bin
    // files remains.
    for (const char *name : {"keep.bin", "keep2.bin", "note.txt"}) Write(name, kSame);
    W().Tree()->SetPathCheck(tree(), true);
    Check("tsFilenameWildcards", true);
    W().Ctl<QComboBox>("cobFilenameWildcards")->setCurrentText("*.bin");
    // Inverted, a pattern that matches no path excludes nothing. It only has to appear in the
    // summary and in the log.
    Check("tsPathWildcards", true);
    Check("cbPathWildcardsInv", true);
    W().Ctl<QPlainTextEdit>("mPathWildcards")->setPlainText("*nothere*");
    Check("tsMinMaxFileDate", true);
    // The range is wide enough for every file. Each date and time field has its own digits, so the
    // formatted text checks them all.
    W().Ctl<QDateTimeEdit>("dtpFileDateMin")
        ->setDateTime(QDateTime(QDate(2000, 1, 2), QTime(3, 4)));
    W().Ctl<QDateTimeEdit>("dtpFileDateMax")
        ->setDateTime(QDateTime(QDate(2099, 5, 6), QTime(7, 8)));
    // 2 with unit 0 and 1 with unit 2 give "2 B < Size < 1 MB" in the summary and "2 < Size <
    // 1048576" in the log. The 30-byte files pass.
    Check("tsMinMaxFileSize", true);
    Text("leFileSizeMin", "2");
    Item("cbFileSizeMinUnit", 0);
    Text("leFileSizeMax", "1");
    Item("cbFileSizeMaxUnit", 2);
    Check("cbScanHiddenFiles", true);
    Check("cbScanArchives", true);
    // Year-first dates are why the expected texts read "2000/01/02 03:04".
    Item("cbDateFormat", 1); // year first
    TScan *scan = StartAndWait();
    ASSERT_NE(nullptr, scan) << refusals.join('\n').toStdString();
    // No duplicate folders here: the two matching files lie in the same folder.
    EXPECT_EQ("files=2 folders=0 {keep.bin,keep2.bin}", Found(*scan).toStdString());

    // The settings summary beside the files-to-analyse counter.
    const auto summaries = W().findChildren<QWidget *>("imNumFiles2Scan");
    ASSERT_EQ(1, summaries.size());
    const QString summary = summaries[0]->toolTip();
    for (const char *line : {"Filters", "*.bin", "Rev. (*nothere*)",
                             "2000/01/02 03:04 < Date < 2099/05/06 07:08", "2 B < Size < 1 MB"})
        EXPECT_TRUE(summary.contains(QString::fromUtf8(line))) << line << "\n"
                                                               << summary.toStdString();

    // The start's log record.
    QString start;
    // If several records match, the last one is kept.
    for (const TLogRecordText &r : harness->Records())
        if (r.Text.contains("Starting new scan")) start = r.Text;
    // The log gives sizes in bytes. ArchivesSizeMax shows 104857600, which is 100 × 1048576, just
    // as the 1 MB size limit shows as 1048576.
    for (const char *line : {"Filter FileName:[1] *.bin", "Filter Path:[255] *nothere*",
                             "Filter FileDate:[1] 2000/01/02 03:04 < Date < 2099/05/06 07:08",
                             "Filter FileSize:[1] 2 < Size < 1048576", "ScanHiddenFiles:true",
                             "ScanArchives:true", "ArchivesSizeMax:104857600 bytes"})
        EXPECT_TRUE(start.contains(QString::fromUtf8(line))) << line << "\n" << start.toStdString();
}

} // namespace scanoptionsguitest
