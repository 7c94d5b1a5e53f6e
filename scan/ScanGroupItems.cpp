/*
 * Stores the members of result groups and answers questions about them. TGroupMembers is a small
 * vector of item pointers: two sit inside the object, and larger arrays come either from a shared
 * block heap, when a known count is reserved at once, or from new[]. The top bit of capacity_
 * records which of the two made the array. TGroupItems keeps those members together with Volume
 * and the back pointer that each item's TScanItemLink holds, and derives counts, visible
 * positions, marks and hiding from the links' Hidden, Checked and State fields. TGroupChanges
 * collects, per pool, new groups and items added to older groups, allocating each list on first
 * use.
 */
#include "scan/ScanGroupItems.h"

#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"

#include "core/BlockHeap.h"
#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "core/PathText.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>

namespace nsScan {

namespace {

bool Visible(const TScanItem *item) {
    return !TScanItemLink::IsHidden(item->Link.get());
}

// An item without a link counts as state 0, which is below 2 and so present.
uint8_t StateOf(const TScanItem *item) {
    return item->Link ? item->Link->State : 0;
}

// Marked requires a link, so any code that passed Marked may dereference Link.
bool Marked(const TScanItem *item) {
    return item->Link && item->Link->Checked;
}

} // namespace

namespace {

// Returns null when block heaps are off. Otherwise the heap is made once and kept for the rest of
// the program.
TBlockHeap *GroupHeap() {
    if (!kObjectsInBlockHeaps) return nullptr;
    static TBlockHeap *heap = new TBlockHeap(UINT32_MAX, alignof(TGroupItems));
    return heap;
}

// Arrays of up to this many items, reserved at once, come from the groups' heap.
constexpr size_t kMostInGroupHeap = TBlockHeap::kPieceBytes / 16 / sizeof(TScanItem *);

} // namespace

TGroupMembers::~TGroupMembers() {
    freeArray();
}

void TGroupMembers::freeArray() {
    // The inline pair is part of the object, so there is nothing to free.
    if (data_ == inline_) return;
    // The flag bit sends the array back to the allocator that made it.
    if (capacity_ & kInGroupHeap)
        FreeIn(GroupHeap(), data_);
    else
        delete[] data_;
}

// A search makes a group's array once, of the size it needs, on the thread that found the
// group: beside the group in the groups' heap it takes no heap header nor a place in that
// thread's own heap, where the arrays of many threads would leave pages partly used. An array
// grown an item at a time comes from the ordinary heap, which reuses what the growth frees.
void TGroupMembers::reserve(size_t count) {
    grow(count, count <= kMostInGroupHeap);
}

void TGroupMembers::grow(size_t count, bool inGroupHeap) {
    // The array never shrinks, so a request within the current capacity, including the inline two,
    // changes nothing.
    if (count <= capacity()) return;
    // The count must stay below bit 31, otherwise it would collide with the flag stored in the
    // same field.
    if (count >= kInGroupHeap) throw std::length_error("TGroupMembers: too many items");
    auto *fresh = inGroupHeap ? static_cast<TScanItem **>(
                                    AllocateIn(GroupHeap(), count * sizeof(TScanItem *)))
                              : new TScanItem *[count];
    // The items are copied before the old array is freed, since data_ may still point into it.
    std::copy(data_, data_ + size_, fresh);
    freeArray();
    data_ = fresh;
    capacity_ = uint32_t(count) | (inGroupHeap ? kInGroupHeap : 0);
}

void TGroupMembers::push_back(TScanItem *item) {
    // Growth adds half the capacity, but at least 2: 2, 4, 6, 9, 13. Arrays grown this way always
    // come from the ordinary heap.
    if (size_ == capacity()) grow(capacity() + std::max<size_t>(capacity() / 2, 2), false);
    data_[size_++] = item;
}

TGroupMembers::iterator TGroupMembers::erase(const_iterator at) {
    const size_t i = size_t(at - data_);
    // Later items shift down by one. The capacity is kept.
    std::copy(data_ + i + 1, data_ + size_, data_ + i);
    --size_;
    return data_ + i;
}

TGroupMembers::iterator TGroupMembers::insert(const_iterator at, TScanItem *item) {
    const size_t i = size_t(at - data_);
    // The index is taken before push_back, because push_back may move the array. The rotate then
    // brings the new last item to position i: [a,b,c] with x inserted at 1 gives [a,b,c,x], then
    // [a,x,b,c].
    push_back(item);
    std::rotate(data_ + i, data_ + size_ - 1, data_ + size_);
    return data_ + i;
}

// Every group object is placed in the groups' heap, beside its reserved arrays.
void *TGroupItems::operator new(size_t bytes) {
    return AllocateIn(GroupHeap(), bytes);
}

void TGroupItems::operator delete(void *p) {
    FreeIn(GroupHeap(), p);
}

TGroupItems::TGroupItems(TGroupPool *owner, TScanItem *first, TScanItem *second, int32_t kind)
    : Owner(owner), Kind(kind) {
    AddItem(first);
    if (second) AddItem(second);
}

TGroupItems::~TGroupItems() = default;

bool TGroupItems::AddItem(TScanItem *item) {
    if (!item) return false;
    // A standard exception, such as one from a failing growth, is rethrown as ExceptionEx; an
    // ExceptionEx passes through unchanged.
    try {
        if (item->Link && item->Link->Group) {
            if (item->Link->Group == this) return false;
            // Leaving the old group also takes this item's size off that group's Volume.
            item->Link->Group->Remove(item);
        }
        Volume += item->ContentSize();
        // The second argument is true for every kind except 1 and 2.
        TScanItemLink *link = TScanItemLink::Create(item, Kind != 1 && Kind != 2);
        link->Group = this;
        items_.push_back(item);
        return true;
    } catch (const ExceptionEx &) {
        throw;
    } catch (const std::exception &e) {
        throw ExceptionEx::FromException("ScanGroupItems", __LINE__, "AddItem", e, llError);
    }
}

void TGroupItems::Remove(TScanItem *item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    // Only the first occurrence is taken out.
    if (it == items_.end()) return;
    items_.erase(it);
    // Volume is clamped at zero, so a size larger than the remaining volume cannot wrap it.
    Volume -= std::min<uint64_t>(Volume, item->ContentSize());
}

int32_t TGroupItems::IndexOf(const TScanItem *item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : int32_t(it - items_.begin());
}

// Example: three visible items of state below 2, 10 bytes each, give Countable 3, CountableVolume
// 30 and DuplicateVolume 20. If the first item is hidden, CountableVolume is 20 and
// DuplicateVolume stays 20.
void TGroupItems::GetStats(TGroupStats &s) const {
    s = TGroupStats();
    s.Count = Count();
    for (const TScanItem *item : items_) {
        const bool visible = Visible(item);
        const bool present = StateOf(item) < 2;
        if (present && visible) {
            ++s.Countable;
            s.CountableVolume += item->ContentSize();
        }
        if (Marked(item) && visible) {
            ++s.Marked;
            if (present) ++s.MarkedCountable;
        }
        if (visible) ++s.Visible;
    }
    s.DuplicateVolume = s.CountableVolume;
    // Only a first item that was counted is taken off again: a hidden master never entered
    // CountableVolume, and the volume never goes below 0.
    if (!items_.empty()) {
        const TScanItem *first = items_.front();
        if (StateOf(first) < 2 && Visible(first))
            s.DuplicateVolume -= std::min<uint64_t>(s.DuplicateVolume, first->ContentSize());
    }
}

int32_t TGroupItems::CountVisibleItems() const {
    int32_t n = 0;
    for (const TScanItem *item : items_) n += Visible(item) ? 1 : 0;
    return n;
}

// This recomputes the whole set of statistics on each call.
int32_t TGroupItems::CountChecked(bool countableOnly) const {
    TGroupStats s;
    GetStats(s);
    return countableOnly ? s.MarkedCountable : s.Marked;
}

// Counting starts at base - 1 and rises with each visible item from start on. Example: with
// visibility [no, yes, no, yes], n 1, start 0 and base 0, the counter is -1, then 0 at index 1,
// then 1 at index 3, so 3 is returned.
int32_t TGroupItems::FindVisibleIndex(int32_t n, int32_t start, int32_t base) const {
    if (start < 0 || start >= Count()) return -1;
    int64_t counter = int64_t(base) - 1;
    for (int32_t i = start; i < Count(); ++i) {
        if (Visible(items_[size_t(i)])) ++counter;
        if (counter == n) return i;
    }
    return -1;
}

TScanItem *TGroupItems::GetVisibleItem(int32_t n) const {
    const int32_t i = FindVisibleIndex(n, 0, 0);
    return i < 0 ? nullptr : items_[size_t(i)];
}

// The search begins after the nth visible item, or at index 0 when there is no such item.
// presentOnly also skips items of state 2 or above.
int32_t TGroupItems::NextVisibleIndex(int32_t n, bool presentOnly) const {
    const int32_t p = FindVisibleIndex(n, 0, 0);
    for (int32_t i = p + 1; i < Count(); ++i) {
        const TScanItem *item = items_[size_t(i)];
        if (!Visible(item)) continue;
        if (presentOnly && StateOf(item) >= 2) continue;
        return i;
    }
    return -1;
}

// Hidden items count here, unlike in the marked counts of GetStats. start itself is included.
int32_t TGroupItems::NextCheckedIndex(int32_t start) const {
    if (start < 0) return -1;
    for (int32_t i = start; i < Count(); ++i)
        if (Marked(items_[size_t(i)])) return i;
    return -1;
}

int32_t TGroupItems::PrevCheckedIndex(int32_t start) const {
    if (start == INT32_MAX) start = Count() - 1;
    if (start < 0 || start >= Count()) return -1;
    for (int32_t i = start; i >= 0; --i)
        if (Marked(items_[size_t(i)])) return i;
    return -1;
}

void TGroupItems::CollectChecked(std::vector<TScanItem *> &out) const {
    for (TScanItem *item : items_)
        if (Marked(item)) out.push_back(item);
}

int32_t TGroupItems::ClearHidden() {
    int32_t n = 0;
    for (TScanItem *item : items_)
        if (item->Link && item->Link->Hidden) {
            item->Link->Hidden = 0;
            ++n;
        }
    return n;
}

// Marked has already checked Link, so dereferencing it is valid here. Items already hidden are not
// counted again.
int32_t TGroupItems::HideChecked() {
    int32_t n = 0;
    for (TScanItem *item : items_)
        if (Marked(item) && !item->Link->Hidden) {
            item->Link->Hidden = 1;
            ++n;
        }
    return n;
}

bool TGroupItems::ContainsFolder(const QString &folder, bool folderOnly) const {
    for (const TScanItem *item : items_) {
        const int r = ComparePathNesting(item->FolderText(), folder);
        if (r == 3 || (!folderOnly && r == 1)) return true;
    }
    return false;
}

// True only with at least one item of each origin, so an empty or single-origin group gives false.
bool TGroupItems::IsMixedOrigin() const {
    bool searched = false, other = false;
    for (const TScanItem *item : items_) (item->IsSearchedFile() ? searched : other) = true;
    return searched && other;
}

// The former first item is returned even when item is absent or already first and nothing moves.
TScanItem *TGroupItems::MoveToFront(TScanItem *item) {
    if (items_.empty()) return nullptr;
    TScanItem *old = items_.front();
    const int32_t i = IndexOf(item);
    if (i > 0) std::swap(items_[0], items_[size_t(i)]);
    return old;
}

int32_t TGroupItems::MoveItem(int32_t from, int32_t to) {
    if (from == to || from < 0 || to < 0 || from >= Count() || to >= Count()) return 1;
    TScanItem *item = items_[size_t(from)];
    // Erasing first makes "to" the item's final index: [a,b,c,d] from 0 to 2 gives [b,c,a,d].
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, item);
    return 0;
}

