#include "startup/StartupMessages.h"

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
    if (handler) {
        handler(kind, text);
        return;
    }
    static const char *const kNames[] = {"Warning", "Error", "Message"};
    std::fprintf(stderr, "%s: %s\n", kNames[int(kind)], qUtf8Printable(text));
}
