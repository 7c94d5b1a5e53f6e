// The identification's record of an accepted file turned into the pools' found-file record and
// from there into a scan item: a plain file, a link (its target's size and path), an archive
// member and a search-for file.
#include "ScanTestEnv.h"

#include "scan/identify/FoundFileRecord.h"

#include <QFile>

#include <gtest/gtest.h>

using scantest::TestScan;

namespace {

identify::FoundFile Walked(const QString &folder, const QString &name) {
    identify::FoundFile f;
    f.Folder = folder;
    f.Name = name;
    EXPECT_EQ(platform::GetFileFacts(f.FullName(), f.Facts, false), 0u);
    f.Size = f.Facts.size;
    return f;
}

} // namespace

TEST(FoundFile, RecordsOfPlainFilesLinksArchiveMembersAndSearchFiles) {
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("plain.bin"), QByteArray(1234, 'a'));
    qbtest::WriteFile(dir.file("target.bin"), QByteArray(5000, 'b'));
    ASSERT_TRUE(QFile::link(dir.file("target.bin"), dir.file("link.bin")));
    TestScan t;

    // A plain file: nothing of the other forms.
    {
        TFindData fd;
        TFoundFile found = MakeFoundFile(Walked(dir.path(), "plain.bin"), fd);
        EXPECT_EQ(found.Size, 1234u);
        EXPECT_EQ(found.Size, found.FindData->Size);
        EXPECT_EQ(found.FindData, &fd);
        EXPECT_TRUE(found.LinkTarget.isEmpty());
        EXPECT_EQ(found.Device, nullptr);
        EXPECT_EQ(found.ArchivePathLength, 0);
        EXPECT_EQ(found.ArchiveKind, 0);
        EXPECT_FALSE(found.Reference);
        TScanItem *item = t.share.Adopt(std::make_unique<TScanItem>(&t.share, found));
        EXPECT_EQ(item->FullPath(), dir.file("plain.bin"));
        EXPECT_EQ(item->Size, 1234u);
        EXPECT_FALSE(item->IsLink());
        EXPECT_EQ(item->Archive(), nullptr);
    }
    // A link as the walk records it: its own facts, the target's size and path.
    {
        identify::FoundFile walked = Walked(dir.path(), "link.bin");
        walked.Size = 5000;
        walked.LinkTarget = dir.file("target.bin");
        TFindData fd;
        TFoundFile found = MakeFoundFile(walked, fd);
        EXPECT_EQ(found.Size, 5000u);
        EXPECT_EQ(found.LinkTarget, dir.file("target.bin"));
        TScanItem *item = t.share.Adopt(std::make_unique<TScanItem>(&t.share, found));
        ASSERT_TRUE(item->IsLink());
        EXPECT_EQ(item->LinkTarget()->Size, 5000);
        EXPECT_EQ(item->LinkTarget()->Path, dir.file("target.bin"));
    }
    // An archive member of unknown size, found as a search-for file.
    {
        identify::FoundFile member;
        member.Folder = dir.file("a.zip") + "/sub";
        member.Name = "m.txt";
        member.Facts.size = 77;
        member.Size = -1;
        member.ArchivePathLength = int16_t(dir.file("a.zip").size());
        member.ArchiveKind = 2;
        member.Reference = true;
        TFindData fd;
        TFoundFile found = MakeFoundFile(member, fd);
        EXPECT_EQ(found.Size, 77u);
        EXPECT_EQ(found.ArchiveKind, 2);
        EXPECT_TRUE(found.Reference);
        TScanItem *item = t.share.Adopt(std::make_unique<TScanItem>(&t.share, found));
        ASSERT_NE(item->Archive(), nullptr);
        EXPECT_EQ(item->Archive()->ArchivePathLength, member.ArchivePathLength);
        EXPECT_TRUE(item->IsSearchedFile());
    }
}
