/*
 * Scrambles texts into two reversible forms, and loads, combines and saves byte buffers. Both text
 * forms copy the input after a two-element header that hides the key and the length by XOR with a
 * fixed mask. They then exchange every second mirror pair of elements and XOR each element with a
 * stream read from the shared table, starting at an offset set by the length and the key. Decoding
 * reads the header, unmasks, then swaps back. The log form works on 16-bit units with a random or
 * MD5-derived key; the stored form works on bytes with a caller's 8-bit key.
 */
#include "core/CharCrypt.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "core/Md5.h"
#include "platform/FileRead.h"
#include "platform/WriteFile.h"


#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

namespace {

// Shared by the log form and the stored form; a reader of either needs the same values.
constexpr uint16_t kTable[255] = {
    0x9A24, 0xB2AC, 0x83CE, 0x2413, 0x4E3B, 0x69BD, 0x8206, 0x5063, 0x2118, 0x3575, 0x190C, 0x0348,
    0x1B29, 0x1DD5, 0xE2C4, 0x76C1, 0xEC6B, 0xFC3A, 0x26A7, 0x56DA, 0x8EE7, 0xF712, 0x77D9, 0x628C,
    0xF085, 0x5F90, 0x1F27, 0x7C9B, 0x4F7F, 0x8FD2, 0x86BA, 0xD5EC, 0xD29E, 0x3AF0, 0x30DE, 0xC08C,
    0x80EB, 0xDD09, 0xF293, 0x4595, 0xB471, 0xF396, 0xF277, 0xABF8, 0xFB3F, 0xAA37, 0x7770, 0xBA9C,
    0xD2BE, 0x8D35, 0x68EA, 0x4B3A, 0x5D59, 0x3AFF, 0x319D, 0x0BBD, 0xE4B3, 0x899E, 0x5787, 0x850C,
    0x0D9C, 0xC492, 0x34D8, 0x0BB7, 0x3D44, 0xCB21, 0x1C68, 0x4C84, 0xAC27, 0xC392, 0x6AB2, 0x1FC6,
    0x836D, 0xC733, 0x9CF8, 0x6ADA, 0x91E1, 0x9D11, 0x954C, 0x6F1A, 0x9C9F, 0x650B, 0x7BD3, 0xE2D2,
    0x58FC, 0x96FE, 0x6A9E, 0x2F9C, 0x0A2A, 0x804F, 0x525B, 0x063D, 0x477E, 0x0D28, 0xA8D3, 0x487F,
    0x24BE, 0xC83D, 0x345F, 0x7035, 0x6D93, 0xC0D2, 0x7D0F, 0xEE5D, 0xA2E7, 0x63F6, 0x7A16, 0x93E4,
    0x9F0D, 0x5CE3, 0xE5AE, 0xEBBF, 0x5D41, 0x3915, 0x123A, 0x571F, 0xDB4A, 0xA96E, 0x13BF, 0xCE21,
    0x6DA2, 0xB15F, 0x81C9, 0xD0BE, 0x5973, 0x74F8, 0x6E6A, 0xE4AE, 0xBAEC, 0x7809, 0xAD28, 0x3965,
    0x1289, 0x44DC, 0x2511, 0x9837, 0x0DEF, 0xF454, 0x9FBB, 0x5225, 0xC888, 0x9C70, 0xA0CD, 0xC55D,
    0x5E57, 0x4A3A, 0xB298, 0x6BDF, 0xD630, 0x6DAB, 0x4567, 0x106A, 0x9EF4, 0xBE95, 0x3F4C, 0xE45A,
    0xCD3C, 0xBDE7, 0x303D, 0x3E0A, 0x335A, 0xC3F1, 0x9B0E, 0xEEFF, 0x62EE, 0xC8F9, 0x87BD, 0x57D3,
    0x7D77, 0x4152, 0x9AB0, 0xD45E, 0xB667, 0x10E5, 0x80F8, 0xBA47, 0xCBC4, 0x5744, 0xBDD6, 0xCFAB,
    0xBA48, 0x2793, 0xC425, 0xDD49, 0xF464, 0xC787, 0x8360, 0xB7EB, 0xDFC2, 0xACA4, 0x23A0, 0xE0D2,
    0x58BD, 0x3212, 0x8BF3, 0x0C20, 0xEB60, 0x20BD, 0x3C5C, 0x4AF4, 0x3DAD, 0x32DD, 0x5B55, 0x5111,
    0x0CDA, 0xF1FA, 0x4472, 0x0D5A, 0x49EC, 0x4144, 0xF268, 0xB0F7, 0xDED0, 0x7491, 0x716A, 0x88D9,
    0xDF71, 0x93E3, 0x311F, 0x784A, 0xAD39, 0x67DE, 0xA1F5, 0x1A13, 0x9836, 0x7D10, 0xE1EB, 0x3AAF,
    0xB870, 0xAE13, 0xF091, 0x7941, 0x95C5, 0x21A4, 0xDC31, 0xD1EC, 0xEC6F, 0xA746, 0x8540, 0x102B,
    0xCA9A, 0xF181, 0xAD0D, 0x2886, 0x6863, 0xF4AD, 0x721E, 0x75DB, 0xDDB5, 0x4BAC, 0xDCC1, 0xF0F9,
    0x1E0C, 0xE75A, 0xA356,
};
constexpr uint16_t kLogMask = 0x5A3C; // M16: header mask of the log form
constexpr uint8_t kStoredMask = 0xA7; // M8: header mask of the stored form

// Exchanges every second pair of mirror positions (0 with n-1, 2 with n-3, ...); its own inverse.
template <typename T>
void PairSwap(T *units, uint32_t n) {
    if (n < 2) return;
    // i steps by two up to n / 2, so the swapped pairs never overlap. For n = 6 it swaps 0 with 5
    // and 2 with 3, and units 1 and 4 stay where they are.
    for (uint32_t i = 0; i < n / 2; i += 2) std::swap(units[i], units[n - 1 - i]);
}

// XORs each unit with the table, read from (n + key) mod 255 on with a period of 255.
void MaskUnits(char16_t *units, uint32_t n, uint32_t key) {
    // Only the key's low byte sets the start, so the 16 bits kept in the header are enough to
    // decode. For n = 3 and a low byte of 16, the stream starts at entry 19; each mask also adds
    // n, wrapping in 16 bits.
    uint32_t idx = (n + (key & 0xFF)) % 255;
    for (uint32_t p = 0; p < n; ++p) {
        if (idx > 254) idx = 0;
        units[p] = char16_t(units[p] ^ uint16_t(kTable[idx] + n));
        ++idx;
    }
}

void MaskBytes(uint8_t *bytes, uint32_t count, uint32_t key) {
    // The whole key is used here, but it is at most 255 when it comes from a stored header, so
    // count + key stays below 511 before the modulo.
    uint32_t idx = (count + key) % 255;
    for (uint32_t p = 0; p < count; ++p) {
        if (idx > 254) idx = 0;
        bytes[p] = uint8_t(bytes[p] ^ uint8_t(kTable[idx] + count));
        ++idx;
    }
}

uint32_t RandomKey() {
    // One generator per thread, seeded once from the system's entropy and the clock.
    thread_local std::mt19937 generator([] {
        std::random_device device;
        const auto now =
            uint64_t(std::chrono::high_resolution_clock::now().time_since_epoch().count());
        std::seed_seq seed{device(), device(), uint32_t(now), uint32_t(now >> 32)};
        return std::mt19937(seed);
    }());
    // Keys run from 0 to 65535, the full range of one header unit.
    return std::uniform_int_distribution<uint32_t>(0, 65535)(generator);
}

uint32_t TextKey(const char16_t *text, uint32_t n) {
    // The digest runs over each unit low byte first, whatever the machine's byte order.
    QByteArray bytes(qsizetype(n) * 2, Qt::Uninitialized);
    for (uint32_t i = 0; i < n; ++i) {
        bytes[2 * i] = char(text[i] & 0xFF);
        bytes[2 * i + 1] = char(text[i] >> 8);
    }
    Md5 *md5 = nullptr;
    Md5::Create(md5);
    const QByteArray digest = Md5::HashBuffer(md5, bytes.constData(), size_t(bytes.size()));
    Md5::Destroy(md5);
    // Only the low 16 bits survive into the header. MaskUnits reads only the low byte, so this
    // loss does not change the masking.
    return uint32_t(uint64_t(Md5::HexToInt64(digest, true)));
}

} // namespace

