// The configuration checks and the release warnings as plain rules.
#include "mainwindow/ConfigChecks.h"

#include <gtest/gtest.h>

#include <map>

using namespace configchecks;

namespace {

TEST(ConfigChecks, OnlyAThumbnailPolicyOfOneIsAnIssue) {
    struct Case {
        std::map<QString, int> values;
        int issues;
    } cases[] = {
        {{}, 0},
        {{{"DisableThumbnails", 2}}, 0},
        {{{"DisableThumbnails", 1}}, 1},
        {{{"DisableThumbnails", 1}, {"DisableThumbnailsOnNetworkFolders", 1}}, 2},
        {{{"DisableThumbnailsOnNetworkFolders", 0}}, 0},
    };
    for (const Case &c : cases) {
        // The lookup ignores its first argument and answers by value name. An absent name gives
        // nullopt, so a missing setting counts as unset.
        const QStringList lines = ConfigIssueLines([&](const QString &, const QString &name) {
            auto it = c.values.find(name);
            return it == c.values.end() ? std::nullopt : std::optional<int>(it->second);
        });
        // Each issue takes three lines: a warning, a registry instruction, and a blank separator.
        // With both policies at 1 that makes 6 lines.
        ASSERT_EQ(lines.size(), 3 * c.issues);
        for (int i = 0; i < c.issues; ++i) {
            EXPECT_TRUE(lines[3 * i].endsWith(" is set to 1!"));
            EXPECT_TRUE(lines[3 * i + 1].startsWith("Registry: Set HKEY_CURRENT_USER\\SOFTWARE\\"));
            EXPECT_TRUE(lines[3 * i + 2].isEmpty());
        }
    }
}

TEST(ConfigChecks, ReleaseWarningsInTheirOrder) {
    // Each part is bracketed and followed by a space, in this order: ini state (1 valid, 2
    // invalid), debug, verbose, then any unsigned files.
    EXPECT_EQ(ReleaseWarningsText(0, false, false), "");
    EXPECT_EQ(ReleaseWarningsText(0, true, true, {"heif.dll"}),
              "<Debug mode enabled> <Verbose mode enabled> Dll/Exe not signed:heif.dll|=> Add a "
              "code signing certificate to these files");
    EXPECT_EQ(ReleaseWarningsText(1, false, false), "<qbk.ini file present (And valid)> ");
    EXPECT_EQ(ReleaseWarningsText(2, true, false),
              "<qbk.ini file present (but invalid!!!)> <Debug mode enabled> ");
}

} // namespace
