#include "core/LogPostReceiver.h"

#include "core/Logs.h"

void TLogPostReceiver::Dispatch(uint32_t msg, uintptr_t wParam, intptr_t) {
    // With the log gone, gLogs hands over its stand-in, which still frees the record.
    if (msg == kLogPostMessage) gLogs->OnLogMessage(wParam);
}