bool TGroupItems::IsFirstVisibleUnreadable() const {
    const TScanItem *first = GetVisibleItem(0);
    // This needs the first visible item in state 3 and at least one item in the group that is
    // visible and of state below 2.
    if (!first || StateOf(first) != 3) return false;
    TGroupStats s;
    GetStats(s);
    return s.Countable >= 1;
}

bool TGroupItems::BringReadableToFront() {
    const TScanItem *first = GetVisibleItem(0);
    if (!first || StateOf(first) != 3) return false;
    // This looks past the first visible item for a visible one of state below 2, then exchanges it
    // with index 0.
    const int32_t j = NextVisibleIndex(0, true);
    if (j < 0) return false;
    std::swap(items_[0], items_[size_t(j)]);
    return true;
}

bool TGroupItems::IsHiddenByPool() const {
    return Owner && Owner->IsGroupHidden(*this);
}

bool TGroupItems::AllHiddenOrGone() const {
    for (const TScanItem *item : items_) {
        const TScanItemLink *l = item->Link.get();
        // An item without a link keeps the group shown.
        if (!(l && (l->Hidden || l->State == 3 || l->State == 4))) return false;
    }
    return true;
}

bool TGroupItems::IsHidden() const {
    if (UserHidden) return true;
    if (IsHiddenByPool()) return true;
    // The global switch is read last, after the two cheaper checks. An empty group passes
    // AllHiddenOrGone vacuously.
    if (!gAutoHideEmptyGroups.load(std::memory_order_relaxed)) return false;
    return AllHiddenOrGone();
}

} // namespace nsScan

// The pointers are overwritten without being deleted, so this suits a fresh or already freed
// record.
void TGroupChanges::Init(uint8_t poolIndex) {
    PoolIndex = poolIndex;
    NewGroups = nullptr;
    UpdatedItems = nullptr;
}

void TGroupChanges::AddNewGroup(nsScan::TGroupItems *group) {
    if (!NewGroups) NewGroups = new std::vector<nsScan::TGroupItems *>();
    NewGroups->push_back(group);
}

void TGroupChanges::AddUpdatedItem(TScanItem *item) {
    // Items of groups that are new in this batch are skipped, since the whole group is reported.
    // The lookup is a linear search of NewGroups.
    if (NewGroups && item->Link &&
        std::find(NewGroups->begin(), NewGroups->end(), item->Link->Group) != NewGroups->end())
        return;
    if (!UpdatedItems) UpdatedItems = new std::vector<TScanItem *>();
    UpdatedItems->push_back(item);
}

// The pointers are not reset afterwards, so the record must not be used again after this call.
void TGroupChanges::Free() {
    delete NewGroups;
    delete UpdatedItems;
}
