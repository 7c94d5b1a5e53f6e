// The kernel's id of the calling thread, as the log shows it beside each record.
#pragma once

#include <cstdint>

namespace platform {

uint32_t CurrentThreadId();

} // namespace platform