QString &CharCrypt::Encode(QString &out, const char16_t *text, int32_t n, bool random) {
    qsizetype count = n;
    // A negative n counts units up to the first zero, and a null text then counts as empty.
    if (n < 0) {
        count = 0;
        if (text)
            while (text[count] != 0) ++count;
    }
    // The header stores the length in 16 bits, so 65535 is the most that survives the XOR in unit
    // 0.
    if (count > kMaxEncodeUnits) {
        throw ExceptionEx(QStringLiteral("CharCrypt"), 144, QStringLiteral("Encode"),
                          QStringLiteral("String not encoded! String too long"), llWarning,
                          QString(reinterpret_cast<const QChar *>(text), count), -1, 0);
    }
    const uint32_t units = uint32_t(count);
    const uint32_t key = random ? RandomKey() : TextKey(text, units);
    QString result(qsizetype(units) + 2, Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(result.data());
    // Unit 0 XOR unit 1 gives back the length, and unit 1 XOR the mask gives the key, so a reader
    // needs nothing but these two units.
    p[0] = char16_t((key ^ kLogMask ^ units) & 0xFFFF);
    p[1] = char16_t((key ^ kLogMask) & 0xFFFF);
    if (units > 0) std::memcpy(p + 2, text, units * sizeof(char16_t));
    // The swap comes before the masking. The mask depends on position, so decoding must unmask
    // first and swap afterwards, in the reverse order.
    PairSwap(p + 2, units);
    MaskUnits(p + 2, units, key);
    out = std::move(result);
    return out;
}

QString &CharCrypt::EncodeText(QString &out, const QString &text, bool random) {
    // Texts longer than INT32_MAX are clamped only to fit the parameter; Encode still throws for
    // anything over 65535.
    return Encode(out, reinterpret_cast<const char16_t *>(text.utf16()),
                  int32_t(qMin<qsizetype>(text.size(), INT32_MAX)), random);
}

qsizetype CharCrypt::DecodeLogForm(const char16_t *units, qsizetype available, QString &out) {
    if (available < 2) return 0;
    const uint32_t n = uint32_t(units[0] ^ units[1]);
    const uint32_t key = uint32_t(units[1] ^ kLogMask);
    // Nothing is read past available, and out keeps its old value when the form is cut short, so a
    // reader can wait for more units.
    if (available < qsizetype(n) + 2) return 0;
    QString text(reinterpret_cast<const QChar *>(units + 2), qsizetype(n));
    char16_t *p = reinterpret_cast<char16_t *>(text.data());
    MaskUnits(p, n, key);
    PairSwap(p, n);
    out = std::move(text);
    return qsizetype(n) + 2;
}

QByteArray &CharCrypt::DecodeStored(QByteArray &out, const uint8_t *stored) {
    // stored must hold 2 + count bytes; count is at most 255, since it comes from the XOR of two
    // bytes.
    const uint32_t count = uint32_t(stored[0] ^ stored[1]);
    const uint32_t key = uint32_t(stored[1] ^ kStoredMask);
    QByteArray text(reinterpret_cast<const char *>(stored + 2), qsizetype(count));
    uint8_t *p = reinterpret_cast<uint8_t *>(text.data());
    MaskBytes(p, count, key);
    PairSwap(p, count);
    out = std::move(text);
    return out;
}

QByteArray CharCrypt::EncodeStored(const QByteArray &clear, uint8_t key) {
    const uint32_t count = uint32_t(qMin<qsizetype>(clear.size(), kMaxStoredBytes));
    QByteArray stored(qsizetype(count) + 2, Qt::Uninitialized);
    uint8_t *p = reinterpret_cast<uint8_t *>(stored.data());
    // p[1] is key ^ M8 and p[0] is count ^ p[1], the layout that DecodeStored reverses.
    const uint8_t h = uint8_t(key ^ kStoredMask);
    p[0] = uint8_t(count ^ h);
    p[1] = h;
    if (count > 0) std::memcpy(p + 2, clear.constData(), count);
    PairSwap(p + 2, count);
    MaskBytes(p + 2, count, key);
    return stored;
}

void CharCrypt::BufferInit(CharCryptBuffer &buffer) {
    buffer.data = nullptr;
    buffer.length = 0;
}

void CharCrypt::BufferFree(CharCryptBuffer &buffer) {
    // Only a held block is freed, so freeing twice, or freeing a buffer just initialised, does
    // nothing.
    if (buffer.data) {
        std::free(buffer.data);
        buffer.data = nullptr;
        buffer.length = 0;
    }
}

int CharCrypt::LoadFile(CharCryptBuffer &buffer, const QString &path) {
    platform::TReadFile file;
    if (!file.Open(path)) return 1;
    const int64_t size = file.Size();
    // A size above INT32_MAX would not fit in length.
    if (size <= 0 || size > INT32_MAX) return 1;
    auto *block = static_cast<uint8_t *>(std::malloc(size_t(size)));
    if (!block) {
        BufferFree(buffer);
        return 1;
    }
    // A short read releases only the new block; the buffer keeps what it had.
    if (file.ReadAt(0, block, size_t(size)) != size) {
        std::free(block); // shrunk while it was read
        return 1;
    }
    // The old block is released only once the new one is complete.
    BufferFree(buffer);
    buffer.data = block;
    buffer.length = int32_t(size);
    return 0;
}

int CharCrypt::SaveFile(const CharCryptBuffer &buffer, const QString &path) {
    // fromRawData does not copy, so the block must outlive the write. A null block is passed on as
    // zero bytes.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(buffer.data),
                                                     buffer.data ? buffer.length : 0);
    // Any nonzero result from the write becomes 1.
    return platform::WriteWholeFileAtomic(path, bytes) == 0 ? 0 : 1;
}

