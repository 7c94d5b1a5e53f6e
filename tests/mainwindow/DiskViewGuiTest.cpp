#include "mainwindow/DiskView.h"

#include "core/LogReader.h"
#include "core/Logs.h"
#include "platform/FileSystem.h"
#include "platform/LocalTime.h"
#include "platform/Messages.h"
#include "platform/SystemTime.h"
#include "settings/GlobalSettings.h"
#include "sources/NetworkServers.h"
#include "sources/WpdFake.h"
#include "startup/Lang.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QTableWidget>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// Shares of one fake server.
class TFakeShares : public platform::INetProvider {
public:
    int32_t OpenEnum(const platform::TNetResource *start, int32_t, void **handle) override {
        *handle = new QString(start ? start->RemoteName : QString());
        return 0;
    }
    int32_t EnumBatch(void *handle, std::vector<platform::TNetResource> &batch) override {
        auto *key = static_cast<QString *>(handle);
        if (key->isEmpty()) return platform::kNetNoMoreItems;
        for (const char *s : {"Photos", "Admin$", "Music"})
            batch.push_back({platform::netDisplayShare, 0, *key + '/' + s});
        key->clear();
        return 0;
    }
    int32_t CloseEnum(void *handle) override {
        delete static_cast<QString *>(handle);
        return 0;
    }
    bool ReadHidden(const QString &name, bool &hidden) override {
        hidden = name.endsWith('$');
        return true;
    }
    bool LastError(int32_t &, QString &, QString &) override { return false; }
};

uint64_t LocalNoonOf(int y, int m, int d) {
    platform::SYSTEMTIME st;
    st.wYear = uint16_t(y);
    st.wMonth = uint16_t(m);
    st.wDay = uint16_t(d);
    st.wHour = 12;
    uint64_t local = 0, utc = 0;
    platform::SystemTimeToFileTime(st, local);
    platform::LocalFileTimeToFileTime(local, utc);
    return utc;
}

class DiskViewGui : public ::testing::Test {
protected:
    void SetUp() override {
        gLogs = new TLogs(3, false, logDir.path());
        // The built-in English texts.
        lang = std::make_unique<TLangResources>(logDir.path(), "<Quellbrook>");
        lang->SetSource(3);
        gLangResources = lang.get();
        GlobalSettings.SkipHiddenDir = 0;
        GlobalSettings.NetEnumAlgo = 2;
        GlobalSettings.EnumNetEnabled = 0;
        GlobalSettings.EnumIpScanEnabled = 1;
        GlobalSettings.EnumManualHostNames.SetText(QString());
        drive = dir.file("drive");
        for (const char *f : {"beta", "Alpha", "gamma", ".hidden", ".Trash-0", "Alpha/inner"})
            QDir().mkpath(drive + '/' + f);
        qbtest::WriteFile(drive + "/B.txt", QByteArray(512, 'b'));
        qbtest::WriteFile(drive + "/a.txt", "");
        const uint64_t t = LocalNoonOf(2024, 3, 5);
        for (const char *f : {"B.txt", "a.txt"})
            platform::SetFileTimesNative(drive + '/' + f, nullptr, nullptr, &t);
        const QString phone = dir.file("devices/FakePhone/Internal storage/DCIM");
        qbtest::WriteFile(phone + "/a.txt", "1");
        qbtest::WriteFile(phone + "/B.txt", "22");
        QDir().mkpath(phone + "/Sub");

        grid = new QTableWidget(0, 3);
        grid->setObjectName("sgFiles");
        grid->setHorizontalHeaderLabels(
            {GetLangString(11010), GetLangString(11011), GetLangString(11012)});
        tree = new TTreeEx;
        env.Drives = [this] {
            return std::vector<TPlace>{{tenDriveFixed, "Temp drive (" + drive + ")", drive, 0}};
        };
        env.LibraryFolders = [this] {
            return std::vector<TPlace>{{tenPictures, "Pictures", dir.path(), 11032}};
        };
        env.CloudFolders = [](bool) { return std::vector<TPlace>(); };
        env.Wpd = std::make_shared<wpd::TWpdFolderBackend>(dir.file("devices"));
        env.NetProvider = std::make_shared<TFakeShares>();
    }
    void TearDown() override {
        delete tree; // the tree goes first: its deletions close the watchers
        view.reset();
        delete grid;
        delete gLogs;
        gLangResources = nullptr;
    }
    void Build() {
        view = std::make_unique<TDiskView>();
        tree->OnEvent = [this](int e, TTreeExNode *n) { view->OnTreeEvent(e, n); };
        view->Init(tree, grid, 0, true, env);
        view->SetRootCaptions();
    }
    QStringList Captions(TTreeExNode *n) {
        QStringList out;
        for (int i = 0; i < n->GetChildCount(); ++i) out << n->GetChild(i)->Caption;
        return out;
    }
    QStringList Row(int r) {
        return {grid->item(r, 0)->text(), grid->item(r, 1)->text(), grid->item(r, 2)->text()};
    }
    TTreeExNode *DriveNode() { return view->ThisPc->GetChild(0); }
    QString LogText() {
        gLogs->Flush();
        QByteArray bytes;
        QString error;
        EXPECT_TRUE(ReadLogBytes(logDir.file("Logs.dat"), bytes, error));
        QString all;
        for (const TLogRecordText &r : ParseLog(bytes).Records) all += r.Text;
        return all;
    }

