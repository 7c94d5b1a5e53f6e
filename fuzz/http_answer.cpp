// Answers of the update server: the data element's decoding (Base64, key, zlib) never throws,
// never gives more than the value limit, and a value coded by EncodeValue decodes back.
// Input: byte 0 picks packed and key; the rest is the coded text.
#include "startup/Http.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const bool packed = data[0] & 1;
    const QByteArray key = (data[0] & 2) ? QByteArray("k3y") : QByteArray();
    const QByteArray raw(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QByteArray out;
    if (THttp::DecodeValue(QString::fromLatin1(raw), key, packed, out) &&
        out.size() > THttp::kMaxValueBytes)
        __builtin_trap();
    QByteArray back;
    if (!THttp::DecodeValue(THttp::EncodeValue(raw, key, packed), key, packed, back) || back != raw)
        __builtin_trap();
    return 0;
}
