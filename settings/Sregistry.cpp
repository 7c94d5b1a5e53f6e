#include "settings/Sregistry.h"

#include "core/Logs.h"
#include "platform/Registry.h"
#include "settings/GlobalSettings.h"
#include "settings/RegistryRoot.h"

#include <mutex>

using platform::ERegistryException;
using platform::TRegistry;

bool DeleteRegistryRoot() {
    try {
        TRegistry reg(platform::KEY_ALL_ACCESS);
        const QString root = RegistryAbsoluteKey(QString());
        if (!reg.KeyExists(root)) return false;
        const bool failed = !reg.DeleteKey(root);
        reg.Flush();
        return failed;
    } catch (const ERegistryException &e) {
        if (gLogs)
            gLogs->Log(QStringLiteral("Sregistry"), __LINE__, QStringLiteral("DeleteRegistryRoot"),
                       QStringLiteral("The settings root could not be deleted"), llError,
                       e.Message());
        return true;
    }
}

void WriteRegistryInteger(const QString &key, const QString &name, int32_t value) {
    TRegistry reg(platform::KEY_ALL_ACCESS);
    if (!reg.OpenKey(QLatin1Char('\\') + key, true))
        throw ERegistryException(QStringLiteral("Cannot open or create '%1'").arg(key));
    reg.WriteInteger(name, value);
    reg.CloseKey();
    reg.Flush();
}

namespace {

std::mutex gCounterWriteMutex;

void IncrementCounter(TSettingInt &counter, const QString &name, const char *method) {
    counter.fetch_add(1);
    // Under the lock the latest count is written, not this call's own: a call that lost the race
    // to the lock never overwrites a higher count with its older one.
    std::lock_guard<std::mutex> lock(gCounterWriteMutex);
    try {
        WriteRegistryInteger(RegistrySubKeyPath(QStringLiteral("Stats")), name, counter.load());
    } catch (const ERegistryException &e) {
        if (gLogs)
            gLogs->Log(QStringLiteral("Sregistry"), __LINE__, QString::fromLatin1(method),
                       QStringLiteral("The crash counter %1 could not be stored").arg(name),
                       llError, e.Message());
    }
}

} // namespace

void IncrementNumAppliCr() {
    IncrementCounter(GlobalSettings.NumAppliCr, QStringLiteral("NumAppliCr"),
                     "IncrementNumAppliCr");
}

void IncrementNumThreadCr() {
    IncrementCounter(GlobalSettings.NumThreadCr, QStringLiteral("NumThreadCr"),
                     "IncrementNumThreadCr");
}
