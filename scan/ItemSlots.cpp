// The process-wide tables behind the item's 2-byte card and device fields (TItemCardRef,
// TItemFileDevice): values named by slots for the life of the process.
#include "scan/ScanItem.h"

#include <mutex>
#include <type_traits>
#include <unordered_map>

namespace {

// Values named by 16-bit slots: slot 0 is the zero value, kOverflow says the value did not get
// one. A value keeps its slot for the life of the process, so a slot read gives exactly the
// value that was put. Look-ups take no lock: a slot's value is written before the slot is
// published in the index, and index entries are never changed once set.
template <class T>
class TSlotTable {
public:
    static constexpr uint16_t kOverflow = 0xFFFF;

    uint16_t SlotOf(T value) {
        if (value == T{}) return 0;
        const uint32_t start = Hash(value);
        if (const uint16_t s = Probe(value, start); s != 0) return s;
        return Insert(value, start);
    }
    T At(uint16_t slot) const { return Values[slot].load(std::memory_order_relaxed); }

private:
    // Apart from the look-up, which then needs no registers saved: every item asks, few values
    // are new.
    [[gnu::noinline]] uint16_t Insert(T value, uint32_t start) {
        std::lock_guard<std::mutex> l(Lock);
        uint32_t at = start;
        for (;; at = (at + 1) & kIndexMask) {
            const uint16_t s = Index[at].load(std::memory_order_acquire);
            if (s == 0) break;
            if (Values[s].load(std::memory_order_relaxed) == value) return s;
        }
        if (Used + 1 >= kOverflow) return kOverflow;
        const uint16_t s = uint16_t(++Used);
        Values[s].store(value, std::memory_order_relaxed);
        Index[at].store(s, std::memory_order_release);
        return s;
    }
    static constexpr uint32_t kIndexBits = 17; // at most half full
    static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;

    static uint32_t Hash(T value) {
        uint64_t x;
        if constexpr (std::is_pointer_v<T>)
            x = uint64_t(reinterpret_cast<uintptr_t>(value));
        else
            x = uint64_t(value);
        x ^= x >> 29;
        return uint32_t((x * 0x9E3779B97F4A7C15ull) >> (64 - kIndexBits));
    }
    uint16_t Probe(T value, uint32_t at) const {
        for (;; at = (at + 1) & kIndexMask) {
            const uint16_t s = Index[at].load(std::memory_order_acquire);
            if (s == 0) return 0;
            if (Values[s].load(std::memory_order_relaxed) == value) return s;
        }
    }

    std::atomic<T> Values[65536] = {};
    std::atomic<uint16_t> Index[1u << kIndexBits] = {};
    std::mutex Lock;
    uint32_t Used = 0;
};

// Values whose table was full, by the address of the field that holds them.
template <class T>
class TOverflow {
public:
    [[gnu::noinline]] void Put(const void *field, T value) {
        std::lock_guard<std::mutex> l(Lock);
        Values[field] = value;
    }
    [[gnu::noinline]] T Get(const void *field) {
        std::lock_guard<std::mutex> l(Lock);
        const auto it = Values.find(field);
        return it == Values.end() ? T{} : it->second;
    }
    [[gnu::noinline]] void Drop(const void *field) {
        std::lock_guard<std::mutex> l(Lock);
        Values.erase(field);
    }

private:
    std::mutex Lock;
    std::unordered_map<const void *, T> Values;
};

// Zero pages until used (a table written out on the heap would cost 768 KB at once), and with
// nothing to destroy: items may outlive statics.
constinit TSlotTable<const ExtIdCard *> gCards;
constinit TSlotTable<uint64_t> gDevices;
static_assert(std::is_trivially_destructible_v<TSlotTable<uint64_t>>);

// The table and the overflow of each kind of value.
template <class T>
TSlotTable<T> &Table() {
    if constexpr (std::is_pointer_v<T>)
        return gCards;
    else
        return gDevices;
}
template <class T>
TOverflow<T> &Overflow() {
    static auto *values = new TOverflow<T>;
    return *values;
}

constexpr uint16_t kOverflow = 0xFFFF;

} // namespace

template <class T>
TItemSlotRef<T>::~TItemSlotRef() {
    if (Slot_ == kOverflow) Overflow<T>().Drop(this);
}

template <class T>
TItemSlotRef<T> &TItemSlotRef<T>::operator=(T value) {
    if (Slot_ == kOverflow) [[unlikely]]
        Overflow<T>().Drop(this);
    Slot_ = Table<T>().SlotOf(value);
    if (Slot_ == kOverflow) [[unlikely]]
        Overflow<T>().Put(this, value);
    return *this;
}

template <class T>
T TItemSlotRef<T>::get() const {
    return Slot_ == kOverflow ? Overflow<T>().Get(this) : Table<T>().At(Slot_);
}

template class TItemSlotRef<const ExtIdCard *>;
template class TItemSlotRef<uint64_t>;
