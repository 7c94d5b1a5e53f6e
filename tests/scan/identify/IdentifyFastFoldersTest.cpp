// Fast mode of the duplicate-folder search: the identification walk builds the folder records
// itself (every file of non-zero size, whatever the filters decided), and the search over them
// finds the groups of its own walk; a folder reached under two paths is recorded once.
#include "../DuplicateFoldersEnv.h"

#include "scan/identify/IdentifyThread.h"

#include <unistd.h>

#include <set>

namespace {

using namespace dftest;
using namespace identify;

class FolderHost : public IdentifyHost {
public:
    explicit FolderHost(TDuplicateFolders *search) : search_(search) {}
    void AddFile(int32_t, int32_t, const FoundFile &) override { ++files; }
    void Log(uint32_t, const QString &, const QString &, const QString &, int32_t) override {}
    void ThreadDone(TDevicePathsTh *) override {}
    TDuplicateFolders *FastFolderSearch() override { return search_; }
    std::atomic<int> files{0};

private:
    TDuplicateFolders *search_;
};

TEST(IdentifyFastFolders, RecordsOfTheIdentificationGiveTheGroupsOfTheWalk) {
    qbtest::TempDir dir;
    const QByteArray a = Bytes(6000, 1), b = Bytes(300, 2), c = Bytes(5000, 3);
    MakeTree(dir.path(), {{"X1/Y1/a", a},
                          {"X1/Y1/b", b},
                          {"X1/c", c},
                          {"X1/e/", {}},
                          {"X1/z/empty", {}},
                          {"X2/Y2/a", a},
                          {"X2/Y2/b", b},
                          {"X2/c", c},
                          {"Y3/a", a},
                          {"Y3/b", b},
                          {"lone/a", a}});
    ASSERT_EQ(::symlink(QFile::encodeName(dir.file("X1")).constData(),
                        QFile::encodeName(dir.file("Y3/loop")).constData()),
              0);
    const RunResult walked = RunSearch({dir.path()});
    ASSERT_EQ(walked.Found, Groups({{"X1", "X2"}, {"X1/Y1", "X2/Y2", "Y3"}}));

    for (bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        TScanCriteria criteria;
        QString error;
        BuildCriteria(criteria, {QStringLiteral("content=1")}, &error);
        TScan scan(criteria, TScanParams());
        auto pool = std::make_unique<TScanFileX>(&scan, 0);
        pool->AddShares({TShareDesc{QStringLiteral("0-"), 1, true}});
        TDuplicateFolders fast(&scan, true);
        FolderHost host(&fast);
        IdentifyParams params;
        params.FollowJunctionPoints = follow;
        // The filters keep only files of 1000 bytes or more; the folders still see every file.
        params.FilterFileSizeMode = 1;
        params.FilterFileSizeMin = 1000;
        params.FilterFileSizeMax = UINT64_MAX;
        RunIdentification(params, {ScanPath{dir.path(), true}}, {}, 1, nullptr, &host);
        if (!follow) {
            EXPECT_EQ(host.files.load(), 6) << "the a and c files only";
        }
        std::vector<QString> paths;
        for (const auto &f : fast.FolderList())
            paths.push_back(QDir(dir.path()).relativeFilePath(f->Path));
        std::sort(paths.begin(), paths.end());
        std::vector<QString> expected = walked.FolderPaths;
        std::sort(expected.begin(), expected.end());
        // Followed or not, X1 is recorded once (under X1 or under Y3/loop).
        if (!follow) {
            EXPECT_EQ(paths, expected);
        }
        EXPECT_EQ(paths.size(), expected.size());
        fast.Search(pool.get(), nullptr, nullptr);
        fast.HandGroupsToScan();
        Groups groups;
        for (size_t g = 0; g < pool->GroupCount(); ++g) {
            QStringList list;
            for (TScanItem *item : *pool->Group(g)) list << item->FullPath();
            groups.push_back(list);
        }
        if (!follow) {
            EXPECT_EQ(Relative(groups, dir.path()), walked.Found);
        } else {
            // Where the link was walked first, X1's content lies inside Y3: one group is left.
            EXPECT_GE(groups.size(), 1u);
        }
        // No folder is grouped with itself under another path.
        for (const QStringList &g : groups) {
            std::set<QString> real;
            for (const QString &p : g) real.insert(QFileInfo(p).canonicalFilePath());
            EXPECT_EQ(real.size(), size_t(g.size()));
        }
    }
}

// A folder holding a sub-folder that is a loop back to an ancestor holds a tree its look-alike
// does not: followed, the loop is skipped, and the folder is never grouped with that look-alike,
// by the walk of the folder search or by the identification's records.
TEST(IdentifyFastFolders, AFolderHoldingALoopIsNoCopy) {
    qbtest::TempDir dir;
    const QByteArray a = Bytes(6000, 1), b = Bytes(300, 2);
    MakeTree(dir.path(), {{"t/A/a", a}, {"t/A/b", b}, {"t/B/a", a}, {"t/B/b", b}});
    ASSERT_EQ(::symlink(QFile::encodeName(dir.file("t")).constData(),
                        QFile::encodeName(dir.file("t/A/again")).constData()),
              0);
    const QString root = dir.file("t");
    RunOptions unfollowed;
    // Links not followed: A holds a and b and a link with no content, like B.
    EXPECT_EQ(RunSearch({root}, unfollowed).Found, Groups({{"A", "B"}}));
    RunOptions followed;
    followed.Follow = true;
    EXPECT_EQ(RunSearch({root}, followed).Found, Groups());

    TScanCriteria criteria;
    QString error;
    BuildCriteria(criteria, {QStringLiteral("content=1")}, &error);
    TScan scan(criteria, TScanParams());
    auto pool = std::make_unique<TScanFileX>(&scan, 0);
    pool->AddShares({TShareDesc{QStringLiteral("0-"), 1, true}});
    TDuplicateFolders fast(&scan, true);
    FolderHost host(&fast);
    IdentifyParams params;
    params.FollowJunctionPoints = true;
    RunIdentification(params, {ScanPath{root, true}}, {}, 1, nullptr, &host);
    fast.Search(pool.get(), nullptr, nullptr);
    fast.HandGroupsToScan();
    for (size_t g = 0; g < pool->GroupCount(); ++g)
        for (TScanItem *item : *pool->Group(g))
            EXPECT_FALSE(item->FullPath().endsWith("/A") || item->FullPath().endsWith("/B"))
                << item->FullPath().toStdString();
}

} // namespace
