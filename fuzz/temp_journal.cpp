// The journal of a run as the next start reads it back: any bytes give open entries whose
// paths are absolute, with a bounded number of details, and whose lines, written again, read
// back as the same entries; a detail taken for a file's identity is one in the form the program
// writes.
#include "platform/FileStamp.h"
#include "platform/TempJournal.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray bootId;
    std::vector<std::pair<uint64_t, platform::TJournalRecord>> open;
    const bool journal = platform::ParseTempJournal(bytes, bootId, open);
    if (!journal && !bootId.isEmpty()) __builtin_trap();
    if (bootId.contains('\n')) __builtin_trap();
    QByteArray again = "QBJ1 " + bootId + '\n';
    for (const auto &[id, e] : open) {
        if (!e.Path.startsWith('/') || e.More.size() > 8) __builtin_trap();
        for (const QByteArray &m : e.More)
            if (platform::IsIdentityText(m) && (m.count(':') != 3 || m.count('.') != 1 ||
                                                m.size() > 4 * 21))
                __builtin_trap();
        again += platform::TempJournalLine(id, e);
    }
    QByteArray bootAgain;
    std::vector<std::pair<uint64_t, platform::TJournalRecord>> back;
    if (!platform::ParseTempJournal(again, bootAgain, back) || bootAgain != bootId ||
        back.size() != open.size())
        __builtin_trap();
    for (size_t i = 0; i < open.size(); ++i) {
        const platform::TJournalRecord &a = open[i].second, &b = back[i].second;
        if (open[i].first != back[i].first || a.Kind != b.Kind || a.Path != b.Path ||
            a.Extra != b.Extra || a.More != b.More)
            __builtin_trap();
    }
    return 0;
}
