/*
 * Sends power requests to logind's Manager over the system bus through a replaceable backend:
 * gLock guards the installed pointer, and the built-in logind backend serves whenever none is
 * installed.
 */
#include "platform/Power.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <mutex>

namespace platform {

namespace {

// logind's Manager: Suspend, Hibernate and PowerOff, each with "interactive" false (no
// authentication dialog; a refusal just comes back as an error, which is not looked at).
class TLogindBackend : public TPowerBackend {
public:
    void Act(TPowerAction action) override {
        // Any other value maps to no method and does nothing.
        const char *method = action == paSleep       ? "Suspend"
                             : action == paHibernate ? "Hibernate"
                             : action == paPowerOff  ? "PowerOff"
                                                     : nullptr;
        if (!method) return;
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) return;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QString::fromLatin1(method));
        call << false;
        // Waits up to 120000 ms for the reply, then drops it, error or not.
        bus.call(call, QDBus::Block, 120000);
    }
};

std::mutex gLock;
std::unique_ptr<TPowerBackend> gInstalled;

} // namespace

TPowerBackend &PowerBackend() {
    std::lock_guard<std::mutex> lock(gLock);
    if (gInstalled) return *gInstalled;
    // Built on first use and kept until the program exits, so the returned reference stays valid.
    static TLogindBackend logind;
    return logind;
}

std::unique_ptr<TPowerBackend> SetPowerBackend(std::unique_ptr<TPowerBackend> backend) {
    std::lock_guard<std::mutex> lock(gLock);
    // The caller gets back the previously installed backend, null while logind was in use;
    // installing null restores logind.
    std::swap(gInstalled, backend);
    return backend;
}

void ShutdownSystem(int action) {
    if (action != paPowerOff && action != paHibernate && action != paSleep) return;
    PowerBackend().Act(TPowerAction(action));
}

} // namespace platform
