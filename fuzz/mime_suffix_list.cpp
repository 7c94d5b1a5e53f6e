// The list of system extensions kept in the cache folder, as read at each start: any content must
// be refused or read without reading past it, and what is read must be written and read back to
// the same entries.
#include "filetypes/IdCards.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // The stamp is the input's own first line, so that most inputs get past it to the entries;
    // a fixed stamp tries the refusal of every other one.
    const qsizetype firstEnd = bytes.indexOf('\n');
    const QByteArray stamp = firstEnd < 0 ? bytes : bytes.first(firstEnd);
    QList<TPerceivedTypeEntry> entries;
    (void)ParseMimeSuffixList(bytes, QByteArrayLiteral("suffixes 1 Qt 6"), entries);
    if (!ParseMimeSuffixList(bytes, stamp, entries)) return 0;
    QList<TPerceivedTypeEntry> again;
    if (!ParseMimeSuffixList(MimeSuffixListText(stamp, entries), stamp, again)) std::abort();
    if (again.size() != entries.size()) std::abort();
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (again[i].Name != entries[i].Name || again[i].PerceivedType != entries[i].PerceivedType ||
            entries[i].Name.isEmpty())
            std::abort();
    return 0;
}
