#include "startup/StartupMessages.h"

#include "platform/TermSignal.h"
#include "startup/CommandLine.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace {
QMutex gMutex;
TStartupMessageHandler gHandler;
} // namespace

void SetStartupMessageHandler(TStartupMessageHandler handler) {
    QMutexLocker lock(&gMutex);
    gHandler = std::move(handler);
}

void ShowStartupMessage(eStartupMessageKind kind, const QString &text) {
    TStartupMessageHandler handler;
    {
        QMutexLocker lock(&gMutex);
        handler = gHandler;
    }
    // After a termination request, and in a run without a person, nothing waits for the user:
    // the text goes to the standard error only.
    if (handler && !platform::TerminationRequested() && !IsUnattendedRun()) {
        handler(kind, text);
        return;
    }
    static const char *const kNames[] = {"Warning", "Error", "Message"};
    std::fprintf(stderr, "%s: %s\n", kNames[int(kind)], qUtf8Printable(text));
    std::fflush(stderr);
}
