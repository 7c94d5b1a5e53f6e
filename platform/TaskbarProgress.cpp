/*
 * Sends taskbar progress as LauncherEntry updates through a sink, either one that is passed in or
 * a session-bus TLauncherEntrySink. The constructor hides the progress at once, SetProgress shows
 * a scaled value, and the destructor resets it to 0 and hides it. Without a sink every call
 * returns at once.
 */
#include "platform/TaskbarProgress.h"

#include <QCryptographicHash>
#include <QDBusMessage>

namespace platform {

TLauncherEntrySink::TLauncherEntrySink(const QDBusConnection &connection)
    : Connection(connection) {}

QString TLauncherEntrySink::ObjectPath(const QString &appUri) {
    // Object paths allow [A-Za-z0-9_] only: a digest of the URI names the entry.
    return QStringLiteral("/com/canonical/unity/launcherentry/") +
           QString::fromLatin1(
               QCryptographicHash::hash(appUri.toUtf8(), QCryptographicHash::Md5).toHex());
}

void TLauncherEntrySink::Update(const QString &appUri, const QVariantMap &properties) {
    QDBusMessage signal = QDBusMessage::createSignal(ObjectPath(appUri), QLatin1String(kInterface),
                                                     QLatin1String(kSignal));
    signal << appUri << properties;
    Connection.send(signal); // a desktop that does not listen is no failure
}

TTaskbarProgress::TTaskbarProgress(const QString &appUri, bool enabled,
                                   std::unique_ptr<ITaskbarProgressSink> sink)
    : AppUri(appUri) {
    if (!enabled) return;
    if (sink) {
        Sink = std::move(sink);
    } else {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // An unreachable bus leaves Sink null, which makes the object inert.
        if (!bus.isConnected()) return;
        Sink = std::make_unique<TLauncherEntrySink>(bus);
    }
    // The entry starts hidden until the first SetProgress.
    Sink->Update(AppUri, QVariantMap{{QStringLiteral("progress-visible"), false}});
}

TTaskbarProgress::~TTaskbarProgress() {
    if (!Sink) return;
    Sink->Update(AppUri, QVariantMap{{QStringLiteral("progress"), 0.0},
                                     {QStringLiteral("progress-visible"), false}});
    Sink.reset();
}

void TTaskbarProgress::SetProgress(int32_t value) {
    if (!Sink) return;
    // 45 becomes 0.45; 150 becomes 1.5, since values are not clamped.
    Sink->Update(AppUri, QVariantMap{{QStringLiteral("progress"), double(value) / 100.0},
                                     {QStringLiteral("progress-visible"), true}});
}

} // namespace platform
