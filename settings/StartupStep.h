// The start-up step counter and the "Begin Step n" / "End Step n" records that every logged
// start-up and shut-down step writes. Kept here, below the start-up library, because the
// settings load and save are themselves steps; the start-up sequence uses the same counter.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

// Program-wide, 0 at process start. Steps run on the UI thread; atomic so that a reader on
// another thread (a crash report) never races with it.
extern std::atomic<int32_t> StartupStepCounter;

// Adds one to the counter and logs "Begin Step " with the new value (level Init); returns it.
int32_t LogStepBegin(const QString &file, int32_t line, const QString &method);
// Logs "End Step " with the counter's value now (other steps may have run in between).
void LogStepEnd(const QString &file, int32_t line, const QString &method);
