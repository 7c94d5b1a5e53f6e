// qbtool netdisc: one network discovery run over given adapters (loopback only), or the plan of
// a run without probing. Real adapters are used only with --real.
#include "Command.h"

#include "core/LogReader.h"
#include "core/Logs.h"
#include "platform/Messages.h"
#include "sources/NetworkServers.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

using namespace NetServNS;

namespace {

// Returns the word after the first occurrence of name and removes both from args; if name is
// absent or is the last word, args is left as it is and an empty string comes back.
QString Take(QStringList &args, const QString &name) {
    const qsizetype at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size()) return QString();
    const QString v = args[at + 1];
    args.remove(at, 2);
    return v;
}

int RunNetDisc(const QStringList &argsIn) {
    QStringList args = argsIn;
    // Flags are removed wherever they appear, so their order among the other options does not
    // matter.
    const bool printLog = args.removeAll("--log") > 0;
    const bool real = args.removeAll("--real") > 0;
    const QString plan = Take(args, "--plan");
    const QString portText = Take(args, "--port");
    const QString listen = Take(args, "--listen");
    std::vector<platform::NetAdapter> adapters;
    // Takes one --fake-adapter value per pass until none is left; an empty value also ends the
    // loop.
    for (QString adapterText; !(adapterText = Take(args, "--fake-adapter")).isEmpty();) {
        // NAME=ADDRESS/PREFIX
        const qsizetype eq = adapterText.indexOf('='), slash = adapterText.indexOf('/');
        // Exit code 2 when the name is empty or there is no '/' after the '='.
        if (eq <= 0 || slash <= eq) return 2;
        platform::NetAdapter a{adapterText.left(eq), 6, {}};
        a.Unicast.push_back({platform::kFamilyIPv4, adapterText.mid(eq + 1, slash - eq - 1),
                             adapterText.mid(slash + 1).toInt()});
        adapters.push_back(a);
    }
    TNetServSettings settings;
    if (!plan.isEmpty()) {
        std::vector<int> prefixes;
        // "/16,/24" gives 16 and 24; an entry that is not a number becomes 0, and split always
        // yields at least one entry, so the vector has an element for min_element.
        for (const QString &p : plan.split(',')) prefixes.push_back(QString(p).remove('/').toInt());
        const int smallest = *std::min_element(prefixes.begin(), prefixes.end());
        // The share is computed once, from the smallest prefix and the number of prefixes, and the
        // same T is printed on every row.
        const int T = ThreadShare(smallest, int(prefixes.size()), settings);
        for (int p : prefixes)
            qbtool::out() << '/' << p << "\tT=" << T << "\ttimeout=" << ProbeTimeout(p, settings)
                          << "ms\n";
        // Plan mode returns before adapters, --real, --port or --listen are used.
        return 0;
    }
    // Without fake adapters, a run goes ahead only with --real.
    if (adapters.empty() && !real) {
        qbtool::err() << "usage: qbtool netdisc --fake-adapter NAME=127.0.0.1/29 [--port P] "
                         "[--listen 127.0.0.1,127.0.0.3] [--log] | --plan /16,/24\n";
        return 2;
    }
    if (!real) platform::SetNetLoopbackOnly(true); // every target must be 127.0.0.0/8
    // The port is set before the listeners are created, because they bind to settings.Port.
    if (!portText.isEmpty()) settings.Port = portText.toInt();
    std::vector<std::unique_ptr<QTcpServer>> listeners;
    // Every listed address listens on the same port, and the vector keeps the servers open until
    // the function returns; one bind failure ends the run with code 1.
    for (const QString &a : listen.split(',', Qt::SkipEmptyParts)) {
        listeners.push_back(std::make_unique<QTcpServer>());
        if (!listeners.back()->listen(QHostAddress(a), quint16(settings.Port))) {
            qbtool::err() << "cannot listen on " << a << ':' << settings.Port << '\n';
            return 1;
        }
    }
    QTemporaryDir logDir;
    // The log is written into the temporary folder, which is read back below and removed when
    // logDir goes out of scope.
    gLogs = new TLogs(3, false, logDir.path());
    TDiscoveryEnvironment env;
    // Adapters are replaced only when fake ones were given; otherwise env keeps its own adapter
    // lookup.
    if (!adapters.empty())
        env.Adapters = [adapters](std::vector<platform::NetAdapter> &list) {
            list = adapters;
            return true;
        };
    int ended = 0;
    // Any message posted to the window counts as the end of the scan.
    platform::MessageForwarder window([&](uint32_t, uintptr_t, intptr_t) { ++ended; });
    int rc = 0;
    {
        TNetworkServers d(settings, env);
        qbtool::out() << "state=" << d.GetState() << "\n";
        const bool started = d.Scan(&window, 0x449, false, true);
        qbtool::out() << "started=" << (started ? "yes" : "no") << "\tstate=" << d.GetState()
                      << '\n';
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Events are pumped in passes of at most 20 ms until the end message arrives or 60 seconds
        // pass; nothing is waited for if Scan did not start.
        while (started && !ended && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        qbtool::out() << "end message=" << (ended ? "yes" : "no") << "\tstate=" << d.GetState()
                      << '\n';
        QStringList list;
        d.GetServers(list, true);
        for (const QString &s : list) qbtool::out() << "server\t" << s << '\n';
        // Exit code 0 only when the end message arrived; a timeout or a scan that never started
        // gives 1.
        rc = ended ? 0 : 1;
    }
    gLogs->Flush();
    QByteArray bytes;
    QString error;
    // The log is read only with --log, and only records mentioning discovery or adapters are
    // printed.
    if (printLog && ReadLogBytes(logDir.path() + "/Logs.dat", bytes, error))
        for (const auto &r : ParseLog(bytes).Records)
            if (r.Text.contains("Network discovery") || r.Text.contains("Adapters"))
                qbtool::out() << r.Text.trimmed() << '\n';
    delete gLogs;
    return rc;
}

} // namespace

QB_COMMAND("netdisc",
           "netdisc --fake-adapter NAME=127.0.0.1/29 [--port P] [--listen IP,IP] [--log] | "
           "--plan /16,/24",
           RunNetDisc);
