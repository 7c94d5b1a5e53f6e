// The SMB provider opens its library on first use; a share on the loopback address without a
// server gives a network error, never "not available".
#include "platform/NetShares.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(NetShares, TheLibraryIsOpenedWhenAShareIsFirstBrowsed) {
    auto smb = platform::MakeSmbNetProvider(2000);
    const platform::TNetResource server{platform::netDisplayServer, platform::netUsageContainer,
                                        QStringLiteral("//127.0.0.1")};
    void *handle = nullptr;
    const int32_t code = smb->OpenEnum(&server, 0, &handle);
    if (code == 0) {
        smb->CloseEnum(handle); // a server runs here: browsing works
        return;
    }
    EXPECT_NE(code, ENOSYS) << "libsmbclient was not loaded";
    EXPECT_EQ(handle, nullptr);
}