    qbtest::TempDir dir, logDir;
    std::unique_ptr<TLangResources> lang;
    QString drive;
    QTableWidget *grid = nullptr;
    TTreeEx *tree = nullptr;
    TDiskViewEnvironment env;
    std::unique_ptr<TDiskView> view;
};

} // namespace

TEST_F(DiskViewGui, RootNodesAndTheirCaptions) {
    Build();
    EXPECT_EQ(Captions(view->Root),
              (QStringList{"Search for files", "Compare files", "Quick access", "External devices",
                           "This PC", "Network"}));
    EXPECT_EQ(view->Network->GetFullPath(), "/");
    EXPECT_EQ(view->Pictures->Caption, "Pictures");
    EXPECT_TRUE(view->Pictures->Flags.PathRoot);
    EXPECT_EQ(DriveNode()->Kind, tenDriveFixed);
    EXPECT_FALSE(DriveNode()->Flags.Visible); // until This PC is expanded
    const QString log = LogText();
    for (const char *step : {"Begin Step CreateRootTeDirs", "End Step tenLibraries",
                             "Begin Step tenComputer", "End Step CreateRootTeDirs"})
        EXPECT_TRUE(log.contains(step)) << step;
}

TEST_F(DiskViewGui, DriveFoldersSortedWithoutTheTrash) {
    Build();
    tree->Expand(view->ThisPc);
    EXPECT_TRUE(DriveNode()->Flags.Visible);
    tree->Expand(DriveNode());
    EXPECT_EQ(Captions(DriveNode()), (QStringList{".hidden", "Alpha", "beta", "gamma"}));
    EXPECT_EQ(DriveNode()->GetChild(1)->GetFullPath(), drive + "/Alpha");
    // A folder deeper down named like the trash is listed; hidden ones go with SkipHiddenDir.
    tree->Collapse(DriveNode());
    GlobalSettings.SkipHiddenDir = 1;
    tree->Expand(DriveNode());
    EXPECT_EQ(Captions(DriveNode()), (QStringList{"Alpha", "beta", "gamma"}));
}

TEST_F(DiskViewGui, FileGridSizesDatesAndOrder) {
    Build();
    tree->Expand(view->ThisPc);
    const struct {
        int format;
        const char *date;
    } formats[] = {{0, "05/03/2024"}, {1, "2024/03/05"}, {2, "03/05/2024"}};
    for (const auto &f : formats) {
        view->SetListOptions(f.format, true);
        tree->Select(nullptr);
        tree->Select(DriveNode());
        ASSERT_EQ(grid->rowCount(), 2);
        EXPECT_EQ(Row(0), (QStringList{"B.txt", "512 B", f.date})); // code-unit order
        EXPECT_EQ(Row(1), (QStringList{"a.txt", "0 KB", f.date}));
    }
    tree->Select(nullptr);
    EXPECT_EQ(grid->rowCount(), 0);
    tree->Expand(DriveNode());
    tree->Select(DriveNode()->GetChild(2)); // "beta": no files
    EXPECT_EQ(grid->rowCount(), 0);
}

TEST_F(DiskViewGui, DeviceFoldersListByUpperCasedName) {
    Build();
    tree->Expand(view->ExternalDevices);
    ASSERT_EQ(view->ExternalDevices->GetChildCount(), 1);
    TTreeExNode *phone = view->ExternalDevices->GetChild(0);
    EXPECT_EQ(phone->Name, "#FakePhone");
    tree->Expand(phone);
    ASSERT_EQ(phone->GetChildCount(), 1);
    TTreeExNode *storage = phone->GetChild(0);
    tree->Expand(storage);
    ASSERT_EQ(Captions(storage), QStringList{"DCIM"});
    TTreeExNode *dcim = storage->GetChild(0);
    EXPECT_EQ(dcim->GetFullPath(), "#FakePhone/Internal storage/DCIM");
    tree->Select(dcim);
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(0, 0)->text(), "a.txt"); // A before B
    EXPECT_EQ(grid->item(1, 0)->text(), "B.txt");
    EXPECT_EQ(grid->item(1, 1)->text(), "2 B");
    EXPECT_EQ(view->Watchers().WatcherCount(), 0); // devices are never watched
}

TEST_F(DiskViewGui, HandBuiltListsShowFullPaths) {
    Build();
    view->AddToSearchList(drive + "/a.txt");
    view->AddToSearchList(drive + "/B.txt");
    view->AddToSearchList(drive + "/a.txt");
    tree->Select(view->SearchFiles);
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(0, 0)->text(), drive + "/a.txt");
    EXPECT_EQ(grid->item(1, 0)->text(), drive + "/B.txt");
    // Refreshing the compare list while the search list is shown leaves the grid alone.
    view->AddToCompareList(drive + "/a.txt");
    view->ShowCompareFilesList();
    EXPECT_EQ(grid->rowCount(), 2);
}

