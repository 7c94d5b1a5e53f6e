// In-memory indexes of the signature database's tables: a B+ tree (node of 42 slots, 20..40
// keys) per key width for the B-tree kinds, and an ordered map for the "std" kinds. A key maps
// to one row id (unique kinds) or to the sorted row ids that hold it (non-unique kinds). Row ids
// are full 64-bit file offsets. No lock of their own: the table's reader-writer lock guards them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <span>
#include <utility>

// Index kinds of a field descriptor.
enum eDBLiteIndexKind : uint32_t {
    ikNone = 0,
    ikBTreeUnique = 1,
    ikBTreeUniqueT2 = 2,
    ikBTreeNonUnique = 3,
    ikStdUnique = 4,
    ikStdNonUnique = 5,
};

// Results of Insert and Remove.
enum eDBLiteIndexResult : int32_t {
    irDone = 0,
    irKeyPresent = 1,   // unique insert of a present key; remove of an absent key or row id
    irRowIdPresent = 2, // non-unique insert of a row id the key's list already holds
    irNoMemory = 3,     // a row-id list could not grow: nothing was added
};

const char *IndexKindName(uint32_t kind);

// A 128-bit key as stored: the low 64-bit half first. Keys compare half by half, the first
// eight bytes first.
struct TDBLiteKey128 {
    uint64_t Lo = 0;
    uint64_t Hi = 0;
    friend bool operator==(const TDBLiteKey128 &a, const TDBLiteKey128 &b) {
        return a.Lo == b.Lo && a.Hi == b.Hi;
    }
    friend bool operator<(const TDBLiteKey128 &a, const TDBLiteKey128 &b) {
        return a.Lo != b.Lo ? a.Lo < b.Lo : a.Hi < b.Hi;
    }
};

// The capacity an entry array of row ids takes when its count becomes (or leaves) count:
// the next step of the schedule when count is 1 or one past a step, 0 when no change is due.
uint32_t RowIdListCapacity(int64_t count);

// The sorted row ids of one key of a non-unique index.
struct TDBLiteRowIdList {
    int32_t Count = 0;
    uint32_t Capacity = 0;
    uint64_t *Entries = nullptr;
};

// Gives the list an entry array of the given capacity, keeping its entries. False (and the list
// unchanged) when the memory cannot be had.
bool ResizeRowIdList(TDBLiteRowIdList &list, std::pmr::memory_resource *heap, uint32_t capacity);
void FreeRowIdList(TDBLiteRowIdList *list, std::pmr::memory_resource *heap);

