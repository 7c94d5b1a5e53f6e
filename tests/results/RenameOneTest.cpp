// Renaming one file: the part of the name selected for typing, the rename that never replaces
// a file nor leaves the folder, and the error message with its 8-digit code.
#include "ResultTestTexts.h"
#include "RecordedAnswers.h"
#include "JobTestEnv.h"

#include "results/RenameOne.h"

namespace renameonetest {

using Recorder = qbtest::RecordedAnswers;


TEST(RenameOne, TheNameWithoutItsLastExtensionIsSelected) {
    struct Case {
        const char *name;
        int length;
    } cases[] = {{"photo.jpg", 5}, {"archive.tar.gz", 11}, {"README", 6}, {".profile", 0}};
    for (const Case &c : cases) {
        const TNameSelection s = RenameSelection(c.name);
        EXPECT_EQ(s.Start, 0) << c.name;
        EXPECT_EQ(s.Length, c.length) << c.name;
    }
}

TEST(RenameOne, RenamesInPlaceAndNeverReplaces) {
    resultstest::EnglishTexts english;
    qbtest::Sandbox box;
    const QString w = box.work();
    jobtest::Groups g(true);
    jobtest::Put(w + "/photo.jpg", "photo");
    jobtest::Put(w + "/taken.jpg", "another file");
    TScanItem *item = g.Item(w + "/photo.jpg");
    Recorder seam;
    EXPECT_EQ(RenameOneItem(*item, "beach.jpg", &seam), 0u);
    EXPECT_EQ(item->NameText(), "beach.jpg");
    EXPECT_EQ(jobtest::Content(w + "/beach.jpg"), QByteArray("photo"));
    EXPECT_TRUE(seam.asked.isEmpty());
    // An existing name, an empty name and a name with a separator fail and change nothing.
    for (const QString &bad : {QString("taken.jpg"), QString(), QString("../escape.jpg")}) {
        seam.asked.clear();
        const uint32_t code = RenameOneItem(*item, bad, &seam);
        EXPECT_NE(code, 0u);
        EXPECT_EQ(item->NameText(), "beach.jpg");
        EXPECT_EQ(jobtest::Content(w + "/beach.jpg"), QByteArray("photo"));
        ASSERT_EQ(seam.asked.size(), 1);
        EXPECT_EQ(seam.asked[0], RenameFailureText(code));
    }
    EXPECT_EQ(jobtest::Content(w + "/taken.jpg"), QByteArray("another file"));
    EXPECT_FALSE(jobtest::Exists(box.work() + "/../escape.jpg"));
    EXPECT_EQ(RenameFailureText(183),
              "The file could not be renamed.\r\n\r\nError: 0x000000B7");
}

} // namespace renameonetest
