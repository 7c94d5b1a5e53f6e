// The file-type overrides as read from a settings file of any content: the store's parser, the
// extension and codec override loaders and the codec-id conversion of subkey names must take
// anything without crashing, and the tables must stay usable.
#include "filetypes/IdCards.h"
#include "platform/Registry.h"
#include "settings/GlobalSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

class NoSystemTypes : public IPerceivedTypes {
public:
    QList<TPerceivedTypeEntry> Enumerate() const override { return {}; }
};

QString SettingsPath() {
    static const QString path = [] {
        // Memory-backed when the system has it: each run saves the store (with fsync).
        const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm")
                                 : qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp"));
        const QString dir = base + QStringLiteral("/qb-fuzz-idcards-%1").arg(::getpid());
        QDir().mkpath(dir);
        static QString toRemove = dir;
        std::atexit([] { QDir(toRemove).removeRecursively(); });
        return dir + QStringLiteral("/settings.reg");
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The exclusion lists and the rest of the record as on a first start.
    static const bool defaults = (RegistryDefaults(true), true);
    (void)defaults;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)TCodecIdCards::IdOfName(QString::fromUtf8(bytes));

    const QString path = SettingsPath();
    QFile::remove(path + QStringLiteral(".bad"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(bytes);
    }
    platform::TRegistryStore store(path);
    static const NoSystemTypes none;
    TExtIdCards cards(TExtIdCardsSettings(), &none, &store);
    bool found = false;
    const ExtIdCard *png = cards.Find(QStringLiteral(".png"), &found);
    const ExtIdCard *unknown = cards.Find(QStringLiteral("x.unknown-ext"), &found);
    if (!png || !unknown || found) std::abort();
    QString text;
    ExtIdCardToText(text, *png);
    TCodecIdCards codecs(GetRegistryRoot(), &store);
    const CodecIdCard *c = codecs.Find(27, &found);
    if (!c || codecs.Find(-1) == nullptr) std::abort();
    return 0;
}
