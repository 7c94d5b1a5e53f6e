// The window walk shared by the content hashers: windows of a given length from a start
// offset, a gap after each, and for the sampling hashers a last window moved to the file end.
#pragma once

#include "filetypes/MemoryMappedFile.h"

#include <atomic>
#include <cstdint>
#include <functional>

// Called with the offset and length of every window hashed (diagnostics, tests).
using TWindowTrace = std::function<void(uint64_t offset, uint64_t length)>;

namespace hashwalk {

// Walks file from start. window 0 asks for the default view length. endRule: the sampling
// walk of MurmurHash3 and XXH3, which places its last window on the last bytes of the file.
// onBytes(data, length) hashes one window. The flags are read after each window, so the first
// window is always hashed.
template <class OnBytes>
void Walk(TMemoryMappedFile &file, uint64_t start, uint32_t window, uint32_t gap, bool endRule,
          const std::atomic<bool> &stop, const std::atomic<bool> *cancel, const TWindowTrace &trace,
          OnBytes &&onBytes) {
    const uint64_t size = file.UsableSize();
    const uint64_t w = window;
    uint64_t off = start;
    for (;;) {
        const TMapWindow win = file.Map(off, w);
        if (!win.Data) return;
        onBytes(win.Data, win.Length);
        if (trace) trace(off, win.Length);
        const uint64_t next = off + gap + win.Length;
        if (!endRule || next + w <= size)
            off = next;
        else if (size >= w && size - w >= off + w)
            off = size - w;
        else
            off = off + w;
        if (stop.load(std::memory_order_relaxed) ||
            (cancel && cancel->load(std::memory_order_relaxed)))
            return;
    }
}

} // namespace hashwalk
