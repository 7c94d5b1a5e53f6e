// The settings file as found on disk, of any content: loading must take anything, and what the
// store writes back must load again without a problem and give the same text (a fixed point), so
// no save changes values that loaded once. Inputs reach 128 KiB (the default 4 KiB cannot hold a
// key nested deeper than the store's bound, or the wide sections of deep keys).
#include "platform/Registry.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <unistd.h>

namespace {

QString Folder() {
    static const QString dir = [] {
        const QString d = qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp")) +
                          QStringLiteral("/qb-fuzz-registry-%1").arg(::getpid());
        QDir().mkpath(d);
        static QString toRemove = d;
        std::atexit([] { QDir(toRemove).removeRecursively(); });
        return d;
    }();
    return dir;
}

bool WriteFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

// Adds -max_len=131072 to the fuzzer's options unless the run gives its own.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return 0;
    static std::vector<char *> args;
    static char maxLen[] = "-max_len=131072";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, maxLen);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString first = Folder() + QStringLiteral("/first.reg");
    const QString second = Folder() + QStringLiteral("/second.reg");
    if (!WriteFile(first, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))))
        return 0;
    platform::TRegistryStore store(first);
    const QString text = store.ExportText();
    {
        // Every value of every key reads through the typed readers without a crash.
        platform::TRegistry reg(platform::KEY_READ, store);
        QStringList pending{QStringLiteral("\\")};
        for (int guard = 0; !pending.isEmpty() && guard < 10000; ++guard) {
            const QString key = pending.takeLast();
            if (!reg.OpenKey(key, false)) continue;
            for (const QString &name : reg.GetValueNames()) {
                try {
                    switch (reg.GetDataType(name)) {
                    case platform::rdInteger: (void)reg.ReadInteger(name); break;
                    case platform::rdInt64: (void)reg.ReadUInt64(name); break;
                    case platform::rdMultiString: (void)reg.ReadMultiString(name); break;
                    case platform::rdString:
                    case platform::rdExpandString: (void)reg.ReadString(name); break;
                    default: (void)reg.ReadBinaryData(name); break;
                    }
                } catch (const platform::ERegistryException &) {
                    // a DWORD or QWORD of another size: refused, as it should be
                }
            }
            for (const QString &sub : reg.GetKeyNames())
                pending << (key == QLatin1String("\\") ? QString() : key) + u'\\' + sub;
        }
    }
    if (!WriteFile(second, text.toUtf8())) return 0;
    platform::TRegistryStore again(second);
    if (!again.LoadProblems().isEmpty() || again.ExportText() != text) std::abort();
    return 0;
}
