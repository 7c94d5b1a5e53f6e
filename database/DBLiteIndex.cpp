#include "database/DBLiteIndex.h"

#include "platform/HeapTuning.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t kCapacities[] = {
    1,         2,          3,          4,          6,         8,         9,         11,
    13,        19,         28,         42,         63,        94,        141,       211,
    316,       474,        711,        1066,       1599,      2398,      3597,      5395,
    8092,      12138,      18207,      27310,      40965,     81912,     98296,     134105,
    174337,    226639,     294631,     383021,     497928,    647306,    841499,    1093949,
    1422134,   1848775,    2403408,    3124431,    4061760,   5280289,   6864376,   8923689,
    11600796,  15081035,   19605346,   25486950,   33133036,  43072947,  55994832,  72793282,
    94631267,  123020647,  159926842,  207904895,  270276364, 351359274, 456767057, 593797174,
    771936327, 1003517225, 1304572394, 1695944112, 2147483647};

template <class Key>
Key KeyFrom(const TDBLiteKey128 &k) {
    if constexpr (std::is_same_v<Key, TDBLiteKey128>)
        return k;
    else
        return static_cast<Key>(k.Lo);
}

void *HeapAlloc(std::pmr::memory_resource *heap, size_t bytes, size_t align) {
    return heap ? heap->allocate(bytes, align) : ::operator new(bytes, std::align_val_t(align));
}
void HeapFree(std::pmr::memory_resource *heap, void *p, size_t bytes, size_t align) {
    if (!p) return;
    if (heap)
        heap->deallocate(p, bytes, align);
    else
        ::operator delete(p, std::align_val_t(align));
}

} // namespace

const char *IndexKindName(uint32_t kind) {
    switch (kind) {
    case ikNone: return "Index none";
    case ikBTreeUnique: return "Index BTree unique";
    case ikBTreeUniqueT2: return "Index BTree unique T2";
    case ikBTreeNonUnique: return "Index BTree non unique";
    case ikStdUnique: return "Index std unique";
    case ikStdNonUnique: return "Index std non unique";
    default: return "";
    }
}

uint32_t RowIdListCapacity(int64_t count) {
    if (count <= 0) return 0;
    if (count == 1) return 1;
    for (size_t i = 0; i + 1 < std::size(kCapacities); ++i)
        if (count == static_cast<int64_t>(kCapacities[i]) + 1) return kCapacities[i + 1];
    return 0;
}

