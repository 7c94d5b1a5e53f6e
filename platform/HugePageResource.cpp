/*
 * Provides a process-wide std::pmr resource. Requests of 1 MiB or more with alignment up to 4096
 * get an anonymous mapping rounded up to 2 MiB and advised for huge pages; smaller or more
 * strictly aligned requests come from aligned operator new.
 */
#include "platform/HugePageResource.h"

#include <sys/mman.h>

#include <cstddef>
#include <new>

namespace platform {
namespace {

constexpr size_t kLarge = size_t(1) << 20;
constexpr size_t kHugePage = size_t(2) << 20;

class THugePageResource final : public std::pmr::memory_resource {
    static size_t Mapped(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

    void *do_allocate(size_t bytes, size_t align) override {
        if (bytes < kLarge || align > 4096)
            return ::operator new(bytes, std::align_val_t(align));
        void *block = mmap(nullptr, Mapped(bytes), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        madvise(block, Mapped(bytes), MADV_HUGEPAGE);
#endif
        return block;
    }
    void do_deallocate(void *p, size_t bytes, size_t align) override {
        if (!p) return;
        // This takes the same branch as do_allocate only when given the same bytes and align, so
        // the length unmapped matches the length mapped; for example, a 3 MiB request maps and
        // unmaps 4 MiB.
        if (bytes < kLarge || align > 4096)
            ::operator delete(p, std::align_val_t(align));
        else
            munmap(p, Mapped(bytes));
    }
    bool do_is_equal(const std::pmr::memory_resource &other) const noexcept override {
        return this == &other;
    }
};

} // namespace

std::pmr::memory_resource *HugePageResource() {
    static THugePageResource *resource = new THugePageResource; // outlives every user
    return resource;
}

} // namespace platform
