/*
 * Drives the network walk of GetServerEnum and WNetServerEnum through a fake provider whose tree,
 * failures and hidden flags are set per test. MakeNetwork builds two domains with servers below
 * them, one server listed twice, and shares of which one is hidden and one has unreadable
 * attributes. Each test runs with a fresh gLogs in a temporary folder. Records reads what the walk
 * logged, so failures can be checked by their text.
 */
#include "core/NetServers.h"

#include "core/LogReader.h"
#include "core/Logs.h"
#include "support/TestEnv.h"

#include <QMap>
#include <QSet>

#include <gtest/gtest.h>

using platform::TNetResource;

namespace netserverstest {

// A network held in memory: the records below each remote name ("" is the root), handed out
// two per batch so that the walk sees several batches.
class TFakeNetProvider : public platform::INetProvider {
public:
    // Records below each remote name. A name with no entry is added empty by Tree[] when walked,
    // and so yields no items.
    QMap<QString, QList<TNetResource>> Tree;
    QSet<QString> FailOpen;   // opening below these fails with code 1222
    QSet<QString> FailBatch;  // the first batch below these fails with code 59
    QSet<QString> Hidden;     // shares with the hidden attribute
    QSet<QString> Unreadable; // shares whose attributes cannot be read
    // Keys opened, in order. The empty key is the root.
    QStringList Opened;

