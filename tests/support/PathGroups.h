// Groups of duplicate paths as byte strings, compared as sets (the order of groups and of the
// files in a group is not part of a finder's answer), and the reading of a NUL-separated
// listing (jdupes -r -0: each path ended by NUL, each group ended by one more NUL).
#pragma once

#include <QByteArray>

#include <set>

namespace qbtest {

using PathGroups = std::set<std::set<QByteArray>>;

inline PathGroups ParseNulGroups(const QByteArray &out) {
    PathGroups groups;
    std::set<QByteArray> group;
    qsizetype start = 0;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i] != '\0') continue;
        if (i == start) {
            if (!group.empty()) groups.insert(group);
            group.clear();
        } else {
            group.insert(out.mid(start, i - start));
        }
        start = i + 1;
    }
    if (!group.empty()) groups.insert(group);
    return groups;
}

} // namespace qbtest
