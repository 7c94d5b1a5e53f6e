// The allocation report. Allocation counting is off in this program, so the report is always
// "Memory Leak OFF"; the report is still asked for at shut-down and from the debug page.
#pragma once

#include <QString>

class TMemLeak {
public:
    TMemLeak() = default;
    ~TMemLeak() = default;
    TMemLeak(const TMemLeak &) = delete;
    TMemLeak &operator=(const TMemLeak &) = delete;

    // Sets result to the report and returns it. With log set, also hands it to the log as a
    // Debug record, which no level index writes.
    QString &Dump(QString &result, bool log);
};

// Created first at start-up and freed last at shut-down.
extern TMemLeak *gMemLeak;
