/*
 * Tests TTaskbarProgress, which reports progress to the taskbar through a sink. One timing test
 * starts its own dbus-daemon and connects a watcher and a sender to it. It checks that a
 * TLauncherEntrySink delivers five LauncherEntry signals: one at creation, one per SetProgress
 * call and one at destruction. The other tests capture updates with TRecordingSink and need no
 * bus.
 */
#include "platform/TaskbarProgress.h"

#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One update as the watcher or the sink received it.
struct TUpdate {
    QString AppUri;
    QVariantMap Properties;
};

// Collects the LauncherEntry signals seen on a bus.
class TLauncherWatcher : public QObject {
    Q_OBJECT
public:
    QList<TUpdate> Updates;
public slots:
    void OnUpdate(const QString &appUri, const QVariantMap &properties) {
        Updates.append({appUri, properties});
    }
};

class TRecordingSink : public platform::ITaskbarProgressSink {
public:
    explicit TRecordingSink(QList<TUpdate> &log) : Log(log) {}
    void Update(const QString &appUri, const QVariantMap &properties) override {
        Log.append({appUri, properties});
    }
    // A reference to the caller's list, so the updates can still be read after TTaskbarProgress
    // has destroyed the sink; the list must outlive it.
    QList<TUpdate> &Log;
};

// A session bus of the test's own, ended with the test.
class TPrivateBus {
public:
    // The daemon prints its address on stdout, possibly in pieces, so reading goes on until a
    // newline arrives. If the start or a read times out, the address may stay empty, which the
    // test's first assertion catches.
    TPrivateBus() {
        Daemon.setProgram(QStringLiteral("dbus-daemon"));
        Daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address"),
                             QStringLiteral("--address=unix:dir=") + Dir.path()});
        Daemon.start();
        if (Daemon.waitForStarted(10000))
            while (!Address.contains('\n') && Daemon.waitForReadyRead(10000))
                Address += Daemon.readAllStandardOutput();
        Address = Address.trimmed();
    }
    // Kill is the fallback for a daemon that ignores terminate, so it never outlives the test.
    ~TPrivateBus() {
        Daemon.terminate();
        if (!Daemon.waitForFinished(5000)) {
            Daemon.kill();
            Daemon.waitForFinished(5000);
        }
    }
    QString address() const { return QString::fromUtf8(Address); }

private:
    qbtest::TempDir Dir;
    QProcess Daemon;
    QByteArray Address;
};

// The -1000 default makes a missing "progress" key fail any expected value.
double Progress(const TUpdate &u) {
    return u.Properties.value(QStringLiteral("progress"), -1000.0).toDouble();
}
bool Visible(const TUpdate &u) {
    return u.Properties.value(QStringLiteral("progress-visible")).toBool();
}

} // namespace

// Timing-bound: the updates pass through a bus daemon of its own.
TEST(TaskbarProgressTiming, ProgressIsSeenOnThePrivateSessionBus) {
    TPrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    {
        QDBusConnection watch =
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("qb-watch"));
        QDBusConnection send =
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("qb-send"));
        ASSERT_TRUE(watch.isConnected());
        ASSERT_TRUE(send.isConnected());
        TLauncherWatcher watcher;
        ASSERT_TRUE(watch.connect(QString(), QString(),
                                  QLatin1String(platform::TLauncherEntrySink::kInterface),
                                  QLatin1String(platform::TLauncherEntrySink::kSignal), &watcher,
                                  SLOT(OnUpdate(QString, QVariantMap))));
        // The match rule goes to the bus without waiting; a blocking call on the same connection
        // returns only after the bus has handled it, so no signal sent below can slip past.
        ASSERT_TRUE(
            watch.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).value());
        const QString uri = platform::TTaskbarProgress::DefaultAppUri();
        {
            platform::TTaskbarProgress progress(
                uri, true, std::make_unique<platform::TLauncherEntrySink>(send));
            // Three values give updates 1 to 3, so with the creation and destruction updates there
            // are five in all.
            for (int value : {0, 50, 100}) progress.SetProgress(value);
        }
        // Signals arrive only through the event loop, so it is pumped in 20 ms steps for up to 20
        // s.
        QDeadlineTimer limit(20000);
        while (watcher.Updates.size() < 5 && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(watcher.Updates.size(), 5);
        EXPECT_FALSE(Visible(watcher.Updates[0])); // created: nothing shown until the first value
        const double expected[] = {0.0, 0.5, 1.0};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(watcher.Updates[i + 1].AppUri, uri);
            EXPECT_TRUE(Visible(watcher.Updates[i + 1]));
            EXPECT_DOUBLE_EQ(Progress(watcher.Updates[i + 1]), expected[i]);
        }
        EXPECT_FALSE(Visible(watcher.Updates[4])); // destroyed: the progress is removed
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("qb-watch"));
    QDBusConnection::disconnectFromBus(QStringLiteral("qb-send"));
}

TEST(TaskbarProgress, DisabledInstanceNeverTouchesTheTaskbarAndValuesPassUnchanged) {
    QList<TUpdate> log;
    {
        platform::TTaskbarProgress off(QStringLiteral("application://x.desktop"), false,
                                       std::make_unique<TRecordingSink>(log));
        EXPECT_FALSE(off.HasSink());
        off.SetProgress(40);
    }
    EXPECT_TRUE(log.isEmpty());
    {
        platform::TTaskbarProgress on(QStringLiteral("application://x.desktop"), true,
                                      std::make_unique<TRecordingSink>(log));
        on.SetProgress(-5);
        on.SetProgress(250);
    }
    // Creation, two values and destruction make four updates. The values are divided by 100 and
    // not clamped: -5 gives -0.05 and 250 gives 2.5.
    ASSERT_EQ(log.size(), 4);
    EXPECT_DOUBLE_EQ(Progress(log[1]), -0.05);
    EXPECT_DOUBLE_EQ(Progress(log[2]), 2.5);
}

TEST(TaskbarProgress, ObjectPathIsValidForAnyUri) {
    const QString path =
        platform::TLauncherEntrySink::ObjectPath(QStringLiteral("application://a b-ü.desktop"));
    // Every path segment may hold only [A-Za-z0-9_], even though the URI contains a space, a
    // hyphen and ü.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(/[A-Za-z0-9_]+)+$")).match(path).hasMatch())
        << path.toStdString();
}

#include "TaskbarProgressTest.moc"
