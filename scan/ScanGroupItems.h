// Groups of items found to belong together (duplicates, the two items of a pair of duplicate
// folders, or a pool's leftover items), their counts, visibility, marks and reordering, and the
// batch record with which a pool hands new groups and grown groups to the results grid.
//
// Groups are formed, grown and read on the user-interface thread only (the pools reach it
// through their synchronised grouping step), so a group has no lock. An item belongs to one
// group at a time: its display state (TScanItemLink) points back at that group.
#pragma once

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class TScanItem;
class TGroupPool;

namespace nsScan {

struct TGroupStats {
    int32_t Count = 0;
    int32_t Countable = 0; // visible and present (state below 2)
    int32_t Marked = 0;    // marked and visible
    int32_t MarkedCountable = 0;
    int32_t Visible = 0;
    uint64_t CountableVolume = 0;
    // CountableVolume without the first item when that item was counted.
    uint64_t DuplicateVolume = 0;
};

// The items of a group in order: two in place (most groups are pairs), more in one array of the
// size reserved, grown by half when an item comes beyond it.
class TGroupMembers {
public:
    using iterator = TScanItem **;
    using const_iterator = TScanItem *const *;

    TGroupMembers() = default;
    ~TGroupMembers();
    TGroupMembers(const TGroupMembers &) = delete;
    TGroupMembers &operator=(const TGroupMembers &) = delete;

    iterator begin() { return data_; }
    iterator end() { return data_ + size_; }
    const_iterator begin() const { return data_; }
    const_iterator end() const { return data_ + size_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    TScanItem *front() const { return data_[0]; }
    TScanItem *&operator[](size_t i) { return data_[i]; }
    TScanItem *operator[](size_t i) const { return data_[i]; }

    void reserve(size_t count);
    void push_back(TScanItem *item);
    iterator erase(const_iterator at);
    iterator insert(const_iterator at, TScanItem *item);

private:
    // In capacity_: the array is a block of the groups' heap (reserved at once for a count
    // known in advance), not of the ordinary heap.
    static constexpr uint32_t kInGroupHeap = uint32_t(1) << 31;
    size_t capacity() const { return capacity_ & ~kInGroupHeap; }
    void grow(size_t count, bool inGroupHeap);
    void freeArray();

    TScanItem **data_ = inline_;
    uint32_t size_ = 0;
    uint32_t capacity_ = 2;
    TScanItem *inline_[2] = {nullptr, nullptr};
};

class TGroupItems {
public:
    // Kind 0 duplicates, 1 a pool's leftover items (the grid's), 2 a pair of duplicate folders.
    TGroupItems(TGroupPool *owner, TScanItem *first, TScanItem *second, int32_t kind);
    ~TGroupItems();
    TGroupItems(const TGroupItems &) = delete;
    TGroupItems &operator=(const TGroupItems &) = delete;
    // Groups come from a block heap: a scan makes one per few files found.
    static void *operator new(size_t bytes);
    static void operator delete(void *p);

    // Room for count items, so that adding them takes no further allocation.
    void Reserve(int32_t count) { items_.reserve(size_t(std::max(count, 0))); }

    // Appends the item with a fresh display state pointing here. An item already in another
    // group leaves that group first (one file, one group, one mark); an item already here, or
    // null, changes nothing. True when the item was added.
    bool AddItem(TScanItem *item);

    int32_t Count() const { return int32_t(items_.size()); }
    TScanItem *At(int32_t i) const { return items_[size_t(i)]; }
    TScanItem *operator[](int32_t i) const { return items_[size_t(i)]; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    int32_t IndexOf(const TScanItem *item) const;

    void GetStats(TGroupStats &stats) const;
    int32_t CountVisibleItems() const;
    int32_t CountChecked(bool countableOnly) const;
    TScanItem *GetVisibleItem(int32_t n) const;
    int32_t FindVisibleIndex(int32_t n, int32_t start, int32_t base) const;
    int32_t NextVisibleIndex(int32_t n, bool presentOnly) const;
    int32_t NextCheckedIndex(int32_t start) const;
    // start INT32_MAX: from the last index.
    int32_t PrevCheckedIndex(int32_t start) const;
    void CollectChecked(std::vector<TScanItem *> &out) const;
    int32_t ClearHidden();
    int32_t HideChecked();
    // Whether an item's folder is folder (or, unless folderOnly, lies below it); whole
    // components, exact case.
    bool ContainsFolder(const QString &folder, bool folderOnly) const;
    bool IsMixedOrigin() const;
    // Exchanges item with the first item; returns the former first item.
    TScanItem *MoveToFront(TScanItem *item);
    // 1 when nothing moved (equal or out-of-range positions), else 0.
    int32_t MoveItem(int32_t from, int32_t to);
    bool IsFirstVisibleUnreadable() const;
    bool BringReadableToFront();
    bool IsHiddenByPool() const;
    bool AllHiddenOrGone() const;
    bool IsHidden() const;

    // Sub-group numbers by key (0 none, 1 folder, 2 name, 3 date, 4 size, 5 extension, 6 name
    // and extension, 7 content, 8 dimensions, 9 duration, 10 codec, 11 frame or sample rate,
    // 12 bitrate, 13 the marked items get value). Key 7 reads files and stops when *cancel is
    // set; it runs the scan's event pump between comparisons.
    void AssignSubGroups(int32_t key, int32_t value, const volatile uint8_t *cancel);
    void SortBySubGroup();
    // Both return the size of the new first item minus that of the former one.
    int64_t SortDefault();
    int64_t Reverse();
    // The order of a group for which no order of its items was chosen: as a file manager lists
    // the files, folder by folder (a folder before its sub-folders, "x" before "x-old"), then by
    // name; names compared without case and with their numbers as numbers, in the user's
    // language. keepFirst: the first item stays where it is (a group shown already keeps the
    // copy it showed, or was given, as its first one).
    void SortByPlace(bool keepFirst);

    // Widest first, the key in 2 bytes: with the members a group is 64 bytes (a scan makes one
    // per few files found).
    uint64_t Volume = 0; // the ContentSize of the items added
    TGroupPool *Owner = nullptr;
    int32_t SubGroupCount = 0;
    int32_t Kind = 0;
    int32_t Number = -1;
    int16_t SubGroupKey = 0;
    bool UserHidden = false;
    bool Listed = false;

private:
    // Takes an item out of this group (it moves to another one).
    void Remove(TScanItem *item);
    TGroupMembers items_;
};

} // namespace nsScan

// A pool's batch of new groups and of items added to earlier groups, for the results grid.
struct TGroupChanges {
    std::vector<nsScan::TGroupItems *> *NewGroups = nullptr; // created on first use
    std::vector<TScanItem *> *UpdatedItems = nullptr;        // created on first use
    uint8_t PoolIndex = 0;

    void Init(uint8_t poolIndex);
    bool IsEmpty() const { return !NewGroups && !UpdatedItems; }
    void AddNewGroup(nsScan::TGroupItems *group);
    // Skips an item whose group is among the new groups (it is reported whole).
    void AddUpdatedItem(TScanItem *item);
    // Destroys both lists; the record is deleted right after.
    void Free();
};
