// Rename patterns over arbitrary patterns and item values: every pattern must end (a value that
// reads like a tag is never expanded again), and the name never holds '<', '>' or '"'.
// Input: pattern, a NUL byte, a title (the media tag), a NUL byte, the file name; the first byte
// of the file name part, when present, also picks the row index.
#include "results/RenamePattern.h"
#include "scan/Scan.h"
#include "scan/pools/ScanGroup.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

QString Part(const char *&rest, size_t &left) {
    const void *nul = std::memchr(rest, 0, left);
    const size_t n = nul ? size_t(static_cast<const char *>(nul) - rest) : left;
    const QString text = QString::fromUtf8(rest, qsizetype(n));
    rest += nul ? n + 1 : n;
    left -= nul ? n + 1 : n;
    return text;
}

TScanItem *Item() {
    static TScan scan;
    static TGroupPool pool(&scan, 3, 3);
    static TGroopPoolDevice share(&pool, true);
    static TScanItem *item = [] {
        TFindData fd;
        fd.Name = QStringLiteral("song.mp3");
        fd.Size = 123456789;
        fd.LastWriteTime = 133000000000000000ull;
        TFoundFile found;
        found.Folder = QStringLiteral("/music/album");
        found.FindData = &fd;
        TScanItem *made = new TScanItem(&share, found);
        made->SetMetadata(std::make_unique<TScanItemMetadata>());
        made->Metadata()->Loaded = true;
        return made;
    }();
    return item;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *rest = reinterpret_cast<const char *>(data);
    size_t left = size;
    const QString pattern = Part(rest, left);
    const QString title = Part(rest, left);
    const int32_t index = left > 0 ? int32_t(uint8_t(rest[0])) : 0;
    const QString name = Part(rest, left);

    TScanItem *item = Item();
    item->Metadata()->Texts[2] = title;
    item->Metadata()->Texts[4] = title;
    item->Metadata()->Value3 = int16_t(index * 7);
    TRenameRow row;
    BuildRenameRow(row, index, index % 5 + 1, item);
    row.FileName = name;
    const QString result = MakeNewName(pattern, row);
    if (result.contains(u'<') || result.contains(u'>') || result.contains(u'"')) __builtin_trap();
    RenameRowStateMark(row);
    IsValidRenameTarget(result);
    return 0;
}
