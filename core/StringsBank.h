// The program's pool of texts. Folders and other repeated texts are interned: each distinct
// text is stored once and its holders keep a reference to the pooled copy. File names are
// stored once per holder, without a look-up (almost every name of a scan is distinct), and in
// Latin-1 when every character is below 256. A reference stays valid and its text unchanged
// until Clear or the pool's destruction.
//
// A scan of millions of files keeps one name per file here, so an entry is kept small: a
// length byte or word and its characters only (no QString object), in arena blocks (one
// allocation per 64 KiB, not one per name) under one shared-data header per block; the look-up
// table of the interned texts holds 8 bytes per slot at up to seven eighths full. A holder asks for a view
// (nothing touched) or a QString, which for UTF-16 shares the block's characters (one
// reference count, no copy).
#pragma once

#include <QAnyStringView>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// How a pooled entry is laid out, for TPooledText and TPooledName. A reference points at the
// characters; the byte before them tells the form:
// - at 0x80 or above: a Latin-1 text of up to 127 characters (the byte less 0x80), nothing else
//   before the characters (most file names: one byte of overhead, no alignment);
// - else it is the top byte of a little-endian 32-bit word before the characters, 2-byte
//   aligned: length << 16 | Latin-1 bit << 15 | the 2-byte units from the block's start to the
//   word, bit 31 clear. The characters are Latin-1, or UTF-16 with a terminating 0. Lengths
//   from kLongLength on keep the real length in the 8 bytes before the word.
namespace pooled {
constexpr uint32_t kBackBits = 15;
constexpr uint32_t kLatin1Bit = uint32_t(1) << kBackBits;
constexpr uint32_t kLengthShift = kBackBits + 1;
constexpr uint32_t kLongLength = (uint32_t(1) << (31 - kLengthShift)) - 1;
constexpr uint8_t kShortLatin1 = 0x80;
constexpr qsizetype kMaxShortLatin1 = 0x7F;
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the word's top byte is the last before the text");

inline uint32_t WordOf(const char *chars) {
    uint32_t word;
    std::memcpy(&word, chars - 4, 4);
    return word;
}

inline bool IsShortLatin1(const char *chars) {
    return uint8_t(chars[-1]) >= kShortLatin1;
}

inline bool IsLatin1(const char *chars) {
    return IsShortLatin1(chars) || (WordOf(chars) & kLatin1Bit);
}

inline qsizetype SizeOf(const char *chars) {
    if (!chars) return 0;
    const uint8_t last = uint8_t(chars[-1]);
    if (last >= kShortLatin1) return qsizetype(last - kShortLatin1);
    const uint32_t length = WordOf(chars) >> kLengthShift;
    if (length != kLongLength) return qsizetype(length);
    uint64_t longLength;
    std::memcpy(&longLength, chars - 12, 8);
    return qsizetype(longLength);
}

// A QString sharing a UTF-16 entry's characters (one reference of its block's header).
QString SharedText(const char *chars, qsizetype length);
} // namespace pooled

// A reference to an interned text: one pointer, trivially copyable. Within one pool two
// references are equal exactly when their texts are equal; the default one is null and reads as
// empty.
class TPooledText {
public:
    constexpr TPooledText() = default;

    bool IsNull() const { return chars_ == nullptr; }
    qsizetype Size() const { return pooled::SizeOf(chars_); }
    bool IsEmpty() const { return Size() == 0; }
    // The characters without a reference count (valid while the pool holds them).
    QStringView View() const {
        return QStringView(reinterpret_cast<const char16_t *>(chars_), Size());
    }
    // A QString sharing the pooled characters: no allocation, no character copied. It stays
    // readable after the pool is cleared, and a change of it detaches as usual.
    QString Text() const { return pooled::SharedText(chars_, Size()); }

    friend bool operator==(TPooledText a, TPooledText b) { return a.chars_ == b.chars_; }
    friend bool operator!=(TPooledText a, TPooledText b) { return a.chars_ != b.chars_; }

private:
    friend class TStringsBank;
    explicit TPooledText(const char *chars) : chars_(chars) {}

    friend struct std::hash<TPooledText>;
    const char *chars_ = nullptr;
};

// Hashes the reference, not the text: equal references within one pool are equal texts.
template <>
struct std::hash<TPooledText> {
    size_t operator()(TPooledText t) const noexcept { return std::hash<const void *>()(t.chars_); }
};

