// Exchanging two names in one step, and the durable creation of a new file.
#include "platform/FileSystem.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

// The first name is non-ASCII, so the exchange is also checked on such a path. A return of 50
// skips the test, because that file system cannot exchange names.
TEST(RenameExchange, SwapsTwoNamesOrFailsWithoutChange) {
    qbtest::TempDir dir;
    const QString a = dir.file("a \xC3\xA9"), b = dir.file("b");
    qbtest::WriteFile(a, "content of a");
    qbtest::WriteFile(b, "content of b");
    const uint32_t rc = platform::RenameExchange(a, b);
    if (rc == 50) GTEST_SKIP() << "this file system cannot exchange names";
    ASSERT_EQ(rc, 0u);
    EXPECT_EQ(qbtest::ReadFile(a), "content of b");
    EXPECT_EQ(qbtest::ReadFile(b), "content of a");
    // Exchanging with a name that does not exist returns 2, and the following read shows a still
    // holds b's former content.
    EXPECT_EQ(platform::RenameExchange(a, dir.file("missing")), 2u);
    EXPECT_EQ(qbtest::ReadFile(a), "content of b");
}

TEST(RenameExchange, DurableNewFileNeverReplaces) {
    qbtest::TempDir dir;
    // A second durable write to an existing name returns 183 and keeps the first content "one".
    EXPECT_EQ(platform::WriteNewFile(dir.file("n"), "one", true), 0u);
    EXPECT_EQ(platform::WriteNewFile(dir.file("n"), "two", true), 183u);
    EXPECT_EQ(qbtest::ReadFile(dir.file("n")), "one");
}

} // namespace
