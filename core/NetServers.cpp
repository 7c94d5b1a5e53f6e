/*
 * Walks the resource tree of a platform::INetProvider depth first and collects server names or
 * share names into a list. The overloads without a provider use one SMB provider, made on first
 * use. Each walk opens a handle, reads batches until an error or kNetNoMoreItems, recurses into
 * container entries and then closes the handle. Failures become Error records whose dump is the
 * provider's last-error text.
 */
#include "core/NetServers.h"

#include "core/Logs.h"

#include <vector>

namespace {

platform::INetProvider &SystemProvider() {
    static const std::unique_ptr<platform::INetProvider> provider = platform::MakeSmbNetProvider();
    return *provider;
}

void LogFailure(platform::INetProvider &provider, int32_t line, int32_t code) {
    if (!gLogs) return;
    QString dump;
    // dump stays empty when the provider has no last error to report.
    WNetErrorText(provider, dump);
    gLogs->Log(QStringLiteral("LibGen"), line, QStringLiteral("WNetServerEnum"),
               QStringLiteral("WNetServerEnum failed!"), llError, dump, code);
}

// The name below the start's remote name: its prefix and the one separator after it removed.
QString NameBelow(const QString &remoteName, const platform::TNetResource *start) {
    if (!start || start->RemoteName.isEmpty() || !remoteName.startsWith(start->RemoteName))
        return remoteName;
    // For example, start "//srv" and "//srv/docs" give "docs"; a name without the start's prefix
    // is returned whole.
    QString rest = remoteName.mid(start->RemoteName.size());
    if (rest.startsWith(QLatin1Char('/')) || rest.startsWith(QLatin1Char('\\'))) rest.remove(0, 1);
    return rest;
}

} // namespace

int32_t WNetServerEnum(platform::INetProvider &provider, const platform::TNetResource *start,
                       QStringList &list, int32_t kind, bool showHidden) {
    void *handle = nullptr;
    // Servers asks for resources of any type; shares asks only for disk resources.
    const int32_t type = kind == wnServers ? platform::netTypeAny : platform::netTypeDisk;
    const int32_t opened = provider.OpenEnum(start, type, &handle);
    if (opened != 0) {
        LogFailure(provider, __LINE__, opened);
        return 0;
    }
    std::vector<platform::TNetResource> batch;
    for (;;) {
        batch.clear();
        const int32_t rc = provider.EnumBatch(handle, batch);
        if (rc != 0) {
            // The end of items stops the loop quietly. After any other code the handle is still
            // closed, and the result then depends only on CloseEnum.
            if (rc != platform::kNetNoMoreItems) LogFailure(provider, __LINE__, rc);
            break;
        }
        for (const platform::TNetResource &r : batch) {
            if (kind == wnShares && r.DisplayType == platform::netDisplayShare) {
                // Attributes that cannot be read count as hidden.
                bool hidden = false;
                if (showHidden || (provider.ReadHidden(r.RemoteName, hidden) && !hidden))
                    list.append(NameBelow(r.RemoteName, start));
            } else if (kind == wnServers && r.DisplayType == platform::netDisplayServer) {
                list.append(r.RemoteName);
            }
            // Containers are walked whatever their display type, always with showHidden true, so
            // only shares directly under start are tested for the hidden attribute. The nested
            // call's result is ignored.
            if (r.Usage & platform::netUsageContainer)
                WNetServerEnum(provider, &r, list, kind,
                               true); // a failing container does not stop its parent
        }
    }
    const int32_t closed = provider.CloseEnum(handle);
    if (closed != 0) {
        LogFailure(provider, __LINE__, closed);
        return 0;
    }
    return 1;
}

int32_t WNetServerEnum(const platform::TNetResource *start, QStringList &list, int32_t kind,
                       bool showHidden) {
    return WNetServerEnum(SystemProvider(), start, list, kind, showHidden);
}

void GetServerEnum(platform::INetProvider &provider, QStringList &list) {
    if (gLogs)
        gLogs->Log(QStringLiteral("LibGen"), __LINE__, QStringLiteral("GetServerEnum"),
                   QStringLiteral("GetServerEnum"), llVerbose);
    // Starts at the network root (null start). showHidden has no effect on server entries.
    WNetServerEnum(provider, nullptr, list, wnServers, true);
}

void GetServerEnum(QStringList &list) {
    GetServerEnum(SystemProvider(), list);
}

void WNetErrorText(platform::INetProvider &provider, QString &out) {
    int32_t code = 0;
    QString description;
    QString providerName;
    if (!provider.LastError(code, description, providerName)) return;
    // The text has the form "WNet error=<code>. <description> | <provider>"; out is left unchanged
    // when LastError reports nothing.
    out = QStringLiteral("WNet error=") + QString::number(code) + QStringLiteral(". ") +
          description + QStringLiteral(" | ") + providerName;
}