namespace {

void XorBytes(uint8_t *data, int32_t length, const uint8_t *key, int32_t keyLength) {
    if (!data || !key || keyLength <= 0) return;
    int32_t pos = 0;
    for (int32_t i = 0; i < length; ++i) {
        // The key index wraps at keyLength: with a 3-byte key, byte 3 takes key[0] again.
        data[i] ^= key[pos];
        if (++pos == keyLength) pos = 0;
    }
}

} // namespace

void CharCrypt::XorBuffer(CharCryptBuffer &buffer, const QByteArray &key) {
    XorBytes(buffer.data, buffer.length, reinterpret_cast<const uint8_t *>(key.constData()),
             int32_t(key.size()));
}

int CharCrypt::LoadFileXored(CharCryptBuffer &buffer, const QString &path, const QByteArray &key) {
    return LoadFileXored(buffer, path, reinterpret_cast<const uint8_t *>(key.constData()),
                         int32_t(key.size()));
}

int CharCrypt::LoadFileXored(CharCryptBuffer &buffer, const QString &path, const uint8_t *key,
                             int32_t keyLength) {
    int result = 1;
    // The block is released after saving, whether or not the save worked. If loading fails, result
    // stays 1 and nothing is written.
    if (LoadFile(buffer, path) == 0) {
        XorBytes(buffer.data, buffer.length, key, keyLength);
        result = SaveFile(buffer, path);
        BufferFree(buffer);
    }
    return result;
}

