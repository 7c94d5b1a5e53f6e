#include "platform/NetShares.h"

#include <libsmbclient.h>

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace platform {
namespace {

thread_local int32_t tLastCode = 0;
thread_local QString tLastText;

void SetLastError(int32_t code) {
    tLastCode = code;
    tLastText = QString::fromLocal8Bit(std::strerror(code));
}

// Anonymous access: workgroup and user stay empty.
void AnonymousAuth(const char *, const char *, char *, int, char *un, int unlen, char *pw,
                   int pwlen) {
    if (unlen > 0) un[0] = 0;
    if (pwlen > 0) pw[0] = 0;
}

// "//SERVER/Share" to "smb://SERVER/Share"; the root is "smb://".
QByteArray ToSmbUrl(const QString &remoteName) {
    QString path = remoteName;
    while (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    return QByteArray("smb://") + path.toUtf8();
}

struct TSmbEnum {
    SMBCFILE *Dir = nullptr;
    QString Parent; // remote name of the resource being listed, "" for the root
};

class TSmbNetProvider : public INetProvider {
public:
    explicit TSmbNetProvider(int32_t timeoutMs) {
        Context = smbc_new_context();
        if (!Context) return;
        smbc_setFunctionAuthData(Context, AnonymousAuth);
        smbc_setTimeout(Context, timeoutMs);
        if (!smbc_init_context(Context)) {
            smbc_free_context(Context, 1);
            Context = nullptr;
        }
    }
    ~TSmbNetProvider() override {
        if (Context) smbc_free_context(Context, 1);
    }

    int32_t OpenEnum(const TNetResource *start, int32_t, void **handle) override {
        std::lock_guard lock(Lock); // one context: its calls are not re-entrant
        *handle = nullptr;
        if (!Context) {
            SetLastError(ENOSYS);
            return ENOSYS;
        }
        const QString parent = start ? start->RemoteName : QString();
        SMBCFILE *dir = smbc_getFunctionOpendir(Context)(Context, ToSmbUrl(parent).constData());
        if (!dir) {
            const int32_t code = errno ? errno : EIO;
            SetLastError(code);
            return code;
        }
        *handle = new TSmbEnum{dir, parent};
        return 0;
    }

    int32_t EnumBatch(void *handle, std::vector<TNetResource> &batch) override {
        std::lock_guard lock(Lock);
        batch.clear();
        auto *e = static_cast<TSmbEnum *>(handle);
        if (!e || !Context) return EINVAL;
        errno = 0;
        while (batch.size() < 64) {
            smbc_dirent *d = smbc_getFunctionReaddir(Context)(Context, e->Dir);
            if (!d) break;
            const QString name = QString::fromUtf8(d->name);
            TNetResource r;
            switch (d->smbc_type) {
            case SMBC_WORKGROUP: r = {netDisplayDomain, netUsageContainer, name}; break;
            case SMBC_SERVER:
                r = {netDisplayServer, netUsageContainer, QStringLiteral("//") + name};
                break;
            case SMBC_FILE_SHARE:
                r = {netDisplayShare, 0, e->Parent + QLatin1Char('/') + name};
                break;
            default: continue; // printers, IPC, files
            }
            batch.push_back(r);
        }
        if (!batch.empty()) return 0;
        if (errno != 0) {
            SetLastError(errno);
            return errno;
        }
        return kNetNoMoreItems;
    }

    int32_t CloseEnum(void *handle) override {
        std::lock_guard lock(Lock);
        auto *e = static_cast<TSmbEnum *>(handle);
        if (!e) return EINVAL;
        const int rc = Context ? smbc_getFunctionClosedir(Context)(Context, e->Dir) : -1;
        delete e;
        if (rc < 0) {
            const int32_t code = errno ? errno : EIO;
            SetLastError(code);
            return code;
        }
        return 0;
    }

    bool ReadHidden(const QString &remoteName, bool &hidden) override {
        std::lock_guard lock(Lock);
        hidden = false;
        if (!Context) return false;
        struct stat st {};
        if (smbc_getFunctionStat(Context)(Context, ToSmbUrl(remoteName).constData(), &st) < 0)
            return false;
        // Administrative shares end in '$'; that is what hides a share from a browse list.
        hidden = remoteName.endsWith(QLatin1Char('$'));
        return true;
    }

    bool LastError(int32_t &code, QString &description, QString &providerName) override {
        if (tLastCode == 0) return false;
        code = tLastCode;
        description = tLastText;
        providerName = QStringLiteral("libsmbclient");
        return true;
    }

private:
    std::mutex Lock;
    SMBCCTX *Context = nullptr;
};

} // namespace

std::unique_ptr<INetProvider> MakeSmbNetProvider(int32_t timeoutMs) {
    return std::make_unique<TSmbNetProvider>(timeoutMs);
}

} // namespace platform
