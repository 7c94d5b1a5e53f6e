// Pages made resident ahead of the writes that fill them: what the memory held stays as it was,
// at both ends of a range that starts and ends inside a page too, and the pages of fresh memory
// are resident after it (where the system offers the call at all).
#include "platform/HeapTuning.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

size_t PageBytes() {
    return size_t(sysconf(_SC_PAGESIZE));
}

// How many of the count pages from p are resident.
size_t ResidentPages(void *p, size_t count) {
    std::vector<unsigned char> in(count);
    if (mincore(p, count * PageBytes(), in.data()) != 0) return 0;
    size_t n = 0;
    for (unsigned char c : in) n += c & 1;
    return n;
}

TEST(HeapTuning, PrefaultRangeKeepsTheContentAndMakesThePagesResident) {
    const size_t page = PageBytes();
    const size_t pages = 16;
    auto *base = static_cast<unsigned char *>(mmap(nullptr, pages * page, PROT_READ | PROT_WRITE,
                                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    // Pages 0 and 2 written (page 1 left untouched in between), the rest fresh.
    for (size_t i = 0; i < page; ++i) base[i] = static_cast<unsigned char>(i * 7 + 1);
    for (size_t i = 0; i < page; ++i) base[2 * page + i] = static_cast<unsigned char>(i * 3 + 5);
    // Fresh pages 4 to 14 asked for by a range whose ends lie inside pages 4 and 14: each of
    // them is resident, its neighbours are not (looked at before anything reads them, which
    // would map them). A system without the call leaves them all as they were.
    platform::PrefaultRange(base + 4 * page + 1, 11 * page - 2);
    const size_t resident = ResidentPages(base + 4 * page, 11);
    if (resident != 0) {
        EXPECT_EQ(resident, 11u);
        EXPECT_EQ(ResidentPages(base + 3 * page, 1), 0u);
        EXPECT_EQ(ResidentPages(base + 15 * page, 1), 0u);
    }
    const struct {
        const char *name;
        size_t from, bytes;
    } cases[] = {
        {"inside one written page", 100, 200},
        {"from a written page across an untouched one", page / 2, 2 * page},
        {"an empty range", 3 * page, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        platform::PrefaultRange(base + c.from, c.bytes);
        for (size_t i = 0; i < page; ++i) {
            ASSERT_EQ(base[i], static_cast<unsigned char>(i * 7 + 1)) << i;
            ASSERT_EQ(base[page + i], 0) << i;
            ASSERT_EQ(base[2 * page + i], static_cast<unsigned char>(i * 3 + 5)) << i;
        }
        for (size_t i = 3 * page; i < pages * page; ++i) ASSERT_EQ(base[i], 0) << i;
    }
    munmap(base, pages * page);
}

} // namespace
