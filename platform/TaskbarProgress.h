// Progress of the current scan on the program's taskbar entry. Desktops show it through the
// LauncherEntry D-Bus signal: com.canonical.Unity.LauncherEntry.Update(app URI, {"progress":
// 0.0..1.0, "progress-visible": bool}) emitted by the program on the session bus. The signal
// has no indeterminate state: until the first value the progress is simply not shown.
// Created, used and freed on the UI thread.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>

namespace platform {

// Where the progress goes; tests give a recording one.
class ITaskbarProgressSink {
public:
    virtual ~ITaskbarProgressSink() = default;
    virtual void Update(const QString &appUri, const QVariantMap &properties) = 0;
};

// Emits the LauncherEntry signal on a D-Bus connection.
class TLauncherEntrySink : public ITaskbarProgressSink {
public:
    static constexpr const char *kInterface = "com.canonical.Unity.LauncherEntry";
    static constexpr const char *kSignal = "Update";
    explicit TLauncherEntrySink(const QDBusConnection &connection);
    void Update(const QString &appUri, const QVariantMap &properties) override;
    // The object path the signal is sent from, derived from the app URI.
    static QString ObjectPath(const QString &appUri);

private:
    QDBusConnection Connection;
};

class TTaskbarProgress {
public:
    // The desktop entry of the program, as the desktop knows it.
    static QString DefaultAppUri() { return QStringLiteral("application://quellbrook.desktop"); }

    // enabled false: the instance never touches the taskbar. Without a sink, the session bus is
    // used; when it is not reachable the instance keeps no sink and does nothing.
    TTaskbarProgress(const QString &appUri, bool enabled,
                     std::unique_ptr<ITaskbarProgressSink> sink = nullptr);
    // Removes the progress from the taskbar entry.
    ~TTaskbarProgress();
    TTaskbarProgress(const TTaskbarProgress &) = delete;
    TTaskbarProgress &operator=(const TTaskbarProgress &) = delete;

    // value out of 100, passed on unchanged (also below 0 or above 100).
    void SetProgress(int32_t value);
    bool HasSink() const { return Sink != nullptr; }
    // Another sink from now on (tests record what the window sets).
    void SetSink(std::unique_ptr<ITaskbarProgressSink> sink) { Sink = std::move(sink); }

private:
    QString AppUri;
    std::unique_ptr<ITaskbarProgressSink> Sink;
};

} // namespace platform