// One index object, whatever its structure. Keys are passed as 128-bit values; narrower indexes
// use the low bits (the field's width).
class TDBLiteIndex {
public:
    virtual ~TDBLiteIndex() = default;
    // Unique kinds: the row id, 0 when absent. Non-unique kinds: 0 (use FindList).
    virtual uint64_t FindRowId(const TDBLiteKey128 &key) const = 0;
    // Unique kinds: FindRowId, or for an index that keeps no keys of its own, the row id whose
    // row most likely holds the key, read nowhere: the caller compares the row's key (another
    // key's row on a clash of hash bits, when FindRowId gives the right one). 0 when absent.
    virtual uint64_t FindLikelyRowId(const TDBLiteKey128 &key) const { return FindRowId(key); }
    // FindLikelyRowId of each key, into ids (as many): an index may have the memory of the
    // keys ahead on its way while it looks one up.
    virtual void FindLikelyRowIds(std::span<const TDBLiteKey128> keys, uint64_t *ids) const {
        for (size_t i = 0; i < keys.size(); ++i) ids[i] = FindLikelyRowId(keys[i]);
    }
    // Whether the row rowId holds key: how a caller that reads rows its own way lets an index
    // that keeps no keys of its own confirm a match.
    using RowCheck = bool (*)(const void *context, uint64_t rowId, const TDBLiteKey128 &key);
    // Unique kinds: FindRowId, with the rows that index reads for it (if any) read by check.
    virtual uint64_t FindRowIdCheckedBy(const TDBLiteKey128 &key, RowCheck check,
                                        const void *context) const {
        (void)check;
        (void)context;
        return FindRowId(key);
    }
    // Unique kinds: drops the key when its entry names rowId, a row that holds the key;
    // irKeyPresent (nothing changed) when the key is absent or names another row.
    virtual int32_t RemoveOfRow(const TDBLiteKey128 &key, uint64_t rowId) {
        return FindRowId(key) == rowId ? Remove(key, 0) : int32_t(irKeyPresent);
    }
    // Non-unique kinds: the key's row ids in ascending order, empty when the key is absent (and
    // for the unique kinds). The span stays valid until the index next changes.
    virtual std::span<const uint64_t> FindList(const TDBLiteKey128 &key) const = 0;
    virtual int32_t Insert(const TDBLiteKey128 &key, uint64_t rowId) = 0;
    virtual int32_t Remove(const TDBLiteKey128 &key, uint64_t rowId) = 0;
    // Frees every key and list; the index is empty afterwards.
    virtual void Release() = 0;
    // Empties the index without handing its nodes back one by one: for an index whose memory
    // comes from a heap that is about to be destroyed whole (closing at exit). Memory that does
    // not come from that heap is still freed.
    virtual void Abandon() { Release(); }
    virtual bool Unique() const = 0;
    virtual uint64_t KeyCount() const = 0;
    // Fills an empty index at once from (key, row id) pairs sorted by key, then row id, none
    // twice: what one Insert per pair would give, without a search and a shift per pair.
    // False, with the index left empty, when it cannot: a key twice in a unique index, memory
    // that cannot be had, or a kind that is only filled pair by pair.
    virtual bool Load(std::span<const std::pair<TDBLiteKey128, uint64_t>> sorted) {
        (void)sorted;
        return false;
    }
    // True when Load takes the pairs in any order: the caller need not sort them.
    virtual bool LoadsUnsorted() const { return false; }
};

// Creates the index object of a field; nullptr for kind 0 or a width without an index.
// The B-tree kinds and the lists of kind 3 take their memory from heap.
TDBLiteIndex *CreateIndex(uint32_t kind, uint32_t keyWidth, std::pmr::memory_resource *heap);

// B+ tree of one key width, open to the tests (structure checks).
//
// A leaf value of a non-unique tree is the key's only row id when its top bit is clear; with
// the top bit set it stands for a TDBLiteRowIdList (the pointer shifted right by one), which
// holds two or more ids. Most keys of a content hash name one row, so most keys cost no list;
// a list is made at a key's second id and given up again when one id is left. A lone row id
// with its top bit set (never a file offset) is kept in a list of its own.
//
// Nodes are cut from slabs the tree takes from its heap and go back to the tree's own free
// list; the slabs are handed back when the tree is released. A full leaf first passes keys to
// a neighbour under the same parent that has room and splits only when neither has, so leaves
// of keys arriving in random order end fuller than the two-thirds that splitting alone leaves.
template <class Key>
class TDBLiteBTree final : public TDBLiteIndex {
public:
    static constexpr int kSlots = 42;
    static constexpr int kMaxKeys = 40;
    static constexpr int kMinKeys = 20;
    static constexpr uint64_t kListTag = uint64_t(1) << 63;

