// Network discovery: finds the computers of the local networks that share files, for the
// location tree's Network node. One TNetworkServers lives from start-up to shut-down; a run
// combines "NetEnum" (one thread walking the network-resource enumeration) and "ScanEnum" (per
// accepted local IPv4 network, threads that try a TCP connection to every host address on one
// port and keep the hosts that answer and have a name). Two run records: a new run fills the
// one that does not hold the current results; at its end it becomes current and the end
// message is posted.
//
// The adapter list, the name look-up and the network provider are injected (tests give
// loopback networks and fakes); platform/NetProbe.h guards every probe in test builds.
// Lock order: discovery object, run record, network. A thread that ends takes the network's
// lock, leaves it, then the run's, leaves it, and only then reports the end of a run, so it
// never holds a lower lock while it waits for a higher one. Threads own a share of their
// network, which they may outlive.
#pragma once

#include "platform/CriticalSection.h"
#include "platform/Messages.h"
#include "platform/NetProbe.h"
#include "platform/NetShares.h"
#include "platform/Thread.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace NetServNS {

struct TNetServSettings {
    int32_t NumThMin = 127;
    int32_t NumThMax = 500;
    int32_t Port = 445;
    int32_t TimeoutMin = 250;
    int32_t TimeoutMax = 400;
    int32_t CMin = 16;
    int32_t CMax = 30;
    bool NamedOnly = true;
    bool NetWaitFor = false;    // "EnumNetWaitFor"
    bool IpScanWaitFor = false; // "EnumIpScanWaitFor"
    // Values outside what can work are brought back: prefixes into 1..30 (CMin <= CMax),
    // thread counts into 1..kMaxThreads, time-outs into 1..60000 ms, the port into 1..65535.
    void Sanitize();
    // From the global settings ("NetServ").
    static TNetServSettings FromGlobalSettings();
};
constexpr int32_t kMaxThreads = 1024;

// What a run needs of the machine; every member may be replaced.
struct TDiscoveryEnvironment {
    std::function<bool(std::vector<platform::NetAdapter> &)> Adapters = platform::ReadNetAdapters;
    std::function<QString(const QString &)> Resolve = platform::ReverseLookupIPv4;
    std::function<int(const QString &, int, int)> Probe; // empty: TestServerConnection
    std::shared_ptr<platform::INetProvider> NetProvider; // null: the SMB provider
};

class TNetworkServers;
class TNetworkRun;
class TNetwork;

struct TNetworkHost {
    QString Address;
    QString Name;
    int32_t Method = 0;
};

class THostNameCache {
public:
    explicit THostNameCache(std::function<QString(const QString &)> resolve);
    QString Lookup(const QString &address);

private:
    platform::CriticalSection lock_;
    QMap<QString, QString> names_;
    std::function<QString(const QString &)> resolve_;
};

class TNetwork : public std::enable_shared_from_this<TNetwork> {
public:
    TNetwork(TNetworkRun *run, const QString &description, const QString &ipv4, const QString &mask,
             const QString &ipv6, int32_t method, const TNetServSettings *settings);
    ~TNetwork();
    // Creates the threads of this network; returns the number created.
    int Scan(int threadCount);
    void AddHost(const QString &address, const QString &name);
    void OnThreadEnded(platform::Thread *thread, int64_t ms);
    void ListHosts(QStringList &list, bool skipKnown, bool detailed) const;
    QString Identity() const;
    QString Report() const;
    void Abort();
    // The run record is going away: threads that still run touch nothing beyond this object.
    void Detach();
    // Waits (in 100 ms steps, logged) until every thread has left, when the wait setting of its
    // kind is on.
    void WaitForThreads();
    int ThreadCount() const;

