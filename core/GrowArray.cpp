/*
 * Implements the growing pointer array on malloc'd storage. Its capacity is never stored: it
 * follows from count through the capacity table. Add reallocates only when the new count is a
 * growth point, the previous capacity plus one, so between growths the write goes into spare
 * slots. NextCapacity finds growth points, and Capacity gives the size holding a count.
 */
#include "core/GrowArray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace {

// Capacities in growth order; each growth point is the previous capacity plus one.
constexpr int32_t kCapacities[] = {
    3,          4,          6,          8,         9,         11,        13,        19,
    28,         42,         63,         94,        141,       211,       316,       474,
    711,        1066,       1599,       2398,      3597,      5395,      8092,      12138,
    18207,      27310,      40965,      81912,     98296,     134105,    174337,    226639,
    294631,     383021,     497928,     647306,    841499,    1093949,   1422134,   1848775,
    2403408,    3124431,    4061760,    5280289,   6864376,   8923689,   11600796,  15081035,
    19605346,   25486950,   33133036,   43072947,  55994832,  72793282,  94631267,  123020647,
    159926842,  207904895,  270276364,  351359274, 456767057, 593797174, 771936327, 1003517225,
    1304572394, 1695944112, 2147483647,
};

// Larger blocks are refused as an allocation failure.
constexpr int64_t kMaxEntries = 0x3FFFFFFF;

} // namespace

TGrowArray *TGrowArray::Create() {
    return new TGrowArray;
}

// The storage came from malloc, so it is released with free; the array struct itself with delete.
void TGrowArray::Free(TGrowArray *array) {
    if (!array) return;
    std::free(array->items);
    delete array;
}

// Linear scan of the table. newCount 1 gives 3. newCount 5 (4 + 1) gives 6, and newCount 6 gives
// 0, since 6 already fits.
int32_t TGrowArray::NextCapacity(int32_t newCount) {
    if (newCount == 1) return kCapacities[0];
    for (size_t i = 1; i < std::size(kCapacities); ++i)
        if (int64_t(kCapacities[i - 1]) + 1 == newCount) return kCapacities[i];
    return 0;
}

// The smallest table entry not below count: 5 gives 6, 10 gives 11.
int32_t TGrowArray::Capacity(int32_t count) {
    if (count <= 0) return 0;
    int32_t capacity = kCapacities[0];
    for (size_t i = 1; i < std::size(kCapacities) && int64_t(capacity) < count; ++i)
        capacity = kCapacities[i];
    return capacity;
}

bool TGrowArray::Add(TGrowArray *array, void *pointer) {
    // Stopping at INT32_MAX keeps count + 1 from overflowing.
    if (!array || array->count == INT32_MAX) return false;
    const int32_t capacity = NextCapacity(array->count + 1);
    if (capacity != 0) {
        // A refused or failed allocation returns before anything changes; the old storage is freed
        // only after the copy.
        if (capacity > kMaxEntries) return false;
        auto **grown = static_cast<void **>(std::malloc(size_t(capacity) * sizeof(void *)));
        if (!grown) return false;
        if (array->count > 0)
            std::memcpy(grown, array->items, size_t(array->count) * sizeof(void *));
        std::free(array->items);
        array->items = grown;
    }
    // Without a growth, the current capacity already exceeds count, so this slot exists.
    array->items[array->count] = pointer;
    ++array->count;
    return true;
}