    struct Node {
        Node *Parent = nullptr;
        Node *NextLeaf = nullptr;
        uint16_t Count = 0;
        bool IsLeaf = false;
        Key Keys[kSlots];        // slots 1..Count
        uint64_t Values[kSlots]; // leaf: slot i value of key i; internal: child pointers 0..Count
        Node *Child(int i) const {
            return reinterpret_cast<Node *>(static_cast<uintptr_t>(Values[i]));
        }
        void SetChild(int i, Node *n) {
            Values[i] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(n));
        }
    };

    TDBLiteBTree(bool unique, std::pmr::memory_resource *heap) : unique_(unique), heap_(heap) {}
    ~TDBLiteBTree() override { Release(); }
    void Abandon() override {
        root_ = nullptr;
        keys_ = 0;
        slabs_ = nullptr;
        free_ = nullptr;
        bumpAt_ = bumpEnd_ = nullptr;
        slabBytes_ = 0;
    }

    uint64_t FindRowId(const TDBLiteKey128 &key) const override;
    std::span<const uint64_t> FindList(const TDBLiteKey128 &key) const override;
    int32_t Insert(const TDBLiteKey128 &key, uint64_t rowId) override;
    int32_t Remove(const TDBLiteKey128 &key, uint64_t rowId) override;
    void Release() override;
    bool Unique() const override { return unique_; }
    uint64_t KeyCount() const override { return keys_; }
    bool Load(std::span<const std::pair<TDBLiteKey128, uint64_t>> sorted) override;

    // Typed forms.
    uint64_t FindValue(const Key &key, bool &found) const;
    int32_t InsertKey(const Key &key, uint64_t rowId);
    int32_t RemoveKey(const Key &key, uint64_t rowId);
    Node *Root() const { return root_; }
    // Checks every structural rule; returns an empty text when sound, else what is wrong.
    const char *CheckStructure() const;
    // The list record behind a key of a non-unique tree; nullptr for a key whose only row id
    // sits in its leaf, and for an absent key.
    const TDBLiteRowIdList *FindRowIdList(const Key &key) const;
    // The bytes of the slabs the nodes are cut from.
    uint64_t SlabBytes() const { return slabBytes_; }

    static Key FromKey128(const TDBLiteKey128 &k);
    // Leaf values of a non-unique tree.
    static bool IsListValue(uint64_t v) { return (v & kListTag) != 0; }
    static TDBLiteRowIdList *ListOfValue(uint64_t v) {
        return reinterpret_cast<TDBLiteRowIdList *>(static_cast<uintptr_t>(v << 1));
    }
    static uint64_t ValueOfList(const TDBLiteRowIdList *list) {
        return (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(list)) >> 1) | kListTag;
    }
    // The ids a leaf value of a non-unique tree stands for.
    static std::span<const uint64_t> IdsOfValue(const uint64_t &v) {
        if (!IsListValue(v)) return {&v, 1};
        const TDBLiteRowIdList *list = ListOfValue(v);
        return {list->Entries, size_t(list->Count)};
    }

private:
    struct Slab {
        Slab *Next;
        size_t Bytes;
    };
    Node *NewNode(bool leaf);
    void FreeNode(Node *n);
    // Adds a slab with room for at least nodes more nodes (more as the tree grows).
    void AddSlab(size_t nodes);
    void FreeSlabs();
    // A full leaf (kMaxKeys + 1 keys) passes keys to a neighbour with room; false when neither
    // neighbour under its parent has room.
    bool ShiftToNeighbour(Node *leaf);
    void FreeValue(uint64_t v);
    Node *FindLeaf(const Key &key) const;
    static int LeafSlot(const Node *leaf, const Key &key);
    static int InsertPos(const Node *n, const Key &key);
    void InsertInto(Node *n, const Key &key, uint64_t value);
    void RemoveSlot(Node *n, int slot);
    static int ChildIndex(const Node *parent, const Node *child);
    void ReplaceInAncestors(Node *from, const Key &oldKey, const Key &newKey);
    void RebalanceInternal(Node *n);
    void ReleaseNode(Node *n);
    const char *CheckNode(const Node *n, int depth, int &leafDepth, const Key *low,
                          const Key *high) const;

    Node *root_ = nullptr;
    bool unique_;
    std::pmr::memory_resource *heap_;
    uint64_t keys_ = 0;
    Slab *slabs_ = nullptr;
    Node *free_ = nullptr;                        // freed nodes, chained through Parent
    char *bumpAt_ = nullptr, *bumpEnd_ = nullptr; // the newest slab's untouched part
    uint64_t slabBytes_ = 0;
};

