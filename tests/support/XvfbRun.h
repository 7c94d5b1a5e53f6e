// The arguments of xvfb-run for a program on a virtual screen of its own.
#pragma once

#include <QString>
#include <QStringList>

namespace qbtest {

// A free display number is taken by xvfb-run itself (-a). The server does not reset when the
// program disconnects (-noreset): a reset sends xvfb-run a second "ready" signal, and one that
// lands while xvfb-run removes its temporary folder makes it end with its own exit code 5
// instead of the program's.
inline QStringList XvfbRunArgs(int width, int height) {
    return {QStringLiteral("-a"), QStringLiteral("-s"),
            QStringLiteral("-screen 0 %1x%2x24 -noreset").arg(width).arg(height)};
}

} // namespace qbtest
