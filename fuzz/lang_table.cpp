// Language table files come from the language folder, where anything may lie: parsing never
// reads outside the data, a refused table holds nothing, and an accepted one answers every id it
// lists with at most 4096 units, and rebuilds to an image that parses to the same texts.
// Input: the table file's bytes.
#include "startup/LangTable.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray image(reinterpret_cast<const char *>(data), qsizetype(size));
    TLangTable table;
    if (!table.Parse(image)) {
        if (!table.IsEmpty()) __builtin_trap();
        return 0;
    }
    std::map<uint16_t, QString> texts;
    for (const uint16_t id : table.Ids()) {
        QString stored;
        if (!table.Read(id, stored) || stored.size() > TLangTable::kMaxTextUnits) __builtin_trap();
        texts.emplace(id, stored);
        TLangTable::DecodeStored(stored, 1252);
    }
    TLangTable again;
    if (!again.Parse(TLangTable::Build(texts)) || again.Ids() != table.Ids()) __builtin_trap();
    for (const auto &[id, stored] : texts) {
        QString s;
        if (!again.Read(id, s) || s != stored) __builtin_trap();
    }
    return 0;
}