// Where an index that keeps no keys of its own reads the key a row holds now: the table's rows.
class TDBLiteRowKeys {
public:
    virtual ~TDBLiteRowKeys() = default;
    // False when the row id names nothing that can be read.
    virtual bool KeyOfRowId(uint64_t rowId, TDBLiteKey128 &key) const = 0;
};

// Unique index of 128-bit keys (kind 1 of width 16 at a fixed place: the file key of the cache)
// as an open-addressed table of one 8-byte word per slot. Every look-up of a scan asks it once
// per file, and the keys are not wanted in order. A slot holds the row id (a file offset, in
// the low kRowBits bits; 0 for an empty slot) and the top kHashBits bits of the key's hash; the
// slot's home is a function of those bits alone, so the table grows without reading a key. A
// look-up compares the hash bits and confirms a match with the key the row holds (read through
// the TDBLiteRowKeys given): keys stay in the rows, where the table's file has them anyway.
// FindLikelyRowId skips the confirmation for callers that read the row anyway (the scan's copy
// of each file's row): it reads no row, and names another key's row only when the hash bits of
// both agree, about once in 2^kHashBits for an absent key.
// Robin Hood placement (a key nearer its home gives way) keeps runs short, and a search for an
// absent key ends at the first key nearer its home than it would be. A row id too large for the
// slot goes to an ordered map beside the table. An insert of row id 0 stores nothing. The slots
// come from the heap as one array, grown by half when nine tenths are taken.
class TDBLiteKeyHash final : public TDBLiteIndex {
public:
    static constexpr int kRowBits = 36;
    static constexpr int kHashBits = 64 - kRowBits;
    static constexpr uint64_t kRowMask = (uint64_t(1) << kRowBits) - 1;

    // rows reads the keys back; hashBits (at most kHashBits) keeps fewer bits of the hash, for
    // tests that want many keys to share them.
    TDBLiteKeyHash(std::pmr::memory_resource *heap, std::unique_ptr<const TDBLiteRowKeys> rows,
                   int hashBits = kHashBits);
    ~TDBLiteKeyHash() override { Release(); }
    TDBLiteKeyHash(const TDBLiteKeyHash &) = delete;
    TDBLiteKeyHash &operator=(const TDBLiteKeyHash &) = delete;

    uint64_t FindRowId(const TDBLiteKey128 &key) const override;
    uint64_t FindLikelyRowId(const TDBLiteKey128 &key) const override;
    void FindLikelyRowIds(std::span<const TDBLiteKey128> keys, uint64_t *ids) const override;
    uint64_t FindRowIdCheckedBy(const TDBLiteKey128 &key, RowCheck check,
                                const void *context) const override;
    int32_t RemoveOfRow(const TDBLiteKey128 &key, uint64_t rowId) override;
    std::span<const uint64_t> FindList(const TDBLiteKey128 &) const override { return {}; }
    int32_t Insert(const TDBLiteKey128 &key, uint64_t rowId) override;
    int32_t Remove(const TDBLiteKey128 &key, uint64_t rowId) override;
    void Release() override;
    void Abandon() override {
        slots_ = nullptr;
        capacity_ = 0;
        keys_ = 0;
        wide_.clear();
    }
    bool Unique() const override { return true; }
    uint64_t KeyCount() const override { return keys_ + wide_.size(); }
    // The pairs in any order, each row holding its key; false (the index left empty) for a key
    // twice or no memory.
    bool Load(std::span<const std::pair<TDBLiteKey128, uint64_t>> pairs) override;
    bool LoadsUnsorted() const override { return true; }
    // Room for keys keys without growing, so a load does not grow it step by step; false when
    // the memory cannot be had.
    bool ReserveKeys(uint64_t keys);

