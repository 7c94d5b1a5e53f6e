/*
 * Reads the system's interface addresses into adapter records, and probes and names IPv4 hosts
 * behind a loopback-only switch. Every probe and look-up passes Guard first, which consults
 * NetLoopbackOnly. That setting is decided once, by SetNetLoopbackOnly or, on the first query, by
 * the environment, and all threads share it through one atomic.
 */
#include "platform/NetProbe.h"

#include <QFile>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <map>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

// Three states: -1 undecided, 0 off, 1 on. Only NetLoopbackOnly moves it out of -1 from the
// environment, while SetNetLoopbackOnly overwrites any state.
std::atomic<int> gLoopbackOnly{-1}; // -1: not decided yet (environment)

int PrefixOf(const sockaddr *mask) {
    if (!mask) return 0;
    int bits = 0;
    if (mask->sa_family == AF_INET) {
        bits = __builtin_popcount(reinterpret_cast<const sockaddr_in *>(mask)->sin_addr.s_addr);
    } else if (mask->sa_family == AF_INET6) {
        const auto *a = reinterpret_cast<const sockaddr_in6 *>(mask);
        for (unsigned char b : a->sin6_addr.s6_addr) bits += __builtin_popcount(b);
    }
    return bits;
}

// While the mode is on, ends the process with a line on stderr before any socket or name query
// reaches a non-loopback target.
void Guard(const QString &address) {
    if (NetLoopbackOnly() && !IsLoopbackIPv4(address)) {
        std::fprintf(stderr, "network guard: refused target %s outside 127.0.0.0/8\n",
                     address.toUtf8().constData());
        std::abort();
    }
}

} // namespace

bool ReadNetAdapters(std::vector<NetAdapter> &adapters) {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    std::map<QString, size_t> index;
    // The map keeps an index, not a reference, because push_back may move the vector's elements.
    // New names are appended after whatever adapters already holds.
    auto adapterOf = [&](const char *name) -> NetAdapter & {
        const QString n = QString::fromUtf8(name);
        auto it = index.find(n);
        if (it == index.end()) {
            it = index.emplace(n, adapters.size()).first;
            adapters.push_back(NetAdapter{n, 0, {}});
        }
        return adapters[it->second];
    };
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        // Entries without an address are skipped before adapterOf, so an interface that has only
        // such entries gets no record.
        if (!i->ifa_addr) continue;
        NetAdapter &a = adapterOf(i->ifa_name);
        char text[INET6_ADDRSTRLEN] = {};
        switch (i->ifa_addr->sa_family) {
        case AF_PACKET:
            a.PhysicalAddressLength = reinterpret_cast<const sockaddr_ll *>(i->ifa_addr)->sll_halen;
            break;
        case AF_INET:
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr, text,
                      sizeof text);
            a.Unicast.push_back({kFamilyIPv4, QString::fromLatin1(text), PrefixOf(i->ifa_netmask)});
            break;
        case AF_INET6:
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(i->ifa_addr)->sin6_addr,
                      text, sizeof text);
            a.Unicast.push_back({kFamilyIPv6, QString::fromLatin1(text), PrefixOf(i->ifa_netmask)});
            break;
        default: break;
        }
    }
    freeifaddrs(list);
    return true;
}

void SetNetLoopbackOnly(bool on) {
    gLoopbackOnly.store(on ? 1 : 0);
}

bool NetLoopbackOnly() {
    int v = gLoopbackOnly.load();
    if (v < 0) {
        const char *env = std::getenv("QB_NET_LOOPBACK_ONLY");
        v = env && env[0] == '1' ? 1 : 0;
        int expected = -1;
        // A concurrent SetNetLoopbackOnly may have stored a value meanwhile. The exchange only
        // fills an undecided state, and the reload returns whichever value won.
        gLoopbackOnly.compare_exchange_strong(expected, v);
        v = gLoopbackOnly.load();
    }
    return v == 1;
}

bool IsLoopbackIPv4(const QString &address) {
    in_addr a{};
    if (inet_pton(AF_INET, address.toLatin1().constData(), &a) != 1) return false;
    return (ntohl(a.s_addr) >> 24) == 127;
}

int TcpConnectProbe(const QString &address, int port, int timeoutMs, QString *failedStep,
                    int *errorCode) {
    // Guard runs before any parsing, so in loopback-only mode even text that is not an IPv4
    // address aborts.
    Guard(address);
    auto fail = [&](const char *step, int code) {
        if (failedStep) *failedStep = QString::fromLatin1(step);
        if (errorCode) *errorCode = code;
        return tcpError;
    };
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV; // never a name server query
    addrinfo *res = nullptr;
    const int rc = getaddrinfo(address.toLatin1().constData(), QByteArray::number(port).constData(),
                               &hints, &res);
    if (rc != 0 || !res) return fail("getaddrinfo", rc);
    const int fd =
        socket(res->ai_family, res->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, res->ai_protocol);
    if (fd < 0) {
        freeaddrinfo(res);
        return fail("socket", errno);
    }
    // Starts as no answer: a poll that returns 0 at the end of the wait, or an immediate refusal
    // or unreachable route, leaves it so.
    int result = tcpNoAnswer;
    if (connect(fd, res->ai_addr, res->ai_addrlen) == 0) {
        result = tcpConnected;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        // poll takes milliseconds as they are: no timeval to overflow at a second.
        const int n = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
        if (n < 0) {
            result = fail("select", errno);
        } else if (n > 0) {
            int soError = 0;
            socklen_t len = sizeof soError;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) {
                result = fail("getsockopt", errno);
            } else if (soError == 0) {
                result = tcpConnected;
            } else if (soError == ECONNREFUSED || soError == EHOSTUNREACH ||
                       soError == ENETUNREACH || soError == ETIMEDOUT) {
                result = tcpNoAnswer; // nobody serves the port: as silent as a time-out
            } else {
                result = fail("getsockopt", soError);
            }
        }
    } else if (errno != ECONNREFUSED && errno != EHOSTUNREACH && errno != ENETUNREACH) {
        result = fail("connect", errno);
    }
    close(fd);
    freeaddrinfo(res);
    return result;
}

QString ReverseLookupIPv4(const QString &address) {
    Guard(address);
    if (NetLoopbackOnly()) {
        // The hosts file only: no query leaves the machine.
        QFile hosts(QStringLiteral("/etc/hosts"));
        if (hosts.open(QIODevice::ReadOnly)) {
            for (const QByteArray &raw : hosts.readAll().split('\n')) {
                const qsizetype hash = raw.indexOf('#');
                const QByteArray line = (hash < 0 ? raw : raw.left(hash)).simplified();
                const QList<QByteArray> parts = line.split(' ');
                // Compares the first field as exact text, so the first line listing the address
                // wins and its first name is returned. A missing hosts file or no match returns
                // the address itself.
                if (parts.size() >= 2 && QString::fromLatin1(parts[0]) == address)
                    return QString::fromUtf8(parts[1]);
            }
        }
        return address;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr) != 1) return QString();
    char host[1025] = {};
    // Without flags, getnameinfo gives the numeric address when no name is found, so only an error
    // yields the empty result.
    if (getnameinfo(reinterpret_cast<sockaddr *>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                    0) != 0)
        return QString();
    return QString::fromUtf8(host);
}

} // namespace platform
