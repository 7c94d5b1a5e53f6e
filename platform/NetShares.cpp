#include "platform/NetShares.h"

#include "platform/SharedLibrary.h"

// Types and constants only: the library is opened when a share list is first asked for.
#include <libsmbclient.h>

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <type_traits>

namespace platform {
namespace {

// libsmbclient drags in Samba's libraries, whose loading and set-up cost the program a few
// tenths of a second at every start when linked; it is opened the first time a share list is
// asked for, and only the calls used here are looked up.
struct TSmbApi {
    SMBCCTX *(*NewContext)() = nullptr;
    int (*FreeContext)(SMBCCTX *, int) = nullptr;
    void (*SetAuth)(SMBCCTX *, smbc_get_auth_data_fn) = nullptr;
    void (*SetTimeout)(SMBCCTX *, int) = nullptr;
    SMBCCTX *(*InitContext)(SMBCCTX *) = nullptr;
    smbc_opendir_fn (*GetOpendir)(SMBCCTX *) = nullptr;
    smbc_readdir_fn (*GetReaddir)(SMBCCTX *) = nullptr;
    smbc_closedir_fn (*GetClosedir)(SMBCCTX *) = nullptr;
    smbc_stat_fn (*GetStat)(SMBCCTX *) = nullptr;
    bool Loaded = false;
};

const TSmbApi &SmbApi() {
    static TSmbApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        void *lib = OpenSharedLibrary(QStringLiteral("libsmbclient.so.0"));
        if (!lib) return;
        auto sym = [lib](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(SharedLibrarySymbol(lib, name));
            return fn != nullptr;
        };
        api.Loaded = sym(api.NewContext, "smbc_new_context") &&
                     sym(api.FreeContext, "smbc_free_context") &&
                     sym(api.SetAuth, "smbc_setFunctionAuthData") &&
                     sym(api.SetTimeout, "smbc_setTimeout") &&
                     sym(api.InitContext, "smbc_init_context") &&
                     sym(api.GetOpendir, "smbc_getFunctionOpendir") &&
                     sym(api.GetReaddir, "smbc_getFunctionReaddir") &&
                     sym(api.GetClosedir, "smbc_getFunctionClosedir") &&
                     sym(api.GetStat, "smbc_getFunctionStat");
        // The library stays open for the rest of the process, as a linked one would.
    });
    return api;
}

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
    explicit TSmbNetProvider(int32_t timeoutMs) : Api(SmbApi()) {
        // Without the library there is no context: every call then fails as with no network.
        if (!Api.Loaded) return;
        Context = Api.NewContext();
        if (!Context) return;
        Api.SetAuth(Context, AnonymousAuth);
        Api.SetTimeout(Context, timeoutMs);
        if (!Api.InitContext(Context)) {
            Api.FreeContext(Context, 1);
            Context = nullptr;
        }
    }
    ~TSmbNetProvider() override {
        if (Context) Api.FreeContext(Context, 1);
    }

    int32_t OpenEnum(const TNetResource *start, int32_t, void **handle) override {
        std::lock_guard lock(Lock); // one context: its calls are not re-entrant
        *handle = nullptr;
        if (!Context) {
            SetLastError(ENOSYS);
            return ENOSYS;
        }
        const QString parent = start ? start->RemoteName : QString();
        SMBCFILE *dir = Api.GetOpendir(Context)(Context, ToSmbUrl(parent).constData());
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
            smbc_dirent *d = Api.GetReaddir(Context)(Context, e->Dir);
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
        const int rc = Context ? Api.GetClosedir(Context)(Context, e->Dir) : -1;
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
        if (Api.GetStat(Context)(Context, ToSmbUrl(remoteName).constData(), &st) < 0)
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
    const TSmbApi &Api;
    std::mutex Lock;
    SMBCCTX *Context = nullptr;
};

} // namespace

std::unique_ptr<INetProvider> MakeSmbNetProvider(int32_t timeoutMs) {
    return std::make_unique<TSmbNetProvider>(timeoutMs);
}

} // namespace platform
