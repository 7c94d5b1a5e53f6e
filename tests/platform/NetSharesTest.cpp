// The share lister over libsmbclient, which the program opens only when a share list is first
// asked for: the library is found and set up, and a server that does not answer (loopback,
// nothing listening) gives an error code and text, not the "no library" code.
#include "platform/NetShares.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(NetShares, LibraryOpensAtRunTimeAndAMissingServerIsAnError) {
    auto provider = platform::MakeSmbNetProvider(1000);
    platform::TNetResource server;
    server.RemoteName = QStringLiteral("//127.0.0.1");
    void *handle = nullptr;
    const int32_t rc = provider->OpenEnum(&server, 0, &handle);
    if (rc == 0) {
        // Something answers on this machine's loopback: the list must end cleanly.
        std::vector<platform::TNetResource> batch;
        while (provider->EnumBatch(handle, batch) == 0) {
        }
        EXPECT_EQ(provider->CloseEnum(handle), 0);
        return;
    }
    EXPECT_NE(rc, ENOSYS) << "libsmbclient could not be opened";
    EXPECT_EQ(handle, nullptr);
    int32_t code = 0;
    QString text, name;
    ASSERT_TRUE(provider->LastError(code, text, name));
    EXPECT_EQ(code, rc);
    EXPECT_EQ(name, "libsmbclient");
}
