// The text parsers of the system facts: mountinfo (octal escapes, optional fields), os-release
// quoting, "Name: value kB" tables, CPU lists and dpkg status stanzas, with the mount look-up.
#include "platform/Paths.h"
#include "platform/SystemFacts.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<platform::MountEntry> mounts = platform::ParseMountInfo(text);
    for (const platform::MountEntry &m : mounts) {
        platform::IndexOfMountForPath(mounts, m.MountPoint + QStringLiteral("/x"));
        platform::ServerOfNetworkSource(m.Source);
    }
    platform::ParseOsRelease(text);
    platform::ParseKeyValueNumbers(text);
    std::vector<int> cpus;
    platform::ParseCpuList(QString::fromUtf8(text), cpus);
    platform::ParseDpkgStatus(text, QStringLiteral("quellbrook"));
    return 0;
}