// A reference to a text stored for one holder (a file name: a scan's names are almost all
// distinct, so looking each up first would cost a table slot per name and find nothing). One
// pointer, trivially copyable. A text whose characters are all below 256 is kept in Latin-1,
// one byte a character; any other in UTF-16. Two references are never compared: equal texts
// may have different references.
class TPooledName {
public:
    constexpr TPooledName() = default;

    bool IsNull() const { return chars_ == nullptr; }
    qsizetype Size() const { return pooled::SizeOf(chars_); }
    bool IsEmpty() const { return Size() == 0; }
    bool IsLatin1() const { return chars_ && pooled::IsLatin1(chars_); }
    // The characters as they are kept, Latin-1 or UTF-16 (valid while the pool holds them).
    // TUtf16Of turns the view into UTF-16 for readers that need it.
    QAnyStringView View() const {
        if (IsLatin1()) return QLatin1StringView(chars_, Size());
        return QStringView(reinterpret_cast<const char16_t *>(chars_), Size());
    }
    // A QString of the text: a UTF-16 one shares the pooled characters, a Latin-1 one is
    // converted (an allocation: for windows and messages, not for loops over every item).
    QString Text() const;

    friend bool operator==(TPooledName, TPooledName) = delete;
    friend bool operator!=(TPooledName, TPooledName) = delete;

private:
    friend class TStringsBank;
    explicit TPooledName(const char *chars) : chars_(chars) {}
    const char *chars_ = nullptr;
};

// The UTF-16 characters of a text view: a UTF-16 view as it is, a Latin-1 one widened into
// room of its own (on the stack up to 256 characters), a UTF-8 one decoded. For sorts, key
// hashes and other readers of QStringView. Valid while the viewed text and this object live.
class TUtf16Of {
public:
    explicit TUtf16Of(QAnyStringView text);
    TUtf16Of(const TUtf16Of &) = delete;
    TUtf16Of &operator=(const TUtf16Of &) = delete;
    QStringView View() const { return view_; }

private:
    QVarLengthArray<char16_t, 256> room_;
    QString decoded_;
    QStringView view_;
};

// Widens size Latin-1 characters into out.
inline void WidenLatin1(const char *in, qsizetype size, char16_t *out) {
    for (qsizetype i = 0; i < size; ++i) out[i] = char16_t(uchar(in[i]));
}

class TStringsBank {
public:
    // A thread-safe pool serialises Add, AddName and Clear with its own locks; one without the
    // locks must stay on one thread.
    explicit TStringsBank(bool threadSafe);
    ~TStringsBank();
    TStringsBank(const TStringsBank &) = delete;
    TStringsBank &operator=(const TStringsBank &) = delete;

    // The interned text equal to text (ordinal, case-sensitive), added when new. The pooled
    // copy owns its own characters, never the caller's.
    TPooledText Add(QStringView text);
    TPooledText Add(const QString &text) { return Add(QStringView(text)); }
    // A copy of text of the caller's own, never looked up (Latin-1 when it can be). Each thread
    // fills an arena of its own, so adding takes no lock another thread waits on.
    TPooledName AddName(QStringView text);
    // Frees every pooled text. Only when no holder of a pooled reference is left. A block that
    // still holds a text some QString copy shares is kept (never reused) so that the copy stays
    // readable.
    void Clear();
    // Interned texts (Add), and names (AddName) held now.
    int Count() const;
    int NameCount() const;
    // Bytes the pool holds now: arena blocks and look-up tables.
    size_t BytesHeld() const;

    static constexpr size_t kBlockBytes = size_t(64) << 10;

private:
    struct Arena;
    struct Shard;
    static void Grow(Shard &shard);
    static const char *Store(Arena &arena, QStringView text, bool latin1, uint32_t *ref);
    static const char *EntryAt(const Arena &arena, uint32_t ref);
    static void Release(Arena &arena);
    Shard &ShardOf(size_t hash) { return *shards_[(hash >> 7) & (shards_.size() - 1)]; }

    const bool threadSafe_;
    std::vector<std::unique_ptr<Shard>> shards_; // a power of two of them
    std::vector<std::unique_ptr<Arena>> names_;  // a thread takes one by its own number
    // Bumped by Clear: the texts each thread gave out last (a folder comes again for each of
    // its files, its names between) are forgotten.
    std::atomic<uint64_t> generation_{0};
    const uint64_t id_; // tells the pools apart in the threads' memory of their last texts
};

// The program-wide pool, created by the start-up and freed at shut-down.
extern TStringsBank *gStringsBank;
