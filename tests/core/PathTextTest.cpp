/*
 * Checks the path-text helpers on '/'-separated paths: cutting at the n-th separator counted from
 * the start or from the end, finding the mount root of a path, taking the last part, comparing
 * folder nesting, joining parts and rewriting the head of each list item. Every case works on
 * plain text except one, which asks the live mount table for the root of a temporary folder.
 */
#include "core/PathText.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

TEST(PathText, CuttingAtTheNthSeparator) {
    struct Case {
        const char *path;
        int n;
        const char *left, *right, *fromEnd;
    };
    // LeftToNthBackslash returns the text before the n-th '/', and RightOfNthBackslash the text
    // after it. An n of 0 gives an empty left and the whole path as the right, and an n past the
    // last separator gives the whole path as the left. When counting from the end, a match at the
    // first character, or no match at all, returns the whole path, so "/a/b/c" at 2 is "b/c" but
    // at 3 is the whole path.
    const Case cases[] = {
        {"/a/b/c", 2, "/a", "b/c", "b/c"},
        {"/a/b/c", 5, "/a/b/c", "", "/a/b/c"},
        {"/a/b/c", 0, "", "/a/b/c", "/a/b/c"},
        {"/a/b/c", 1, "", "a/b/c", "c"},
        {"/a/b/c", 3, "/a/b", "c", "/a/b/c"}, // the 3rd from the end is the first character
        {"/a/b/c", 4, "/a/b/c", "", "/a/b/c"},
        {"/x", 1, "", "x", "/x"},
        {"name", 1, "name", "", "name"},
        {"a//b", 2, "a/", "b", "/b"},
        {"", 1, "", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LeftToNthBackslash(c.path, c.n), c.left) << c.path << ' ' << c.n;
        EXPECT_EQ(RightOfNthBackslash(c.path, c.n), c.right) << c.path << ' ' << c.n;
        EXPECT_EQ(RightOfNthBackslashFromEnd(c.path, c.n), c.fromEnd) << c.path << ' ' << c.n;
    }
}

TEST(PathText, RootsAndLastParts) {
    // The root is the longest mount point whose whole components begin the path. A mount's
    // trailing '/' is ignored, a relative path has no root, and a path that starts with '#' takes
    // its first component as the root.
    const QStringList mounts = {"/", "/media/usb", "/media/usb/inner/", "/home"};
    struct Case {
        const char *path, *root;
    };
    const Case cases[] = {
        {"/media/usb/DCIM/x.jpg", "/media/usb"},
        {"/media/usb", "/media/usb"},
        {"/media/usb2/x", "/"}, // whole components only
        {"/media/usb/inner/y", "/media/usb/inner"},
        {"/home/me", "/home"},
        {"/etc/fstab", "/"},
        {"relative/x", ""},
        {"", ""},
        {"#Phone/Internal/DCIM", "#Phone"},
        {"#Phone", "#Phone"},
    };
    for (const Case &c : cases) EXPECT_EQ(GetPathRoot(c.path, mounts), c.root) << c.path;

    // With the live mount table the root of a folder is a mount point that holds it.
    qbtest::TempDir dir;
    // The one-argument form reads the system's mount table instead of a given list.
    const QString root = GetPathRoot(dir.path());
    ASSERT_FALSE(root.isEmpty());
    EXPECT_TRUE(root == "/" || dir.path() == root || dir.path().startsWith(root + "/"))
        << root.toStdString();
    EXPECT_EQ(GetPathRoot("relative"), "");

    struct Last {
        const char *path, *last;
    };
    // One trailing '/' is dropped before the last part is taken, so "a//" ends in an empty part
    // and "/" gives nothing.
    const Last lasts[] = {
        {"/a/b/", "b"}, {"/a/b", "b"},         {"/", ""}, {"name", "name"}, {"a//", ""},
        {"", ""},       {"#Phone/", "#Phone"},
    };
    for (const Last &l : lasts) EXPECT_EQ(LastPathPart(l.path), l.last) << l.path;
}

// Folder identity is exact on Linux: letter case makes another folder.
TEST(PathText, NestingOfFolders) {
    struct Case {
        const char *a, *b;
        int result;
    };
    // The result is -1 when a holds b, 1 when b holds a, 3 when both name the same folder, and 0
    // otherwise. A trailing '/' makes no difference, and "/A" does not hold "/AB" because only
    // whole components count.
    const Case cases[] = {
        {"/Photos", "/Photos/2024", -1},
        {"/Photos/2024/", "/Photos", 1},
        {"/Photos", "/Photos/", 3},
        {"/A", "/AB", 0},
        {"/AB", "/A", 0},
        {"/Photos", "/photos/2024", 0},
        {"/Photos", "/PHOTOS/", 0},
        {"", "/x", -1}, // an empty text becomes "/"
        {"/", "/", 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ComparePathNesting(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(PathText, JoiningAndRewritingHeads) {
    struct Case {
        const char *a, *b, *joined;
    };
    // One separator is removed from the end of the first part and one from the start of the
    // second, and then a single '/' joins them; that is why "a//" and "//b" give "a///b". An empty
    // second part adds nothing.
    const Case cases[] = {
        {"a/", "/b", "a/b"}, {"a", "b", "a/b"},       {"a/", "b", "a/b"},
        {"a", "/b", "a/b"},  {"", "b", ""}, // an empty first part drops the second, as callers expect
        {"a", "", "a"},      {"a//", "//b", "a///b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppendPathPart(c.a, c.b), c.joined) << c.a << " + " << c.b;
    EXPECT_EQ(JoinWithSeparatorChar("a|", "b", '|'), "a|b");
    EXPECT_EQ(JoinWithSeparatorChar("a", "b", '|'), "a|b");

    // The given count of leading characters in each item is replaced, so "/old" becomes "/new". An
    // item shorter than the count, such as "/o", is replaced whole, and a count of 0 prepends the
    // new text.
    QStringList list = {"/old/one", "/old/two/x", "/o"};
    ReplaceListItemsHead(list, 5, "/new");
    EXPECT_EQ(list, QStringList({"/new/one", "/new/two/x", "/new"}));
    QStringList whole = {"x"};
    ReplaceListItemsHead(whole, 0, ">");
    EXPECT_EQ(whole, QStringList({">x"}));
}