bool ResizeRowIdList(TDBLiteRowIdList &list, std::pmr::memory_resource *heap, uint32_t capacity) {
    if (capacity < static_cast<uint32_t>(list.Count)) return false;
    uint64_t *fresh = nullptr;
    try {
        fresh = static_cast<uint64_t *>(
            HeapAlloc(heap, sizeof(uint64_t) * capacity, alignof(uint64_t)));
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (list.Count > 0) std::memcpy(fresh, list.Entries, sizeof(uint64_t) * list.Count);
    HeapFree(heap, list.Entries, sizeof(uint64_t) * list.Capacity, alignof(uint64_t));
    list.Entries = fresh;
    list.Capacity = capacity;
    return true;
}

void FreeRowIdList(TDBLiteRowIdList *list, std::pmr::memory_resource *heap) {
    if (!list) return;
    HeapFree(heap, list->Entries, sizeof(uint64_t) * list->Capacity, alignof(uint64_t));
    list->~TDBLiteRowIdList();
    HeapFree(heap, list, sizeof(TDBLiteRowIdList), alignof(TDBLiteRowIdList));
}

namespace {
TDBLiteRowIdList *NewRowIdList(std::pmr::memory_resource *heap, uint64_t rowId,
                               uint32_t capacity = 1) {
    void *mem = nullptr;
    try {
        mem = HeapAlloc(heap, sizeof(TDBLiteRowIdList), alignof(TDBLiteRowIdList));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    auto *list = new (mem) TDBLiteRowIdList;
    if (!ResizeRowIdList(*list, heap, capacity)) {
        FreeRowIdList(list, heap);
        return nullptr;
    }
    list->Entries[0] = rowId;
    list->Count = 1;
    return list;
}
} // namespace

int32_t RowIdListAdd(TDBLiteRowIdList &list, std::pmr::memory_resource *heap, uint64_t rowId) {
    uint64_t *end = list.Entries + list.Count;
    uint64_t *pos = std::lower_bound(list.Entries, end, rowId);
    if (pos != end && *pos == rowId) return irRowIdPresent;
    const size_t at = pos - list.Entries;
    if (static_cast<uint32_t>(list.Count) + 1 > list.Capacity) {
        uint32_t cap = RowIdListCapacity(int64_t(list.Count) + 1);
        if (cap < uint32_t(list.Count) + 1) // a list off the schedule still grows to fit
            cap = uint32_t(list.Count) + 1;
        if (list.Count >= INT32_MAX || !ResizeRowIdList(list, heap, cap)) return irNoMemory;
    }
    std::memmove(list.Entries + at + 1, list.Entries + at, sizeof(uint64_t) * (list.Count - at));
    list.Entries[at] = rowId;
    ++list.Count;
    return irDone;
}

bool RowIdListRemove(TDBLiteRowIdList &list, std::pmr::memory_resource *heap, uint64_t rowId) {
    // The list is kept in increasing order (RowIdListAdd): a binary search, since the lists of
    // common keys (a hash part not computed yet) hold a row of most files.
    uint64_t *end = list.Entries + list.Count;
    uint64_t *pos = std::lower_bound(list.Entries, end, rowId);
    if (pos == end || *pos != rowId) return false;
    const int32_t i = int32_t(pos - list.Entries);
    std::memmove(list.Entries + i, list.Entries + i + 1, sizeof(uint64_t) * (list.Count - i - 1));
    const int32_t former = list.Count--;
    if (list.Count > 0 && RowIdListCapacity(former) != 0)
        ResizeRowIdList(
            list, heap,
            static_cast<uint32_t>(list.Count)); // a failed shrink keeps the larger array
    return true;
}

// ---------------------------------------------------------------------------------------------
// B+ tree

template <class Key>
Key TDBLiteBTree<Key>::FromKey128(const TDBLiteKey128 &k) {
    return KeyFrom<Key>(k);
}

// A node costs its own size: a general heap would round it up to its next size class (a
// 1,032-byte node of 128-bit keys takes 1,536 bytes from a pool). The newest slab is used from
// its start as nodes are needed, so the pages of its unused part are never touched.
template <class Key>
typename TDBLiteBTree<Key>::Node *TDBLiteBTree<Key>::NewNode(bool leaf) {
    static_assert(std::is_trivially_destructible_v<Node>);
    void *mem;
    if (free_) {
        mem = free_;
        free_ = free_->Parent;
    } else {
        if (size_t(bumpEnd_ - bumpAt_) < sizeof(Node)) AddSlab(1);
        mem = bumpAt_;
        bumpAt_ += sizeof(Node);
    }
    Node *n = new (mem) Node;
    n->IsLeaf = leaf;
    return n;
}

template <class Key>
void TDBLiteBTree<Key>::FreeNode(Node *n) {
    n->Parent = free_;
    free_ = n;
}

// Slabs grow with the tree (an eighth of what it holds, 16 to 512 KiB), so that the unused end
// of the newest stays small. They stay below the size the table's heap maps as huge pages: a
// huge page is resident whole once touched, while the untouched pages of a smaller block cost
// nothing. A slab asked for many nodes at once (an index built on opening) is filled whole
// right away; from 1 MiB on it is given whole multiples of 2 MiB, the huge pages it is mapped
// with, and later nodes use the rest.
template <class Key>
void TDBLiteBTree<Key>::AddSlab(size_t nodes) {
    constexpr size_t kHeader = (sizeof(Slab) + alignof(Node) - 1) / alignof(Node) * alignof(Node);
    constexpr size_t kLeast = size_t(16) << 10, kMost = size_t(512) << 10;
    constexpr size_t kLarge = size_t(1) << 20, kHuge = size_t(2) << 20;
    size_t bytes =
        std::max({kHeader + nodes * sizeof(Node), kLeast, std::min(size_t(slabBytes_ / 8), kMost)});
    if (bytes >= kLarge) bytes = (bytes + kHuge - 1) / kHuge * kHuge;
    char *mem = static_cast<char *>(HeapAlloc(heap_, bytes, alignof(Node)));
    slabs_ = new (mem) Slab{slabs_, bytes};
    slabBytes_ += bytes;
    bumpAt_ = mem + kHeader;
    bumpEnd_ = mem + bytes;
}

template <class Key>
void TDBLiteBTree<Key>::FreeSlabs() {
    while (slabs_) {
        Slab *next = slabs_->Next;
        HeapFree(heap_, slabs_, slabs_->Bytes, alignof(Node));
        slabs_ = next;
    }
    free_ = nullptr;
    bumpAt_ = bumpEnd_ = nullptr;
    slabBytes_ = 0;
}

template <class Key>
void TDBLiteBTree<Key>::FreeValue(uint64_t v) {
    if (!unique_ && IsListValue(v)) FreeRowIdList(ListOfValue(v), heap_);
}

// The child that holds key: the largest i whose key i is not above it, 0 below key 1.
template <class Key>
static int ChildSlot(const typename TDBLiteBTree<Key>::Node *n, const Key &key) {
    int lo = 1, hi = n->Count, best = 0;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (key < n->Keys[mid])
            hi = mid - 1;
        else {
            best = mid;
            lo = mid + 1;
        }
    }
    return best;
}

template <class Key>
typename TDBLiteBTree<Key>::Node *TDBLiteBTree<Key>::FindLeaf(const Key &key) const {
    Node *n = root_;
    while (n && !n->IsLeaf) n = n->Child(ChildSlot<Key>(n, key));
    return n;
}

template <class Key>
int TDBLiteBTree<Key>::LeafSlot(const Node *leaf, const Key &key) {
    int lo = 1, hi = leaf->Count;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (leaf->Keys[mid] == key) return mid;
        if (key < leaf->Keys[mid])
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

template <class Key>
uint64_t TDBLiteBTree<Key>::FindValue(const Key &key, bool &found) const {
    found = false;
    const Node *leaf = FindLeaf(key);
    if (!leaf) return 0;
    const int slot = LeafSlot(leaf, key);
    if (slot < 0) return 0;
    found = true;
    return leaf->Values[slot];
}

template <class Key>
uint64_t TDBLiteBTree<Key>::FindRowId(const TDBLiteKey128 &key) const {
    if (!unique_) return 0;
    bool found;
    return FindValue(KeyFrom<Key>(key), found);
}

template <class Key>
std::span<const uint64_t> TDBLiteBTree<Key>::FindList(const TDBLiteKey128 &key) const {
    if (unique_) return {};
    const Key k = KeyFrom<Key>(key);
    const Node *leaf = FindLeaf(k);
    const int slot = leaf ? LeafSlot(leaf, k) : -1;
    if (slot < 0) return {};
    return IdsOfValue(leaf->Values[slot]);
}

template <class Key>
const TDBLiteRowIdList *TDBLiteBTree<Key>::FindRowIdList(const Key &key) const {
    bool found;
    const uint64_t v = FindValue(key, found);
    return !unique_ && found && IsListValue(v) ? ListOfValue(v) : nullptr;
}

template <class Key>
int TDBLiteBTree<Key>::InsertPos(const Node *n, const Key &key) {
    return ChildSlot<Key>(n, key) + 1;
}

// Inserts key with its value (leaf) or its right child (internal node), splitting upwards.
template <class Key>
void TDBLiteBTree<Key>::InsertInto(Node *n, const Key &keyIn, uint64_t valueIn) {
    Key key = keyIn;
    uint64_t value = valueIn;
    for (;;) {
        const int pos = InsertPos(n, key);
        for (int i = n->Count; i >= pos; --i) {
            n->Keys[i + 1] = n->Keys[i];
            n->Values[i + 1] = n->Values[i];
        }
        n->Keys[pos] = key;
        n->Values[pos] = value;
        ++n->Count;
        if (!n->IsLeaf) n->Child(pos)->Parent = n;
        if (n->Count <= kMaxKeys) return;
        if (n->IsLeaf && ShiftToNeighbour(n)) return;
        // Split at key 21, the separator that goes up.
        Node *sib = NewNode(n->IsLeaf);
        sib->Parent = n->Parent;
        const Key sep = n->Keys[21];
        if (n->IsLeaf) {
            for (int i = 21; i <= 41; ++i) {
                sib->Keys[i - 20] = n->Keys[i];
                sib->Values[i - 20] = n->Values[i];
            }
            sib->Count = 21;
            sib->NextLeaf = n->NextLeaf;
            n->NextLeaf = sib;
        } else {
            for (int i = 22; i <= 41; ++i) sib->Keys[i - 21] = n->Keys[i];
            for (int i = 21; i <= 41; ++i) {
                sib->Values[i - 21] = n->Values[i];
                sib->Child(i - 21)->Parent = sib;
            }
            sib->Count = 20;
        }
        n->Count = 20;
        if (!n->Parent) {
            Node *root = NewNode(false);
            root->SetChild(0, n);
            n->Parent = root;
            sib->Parent = root;
            root_ = root;
        }
        n = n->Parent;
        key = sep;
        value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(sib));
    }
}

template <class Key>
bool TDBLiteBTree<Key>::ShiftToNeighbour(Node *leaf) {
    Node *parent = leaf->Parent;
    if (!parent) return false;
    const int idx = ChildIndex(parent, leaf);
    if (idx > 0) {
        Node *left = parent->Child(idx - 1);
        if (left->Count < kMaxKeys) {
            // The leaf's first keys go to the end of the left one; the separator between
            // them (the parent's key idx, the leaf's smallest key) follows.
            const int m = std::max(1, (leaf->Count - left->Count) / 2);
            for (int i = 1; i <= m; ++i) {
                left->Keys[left->Count + i] = leaf->Keys[i];
                left->Values[left->Count + i] = leaf->Values[i];
            }
            left->Count = uint16_t(left->Count + m);
            for (int i = 1; i + m <= leaf->Count; ++i) {
                leaf->Keys[i] = leaf->Keys[i + m];
                leaf->Values[i] = leaf->Values[i + m];
            }
            leaf->Count = uint16_t(leaf->Count - m);
            parent->Keys[idx] = leaf->Keys[1];
            return true;
        }
    }
    if (idx >= 0 && idx < parent->Count) {
        Node *right = parent->Child(idx + 1);
        if (right->Count < kMaxKeys) {
            const int m = std::max(1, (leaf->Count - right->Count) / 2);
            for (int i = right->Count; i >= 1; --i) {
                right->Keys[i + m] = right->Keys[i];
                right->Values[i + m] = right->Values[i];
            }
            for (int i = 1; i <= m; ++i) {
                right->Keys[i] = leaf->Keys[leaf->Count - m + i];
                right->Values[i] = leaf->Values[leaf->Count - m + i];
            }
            right->Count = uint16_t(right->Count + m);
            leaf->Count = uint16_t(leaf->Count - m);
            parent->Keys[idx + 1] = right->Keys[1];
            return true;
        }
    }
    return false;
}

template <class Key>
int32_t TDBLiteBTree<Key>::InsertKey(const Key &key, uint64_t rowId) {
    Node *leaf = FindLeaf(key);
    const int slot = leaf ? LeafSlot(leaf, key) : -1;
    if (slot > 0) {
        if (unique_) return irKeyPresent;
        uint64_t &value = leaf->Values[slot];
        if (IsListValue(value)) return RowIdListAdd(*ListOfValue(value), heap_, rowId);
        // The key's second row id: its lone id moves into a list of two.
        if (value == rowId) return irRowIdPresent;
        TDBLiteRowIdList *list = NewRowIdList(heap_, std::min(value, rowId), 2);
        if (!list) return irNoMemory;
        list->Entries[list->Count++] = std::max(value, rowId);
        value = ValueOfList(list);
        return irDone;
    }
    uint64_t value = rowId;
    if (!unique_ && IsListValue(rowId)) {
        TDBLiteRowIdList *list = NewRowIdList(heap_, rowId);
        if (!list) return irNoMemory;
        value = ValueOfList(list);
    }
    if (!leaf) {
        root_ = NewNode(true);
        leaf = root_;
    }
    InsertInto(leaf, key, value);
    ++keys_;
    return irDone;
}

template <class Key>
int32_t TDBLiteBTree<Key>::Insert(const TDBLiteKey128 &key, uint64_t rowId) {
    return InsertKey(KeyFrom<Key>(key), rowId);
}

template <class Key>
void TDBLiteBTree<Key>::RemoveSlot(Node *n, int slot) {
    for (int i = slot; i < n->Count; ++i) {
        n->Keys[i] = n->Keys[i + 1];
        n->Values[i] = n->Values[i + 1];
    }
    --n->Count;
}

template <class Key>
int TDBLiteBTree<Key>::ChildIndex(const Node *parent, const Node *child) {
    for (int i = 0; i <= parent->Count; ++i)
        if (parent->Child(i) == child) return i;
    return -1;
}

// A separator equals the smallest key of the subtree to its right: when that smallest key
// changes, the nearest ancestor holding the old one takes the new one.
template <class Key>
void TDBLiteBTree<Key>::ReplaceInAncestors(Node *from, const Key &oldKey, const Key &newKey) {
    for (Node *a = from->Parent; a; a = a->Parent) {
        const int s = ChildSlot<Key>(a, oldKey);
        if (s > 0 && a->Keys[s] == oldKey) {
            a->Keys[s] = newKey;
            return;
        }
    }
}

template <class Key>
void TDBLiteBTree<Key>::RebalanceInternal(Node *n) {
    while (n->Parent && n->Count < kMinKeys) {
        Node *parent = n->Parent;
        const int idx = ChildIndex(parent, n);
        if (idx > 0) {
            Node *left = parent->Child(idx - 1);
            if (left->Count > kMinKeys) {
                // Rotate right through the parent.
                for (int i = n->Count; i >= 1; --i) n->Keys[i + 1] = n->Keys[i];
                for (int i = n->Count; i >= 0; --i) n->Values[i + 1] = n->Values[i];
                n->Keys[1] = parent->Keys[idx];
                n->Values[0] = left->Values[left->Count];
                n->Child(0)->Parent = n;
                ++n->Count;
                parent->Keys[idx] = left->Keys[left->Count];
                --left->Count;
                return;
            }
        } else {
            Node *right = parent->Child(1);
            if (right->Count > kMinKeys) {
                ++n->Count;
                n->Keys[n->Count] = parent->Keys[1];
                n->Values[n->Count] = right->Values[0];
                n->Child(n->Count)->Parent = n;
                parent->Keys[1] = right->Keys[1];
                for (int i = 1; i < right->Count; ++i) right->Keys[i] = right->Keys[i + 1];
                for (int i = 0; i < right->Count; ++i) right->Values[i] = right->Values[i + 1];
                --right->Count;
                return;
            }
        }
        // Merge with the sibling: the separator comes down between the two.
        const int ridx = idx > 0 ? idx : 1;
        Node *left = parent->Child(ridx - 1);
        Node *right = parent->Child(ridx);
        int c = left->Count;
        left->Keys[++c] = parent->Keys[ridx];
        left->Values[c] = right->Values[0];
        left->Child(c)->Parent = left;
        for (int i = 1; i <= right->Count; ++i) {
            left->Keys[++c] = right->Keys[i];
            left->Values[c] = right->Values[i];
            left->Child(c)->Parent = left;
        }
        left->Count = static_cast<uint16_t>(c);
        FreeNode(right);
        if (!parent->Parent && parent->Count == 1) {
            FreeNode(parent);
            left->Parent = nullptr;
            root_ = left;
            return;
        }
        RemoveSlot(parent, ridx);
        n = parent;
    }
}

template <class Key>
int32_t TDBLiteBTree<Key>::RemoveKey(const Key &key, uint64_t rowId) {
    Node *leaf = FindLeaf(key);
    const int slot = leaf ? LeafSlot(leaf, key) : -1;
    if (slot < 0) return irKeyPresent;
    if (!unique_) {
        uint64_t &value = leaf->Values[slot];
        if (rowId != 0) {
            if (!IsListValue(value)) {
                if (value != rowId) return irKeyPresent;
            } else {
                TDBLiteRowIdList *list = ListOfValue(value);
                if (!RowIdListRemove(*list, heap_, rowId)) return irKeyPresent;
                if (list->Count > 1) return irDone;
                if (list->Count == 1) {
                    // One id left: back into the leaf, unless it cannot stand there.
                    const uint64_t last = list->Entries[0];
                    if (IsListValue(last)) return irDone;
                    FreeRowIdList(list, heap_);
                    value = last;
                    return irDone;
                }
            }
        }
        FreeValue(value);
    }
    const Key removed = leaf->Keys[slot];
    RemoveSlot(leaf, slot);
    --keys_;
    if (!leaf->Parent) {
        if (leaf->Count == 0) {
            FreeNode(leaf);
            root_ = nullptr;
        }
        return irDone;
    }
    if (leaf->Count >= kMinKeys) {
        if (slot == 1) ReplaceInAncestors(leaf, removed, leaf->Keys[1]);
        return irDone;
    }
    // The smallest key the ancestors know for this leaf.
    const Key oldMin = slot == 1 ? removed : leaf->Keys[1];
    Node *parent = leaf->Parent;
    const int idx = ChildIndex(parent, leaf);
    Node *sib = idx > 0 ? parent->Child(idx - 1) : parent->Child(1);
    if (sib->Count > kMinKeys) {
        const int m = (sib->Count - 19) / 2;
        if (idx > 0) {
            for (int i = leaf->Count; i >= 1; --i) {
                leaf->Keys[i + m] = leaf->Keys[i];
                leaf->Values[i + m] = leaf->Values[i];
            }
            for (int i = 1; i <= m; ++i) {
                leaf->Keys[i] = sib->Keys[sib->Count - m + i];
                leaf->Values[i] = sib->Values[sib->Count - m + i];
            }
            leaf->Count = static_cast<uint16_t>(leaf->Count + m);
            sib->Count = static_cast<uint16_t>(sib->Count - m);
            ReplaceInAncestors(leaf, oldMin, leaf->Keys[1]);
        } else {
            const Key sibMin = sib->Keys[1];
            for (int i = 1; i <= m; ++i) {
                leaf->Keys[leaf->Count + i] = sib->Keys[i];
                leaf->Values[leaf->Count + i] = sib->Values[i];
            }
            leaf->Count = static_cast<uint16_t>(leaf->Count + m);
            for (int i = 1; i + m <= sib->Count; ++i) {
                sib->Keys[i] = sib->Keys[i + m];
                sib->Values[i] = sib->Values[i + m];
            }
            sib->Count = static_cast<uint16_t>(sib->Count - m);
            ReplaceInAncestors(sib, sibMin, sib->Keys[1]);
            if (slot == 1) ReplaceInAncestors(leaf, removed, leaf->Keys[1]);
        }
        return irDone;
    }
    // Merge the right one of the pair into the left one.
    Node *left = idx > 0 ? sib : leaf;
    Node *right = idx > 0 ? leaf : sib;
    const int ridx = idx > 0 ? idx : 1;
    for (int i = 1; i <= right->Count; ++i) {
        left->Keys[left->Count + i] = right->Keys[i];
        left->Values[left->Count + i] = right->Values[i];
    }
    left->Count = static_cast<uint16_t>(left->Count + right->Count);
    left->NextLeaf = right->NextLeaf;
    FreeNode(right);
    RemoveSlot(parent, ridx);
    if (idx == 0 && slot == 1) ReplaceInAncestors(leaf, removed, leaf->Keys[1]);
    if (!parent->Parent) {
        if (parent->Count == 0) {
            FreeNode(parent);
            left->Parent = nullptr;
            root_ = left;
        }
        return irDone;
    }
    if (parent->Count < kMinKeys) RebalanceInternal(parent);
    return irDone;
}

template <class Key>
int32_t TDBLiteBTree<Key>::Remove(const TDBLiteKey128 &key, uint64_t rowId) {
    return RemoveKey(KeyFrom<Key>(key), rowId);
}

template <class Key>
void TDBLiteBTree<Key>::ReleaseNode(Node *n) {
    // The nodes go with their slabs; only the lists are handed back one by one.
    if (unique_) return;
    while (!n->IsLeaf) n = n->Child(0);
    for (; n; n = n->NextLeaf)
        for (int i = 1; i <= n->Count; ++i) FreeValue(n->Values[i]);
}

// Built bottom-up: the leaves hold the keys in order, as evenly filled as the rules allow
// (kMinKeys..kMaxKeys), and each level above groups the nodes below it the same way, the
// smallest key of each right-hand subtree as its separator. A first pass checks the pairs and
// counts the keys, so that the leaves are filled straight from the pairs.
template <class Key>
bool TDBLiteBTree<Key>::Load(std::span<const std::pair<TDBLiteKey128, uint64_t>> sorted) {
    if (root_) return false;
    if (sorted.empty()) return true;
    size_t n = 1;
    for (size_t i = 1; i < sorted.size(); ++i) {
        const Key a = KeyFrom<Key>(sorted[i - 1].first), b = KeyFrom<Key>(sorted[i].first);
        if (a == b) {
            // A unique index takes a key once; a list takes each row once, in order.
            if (unique_ || sorted[i].second <= sorted[i - 1].second) return false;
        } else if (b < a) {
            return false;
        } else {
            ++n;
        }
    }
    Node *head = nullptr; // the leaf chain
    auto undo = [&] {
        for (Node *leaf = head; leaf; leaf = leaf->NextLeaf)
            for (int i = 1; i <= leaf->Count; ++i) FreeValue(leaf->Values[i]);
        // No node of the tree is in use (it was empty): every slab goes.
        FreeSlabs();
        root_ = nullptr;
        keys_ = 0;
    };
    try {
        const size_t leaves = (n + kMaxKeys - 1) / kMaxKeys;
        // Every node in one slab: its pages are touched in order, the large ones as huge pages.
        size_t nodes = leaves;
        for (size_t c = leaves; c > 1; c = (c + kMaxKeys) / (kMaxKeys + 1))
            nodes += (c + kMaxKeys) / (kMaxKeys + 1);
        if (size_t(bumpEnd_ - bumpAt_) < nodes * sizeof(Node)) AddSlab(nodes);
        std::vector<Node *> level; // the nodes of one level, in order
        std::vector<Key> lows;     // the smallest key below each
        level.reserve(leaves);
        lows.reserve(leaves);
        Node *previous = nullptr;
        size_t at = 0; // the next pair
        for (size_t l = 0; l < leaves; ++l) {
            const size_t take = n / leaves + (l < n % leaves ? 1 : 0);
            Node *leaf = NewNode(true);
            if (previous)
                previous->NextLeaf = leaf;
            else
                head = leaf;
            previous = leaf;
            level.push_back(leaf);
            for (size_t k = 1; k <= take; ++k) {
                const Key key = KeyFrom<Key>(sorted[at].first);
                size_t end = at + 1;
                while (end < sorted.size() && KeyFrom<Key>(sorted[end].first) == key) ++end;
                uint64_t value = sorted[at].second;
                if (!unique_ && (end - at > 1 || IsListValue(value))) {
                    if (end - at > size_t(INT32_MAX)) throw std::bad_alloc();
                    // The capacity the list would have reached row by row (the schedule's
                    // first step that holds them): later inserts and removals resize as usual.
                    const uint32_t count = uint32_t(end - at);
                    const uint32_t capacity =
                        *std::lower_bound(std::begin(kCapacities), std::end(kCapacities), count);
                    auto *list =
                        new (HeapAlloc(heap_, sizeof(TDBLiteRowIdList), alignof(TDBLiteRowIdList)))
                            TDBLiteRowIdList;
                    if (!ResizeRowIdList(*list, heap_, capacity)) {
                        FreeRowIdList(list, heap_);
                        throw std::bad_alloc();
                    }
                    for (size_t r = at; r < end; ++r)
                        list->Entries[list->Count++] = sorted[r].second;
                    value = ValueOfList(list);
                }
                leaf->Keys[k] = key;
                leaf->Values[k] = value;
                leaf->Count = uint16_t(k);
                at = end;
            }
            lows.push_back(leaf->Keys[1]);
        }
        constexpr size_t kMaxChildren = kMaxKeys + 1;
        while (level.size() > 1) {
            const size_t c = level.size();
            const size_t nodes = (c + kMaxChildren - 1) / kMaxChildren;
            std::vector<Node *> upper;
            std::vector<Key> upperLows;
            upper.reserve(nodes);
            upperLows.reserve(nodes);
            for (size_t u = 0, next = 0; u < nodes; ++u) {
                const size_t take = c / nodes + (u < c % nodes ? 1 : 0);
                Node *node = NewNode(false);
                upperLows.push_back(lows[next]);
                for (size_t k = 0; k < take; ++k, ++next) {
                    node->SetChild(int(k), level[next]);
                    level[next]->Parent = node;
                    if (k > 0) node->Keys[k] = lows[next];
                }
                node->Count = uint16_t(take - 1);
                upper.push_back(node);
            }
            level.swap(upper);
            lows.swap(upperLows);
        }
        root_ = level.front();
        keys_ = n;
        return true;
    } catch (const std::bad_alloc &) {
        undo();
        return false;
    }
}

template <class Key>
void TDBLiteBTree<Key>::Release() {
    if (root_) ReleaseNode(root_);
    FreeSlabs();
    root_ = nullptr;
    keys_ = 0;
}

template <class Key>
const char *TDBLiteBTree<Key>::CheckNode(const Node *n, int depth, int &leafDepth, const Key *low,
                                         const Key *high) const {
    if (n != root_ && (n->Count < kMinKeys || n->Count > kMaxKeys))
        return "node fill outside 20..40";
    if (n->Count > kMaxKeys || (n == root_ && n->Count == 0)) return "root fill";
    for (int i = 1; i <= n->Count; ++i) {
        if (i > 1 && !(n->Keys[i - 1] < n->Keys[i])) return "keys out of order";
        if (low && n->Keys[i] < *low) return "key below its subtree's bound";
        if (high && !(n->Keys[i] < *high)) return "key above its subtree's bound";
    }
    if (n->IsLeaf) {
        if (leafDepth < 0)
            leafDepth = depth;
        else if (leafDepth != depth)
            return "leaves at different depths";
        if (!unique_)
            for (int i = 1; i <= n->Count; ++i) {
                if (!IsListValue(n->Values[i])) continue; // a lone row id
                const TDBLiteRowIdList *list = ListOfValue(n->Values[i]);
                if (!list || list->Count <= 0 || uint32_t(list->Count) > list->Capacity)
                    return "bad row-id list";
                if (list->Count == 1 && !IsListValue(list->Entries[0]))
                    return "a lone row id kept in a list";
                for (int k = 1; k < list->Count; ++k)
                    if (list->Entries[k - 1] >= list->Entries[k]) return "row-id list out of order";
            }
        return "";
    }
    for (int i = 0; i <= n->Count; ++i) {
        const Node *c = n->Child(i);
        if (!c || c->Parent != n) return "bad parent link";
        if (i > 0) {
            // The separator is the smallest key of the subtree to its right.
            const Node *m = c;
            while (!m->IsLeaf) m = m->Child(0);
            if (m->Count == 0 || !(m->Keys[1] == n->Keys[i]))
                return "separator is not the smallest key on its right";
        }
        const char *r = CheckNode(c, depth + 1, leafDepth, i > 0 ? &n->Keys[i] : low,
                                  i < n->Count ? &n->Keys[i + 1] : high);
        if (*r) return r;
    }
    return "";
}

template <class Key>
const char *TDBLiteBTree<Key>::CheckStructure() const {
    if (!root_) return keys_ == 0 ? "" : "empty tree with keys counted";
    if (root_->Parent) return "root has a parent";
    int leafDepth = -1;
    const char *r = CheckNode(root_, 0, leafDepth, nullptr, nullptr);
    if (*r) return r;
    // The leaf chain visits every key once, in order.
    const Node *leaf = root_;
    while (!leaf->IsLeaf) leaf = leaf->Child(0);
    uint64_t count = 0;
    const Key *prev = nullptr;
    for (; leaf; leaf = leaf->NextLeaf) {
        if (!leaf->IsLeaf) return "leaf chain reaches an internal node";
        for (int i = 1; i <= leaf->Count; ++i) {
            if (prev && !(*prev < leaf->Keys[i])) return "leaf chain out of order";
            prev = &leaf->Keys[i];
            ++count;
        }
    }
    return count == keys_ ? "" : "leaf chain misses keys";
}

// ---------------------------------------------------------------------------------------------
// Ordered-map kinds

template <class Key>
uint64_t TDBLiteStdIndex<Key>::FindRowId(const TDBLiteKey128 &key) const {
    if (!unique_) return 0;
    const auto it = ids_.find(KeyFrom<Key>(key));
    return it == ids_.end() ? 0 : it->second;
}

template <class Key>
std::span<const uint64_t> TDBLiteStdIndex<Key>::FindList(const TDBLiteKey128 &key) const {
    if (unique_) return {};
    const auto it = lists_.find(KeyFrom<Key>(key));
    if (it == lists_.end()) return {};
    return {it->second->Entries, size_t(it->second->Count)};
}

template <class Key>
int32_t TDBLiteStdIndex<Key>::Insert(const TDBLiteKey128 &key, uint64_t rowId) {
    const Key k = KeyFrom<Key>(key);
    if (unique_) return ids_.emplace(k, rowId).second ? irDone : irKeyPresent;
    const auto it = lists_.find(k);
    if (it != lists_.end()) return RowIdListAdd(*it->second, nullptr, rowId);
    TDBLiteRowIdList *list = NewRowIdList(nullptr, rowId);
    if (!list) return irNoMemory;
    lists_.emplace(k, list);
    return irDone;
}

template <class Key>
int32_t TDBLiteStdIndex<Key>::Remove(const TDBLiteKey128 &key, uint64_t rowId) {
    const Key k = KeyFrom<Key>(key);
    if (unique_) return ids_.erase(k) ? irDone : irKeyPresent;
    const auto it = lists_.find(k);
    if (it == lists_.end() || !RowIdListRemove(*it->second, nullptr, rowId)) return irKeyPresent;
    if (it->second->Count == 0) {
        FreeRowIdList(it->second, nullptr);
        lists_.erase(it);
    }
    return irDone;
}

template <class Key>
void TDBLiteStdIndex<Key>::Release() {
    for (auto &[k, list] : lists_) FreeRowIdList(list, nullptr);
    lists_.clear();
    ids_.clear();
}

template class TDBLiteBTree<uint8_t>;
template class TDBLiteBTree<uint16_t>;
template class TDBLiteBTree<uint32_t>;
template class TDBLiteBTree<uint64_t>;
template class TDBLiteBTree<TDBLiteKey128>;
template class TDBLiteStdIndex<uint8_t>;
template class TDBLiteStdIndex<uint16_t>;
template class TDBLiteStdIndex<uint32_t>;
template class TDBLiteStdIndex<uint64_t>;
template class TDBLiteStdIndex<TDBLiteKey128>;

TDBLiteIndex *CreateIndex(uint32_t kind, uint32_t keyWidth, std::pmr::memory_resource *heap) {
    const bool unique = kind == ikBTreeUnique || kind == ikBTreeUniqueT2 || kind == ikStdUnique;
    if (kind >= ikBTreeUnique && kind <= ikBTreeNonUnique) {
        switch (keyWidth) {
        case 1: return new TDBLiteBTree<uint8_t>(unique, heap);
        case 2: return new TDBLiteBTree<uint16_t>(unique, heap);
        case 4: return new TDBLiteBTree<uint32_t>(unique, heap);
        case 8: return new TDBLiteBTree<uint64_t>(unique, heap);
        case 16: return new TDBLiteBTree<TDBLiteKey128>(unique, heap);
        default: return nullptr;
        }
    }
    if (kind == ikStdUnique || kind == ikStdNonUnique) {
        switch (keyWidth) {
        case 1: return new TDBLiteStdIndex<uint8_t>(unique);
        case 2: return new TDBLiteStdIndex<uint16_t>(unique);
        case 4: return new TDBLiteStdIndex<uint32_t>(unique);
        case 8: return new TDBLiteStdIndex<uint64_t>(unique);
        case 16: return new TDBLiteStdIndex<TDBLiteKey128>(unique);
        default: return nullptr;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TDBLiteKeyHash

namespace {
// A table is filled to nine tenths before it grows by half; a load leaves a fifth free, so the
// inserts after it (a scan's new files) do not grow it at once.
constexpr uint64_t kHashFullNum = 9, kHashFullDen = 10;
constexpr uint64_t kHashMinCapacity = 16;
constexpr uint64_t kHashLargeBytes = uint64_t(1) << 20, kHashHugeBytes = uint64_t(2) << 20;
// Arrays from here up to kHashLargeBytes are mapped on their own.
constexpr uint64_t kHashOwnPagesBytes = uint64_t(64) << 10;
} // namespace

TDBLiteKeyHash::TDBLiteKeyHash(std::pmr::memory_resource *heap,
                               std::unique_ptr<const TDBLiteRowKeys> rows, int hashBits)
    : heap_(heap), rows_(std::move(rows)),
      // The bits kept are the top ones: the homes still spread over the whole table.
      tagMask_(((uint64_t(1) << kHashBits) - 1) &
               ~((uint64_t(1) << (kHashBits - std::clamp(hashBits, 1, kHashBits))) - 1)) {}

uint64_t TDBLiteKeyHash::Mix(uint64_t lo, uint64_t hi) {
    // The file keys are hashes already, but the index takes any key: small numbers spread too.
    uint64_t h = lo * 0x9E3779B97F4A7C15ull ^ (hi + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
}

template <class Holds>
uint64_t TDBLiteKeyHash::FindSlot(uint64_t tag, Holds holds) const {
    if (keys_ == 0) return capacity_;
    uint64_t i = HomeOfTag(tag);
    for (uint64_t mine = 0;; ++mine) {
        const uint64_t s = slots_[i];
        if (s == 0) return capacity_;
        // The same hash bits: most likely the key, which the row confirms.
        if (s >> kRowBits == tag && holds(s & kRowMask)) return i;
        // A key nearer its home than ours would be: ours would have taken its place.
        if (Distance(s, i) < mine) return capacity_;
        if (++i == capacity_) i = 0;
    }
}

uint64_t TDBLiteKeyHash::FindSlot(const TDBLiteKey128 &key) const {
    return FindSlot(Tag(key), [&](uint64_t rowId) { return RowHolds(rowId, key); });
}

uint64_t TDBLiteKeyHash::FindRowId(const TDBLiteKey128 &key) const {
    const uint64_t i = FindSlot(key);
    if (i != capacity_) return slots_[i] & kRowMask;
    if (wide_.empty()) return 0;
    const auto it = wide_.find(key);
    return it == wide_.end() ? 0 : it->second;
}

uint64_t TDBLiteKeyHash::FindRowIdCheckedBy(const TDBLiteKey128 &key, RowCheck check,
                                            const void *context) const {
    const uint64_t i =
        FindSlot(Tag(key), [&](uint64_t rowId) { return check(context, rowId, key); });
    if (i != capacity_) return slots_[i] & kRowMask;
    if (wide_.empty()) return 0;
    const auto it = wide_.find(key);
    return it == wide_.end() ? 0 : it->second;
}

uint64_t TDBLiteKeyHash::FindLikelyRowId(const TDBLiteKey128 &key) const {
    if (keys_ != 0) {
        const uint64_t tag = Tag(key);
        uint64_t i = HomeOfTag(tag);
        uint64_t found = 0;
        for (uint64_t mine = 0;; ++mine) {
            const uint64_t s = slots_[i];
            if (s == 0 || Distance(s, i) < mine) break;
            if (s >> kRowBits == tag) {
                // Two keys with these hash bits: the rows decide, read through the file.
                if (found != 0) return FindRowId(key);
                found = s & kRowMask;
            }
            if (++i == capacity_) i = 0;
        }
        if (found != 0) return found;
    }
    if (wide_.empty()) return 0;
    const auto it = wide_.find(key);
    return it == wide_.end() ? 0 : it->second;
}

void TDBLiteKeyHash::FindLikelyRowIds(std::span<const TDBLiteKey128> keys, uint64_t *ids) const {
    // Each look-up waits for its home slot, at a random place of a table larger than the
    // caches: the homes of the keys a few places ahead are asked for meanwhile.
    constexpr size_t kAhead = 8;
    const size_t n = keys.size();
    if (keys_ != 0)
        for (size_t i = 0; i < std::min(kAhead, n); ++i)
            __builtin_prefetch(&slots_[HomeOfTag(Tag(keys[i]))]);
    for (size_t i = 0; i < n; ++i) {
        if (keys_ != 0 && i + kAhead < n)
            __builtin_prefetch(&slots_[HomeOfTag(Tag(keys[i + kAhead]))]);
        ids[i] = FindLikelyRowId(keys[i]);
    }
}

void TDBLiteKeyHash::Place(uint64_t slot) {
    uint64_t i = HomeOfTag(slot >> kRowBits);
    for (uint64_t mine = 0;; ++mine) {
        uint64_t &s = slots_[i];
        if (s == 0) {
            s = slot;
            return;
        }
        // A key nearer its home than the one placed gives way (Robin Hood): runs stay short
        // and a search for an absent key stops early.
        const uint64_t dist = Distance(s, i);
        if (dist < mine) {
            std::swap(s, slot);
            mine = dist;
        }
        if (++i == capacity_) i = 0;
    }
}

bool TDBLiteKeyHash::Reserve(uint64_t keys, uint64_t capacity) {
    if (keys * kHashFullDen <= capacity_ * kHashFullNum && capacity_ != 0 && capacity <= capacity_)
        return true;
    uint64_t want = std::max<uint64_t>(kHashMinCapacity, std::max(capacity, capacity_ + capacity_ / 2));
    while (keys * kHashFullDen > want * kHashFullNum) want += want / 2;
    // The table's heap maps an array from 1 MiB on in whole huge pages, resident whole once
    // cleared: the slots fill them.
    if (want * sizeof(uint64_t) >= kHashLargeBytes)
        want = (want * sizeof(uint64_t) + kHashHugeBytes - 1) / kHashHugeBytes * kHashHugeBytes /
               sizeof(uint64_t);
    uint64_t *fresh;
    try {
        fresh = TakeSlots(want);
    } catch (const std::bad_alloc &) {
        return false;
    }
    uint64_t *old = slots_;
    const uint64_t oldCapacity = capacity_;
    slots_ = fresh;
    capacity_ = want;
    // The homes follow from the hash bits each slot keeps: no key is read again. The old slots
    // are taken in the order of their homes, so the new ones fill front to back.
    uint64_t start = 0;
    while (start < oldCapacity && old[start] != 0) ++start; // a run's first slot follows a gap
    for (uint64_t n = 0; n < oldCapacity; ++n) {
        const uint64_t s = old[(start + n) % oldCapacity];
        if (s != 0) Place(s);
    }
    if (old) GiveSlots(old, oldCapacity);
    return true;
}

// The table grows step by step while a first scan inserts its files. A step's old array given
// back to the heap would stay resident there as free memory until the process ends (a heap
// keeps what is freed below its top, and after the walk's large blocks went it serves arrays
// of this size from its own memory): mapped on their own, the old arrays go back to the system
// as each growth ends. Arrays of a MiB or more come mapped from the table's heap anyway.
uint64_t *TDBLiteKeyHash::TakeSlots(uint64_t count) {
    const uint64_t bytes = count * sizeof(uint64_t);
    if (bytes >= kHashOwnPagesBytes && bytes < kHashLargeBytes) {
        return static_cast<uint64_t *>(platform::MapPages(bytes, false)); // zeroed
    }
    auto *slots = static_cast<uint64_t *>(heap_->allocate(bytes, alignof(uint64_t)));
    std::memset(slots, 0, bytes);
    return slots;
}

void TDBLiteKeyHash::GiveSlots(uint64_t *slots, uint64_t count) {
    const uint64_t bytes = count * sizeof(uint64_t);
    if (bytes >= kHashOwnPagesBytes && bytes < kHashLargeBytes)
        platform::UnmapPages(slots, bytes);
    else
        heap_->deallocate(slots, bytes, alignof(uint64_t));
}

bool TDBLiteKeyHash::ReserveKeys(uint64_t keys) {
    return Reserve(keys, keys + keys / 4);
}

int32_t TDBLiteKeyHash::Insert(const TDBLiteKey128 &key, uint64_t rowId) {
    if (FindRowId(key) != 0) return irKeyPresent;
    if (rowId == 0) return irDone;
    if (rowId > kRowMask) {
        try {
            wide_.emplace(key, rowId);
        } catch (const std::bad_alloc &) {
            return irNoMemory;
        }
        return irDone;
    }
    if (!Reserve(keys_ + 1, 0)) return irNoMemory;
    Place(Tag(key) << kRowBits | rowId);
    ++keys_;
    return irDone;
}

void TDBLiteKeyHash::RemoveAt(uint64_t i) {
    // Backward shift: the keys after it that are away from home move one slot nearer.
    for (;;) {
        const uint64_t next = i + 1 == capacity_ ? 0 : i + 1;
        const uint64_t n = slots_[next];
        if (n == 0 || Distance(n, next) == 0) break;
        slots_[i] = n;
        i = next;
    }
    slots_[i] = 0;
    --keys_;
}

int32_t TDBLiteKeyHash::Remove(const TDBLiteKey128 &key, uint64_t rowId) {
    (void)rowId; // a unique index drops the key whatever row it names, as the tree does
    const uint64_t i = FindSlot(key);
    if (i == capacity_) return wide_.erase(key) != 0 ? irDone : irKeyPresent;
    RemoveAt(i);
    return irDone;
}

int32_t TDBLiteKeyHash::RemoveOfRow(const TDBLiteKey128 &key, uint64_t rowId) {
    if (rowId == 0) return irKeyPresent;
    if (rowId > kRowMask) {
        const auto it = wide_.find(key);
        if (it == wide_.end() || it->second != rowId) return irKeyPresent;
        wide_.erase(it);
        return irDone;
    }
    // The row holds the key: the slot of its hash bits that names the row is the key's, and
    // no row is read. A row id appears in one slot at most.
    const uint64_t i = FindSlot(Tag(key), [&](uint64_t id) { return id == rowId; });
    if (i == capacity_) return irKeyPresent;
    RemoveAt(i);
    return irDone;
}

void TDBLiteKeyHash::Release() {
    if (slots_) GiveSlots(slots_, capacity_);
    slots_ = nullptr;
    capacity_ = 0;
    keys_ = 0;
    wide_.clear();
}

bool TDBLiteKeyHash::Load(std::span<const std::pair<TDBLiteKey128, uint64_t>> pairs) {
    if (KeyCount() != 0) return false;
    if (pairs.empty()) return true;
    // Filled to four fifths: room for an eighth more rows before the first growth.
    if (!ReserveKeys(pairs.size())) return false;
    // One insert per pair in the order given would touch the table at random, a cache miss
    // each. The slots are first dealt to buckets of neighbouring homes (a home grows with the
    // hash bits), and each bucket's slots then land in one small stretch of the table. No row
    // is read: a key twice is found among the pairs.
    int bits = 0;
    while (bits < 16 && (pairs.size() >> bits) > 1024) ++bits;
    const size_t buckets = size_t(1) << bits;
    uint64_t *dealt = nullptr;
    std::vector<size_t> starts;
    try {
        dealt = static_cast<uint64_t *>(
            heap_->allocate(pairs.size() * sizeof(uint64_t), alignof(uint64_t)));
        starts.assign(buckets + 1, 0);
    } catch (const std::bad_alloc &) {
        if (dealt) heap_->deallocate(dealt, pairs.size() * sizeof(uint64_t), alignof(uint64_t));
        Release();
        return false;
    }
    auto bucketOf = [&](uint64_t slot) {
        return bits == 0 ? size_t(0) : size_t(slot >> (64 - bits));
    };
    auto slotOf = [&](const TDBLiteKey128 &key, uint64_t id) { return Tag(key) << kRowBits | id; };
    for (const auto &[key, id] : pairs)
        if (id != 0 && id <= kRowMask) ++starts[bucketOf(slotOf(key, id)) + 1];
    for (size_t b = 0; b < buckets; ++b) starts[b + 1] += starts[b];
    const size_t dealtCount = starts[buckets];
    for (const auto &[key, id] : pairs)
        if (id != 0 && id <= kRowMask) {
            const uint64_t slot = slotOf(key, id);
            dealt[starts[bucketOf(slot)]++] = slot;
        }
    // Slots whose hash bits match one placed before them (one pair of keys in about
    // 2^kHashBits / keys): their keys are compared at the end, taken from the pairs.
    std::vector<std::pair<uint64_t, uint64_t>> alike;
    bool ok = true;
    try {
        for (size_t i = 0; i < dealtCount; ++i) {
            const uint64_t slot = dealt[i], tag = slot >> kRowBits;
            FindSlot(tag, [&](uint64_t rowId) {
                alike.emplace_back(rowId, slot & kRowMask);
                return false;
            });
            Place(slot);
            ++keys_;
        }
        if (!alike.empty()) {
            std::unordered_map<uint64_t, TDBLiteKey128> keyOf;
            for (const auto &[a, b] : alike) {
                keyOf.emplace(a, TDBLiteKey128{});
                keyOf.emplace(b, TDBLiteKey128{});
            }
            for (const auto &[key, id] : pairs)
                if (const auto it = keyOf.find(id); it != keyOf.end()) it->second = key;
            for (const auto &[a, b] : alike)
                if (keyOf[a] == keyOf[b]) ok = false;
        }
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    heap_->deallocate(dealt, pairs.size() * sizeof(uint64_t), alignof(uint64_t));
    // Row ids too large for a slot, and (as one insert per pair would) the ids 0 that store
    // nothing but a key already taken refuses.
    for (size_t i = 0; i < pairs.size() && ok; ++i)
        if (pairs[i].second == 0 || pairs[i].second > kRowMask)
            ok = Insert(pairs[i].first, pairs[i].second) == irDone;
    if (!ok) Release();
    return ok;
}

const char *TDBLiteKeyHash::CheckStructure() const {
    uint64_t used = 0;
    for (uint64_t i = 0; i < capacity_; ++i) {
        const uint64_t s = slots_[i];
        if (s == 0) continue;
        ++used;
        if ((s >> kRowBits & ~tagMask_) != 0) return "a slot holds hash bits it should not";
        TDBLiteKey128 key;
        if (!rows_->KeyOfRowId(s & kRowMask, key)) return "a slot names a row that is not there";
        if (Tag(key) != s >> kRowBits) return "a slot's hash bits are not its row's";
        if (FindRowId(key) != (s & kRowMask)) return "a key is not found again";
        const uint64_t prev = i == 0 ? capacity_ - 1 : i - 1;
        const uint64_t p = slots_[prev];
        // A key away from home follows a key at most one slot nearer its own home.
        const uint64_t ds = Distance(s, i);
        if (ds != 0 && p == 0) return "a key is cut off from its home";
        if (ds != 0 && Distance(p, prev) + 1 < ds)
            return "a key lies further from home than its run allows";
    }
    if (used != keys_) return "the key count is wrong";
    for (const auto &[key, id] : wide_) {
        if (id <= kRowMask) return "a row id that fits a slot is kept beside the table";
        if (FindSlot(key) != capacity_) return "a key is kept twice";
    }
    if (capacity_ != 0 && keys_ * kHashFullDen > capacity_ * kHashFullNum)
        return "the table is fuller than allowed";
    return "";
}
