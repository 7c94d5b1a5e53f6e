// What network discovery needs of the system: the adapter list (getifaddrs: IPv4 and IPv6
// addresses with their prefix lengths, the link-layer address length), a TCP connection probe
// with a bounded wait, and a reverse name look-up.
//
// Guard: with loopback-only mode on (SetNetLoopbackOnly, or QB_NET_LOOPBACK_ONLY=1 in the
// environment, which every test program sets), a probe or look-up of any address outside
// 127.0.0.0/8 aborts the process, and look-ups read the hosts file only (no DNS query).
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace platform {

constexpr int kFamilyIPv4 = 2;
constexpr int kFamilyIPv6 = 23;

struct NetUnicast {
    int Family = 0;
    QString Address;
    int PrefixLength = 0;
};

struct NetAdapter {
    QString Description;           // the interface name
    int PhysicalAddressLength = 0; // 6 for Ethernet and Wi-Fi, 0 for loopback and tunnels
    std::vector<NetUnicast> Unicast;
};

bool ReadNetAdapters(std::vector<NetAdapter> &adapters);

void SetNetLoopbackOnly(bool on);
bool NetLoopbackOnly();
// Whether a dotted IPv4 text lies in 127.0.0.0/8.
bool IsLoopbackIPv4(const QString &address);

// Results of TcpConnectProbe.
enum : int { tcpConnected = 0, tcpNoAnswer = 1, tcpError = 2 };
// A non-blocking connect to a dotted IPv4 address, waiting at most timeoutMs. A refused or
// unreachable target is "no answer", not an error. failedStep names the call that failed
// ("getaddrinfo", "socket", "select", "getsockopt") for an error.
int TcpConnectProbe(const QString &address, int port, int timeoutMs, QString *failedStep,
                    int *errorCode);
// The host name of a dotted IPv4 address; the address itself when no name is known; empty on
// failure.
QString ReverseLookupIPv4(const QString &address);

} // namespace platform