    int32_t OpenEnum(const TNetResource *start, int32_t, void **handle) override {
        const QString key = start ? start->RemoteName : QString();
        if (FailOpen.contains(key)) {
            // Last keeps the code so that LastError can report it after the failing call.
            Last = 1222;
            return 1222;
        }
        Opened.append(key);
        *handle = new TEnum{key, 0};
        return 0;
    }
    int32_t EnumBatch(void *handle, std::vector<TNetResource> &batch) override {
        auto *e = static_cast<TEnum *>(handle);
        if (FailBatch.contains(e->Key)) {
            Last = 59;
            return 59;
        }
        const QList<TNetResource> &all = Tree[e->Key];
        // At most two records per batch, and an empty batch reports kNetNoMoreItems. For example,
        // //SRV's four shares come in batches of two, two, then none.
        for (int i = 0; i < 2 && e->Next < all.size(); ++i) batch.push_back(all[e->Next++]);
        return batch.empty() ? platform::kNetNoMoreItems : 0;
    }
    int32_t CloseEnum(void *handle) override {
        delete static_cast<TEnum *>(handle);
        return 0;
    }
    bool ReadHidden(const QString &remoteName, bool &hidden) override {
        if (Unreadable.contains(remoteName)) return false;
        hidden = Hidden.contains(remoteName);
        return true;
    }
    bool LastError(int32_t &code, QString &description, QString &providerName) override {
        // With no error recorded, the outputs are left untouched, which the last test relies on.
        if (Last == 0) return false;
        code = Last;
        description = QStringLiteral("The network is not present");
        providerName = QStringLiteral("Fake Network");
        return true;
    }

private:
    struct TEnum {
        QString Key;
        int Next;
    };
    int32_t Last = 0;
};

TNetResource Server(const QString &name) {
    // Servers and domains carry the container usage, so the walk goes below them; shares carry
    // none.
    return {platform::netDisplayServer, platform::netUsageContainer, name};
}
TNetResource Share(const QString &name) {
    return {platform::netDisplayShare, 0, name};
}
TNetResource Domain(const QString &name) {
    return {platform::netDisplayDomain, platform::netUsageContainer, name};
}

TFakeNetProvider MakeNetwork() {
    TFakeNetProvider net;
    net.Tree[QString()] = {Domain("WORKGROUP"), Domain("OFFICE")};
    // //SRV is listed twice to show that duplicates are kept.
    net.Tree["WORKGROUP"] = {Server("//SRV"), Server("//NAS"), Server("//SRV")};
    net.Tree["OFFICE"] = {Server("//PRINTHOST")};
    net.Tree["//SRV"] = {Share("//SRV/Data"), Share("//SRV/Admin$"), Share("//SRV/Gone"),
                         Share("//SRV/Photos")};
    net.Hidden = {"//SRV/Admin$"};
    // A share whose attributes cannot be read is still listed even when hidden shares are left
    // out.
    net.Unreadable = {"//SRV/Gone"};
    return net;
}

class NetServers : public ::testing::Test {
protected:
    void SetUp() override { gLogs = new TLogs(2, false, dir.path()); }
    void TearDown() override { delete gLogs; }
    // The texts of the records written after the opening ones.
    QStringList Records() {
        // Flushes first so that records still held in memory reach Logs.dat before it is read.
        gLogs->Flush();
        QByteArray bytes;
        QString error;
        EXPECT_TRUE(ReadLogBytes(dir.file("Logs.dat"), bytes, error));
        QStringList list;
        for (const TLogRecordText &r : ParseLog(bytes).Records) list.append(r.Text);
        // Skips the first two records, which the log writes when it opens.
        return list.mid(2);
    }
    qbtest::TempDir dir;
};

TEST_F(NetServers, ServersOfEveryWorkgroupInProviderOrder) {
    TFakeNetProvider net = MakeNetwork();
    QStringList list{"kept"};
    // GetServerEnum appends to the list, keeping what it held, and walks every domain in provider
    // order.
    GetServerEnum(net, list);
    EXPECT_EQ(list, (QStringList{"kept", "//SRV", "//NAS", "//SRV",
                                 "//PRINTHOST"})); // a name met twice is added twice
}

TEST_F(NetServers, SharesLoseTheServerPrefixAndHiddenOnesAreSkippedAtTheFirstLevel) {
    TFakeNetProvider net = MakeNetwork();
    const TNetResource srv = Server("//SRV");
    QStringList shown;
    // Starting at a server, shares are listed without the "//SRV/" prefix. With the last argument
    // false, the hidden Admin$ is dropped, while Gone, whose attributes cannot be read, stays.
    EXPECT_EQ(WNetServerEnum(net, &srv, shown, wnShares, false), 1);
    EXPECT_EQ(shown, (QStringList{"Data", "Photos"}));
    QStringList all;
    EXPECT_EQ(WNetServerEnum(net, &srv, all, wnShares, true), 1);
    EXPECT_EQ(all, (QStringList{"Data", "Admin$", "Gone", "Photos"}));

    // Nested containers are walked with hidden shares shown; //SRV is met twice.
    QStringList nested;
    EXPECT_EQ(WNetServerEnum(net, nullptr, nested, wnShares, false), 1);
    EXPECT_EQ(nested, (QStringList{"Data", "Admin$", "Gone", "Photos", "Data", "Admin$", "Gone",
                                   "Photos"}));
    EXPECT_TRUE(Records().isEmpty()); // the end of each enumeration writes nothing
}

TEST_F(NetServers, FailuresAreLoggedAndKeepWhatWasCollected) {
    struct Case {
        const char *Name;
        QSet<QString> FailOpen, FailBatch;
        int32_t Result;
        QStringList List;
        int32_t Code;
    };
    const Case cases[] = {
        {"no network", {QString()}, {}, 0, {"kept"}, 1222},
        {"nested container fails to open",
         {"OFFICE"},
         {},
         1,
         {"kept", "//SRV", "//NAS", "//SRV"},
         1222},
        {"enumeration ends on an error",
         {},
         {"OFFICE"},
         1,
         {"kept", "//SRV", "//NAS", "//SRV"},
         59},
    };
    for (const Case &c : cases) {
        TFakeNetProvider net = MakeNetwork();
        net.FailOpen = c.FailOpen;
        net.FailBatch = c.FailBatch;
        QStringList list{"kept"};
        // A root that cannot be opened returns 0. A failure below the root still returns 1, with
        // the servers gathered before it.
        EXPECT_EQ(WNetServerEnum(net, nullptr, list, wnServers, true), c.Result) << c.Name;
        EXPECT_EQ(list, c.List) << c.Name;
    }
    // All three cases write to this test's single log, one record per failure in case order, each
    // carrying the provider's code and texts.
    const QStringList records = Records();
    ASSERT_EQ(records.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(records[i].contains("WNetServerEnum failed!")) << records[i].toStdString();
        EXPECT_TRUE(records[i].contains(
            QStringLiteral("WNet error=%1. The network is not present | Fake Network")
                .arg(cases[i].Code)))
            << records[i].toStdString();
    }
}

TEST_F(NetServers, ErrorTextLeavesTheOutputWhenThereIsNoError) {
    TFakeNetProvider net;
    QString out = QStringLiteral("before");
    WNetErrorText(net, out);
    EXPECT_EQ(out, QStringLiteral("before"));
}

} // namespace netserverstest
