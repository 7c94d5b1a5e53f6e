/*
 * Serves the scan's archive requests with TZip. Each call counts itself in runs_ and opens a fresh
 * TZip on the archive, so nothing listed is shared between calls. List copies TZip's members into
 * scan records, and ExtractAndWait passes TZip's result through.
 */
#include "sources/ZipArchiveAccess.h"

#include "sources/Zip.h"

bool TZipArchiveAccess::List(const QString &archive, std::vector<TArchiveMember> &members) {
    members.clear();
    // Counted before the run, so failing calls count too.
    ++runs_;
    TZip zip(archive);
    if (zip.List(zoFile) != kZipOk) return false;
    const int32_t count = zip.GetMemberCount();
    members.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const TZipMember *m = zip.GetMember(i);
        members.push_back({m->Path(), m->Size, m->Date, false});
    }
    return true;
}

int32_t TZipArchiveAccess::ExtractAndWait(const QString &archive, const QString &memberPath,
                                          const QString &outFolder, int64_t listedSize) {
    ++runs_;
    TZip zip(archive);
    return zip.ExtractAndWait(memberPath, outFolder, listedSize);
}

TZipArchiveAccess &ZipArchiveAccess() {
    static TZipArchiveAccess access;
    return access;
}

void InstallZipArchiveAccess() {
    SetDefaultArchiveAccess(&ZipArchiveAccess());
}
