#include "sources/NetworkServers.h"

#include "core/LogReader.h"
#include "core/Logs.h"
#include "support/TestEnv.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <thread>

using namespace NetServNS;

namespace networkserversthreadedtest {

// halen defaults to 6, and the loopback adapter in the filter test passes 0. Every adapter also
// gets a link-local IPv6 address, so an empty ipv4 leaves an adapter with no IPv4 entry at all.
platform::NetAdapter Adapter(const QString &name, const QString &ipv4, int prefix, int halen = 6) {
    platform::NetAdapter a{name, halen, {}};
    if (!ipv4.isEmpty()) a.Unicast.push_back({platform::kFamilyIPv4, ipv4, prefix});
    a.Unicast.push_back({platform::kFamilyIPv6, "fe80::1", 64});
    return a;
}

class NetDiscoveryThreaded : public ::testing::Test {
protected:
    void SetUp() override {
        gLogs = new TLogs(3, false, logDir.path());
        // Listeners on three loopback addresses of one port.
        ASSERT_TRUE(servers[0].listen(QHostAddress("127.0.0.1"), 0));
        port = servers[0].serverPort();
        ASSERT_TRUE(servers[1].listen(QHostAddress("127.0.0.2"), port));
        ASSERT_TRUE(servers[2].listen(QHostAddress("127.0.0.3"), port));
        settings.Port = port;
        env.Adapters = [](std::vector<platform::NetAdapter> &list) {
            list = {Adapter("test0", "127.0.0.1", 29)};
            return true;
        };
        env.Resolve = [](const QString &a) -> QString {
            if (a == "127.0.0.1") return "localhost";
            if (a == "127.0.0.2") return "box.home";
            return a; // no name: the address itself
        };
    }
    void TearDown() override { delete gLogs; }
    QStringList Records() {
        gLogs->Flush();
        QByteArray bytes;
        QString error;
        EXPECT_TRUE(ReadLogBytes(logDir.file("Logs.dat"), bytes, error));
        QStringList list;
        for (const TLogRecordText &r : ParseLog(bytes).Records) list.append(r.Text);
        return list;
    }
    // Slows every probe so a run lasts long enough to be looked at.
    void SlowProbes(int ms) {
        // The delay comes before each real probe, so each address costs a thread at least ms.
        env.Probe = [ms](const QString &h, int p, int t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return TestServerConnection(h, p, t);
        };
    }

