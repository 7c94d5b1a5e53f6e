// Files for the mapped-file and hasher tests: seeded pseudo-random content, and sparse files of
// any size that take no disk space.
#pragma once

#include "support/TestEnv.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

namespace hashfix {

inline QByteArray SeededBytes(qsizetype n, uint64_t seed) {
    QByteArray out(n, Qt::Uninitialized);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (qsizetype i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[i] = char(x >> 24);
    }
    return out;
}

inline QString SeededFile(const qbtest::TempDir &dir, const QString &name, qsizetype n,
                          uint64_t seed = 1) {
    const QString path = dir.file(name);
    qbtest::WriteFile(path, SeededBytes(n, seed));
    return path;
}

inline QString SparseFile(const qbtest::TempDir &dir, const QString &name, qint64 size) {
    const QString path = dir.file(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(size)) return {};
    return path;
}

} // namespace hashfix
