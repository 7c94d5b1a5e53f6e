// Receives the log records posted with TLogs::PostLog until the main window takes over: start-up
// creates one on the UI thread and passes it to TLogs::SetWindowHandle. The main window's own
// dispatcher handles kLogPostMessage the same way.
#pragma once

#include "platform/Messages.h"

class TLogPostReceiver : public platform::MessageReceiver {
public:
    explicit TLogPostReceiver(QObject *parent = nullptr) : platform::MessageReceiver(parent) {}
    void Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
};
