// The scan's hidden message receiver: pool threads post to it, and it runs what they ask (a pool
// start, the pausing bar, the automation's duplicate-folders click) on the UI thread.
#pragma once

#include "platform/Messages.h"

class TScan;

class TWM_Dispatcher : public platform::MessageReceiver {
public:
    explicit TWM_Dispatcher(TScan *scan) : Scan(scan) {}
    void Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    TScan *Scan;
};
