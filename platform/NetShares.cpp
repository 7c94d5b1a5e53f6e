#include "platform/NetShares.h"

#include <libsmbclient.h>

#include <dlfcn.h>

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <type_traits>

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

// libsmbclient and the hundred libraries it pulls in are loaded when a share is first browsed,
// not at every start of the program (their loading and relocation cost more than a small scan).
struct TSmbApi {
    decltype(&smbc_new_context) NewContext = nullptr;
    decltype(&smbc_free_context) FreeContext = nullptr;
    decltype(&smbc_init_context) InitContext = nullptr;
    decltype(&smbc_setFunctionAuthData) SetAuthData = nullptr;
    decltype(&smbc_setTimeout) SetTimeout = nullptr;
    decltype(&smbc_getFunctionOpendir) GetOpendir = nullptr;
    decltype(&smbc_getFunctionReaddir) GetReaddir = nullptr;
    decltype(&smbc_getFunctionClosedir) GetClosedir = nullptr;
    decltype(&smbc_getFunctionStat) GetStat = nullptr;
    bool Loaded = false;
};

// The library's entry points; Loaded false when it is missing (browsing then fails with ENOSYS).
const TSmbApi &SmbApi() {
    static const TSmbApi api = [] {
        TSmbApi a;
        void *lib = dlopen("libsmbclient.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return a;
        auto get = [lib](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            return fn != nullptr;
        };
        a.Loaded = get(a.NewContext, "smbc_new_context") &&
                   get(a.FreeContext, "smbc_free_context") &&
                   get(a.InitContext, "smbc_init_context") &&
                   get(a.SetAuthData, "smbc_setFunctionAuthData") &&
                   get(a.SetTimeout, "smbc_setTimeout") &&
                   get(a.GetOpendir, "smbc_getFunctionOpendir") &&
                   get(a.GetReaddir, "smbc_getFunctionReaddir") &&
                   get(a.GetClosedir, "smbc_getFunctionClosedir") &&
                   get(a.GetStat, "smbc_getFunctionStat");
        return a; // the library stays loaded for the process
    }();
    return api;
}

struct TSmbEnum {
    SMBCFILE *Dir = nullptr;
    QString Parent; // remote name of the resource being listed, "" for the root
};

class TSmbNetProvider : public INetProvider {
public:
    explicit TSmbNetProvider(int32_t timeoutMs) {
        const TSmbApi &smb = SmbApi();
        if (!smb.Loaded) return;
        Context = smb.NewContext();
        if (!Context) return;
        smb.SetAuthData(Context, AnonymousAuth);
        smb.SetTimeout(Context, timeoutMs);
        if (!smb.InitContext(Context)) {
            smb.FreeContext(Context, 1);
            Context = nullptr;
        }
    }
    ~TSmbNetProvider() override {
        if (Context) SmbApi().FreeContext(Context, 1);
    }

    int32_t OpenEnum(const TNetResource *start, int32_t, void **handle) override {
        std::lock_guard lock(Lock); // one context: its calls are not re-entrant
        *handle = nullptr;
        if (!Context) {
            SetLastError(ENOSYS);
            return ENOSYS;
        }
        const QString parent = start ? start->RemoteName : QString();
        SMBCFILE *dir = SmbApi().GetOpendir(Context)(Context, ToSmbUrl(parent).constData());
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
            smbc_dirent *d = SmbApi().GetReaddir(Context)(Context, e->Dir);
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
        const int rc = Context ? SmbApi().GetClosedir(Context)(Context, e->Dir) : -1;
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
        if (SmbApi().GetStat(Context)(Context, ToSmbUrl(remoteName).constData(), &st) < 0)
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