    uint64_t Capacity() const { return capacity_; }
    uint64_t Bytes() const { return capacity_ * sizeof(uint64_t); }
    // The hash bits a slot keeps of a key (all kHashBits of them).
    static uint64_t HashBitsOf(const TDBLiteKey128 &key) { return Mix(key.Lo, key.Hi) >> kRowBits; }
    // Keys whose row id did not fit a slot.
    uint64_t WideKeys() const { return wide_.size(); }
    // Checks the placement rules; an empty text when sound, else what is wrong.
    const char *CheckStructure() const;

private:
    static uint64_t Mix(uint64_t lo, uint64_t hi);
    uint64_t Tag(const TDBLiteKey128 &key) const {
        return Mix(key.Lo, key.Hi) >> kRowBits & tagMask_;
    }
    uint64_t HomeOfTag(uint64_t tag) const {
        return static_cast<uint64_t>((static_cast<unsigned __int128>(tag) * capacity_) >>
                                     kHashBits);
    }
    // How far the slot at index i lies from its key's home.
    uint64_t Distance(uint64_t slot, uint64_t i) const {
        const uint64_t h = HomeOfTag(slot >> kRowBits);
        return i >= h ? i - h : i + capacity_ - h;
    }
    bool RowHolds(uint64_t rowId, const TDBLiteKey128 &key) const {
        TDBLiteKey128 k;
        return rows_->KeyOfRowId(rowId, k) && k == key;
    }
    // The index of the slot with these hash bits whose row holds(row id) confirms, or capacity_.
    template <class Holds>
    uint64_t FindSlot(uint64_t tag, Holds holds) const;
    uint64_t FindSlot(const TDBLiteKey128 &key) const;
    // Takes the slot at index i out, the run after it shifted back.
    void RemoveAt(uint64_t i);
    // Gives the table room for keys keys, growing it by half (or to capacity slots when that is
    // more); false when the memory cannot be had (the table unchanged).
    bool Reserve(uint64_t keys, uint64_t capacity);
    // Places a key known to be absent; the table has room.
    void Place(uint64_t slot);
    // A zeroed slot array of count slots and its return, by the same count.
    uint64_t *TakeSlots(uint64_t count);
    void GiveSlots(uint64_t *slots, uint64_t count);

    std::pmr::memory_resource *heap_;
    std::unique_ptr<const TDBLiteRowKeys> rows_;
    uint64_t tagMask_;
    uint64_t *slots_ = nullptr;
    uint64_t capacity_ = 0;
    uint64_t keys_ = 0;
    std::map<TDBLiteKey128, uint64_t> wide_;
};

// Ordered-map index (kinds 4 and 5).
template <class Key>
class TDBLiteStdIndex final : public TDBLiteIndex {
public:
    explicit TDBLiteStdIndex(bool unique) : unique_(unique) {}
    ~TDBLiteStdIndex() override { Release(); }
    uint64_t FindRowId(const TDBLiteKey128 &key) const override;
    std::span<const uint64_t> FindList(const TDBLiteKey128 &key) const override;
    int32_t Insert(const TDBLiteKey128 &key, uint64_t rowId) override;
    int32_t Remove(const TDBLiteKey128 &key, uint64_t rowId) override;
    void Release() override;
    bool Unique() const override { return unique_; }
    uint64_t KeyCount() const override { return unique_ ? ids_.size() : lists_.size(); }

private:
    bool unique_;
    std::map<Key, uint64_t> ids_;
    std::map<Key, TDBLiteRowIdList *> lists_;
};

// Row-id list operations shared by both structures.
int32_t RowIdListAdd(TDBLiteRowIdList &list, std::pmr::memory_resource *heap, uint64_t rowId);
// True when the id was in the list and was taken out.
bool RowIdListRemove(TDBLiteRowIdList &list, std::pmr::memory_resource *heap, uint64_t rowId);

extern template class TDBLiteBTree<uint8_t>;
extern template class TDBLiteBTree<uint16_t>;
extern template class TDBLiteBTree<uint32_t>;
extern template class TDBLiteBTree<uint64_t>;
extern template class TDBLiteBTree<TDBLiteKey128>;
