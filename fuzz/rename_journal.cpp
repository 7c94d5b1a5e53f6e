// The plan of an interrupted batch rename as read back from its journal: any bytes either fail
// or give a plan whose text reads back as the same plan, with names that are single names and,
// where it has them, one file identity per step.
#include "results/BatchRename.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TRenameJournal plan;
    if (!ParseRenameJournal(bytes, plan)) return 0;
    for (const auto &[from, to] : plan.Steps)
        if (!IsValidRenameTarget(from) || !IsValidRenameTarget(to)) __builtin_trap();
    if (!plan.Identities.empty() && plan.Identities.size() != plan.Steps.size()) __builtin_trap();
    for (const QByteArray &identity : plan.Identities)
        if (identity.contains('\t') || identity.contains('\n')) __builtin_trap();
    TRenameJournal again;
    if (!ParseRenameJournal(RenameJournalText(plan), again) || again.Steps != plan.Steps ||
        again.Temp != plan.Temp || again.Identities != plan.Identities)
        __builtin_trap();
    return 0;
}
