// What "another program" of the test build writes over a file it changes during a file job
// (QB_TEST_CHANGE in ProgramWithTestHooks.cpp): "changed NAME\n" over and over, cut at the file's
// size, so the file keeps its size and a test can tell the new bytes from the old.
#pragma once

#include <QByteArray>

namespace qbtest {

inline QByteArray ChangedBytes(const QByteArray &name, qsizetype size) {
    const QByteArray line = "changed " + name + '\n';
    QByteArray data;
    while (data.size() < size) data += line;
    return data.left(size);
}

} // namespace qbtest
