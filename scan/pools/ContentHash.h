// Content hash parts of scan items: part 1 the first 4096 bytes, part 2 the whole file, part 3 a
// sample. A part once computed lives in the item's row of the signature cache together with the
// algorithm that made it, so an unchanged file is not read again, and parts of another algorithm
// are never compared with this one's (they are computed afresh).
#pragma once

#include "filetypes/FileHash.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class TScanItem;

// Asks the memory for the cache lines of a record of `bytes` at p that the caller reads soon (a
// loop over items that lie anywhere in memory otherwise waits for each in turn). Written out:
// the compiler dropped __builtin_prefetch of a pointer read from a list of unique_ptr.
inline void PrefetchRecord(const void *p, size_t bytes) {
#if defined(__x86_64__)
    const char *c = static_cast<const char *>(p);
    for (size_t at = 0; at < bytes + 63; at += 64) {
        const char *line = c + std::min(at, bytes - 1);
        asm volatile("prefetcht0 (%0)" : : "r"(line));
    }
#else
    __builtin_prefetch(p);
#endif
}

// The size the content comparison uses: a link's target size, else the file's.
uint64_t EffectiveSize(const TScanItem &item);

// The algorithm tag stored with the parts (eHashAlgo of the settings).
uint8_t HashAlgoTag(const THashSettings &settings);
// Whether part k (1, 2, 3; 12 = 1 and 2) of the item is known for the settings' algorithm.
bool IsPartKnown(const TScanItem &item, int32_t k, const THashSettings &settings);

// Makes part k of the item known and stored (the item's row is held meanwhile). A file that
// cannot be read marks the item failed and raises ExceptionEx.
void RetreiveData(TScanItem &item, int32_t k, const THashSettings &settings,
                  const std::atomic<bool> *stop);
// Computes part k when unknown and stores it in the item and, with store, its row (the caller
// holds it). Returns whether a part was computed.
bool ComputeHashPart(TScanItem &item, int32_t k, const THashSettings &settings,
                     const std::atomic<bool> *stop, bool store = true);
// Part k of an item that no other thread hashes (an identical-content worker's own items),
// computed without its row: true when a part was computed, to be stored with StoreHashParts. A
// file that cannot be read marks the item failed and raises ExceptionEx, as RetreiveData does.
bool ComputeHashPartUnstored(TScanItem &item, int32_t k, const THashSettings &settings,
                             const std::atomic<bool> *stop);
// Stores the known parts of items in their rows, all under one write lock of the table: a row
// is made for an item that has none; an existing row of the same file version gets the parts
// (its other facts stay as they are in the table). A row another thread holds is left alone.
// The rows are written in the order of their keys.
void StoreHashParts(const std::vector<TScanItem *> &items, const THashSettings &settings);
// Identical content: mode 0 decides by part 2, mode 1 by part 2 when both know it, else part 3.
// A raised stop answers false.
bool CompareContent(TScanItem &a, TScanItem &b, int32_t mode, const THashSettings &settings,
                    const std::atomic<bool> *stop);

// The calling thread's gate before each long reading (parts 2 and 3): called with the descriptor
// and the size of the file once it is open, before its first byte is read; null for none. The
// identical workers of a seeking disk wait there for the disk while the file is not in memory.
using TReadingGate = std::function<void(int fd, uint64_t size)>;
void SetReadingGate(const TReadingGate *gate);

// Process-wide counters of the content reads (files opened, bytes hashed).
struct THashCounters {
    std::atomic<int64_t> FilesOpened{0};
    std::atomic<int64_t> BytesRead{0};
    void Reset() { FilesOpened = BytesRead = 0; }
};
extern THashCounters gHashCounters;