    int32_t Method = 0;
    QString Description, IPv4, IPv4Mask, IPv6;
    uint32_t NetworkAddressValue = 0; // network byte order
    int32_t PrefixLengthValue = -1;
    int32_t TimeoutMs = 0;

private:
    friend class TNetworkRun;
    mutable platform::CriticalSection lock_;
    TNetworkRun *run_;
    TNetServSettings settingsCopy_;
    std::vector<platform::Thread *> threads_;
    std::vector<TNetworkHost> hosts_;
    int64_t total_ = 0;
    bool aborted_ = false;
    int32_t threadCount_ = 0;
};

class TNetworkRun {
public:
    TNetworkRun(TNetworkServers *owner, const TNetServSettings *settings);
    ~TNetworkRun();
    // Under the owner's lock (never the run's while threads are made). Returns the number of
    // networks started.
    int Start(bool netEnum, bool ipScan);
    void Abort();
    // Called with no lock of this run held by the caller.
    bool NetworkFinished(); // true when this network completed the run
    const std::vector<std::shared_ptr<TNetwork>> &Networks() const { return networks_; }
    uint64_t EndTick() const;
    QString Report() const;
    TNetworkServers *Owner() const { return owner_; }
    const TNetServSettings *Settings() const { return settings_; }
    int32_t IpNetworks = 0;

private:
    void Clear();
    TNetworkServers *owner_;
    const TNetServSettings *settings_;
    mutable platform::CriticalSection lock_;
    std::vector<std::shared_ptr<TNetwork>> networks_;
    int32_t finished_ = 0;
    uint64_t endTick_ = 0;
};

class TNetworkServers {
public:
    explicit TNetworkServers(const TNetServSettings &settings,
                             TDiscoveryEnvironment environment = TDiscoveryEnvironment());
    ~TNetworkServers();
    TNetworkServers(const TNetworkServers &) = delete;
    TNetworkServers &operator=(const TNetworkServers &) = delete;

    bool Scan(platform::MessageReceiver *target, uint32_t message, bool netEnum, bool ipScan);
    // True (nothing added) when no run has completed.
    bool GetServers(QStringList &list, bool detailed);
    int GetState();
    bool IsRunning();
    // Milliseconds since the last completed run, saturated at 0x7FFFFFFF.
    int32_t GetTimeSinceLastRun();
    void Abort();
    void OnScanEnded();

    THostNameCache &NameCache() { return *cache_; }
    const TDiscoveryEnvironment &Environment() const { return env_; }
    const TNetServSettings &Settings() const { return settings_; }

private:
    TNetServSettings settings_;
    TDiscoveryEnvironment env_;
    std::shared_ptr<THostNameCache> cache_;
    uint32_t scanNumber_ = 0;
    bool aborted_ = false;
    std::atomic<platform::MessageReceiver *> target_{nullptr};
    std::atomic<uint32_t> message_{0};
    platform::CriticalSection lock_;
    std::unique_ptr<TNetworkRun> runA_, runB_;
    bool running_ = false;
    TNetworkRun *current_ = nullptr;
};

// Text and number helpers (network byte order: the lowest byte is the first octet).
QString IpToStr(uint32_t address, int n);
uint32_t NetworkAddress(const QString &address, const QString &mask);
int32_t PrefixLength(const QString &mask);
QString MaskText(int prefixLength);
// The per-network thread share T for a run whose smallest prefix is p, over count networks.
int32_t ThreadShare(int32_t smallestPrefix, int32_t count, const TNetServSettings &s);
int32_t ProbeTimeout(int32_t prefix, const TNetServSettings &s);
// The addresses thread k of T probes (network byte order), first + k, first + k + T, ...
std::vector<uint32_t> DealAddresses(uint32_t networkAddress, int32_t prefix, int32_t T, int32_t k);
// Adds a network of method 1 per accepted adapter; logs the filtered and kept lists.
void IdentifyNetworksIpScanEnum(TNetworkRun &run,
                                const std::vector<platform::NetAdapter> *adapters);
// 0 connected, 1 no answer within the time-out, 2 error (logged).
int TestServerConnection(const QString &host, int port, int timeoutMs);

} // namespace NetServNS
