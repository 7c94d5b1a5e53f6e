// Mask parser and matcher on arbitrary masks and names: the single-backtrack walk and the table
// matcher must agree in name mode, every call must finish (both run in time bounded by name
// length x mask length), and mask lists built from the same text must not fail.
// Input: one flag byte (bit 0 path mode, bits 1-2 the escape), then mask, a NUL byte, and name.
#include "core/Masks.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const char *rest = reinterpret_cast<const char *>(data + 1);
    const size_t restSize = size - 1;
    const void *nul = std::memchr(rest, 0, restSize);
    const size_t maskSize = nul ? size_t(static_cast<const char *>(nul) - rest) : restSize;
    const QString mask = QString::fromUtf8(rest, qsizetype(maskSize));
    const QString name =
        nul ? QString::fromUtf8(rest + maskSize + 1, qsizetype(restSize - maskSize - 1))
            : QString();

    const bool pathMode = flags & 1;
    static const char16_t kEscapes[4] = {0, u'/', u'\\', u'*'};
    const QChar escape(kEscapes[(flags >> 1) & 3]);

    const bool fast = MatchWildcard(name, mask, pathMode, escape);
    if (fast != masks_detail::MatchByTable(name, mask, pathMode, escape)) __builtin_trap();
    if (MatchWildcard(name, mask, false, escape) !=
        masks_detail::MatchByTable(name, mask, false, escape))
        __builtin_trap();
    // A mask always accepts itself when it holds no wildcard character.
    if (!HasWildcards(mask, QChar(0)) &&
        !MatchWildcard(mask, mask, pathMode, escape.isNull() ? QChar(u'/') : escape) &&
        mask.indexOf(escape.isNull() ? QChar(u'/') : escape) < 0)
        __builtin_trap();
    HasWildcardsStr(mask, escape);

    TMaskList list(escape.isNull() ? QChar(kNameMaskEscape) : escape);
    list.SetMasks(mask, QStringLiteral("|"));
    list.Matches(name, pathMode);
    return 0;
}