TEST_F(DiskViewGui, WatchersFollowNewRenamedFoldersAndFiles) {
    Build();
    tree->Expand(view->ThisPc);
    tree->Expand(DriveNode());
    tree->Select(DriveNode());
    ASSERT_EQ(grid->rowCount(), 2);
    ASSERT_TRUE(QDir().mkdir(drive + "/delta"));
    ASSERT_TRUE(qbtest::PumpUntil([&] { return DriveNode()->FindChild("delta") != nullptr; }));
    EXPECT_EQ(Captions(DriveNode()), (QStringList{".hidden", "Alpha", "beta", "delta", "gamma"}));
    ASSERT_TRUE(QDir().rename(drive + "/delta", drive + "/Echo"));
    ASSERT_TRUE(qbtest::PumpUntil([&] {
        return DriveNode()->FindChild("Echo") != nullptr && !DriveNode()->FindChild("delta");
    }));
    EXPECT_EQ(Captions(DriveNode()), (QStringList{".hidden", "Alpha", "beta", "Echo", "gamma"}));
    // A name that differs only in case is a folder of its own on Linux.
    ASSERT_TRUE(QDir().mkdir(drive + "/ALPHA"));
    ASSERT_TRUE(qbtest::PumpUntil([&] { return DriveNode()->GetChildCount() == 6; }));
    qbtest::WriteFile(drive + "/c.txt", "c");
    ASSERT_TRUE(qbtest::PumpUntil([&] { return grid->rowCount() == 3; }));
    // Deleting the watched nodes closes their watchers.
    tree->Collapse(view->ThisPc);
    tree->DeleteNode(DriveNode());
    EXPECT_EQ(view->Watchers().WatcherCount(), 0);
}

TEST_F(DiskViewGui, NetworkServersSharesAndManualHosts) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress("127.0.0.1"), 0));
    NetServNS::TNetServSettings s;
    s.Port = server.serverPort();
    NetServNS::TDiscoveryEnvironment denv;
    denv.Adapters = [](std::vector<platform::NetAdapter> &list) {
        list = {platform::NetAdapter{"test0", 6, {{platform::kFamilyIPv4, "127.0.0.1", 30}}}};
        return true;
    };
    denv.Resolve = [](const QString &a) { return a == "127.0.0.1" ? QString("localhost") : a; };
    NetServNS::TNetworkServers discovery(s, denv);
    platform::MessageForwarder window([&](uint32_t msg, uintptr_t, intptr_t) {
        if (msg == 0x449) view->RefreshNetworkServers();
    });
    env.Discovery = &discovery;
    env.Window = &window;
    GlobalSettings.EnumManualHostNames.SetText("\\\\manualhost");
    Build();
    tree->Expand(view->Network);
    EXPECT_EQ(view->Network->CaptionSuffix, " (\u23F3)");
    EXPECT_TRUE(LogText().contains("Discovery Asked By User"));
    ASSERT_TRUE(qbtest::PumpUntil([&] { return view->Network->GetChildCount() == 2; }));
    EXPECT_EQ(view->Network->CaptionSuffix, "");
    EXPECT_EQ(Captions(view->Network), (QStringList{"localhost", "manualhost"}));
    TTreeExNode *host = view->Network->GetChild(0);
    EXPECT_EQ(host->GetFullPath(), "//localhost");
    EXPECT_EQ(view->AddServerNode("LOCALHOST"), nullptr); // a case variant adds no node
    tree->Expand(host);
    EXPECT_EQ(Captions(host), (QStringList{"Photos", "Music"})); // the hidden share is not shown
    EXPECT_EQ(host->GetChild(0)->GetFullPath(), "//localhost/Photos");
    // The manual host stays after every discovery; a vanished one goes.
    server.close();
    ASSERT_TRUE(view->NetworkDiscovery(true));
    ASSERT_TRUE(qbtest::PumpUntil([&] { return view->Network->GetChildCount() == 1; }));
    EXPECT_EQ(Captions(view->Network), QStringList{"manualhost"});
}

TEST_F(DiskViewGui, DemoWindowScreenshot) {
    Build();
    QWidget window;
    window.setObjectName("fMainDemo");
    auto *layout = new QHBoxLayout(&window);
    tree->setParent(&window);
    grid->setParent(&window);
    layout->addWidget(tree, 1);
    layout->addWidget(grid, 2);
    grid->horizontalHeader()->setStretchLastSection(true);
    tree->Expand(view->ThisPc);
    tree->Expand(DriveNode());
    tree->Expand(view->ExternalDevices);
    tree->Select(DriveNode());
    window.resize(820, 420);
    window.show();
    QCoreApplication::processEvents();
    const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots";
    QDir().mkpath(folder);
    const QImage shot = window.grab().toImage();
    ASSERT_TRUE(shot.save(folder + "/location-tree.png"));
    EXPECT_GT(shot.width(), 400);
    tree->setParent(nullptr);
    grid->setParent(nullptr);
}
