// The 7zz listing parser on arbitrary program output (member names come from the archive, so
// the text is outside data): every parse must end and keep its bounds (1,000,000 members, 32,767
// characters a path), and every member it keeps must have a safe path (no absolute name, no "."
// or ".." or empty component) and a size of -1 or more.
#include "sources/Zip.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::vector<TZipMember> members = TZip::ParseListing(text);
    if (members.size() > kZipMaxMembers) __builtin_trap();
    for (const TZipMember &m : members) {
        if (!TZip::IsSafeMemberPath(m.Path()) || m.Path().size() > kZipMaxMemberPath) __builtin_trap();
        if (m.Name.isEmpty() || m.Size < -1) __builtin_trap();
    }
    return 0;
}
