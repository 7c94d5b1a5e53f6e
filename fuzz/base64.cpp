// Base64 text from server answers and audio tags: decoding never fails, gives at most three bytes
// per four characters, re-encoding what it gave decodes to the same bytes again, and the
// URL-safe form holds none of '+', '/' and '='.
// Input: the text as bytes.
#include "core/Base64.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray clear = Base64Decode(text);
    if (size_t(clear.size()) > size / 4 * 3 + 2) __builtin_trap();
    const QByteArray again = Base64EncodeAnsi(clear);
    if (Base64DecodeAnsi(again) != clear) __builtin_trap();
    const QByteArray urlSafe = Base64ToUrlSafe(again);
    if (urlSafe.contains('+') || urlSafe.contains('/') || urlSafe.contains('=')) __builtin_trap();
    Base64DecodeAnsi(text);
    return 0;
}
