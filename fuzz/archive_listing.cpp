// The 7zz technical listing parser on arbitrary text: it must finish, keep its bounds (member
// count, path length) and never give a member without a path.
#include "scan/archive/SevenZip.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    std::vector<TArchiveMember> members;
    ParseSevenZipListing(text, members);
    if (members.size() > 1000000) __builtin_trap();
    for (const TArchiveMember &m : members)
        if (m.Path.isEmpty() || m.Path.size() > 32767 || m.Size < -1) __builtin_trap();
    return 0;
}
