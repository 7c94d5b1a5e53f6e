// Enumeration of the network's servers and shares, in the shape of the Windows networking
// layer's resource walk (open, batches of records, close, last extended error). The system's
// provider speaks SMB through libsmbclient: the root lists workgroups, a workgroup its servers,
// a server its shares. Tests give a provider of their own; nothing here is called by a test
// against the real network (browsing broadcasts on the LAN).
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// Display types and usage bit of a network resource record.
enum : int32_t {
    netDisplayGeneric = 0,
    netDisplayDomain = 1,
    netDisplayServer = 2,
    netDisplayShare = 3
};
enum : uint32_t { netUsageContainer = 2 };
// Resource type filter of OpenEnum.
enum : int32_t { netTypeAny = 0, netTypeDisk = 1 };
// Answer of EnumBatch after the last record.
constexpr int32_t kNetNoMoreItems = 259;

// Network names use '/' as separator: "//SERVER", "//SERVER/Share".
struct TNetResource {
    int32_t DisplayType = netDisplayGeneric;
    uint32_t Usage = 0;
    QString RemoteName;
};

class INetProvider {
public:
    virtual ~INetProvider() = default;
    // Starts an enumeration below start (null: the network root). 0 on success, else an
    // error code; handle receives the enumeration.
    virtual int32_t OpenEnum(const TNetResource *start, int32_t resourceType, void **handle) = 0;
    // The next batch of records: 0 with at least one record, kNetNoMoreItems at the end, or an
    // error code.
    virtual int32_t EnumBatch(void *handle, std::vector<TNetResource> &batch) = 0;
    // 0 on success.
    virtual int32_t CloseEnum(void *handle) = 0;
    // Whether the resource carries the hidden attribute; false when its attributes cannot be
    // read.
    virtual bool ReadHidden(const QString &remoteName, bool &hidden) = 0;
    // The calling thread's last extended error; false when there is none to give.
    virtual bool LastError(int32_t &code, QString &description, QString &providerName) = 0;
};

// The SMB provider (libsmbclient), anonymous, with a time limit per network call.
std::unique_ptr<INetProvider> MakeSmbNetProvider(int32_t timeoutMs = 5000);

} // namespace platform
