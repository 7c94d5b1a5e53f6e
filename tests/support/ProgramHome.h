// The environment of a program started by a whole-process test: offscreen, at scale 1, without
// the test build's hooks of the test's own process, and with a home of its own whose XDG folders
// lie inside it, as on a desktop, and a session folder of its own (the program's single-instance
// lock lives there, so tests of separate homes run side by side).
#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace qbtest {

inline QProcessEnvironment ProgramEnvironment(const QString &home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("QT_SCALE_FACTOR");
    for (const QString &key : env.keys())
        if (key.startsWith("QB_TEST_")) env.remove(key);
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    const QString runtime = home + "/.run";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", runtime);
    return env;
}

// The environment of a program a whole-process test starts on an X screen (the test names the
// display, or xvfb-run does): without the test's own platform and scale, and with a home of its
// own whose XDG folders lie inside it, so the profile, settings, database and Trash it makes
// never reach the other tests.
inline QProcessEnvironment ScreenProgramEnvironment(const QString &home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("QT_SCALE_FACTOR");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    // Under the address checker: the X keyboard library reads its own reply past its end
    // through strndup when the program connects to the screen; not ours to mend.
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":intercept_strndup=0");
    return env;
}

} // namespace qbtest
