// Guard for tests that delete, move or rename: the test works in work(), a fresh tree; sentinel
// files and folders lie beside it (outside()) and in the sandbox home. Their content is recorded
// at the start, and the destructor fails the test when any sentinel changed or disappeared,
// so a deletion that escapes its tree is caught even when the test's own checks miss it.
#pragma once

#include "TestEnv.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <gtest/gtest.h>

namespace qbtest {

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    // The tree the test may change.
    const QString &work() const { return work_; }
    QString file(const QString &name) const { return work_ + '/' + name; }
    // A folder beside the tree holding sentinels; tests point links at it.
    const QString &outside() const { return outside_; }
    // Adds a sentinel file (relative to outside()) and records it.
    QString AddSentinel(const QString &relative, const QByteArray &data);
    // Records an existing file or folder as a sentinel.
    void Watch(const QString &path);
    // Whether every sentinel still has its recorded content.
    ::testing::AssertionResult SentinelsIntact() const;

private:
    static QByteArray Snapshot(const QString &path);
    TempDir base_;
    QString work_;
    QString outside_;
    QMap<QString, QByteArray> sentinels_;
};

} // namespace qbtest