    qbtest::TempDir logDir;
    QTcpServer servers[3];
    quint16 port = 0;
    TNetServSettings settings;
    TDiscoveryEnvironment env;
    std::atomic<int> ended{0};
    // Counts end notifications; 0x449 is the message id that each Scan call passes in.
    platform::MessageForwarder window{[this](uint32_t msg, uintptr_t, intptr_t) {
        if (msg == 0x449) ++ended;
    }};
};

TEST(NetDiscoveryPlan, BudgetTimeoutsAndAddresses) {
    TNetServSettings s;
    EXPECT_EQ(ThreadShare(16, 1, s), 500);
    EXPECT_EQ(ThreadShare(20, 1, s), 313);
    EXPECT_EQ(ThreadShare(24, 1, s), 127);
    EXPECT_EQ(ThreadShare(28, 1, s), 127);
    EXPECT_EQ(ThreadShare(16, 2, s), 250); // a /16 beside a /24
    // The time-outs rise from 250 ms at /16 by 18.75 ms per prefix bit to 400 ms at /24 and stay
    // at 400 beyond, so /20 gets 325.
    EXPECT_EQ(ProbeTimeout(16, s), 250);
    EXPECT_EQ(ProbeTimeout(20, s), 325);
    EXPECT_EQ(ProbeTimeout(24, s), 400);
    EXPECT_EQ(ProbeTimeout(30, s), 400);

    const uint32_t net = NetworkAddress("192.168.1.77", "255.255.255.0");
    EXPECT_EQ(IpToStr(net, 4), "192.168.1.0");
    // The second argument is the number of octets written; 5 is out of range and yields the text
    // Error!.
    EXPECT_EQ(IpToStr(net, 2), "192.168");
    EXPECT_EQ(IpToStr(net, 5), "Error!");
    EXPECT_EQ(PrefixLength("255.255.240.0"), 20);
    EXPECT_EQ(MaskText(29), "255.255.255.248");
    EXPECT_EQ(MaskText(0), "0.0.0.0");
    // T = 127 over a /24: thread k probes .(1+k) and .(128+k); nothing is probed twice.
    std::vector<uint32_t> t0 = DealAddresses(net, 24, 127, 0);
    ASSERT_EQ(t0.size(), 2u);
    EXPECT_EQ(IpToStr(t0[0], 4), "192.168.1.1");
    EXPECT_EQ(IpToStr(t0[1], 4), "192.168.1.128");
    EXPECT_EQ(DealAddresses(net, 24, 127, 126).size(), 2u); // .127 and .254
    // Thread index 254 of 254 threads is past the last thread and gets nothing.
    EXPECT_TRUE(DealAddresses(net, 24, 254, 254).empty());
    // A /30 has two hosts, so with two threads thread 1 gets exactly one.
    EXPECT_EQ(DealAddresses(NetworkAddress("10.0.0.5", "255.255.255.252"), 30, 2, 1).size(), 1u);
    // A thread count of 0 gives an empty list.
    EXPECT_TRUE(DealAddresses(net, 24, 0, 0).empty());

    // Settings that cannot work are brought back into range.
    TNetServSettings bad;
    bad.CMin = 0;
    bad.CMax = 40;
    bad.NumThMax = 100000;
    bad.TimeoutMin = 0;
    bad.Sanitize();
    EXPECT_EQ(bad.CMin, 1);
    EXPECT_EQ(bad.CMax, 30);
    EXPECT_EQ(bad.NumThMax, kMaxThreads);
    EXPECT_EQ(bad.TimeoutMin, 1);
}

TEST_F(NetDiscoveryThreaded, AdaptersAndNetworksAreFiltered) {
    TNetServSettings s;
    // The run is built with a null first argument; only its network list is checked.
    TNetworkRun run(nullptr, &s);
    const std::vector<platform::NetAdapter> adapters = {
        Adapter("lo", "127.0.0.1", 8, 0),
        Adapter("TAP-Windows Adapter V9", "10.8.0.2", 24),
        Adapter("noipv4", "", 0),
        Adapter("eth0", "192.168.1.10", 24),
        Adapter("eth1", "192.168.1.20", 24),
        Adapter("ptp", "10.1.1.1", 31),
        Adapter("wide", "10.0.0.1", 8),
        Adapter("wlan0", "172.16.5.9", 20)};
    IdentifyNetworksIpScanEnum(run, &adapters);
    ASSERT_EQ(run.IpNetworks, 2);
    EXPECT_EQ(run.Networks()[0]->IPv4, "192.168.1.0");
    EXPECT_EQ(run.Networks()[1]->IPv4, "172.16.0.0");
    EXPECT_EQ(run.Networks()[1]->PrefixLengthValue, 20);
    const QString log = Records().join("\n");
    for (const char *line :
         {"lo (Rejected code A1)", "TAP-Windows Adapter V9 (Rejected code A2)",
          "noipv4 (Rejected code B1)", "eth1 (Rejected code B2)", "ptp (Rejected code B3)",
          "wide (Rejected code B3)", "eth0 (192.168.1.10 255.255.255.0)"})
        EXPECT_TRUE(log.contains(line)) << line;
}

TEST_F(NetDiscoveryThreaded, ProbesAnswerRefuseAndNeverStopAtOneSecond) {
    // 0 means the listener answered.
    EXPECT_EQ(TestServerConnection("127.0.0.1", port, 250), 0);
    EXPECT_EQ(TestServerConnection("127.0.0.1", port, 1500), 0); // no timeval overflow
    servers[2].close();
    const auto start = std::chrono::steady_clock::now();
    // A closed listener refuses at once: the result is 1 long before the 3000 ms time-out, and no
    // failure record is written.
    EXPECT_EQ(TestServerConnection("127.0.0.3", port, 3000), 1); // refused: silent, no record
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    for (const QString &r : Records()) EXPECT_FALSE(r.contains("failed!")) << r.toStdString();
    // In loopback-only mode names come from the hosts file, never from a name server.
    if (qbtest::ReadFile("/etc/hosts").contains("127.0.0.1 localhost")) {
        EXPECT_EQ(platform::ReverseLookupIPv4("127.0.0.1"), "localhost");
    }
    // An address with no name comes back as itself.
    EXPECT_EQ(platform::ReverseLookupIPv4("127.0.0.254"), "127.0.0.254");
}

TEST_F(NetDiscoveryThreaded, GuardRefusesTargetsOutsideLoopback) {
    // The threadsafe style runs the test binary again for each death test, which matters when
    // other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Any target outside loopback must abort the process with a message containing network guard,
    // both for a connection and for a reverse lookup.
    EXPECT_DEATH(TestServerConnection("192.0.2.1", 445, 10), "network guard");
    EXPECT_DEATH(platform::ReverseLookupIPv4("198.51.100.7"), "network guard");
}

TEST_F(NetDiscoveryThreaded, RunsKeepNamedHostsAndReportTheirEnd) {
    SlowProbes(30);
    TNetworkServers d(settings, env);
    // Before any run the state is 0 and the time since the last run is the largest int value,
    // 0x7FFFFFFF.
    EXPECT_EQ(d.GetState(), 0);
    EXPECT_EQ(d.GetTimeSinceLastRun(), 0x7FFFFFFF);
    QStringList none;
    EXPECT_TRUE(d.GetServers(none, false));
    ASSERT_TRUE(d.Scan(&window, 0x449, false, true));
    // State 1 means a first run is in progress, so the next Scan returns false.
    EXPECT_EQ(d.GetState(), 1);
    EXPECT_FALSE(d.Scan(&window, 0x449, false, true)); // counted, starts nothing
    ASSERT_TRUE(qbtest::PumpUntil([&] { return ended.load() == 1; }));
    // State 2 follows the end message, and the time since the run is now under 60000 ms.
    EXPECT_EQ(d.GetState(), 2);
    EXPECT_LT(d.GetTimeSinceLastRun(), 60000);
    QStringList list;
    EXPECT_FALSE(d.GetServers(list, false));
    EXPECT_EQ(list, (QStringList{"box", "localhost"})); // 127.0.0.3 has no name: dropped
    QStringList detailed;
    d.GetServers(detailed, true);
    EXPECT_EQ(detailed, (QStringList{"box (127.0.0.2)", "localhost (127.0.0.1)"}));
    const QStringList records = Records();
    QString end;
    for (const QString &r : records)
        if (r.contains("Network discovery ended")) end = r;
    EXPECT_TRUE(end.contains("[Method=ScanEnum]\t[test0]\t[IPv4=127.0.0.0]")) << end.toStdString();
    EXPECT_TRUE(end.contains("Threads mean duration="));
    EXPECT_TRUE(end.contains("#Threads=6\tTimeout=400ms"));
    EXPECT_TRUE(end.contains("Final Servers:\r\n\t- box\r\n\t- localhost"));

    // A second run shows the first run's hosts until it ends.
    servers[1].close();
    ASSERT_TRUE(d.Scan(&window, 0x449, false, true));
    // State 3 is a run in progress after an earlier one, whose hosts stay visible until the new
    // run ends.
    EXPECT_EQ(d.GetState(), 3);
    QStringList during;
    d.GetServers(during, false);
    EXPECT_EQ(during, (QStringList{"box", "localhost"}));
    ASSERT_TRUE(qbtest::PumpUntil([&] { return ended.load() == 2; }));
    QStringList after;
    d.GetServers(after, false);
    // The name cache keeps box, but 127.0.0.2 no longer answers.
    EXPECT_EQ(after, (QStringList{"localhost"}));
}

TEST_F(NetDiscoveryThreaded, RunsWithoutThreadsOrMethodsEnd) {
    // Both methods off: nothing starts, no end message, the state stays.
    {
        TNetworkServers d(settings, env);
        EXPECT_FALSE(d.Scan(&window, 0x449, false, false));
        EXPECT_EQ(d.GetState(), 0);
    }
    // Two networks and a budget of one thread: each network's share is 0. The run still ends.
    settings.NumThMax = settings.NumThMin = 1;
    env.Adapters = [](std::vector<platform::NetAdapter> &list) {
        list = {Adapter("a", "127.0.0.1", 29), Adapter("b", "127.0.1.1", 29)};
        return true;
    };
    TNetworkServers d(settings, env);
    EXPECT_TRUE(d.Scan(&window, 0x449, false, true));
    ASSERT_TRUE(qbtest::PumpUntil([&] { return ended.load() == 1; }));
    EXPECT_EQ(d.GetState(), 2);
    bool zeroMean = false;
    for (const QString &r : Records())
        zeroMean |= r.contains("Threads mean duration=0ms\t#Threads=0");
    EXPECT_TRUE(zeroMean);
}

TEST_F(NetDiscoveryThreaded, AbortEndsNothingAndDestructionWhileRunningIsSafe) {
    SlowProbes(200);
    {
        TNetworkServers d(settings, env);
        ASSERT_TRUE(d.Scan(&window, 0x449, false, true));
        // After Abort, with probes slowed to 200 ms, no end message arrives within 700 ms, the run
        // still counts as running and a new Scan is refused.
        d.Abort();
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        QCoreApplication::processEvents();
        EXPECT_EQ(ended.load(), 0);
        EXPECT_TRUE(d.IsRunning());
        EXPECT_FALSE(d.Scan(&window, 0x449, false, true));
    }
    {
        // Freed mid-run, with the wait settings off: threads outlive it safely.
        auto *d = new TNetworkServers(settings, env);
        ASSERT_TRUE(d->Scan(&window, 0x449, false, true));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        delete d;
    }
    // After both objects are gone and the probes have had time to finish, still no end message has
    // been delivered.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    QCoreApplication::processEvents();
    EXPECT_EQ(ended.load(), 0);
}

TEST_F(NetDiscoveryThreaded, WaitSettingHoldsDestructionUntilThreadsLeave) {
    SlowProbes(100);
    // With IpScanWaitFor set, delete blocks until every probe thread has left and logs that all
    // threads terminated.
    settings.IpScanWaitFor = true;
    auto *d = new TNetworkServers(settings, env);
    ASSERT_TRUE(d->Scan(&window, 0x449, false, true));
    delete d;
    bool waited = false;
    for (const QString &r : Records()) waited |= r.contains("All threads terminated");
    EXPECT_TRUE(waited);
}

TEST_F(NetDiscoveryThreaded, ProbeThreadsRunAtTheLowestPriority) {
    std::atomic<int> lowest{100};
    env.Probe = [&](const QString &h, int p, int t) {
        // getpriority on the thread id reads each probe thread's own nice value, and the
        // compare-exchange loop keeps the smallest one seen.
        const int nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
        int seen = lowest.load();
        while (nice < seen && !lowest.compare_exchange_weak(seen, nice)) {
        }
        return TestServerConnection(h, p, t);
    };
    TNetworkServers d(settings, env);
    ASSERT_TRUE(d.Scan(&window, 0x449, false, true));
    ASSERT_TRUE(qbtest::PumpUntil([&] { return ended.load() == 1; }));
    // The smallest nice seen is 19, the lowest priority on Linux, so every probe ran at the lowest
    // priority.
    EXPECT_EQ(lowest.load(), 19);
}

} // namespace networkserversthreadedtest
