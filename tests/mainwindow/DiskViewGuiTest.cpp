/*
 * Builds a temporary drive folder with sub-folders and two dated files, a device folder tree, and
 * fake network shares. It then wires a TTreeEx and a QTableWidget to TDiskView through an
 * environment of callbacks. Tree events reach the view only through the callback set in Build, so
 * each test calls Build before touching the nodes. Tests expand, select, check and click nodes,
 * then compare tree captions, grid rows, watcher counts and log steps. Global settings and the
 * theme are set or saved per test, and TearDown deletes the tree before the view.
 */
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
#include "ui/ImageData.h"
#include "ui/theme/Theme.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QApplication>
#include <QHostAddress>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace diskviewguitest {

// Shares of one fake server.
class TFakeShares : public platform::INetProvider {
public:
    // The handle is a heap QString holding the start resource's remote name, or an empty one when
    // start is null.
    int32_t OpenEnum(const platform::TNetResource *start, int32_t, void **handle) override {
        *handle = new QString(start ? start->RemoteName : QString());
        return 0;
    }
    // The first batch lists three shares under the key and clears it, so the next call ends the
    // listing. An empty root key ends at once.
    int32_t EnumBatch(void *handle, std::vector<platform::TNetResource> &batch) override {
        auto *key = static_cast<QString *>(handle);
        if (key->isEmpty()) return platform::kNetNoMoreItems;
        for (const char *s : {"Photos", "Admin$", "Music"})
            batch.push_back({platform::netDisplayShare, 0, *key + '/' + s});
        key->clear();
        return 0;
    }
    // Frees the QString that OpenEnum allocated.
    int32_t CloseEnum(void *handle) override {
        delete static_cast<QString *>(handle);
        return 0;
    }
    bool ReadHidden(const QString &name, bool &hidden) override {
        // A name ending in '$' counts as hidden, which is why "Admin$" never shows as a node.
        hidden = name.endsWith('$');
        return true;
    }
    bool LastError(int32_t &, QString &, QString &) override { return false; }
};

// Check boxes of the five states, then the same greyed (the theme's come with a theme).
TImageList CheckBoxList() {
    TImageList list;
    list.Size = {15, 15};
    for (int i = 0; i < 10; ++i) {
        QImage image(15, 15, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        const QColor ink = i < 5 ? QColor(0x33, 0x55, 0x99) : QColor(0xAA, 0xAA, 0xAA);
        p.setPen(ink);
        p.drawRect(1, 1, 12, 12);
        // Each state index picks a mark: 0 an empty box, 1 and 3 a tick, 2 a filled square, 4 a
        // bar. Indices 5 to 9 repeat the marks in grey.
        switch (i % 5) {
        case 1:
        case 3: p.drawLine(4, 7, 6, 10), p.drawLine(6, 10, 11, 4); break;
        case 2: p.fillRect(4, 4, 7, 7, ink); break;
        case 4: p.fillRect(4, 6, 7, 3, ink); break;
        default: break;
        }
        list.Images << image;
    }
    return list;
}

// Toggling only on a state change makes Expand and Collapse safe to call repeatedly.
void Expand(TTreeExNode *n) {
    if (!n->Row.Expanded) n->ToggleExpand();
}
void Collapse(TTreeExNode *n) {
    if (n->Row.Expanded) n->ToggleExpand();
}

// Converts local noon on a calendar day to a UTC file time. Noon keeps the same date under any
// zone offset up to twelve hours, so the grid shows 5 March 2024 wherever the test runs.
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
        // Logs go to logDir, which LogText reads back.
        gLogs = new TLogs(3, false, logDir.path());
        // The built-in English texts.
        lang = std::make_unique<TLangResources>(logDir.path(), "<Quellbrook>");
        lang->SetSource(3);
        gLangResources = lang.get();
        // These globals persist between tests, so each test starts with hidden folders listed, the
        // network enumeration flag off, IP scanning on, and no manual hosts.
        GlobalSettings.SkipHiddenDir = 0;
        GlobalSettings.NetEnumAlgo = 2;
        GlobalSettings.EnumNetEnabled = 0;
        GlobalSettings.EnumIpScanEnabled = 1;
        GlobalSettings.EnumManualHostNames.SetText(QString());
        drive = dir.file("drive");
        // ".Trash-0" is created but must not appear among the drive's children, while ".hidden"
        // does.
        for (const char *f : {"beta", "Alpha", "gamma", ".hidden", ".Trash-0", "Alpha/inner"})
            QDir().mkpath(drive + '/' + f);
        // The 512-byte file shows as "512 B" and the empty one as "0 KB".
        qbtest::WriteFile(drive + "/B.txt", QByteArray(512, 'b'));
        qbtest::WriteFile(drive + "/a.txt", "");
        const uint64_t t = LocalNoonOf(2024, 3, 5);
        for (const char *f : {"B.txt", "a.txt"})
            platform::SetFileTimesNative(drive + '/' + f, nullptr, nullptr, &t);
        // The device tree sits under devices/, the folder the device backend below is rooted at,
        // so it appears as one device, FakePhone.
        const QString phone = dir.file("devices/FakePhone/Internal storage/DCIM");
        qbtest::WriteFile(phone + "/a.txt", "1");
        qbtest::WriteFile(phone + "/B.txt", "22");
        QDir().mkpath(phone + "/Sub");

        grid = new QTableWidget(0, 3);
        grid->setObjectName("sgFiles");
        grid->setHorizontalHeaderLabels(
            {GetLangString(11010), GetLangString(11011), GetLangString(11012)});
        // The container is made once and reused by later tests.
        if (!dmContainer) dmContainer = std::make_unique<TdmContainer>();
        tree = new TTreeEx(nullptr, nullptr, nullptr, nullptr, &boxes);
        tree->Scale = 1.0f;
        // One fixed drive, the temporary folder, so DriveNode is always ThisPc's first child.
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
        // lang is freed with the fixture, so the global must not keep pointing at it.
        gLangResources = nullptr;
    }
    void Build() {
        view = std::make_unique<TDiskView>();
        // The callback reads view when each event arrives, so it always reaches the view made on
        // this line.
        tree->SetEventCallback([this](TTreeExNode *n, int e) { view->OnTreeEvent(n, e); });
        view->Init(tree, grid, 0, true, env);
        view->SetRootCaptions();
    }
    // Captions keeps child order, so the tests also check sorting.
    QStringList Captions(TTreeExNode *n) {
        QStringList out;
        for (int i = 0; i < n->GetChildCount(); ++i) out << n->GetChild(i)->GetCaption();
        return out;
    }
    QStringList Row(int r) {
        return {grid->item(r, 0)->text(), grid->item(r, 1)->text(), grid->item(r, 2)->text()};
    }
    TTreeExNode *DriveNode() { return view->ThisPc->GetChild(0); }
    QString LogText() {
        // Flushing first puts buffered records into Logs.dat before it is parsed.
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
    TImageList boxes = CheckBoxList();
    TTreeEx *tree = nullptr;
    TDiskViewEnvironment env;
    std::unique_ptr<TDiskView> view;
};

TEST_F(DiskViewGui, RootNodesAndTheirCaptions) {
    Build();
    EXPECT_EQ(Captions(view->Root),
              (QStringList{"Search for files", "Compare files", "Quick access", "External devices",
                           "This PC", "Network"}));
    EXPECT_EQ(view->Network->GetFullPath(), "//");
    EXPECT_EQ(view->Pictures->GetCaption(), "Pictures");
    EXPECT_TRUE(view->Pictures->PathRoot);
    EXPECT_EQ(DriveNode()->Kind, tenDriveFixed);
    EXPECT_FALSE(DriveNode()->Visible); // until This PC is expanded
    const QString log = LogText();
    for (const char *step : {"Begin Step CreateRootTeDirs", "End Step tenLibraries",
                             "Begin Step tenComputer", "End Step CreateRootTeDirs"})
        EXPECT_TRUE(log.contains(step)) << step;
}

TEST_F(DiskViewGui, DriveFoldersSortedWithoutTheTrash) {
    Build();
    Expand(view->ThisPc);
    EXPECT_TRUE(DriveNode()->Visible);
    Expand(DriveNode());
    // ".hidden" is listed because SkipHiddenDir is 0, and ".Trash-0" is left out.
    EXPECT_EQ(Captions(DriveNode()), (QStringList{".hidden", "Alpha", "beta", "gamma"}));
    EXPECT_EQ(DriveNode()->GetChild(1)->GetFullPath(), drive + "/Alpha");
    // A folder deeper down named like the trash is listed; hidden ones go with SkipHiddenDir.
    Collapse(DriveNode());
    GlobalSettings.SkipHiddenDir = 1;
    Expand(DriveNode());
    EXPECT_EQ(Captions(DriveNode()), (QStringList{"Alpha", "beta", "gamma"}));
}

TEST_F(DiskViewGui, FileGridSizesDatesAndOrder) {
    Build();
    Expand(view->ThisPc);
    const struct {
        int format;
        const char *date;
    } formats[] = {{0, "05/03/2024"}, {1, "2024/03/05"}, {2, "03/05/2024"}};
    for (const auto &f : formats) {
        view->SetListOptions(f.format, true);
        // Clearing first makes each Select a new selection, so the grid refills in the new format.
        tree->ClearSelection();
        tree->Select(DriveNode());
        ASSERT_EQ(grid->rowCount(), 2);
        EXPECT_EQ(Row(0), (QStringList{"B.txt", "512 B", f.date})); // code-unit order
        EXPECT_EQ(Row(1), (QStringList{"a.txt", "0 KB", f.date}));
    }
    tree->ClearSelection();
    // With nothing selected the grid is emptied.
    EXPECT_EQ(grid->rowCount(), 0);
    Expand(DriveNode());
    // After sorting, child 2 is "beta".
    tree->Select(DriveNode()->GetChild(2)); // "beta": no files
    EXPECT_EQ(grid->rowCount(), 0);
}

TEST_F(DiskViewGui, DeviceFoldersListByUpperCasedName) {
    Build();
    Expand(view->ExternalDevices);
    ASSERT_EQ(view->ExternalDevices->GetChildCount(), 1);
    TTreeExNode *phone = view->ExternalDevices->GetChild(0);
    // Device nodes carry a '#' in front of their name, which also starts their full path.
    EXPECT_EQ(phone->GetName(), "#FakePhone");
    Expand(phone);
    ASSERT_EQ(phone->GetChildCount(), 1);
    TTreeExNode *storage = phone->GetChild(0);
    Expand(storage);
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
    view->AddToSearchList(drive + "/A.txt"); // another file on Linux
    tree->Select(view->SearchFiles);
    // Four adds give three rows: the repeated a.txt adds nothing, while A.txt counts as another
    // path.
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(0, 0)->text(), drive + "/A.txt");
    EXPECT_EQ(grid->item(1, 0)->text(), drive + "/a.txt");
    EXPECT_EQ(grid->item(2, 0)->text(), drive + "/B.txt");
    // A.txt was never created, so its size cell stays empty.
    EXPECT_EQ(grid->item(0, 1)->text(), ""); // a path that is gone shows no size
    // Refreshing the compare list while the search list is shown leaves the grid alone.
    view->AddToCompareList(drive + "/a.txt");
    view->ShowCompareFilesList();
    EXPECT_EQ(grid->rowCount(), 3);
}

TEST_F(DiskViewGui, WatchersFollowNewRenamedFoldersAndFiles) {
    Build();
    Expand(view->ThisPc);
    Expand(DriveNode());
    tree->Select(DriveNode());
    ASSERT_EQ(grid->rowCount(), 2);
    ASSERT_TRUE(QDir().mkdir(drive + "/delta"));
    // PumpUntil keeps running the event loop until the watcher's change arrives or it gives up.
    ASSERT_TRUE(qbtest::PumpUntil([&] { return DriveNode()->FindChild("delta") != nullptr; }));
    EXPECT_EQ(Captions(DriveNode()), (QStringList{".hidden", "Alpha", "beta", "delta", "gamma"}));
    ASSERT_TRUE(QDir().rename(drive + "/delta", drive + "/Echo"));
    ASSERT_TRUE(qbtest::PumpUntil([&] {
        return DriveNode()->FindChild("Echo") != nullptr && !DriveNode()->FindChild("delta");
    }));
    // Folders sort ignoring case: "Echo" falls between "beta" and "gamma", not before "beta".
    EXPECT_EQ(Captions(DriveNode()), (QStringList{".hidden", "Alpha", "beta", "Echo", "gamma"}));
    // A name that differs only in case is a folder of its own on Linux.
    ASSERT_TRUE(QDir().mkdir(drive + "/ALPHA"));
    // Six children: the five above plus ALPHA.
    ASSERT_TRUE(qbtest::PumpUntil([&] { return DriveNode()->GetChildCount() == 6; }));
    qbtest::WriteFile(drive + "/c.txt", "c");
    // The drive is still selected, so its file watcher brings c.txt into the grid.
    ASSERT_TRUE(qbtest::PumpUntil([&] { return grid->rowCount() == 3; }));
    // Deleting the watched nodes closes their watchers.
    Collapse(view->ThisPc);
    // ThisPc is collapsed before the drive node is deleted, and deleting the node leaves no
    // watchers.
    tree->DeleteNode(DriveNode());
    EXPECT_EQ(view->Watchers().WatcherCount(), 0);
}

TEST_F(DiskViewGui, SelectingAnotherNodeStopsTheFormerFilesWatcher) {
    Build();
    Expand(view->ThisPc);
    Expand(DriveNode());
    tree->Select(DriveNode());
    ASSERT_EQ(grid->rowCount(), 2);
    // The tree reports no deselection when another node is selected.
    tree->Select(DriveNode()->GetChild(1)); // "Alpha": no files
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_EQ(view->Watchers().WatcherCount(), 2); // the drive's sub-folders, Alpha's files
    // A new file in the drive must not bring the drive's files back into the grid.
    qbtest::WriteFile(drive + "/c.txt", "c");
    qbtest::WriteFile(drive + "/Alpha/d.txt", "d");
    // Only d.txt shows: c.txt in the drive must not refill the grid now that Alpha is selected.
    ASSERT_TRUE(qbtest::PumpUntil([&] { return grid->rowCount() == 1; }));
    EXPECT_EQ(grid->item(0, 0)->text(), "d.txt");
    // Deleting the shown node ends its refills.
    tree->DeleteNode(DriveNode()->GetChild(1));
    // Deleting Alpha drops its files watcher, leaving the drive's sub-folder watcher.
    EXPECT_EQ(view->Watchers().WatcherCount(), 1);
}

TEST_F(DiskViewGui, CheckingCompareFilesLocksTheOtherLocations) {
    Build();
    Expand(view->ThisPc);
    const struct {
        TTreeExNode *node;
        bool othersCheckable;
    } cases[] = {{view->CompareFiles, false}, {view->CompareFiles, true}, {DriveNode(), true}};
    for (const auto &c : cases) {
        c.node->CycleCheck();
        EXPECT_EQ(DriveNode()->Row.Checkable, c.othersCheckable)
            << qPrintable(c.node->GetCaption());
        EXPECT_EQ(view->SearchFiles->Row.Checkable, c.othersCheckable)
            << qPrintable(c.node->GetCaption());
        EXPECT_TRUE(view->CompareFiles->Row.Checkable);
    }
    // Only the drive remains checked, so it is the single checked path.
    EXPECT_EQ(tree->GetCheckedPaths().size(), 1);
    EXPECT_EQ(tree->GetCheckedPaths()[0].Path, drive);
}

TEST_F(DiskViewGui, MouseOnTheRowsExpandsChecksAndSelects) {
    Build();
    // Lays out the rows so the Row rectangles used for the clicks are filled in.
    tree->Repaint(true);
    QWidget *box = tree->PaintBox();
    // A full press and release at the rectangle's centre, as a real click.
    auto click = [&](const QRect &r) {
        QMouseEvent press(QEvent::MouseButtonPress, r.center(), box->mapToGlobal(r.center()),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, r.center(), box->mapToGlobal(r.center()),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(box, &release);
    };
    click(view->ThisPc->Row.Expander);
    EXPECT_TRUE(DriveNode()->Visible);
    EXPECT_EQ(DriveNode()->Row.RowIndex, view->ThisPc->Row.RowIndex + 1); // laid out anew
    click(DriveNode()->Row.Expander);
    EXPECT_EQ(Captions(DriveNode()), (QStringList{".hidden", "Alpha", "beta", "gamma"}));
    // Child 3 ("gamma") lies four rows below the drive.
    EXPECT_EQ(DriveNode()->GetChild(3)->Row.RowIndex, DriveNode()->Row.RowIndex + 4);
    click(DriveNode()->Row.Caption);
    EXPECT_EQ(tree->GetSelected(), DriveNode());
    EXPECT_EQ(grid->rowCount(), 2);
    click(DriveNode()->GetChild(1)->Row.CheckBox);
    EXPECT_EQ(DriveNode()->Row.CheckState, 2);
    // The checked path is the clicked child, not its parent drive.
    EXPECT_EQ(tree->GetCheckedPaths()[0].Path, drive + "/Alpha");
}

TEST_F(DiskViewGui, NetworkServersSharesAndManualHosts) {
    QTcpServer server;
    // Port 0 lets the system pick a free port, which the discovery then probes.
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
        // Only this message from the discovery makes the view rebuild its server nodes.
        if (msg == 0x449) view->RefreshNetworkServers();
    });
    env.Discovery = &discovery;
    env.Window = &window;
    GlobalSettings.EnumManualHostNames.SetText("\\\\manualhost");
    Build();
    Expand(view->Network);
    // The hourglass suffix marks a discovery in progress and is gone once the servers are in.
    EXPECT_EQ(view->Network->GetCaptionSuffix(), " (\u23F3)");
    EXPECT_TRUE(LogText().contains("Discovery Asked By User"));
    ASSERT_TRUE(qbtest::PumpUntil([&] { return view->Network->GetChildCount() == 2; }));
    EXPECT_EQ(view->Network->GetCaptionSuffix(), "");
    EXPECT_EQ(Captions(view->Network), (QStringList{"localhost", "manualhost"}));
    TTreeExNode *host = view->Network->GetChild(0);
    EXPECT_EQ(host->GetFullPath(), "//localhost");
    // Host names match without regard to case: a case variant adds no node.
    EXPECT_EQ(view->FindServerNode("LocalHost"), host);
    // A host name that differs only in case finds the existing node, so no node is added.
    EXPECT_EQ(view->AddServerNode("LOCALHOST"), nullptr);
    EXPECT_EQ(view->Network->GetChildCount(), 2);
    Expand(host);
    // "Admin$" ends in '$', so ReadHidden drops it.
    EXPECT_EQ(Captions(host), (QStringList{"Photos", "Music"})); // the hidden share is not shown
    EXPECT_EQ(host->GetChild(0)->GetFullPath(), "//localhost/Photos");
    // A checked share is a network location, found again by its path.
    host->GetChild(0)->CycleCheck();
    const QList<TScanPath> checked = tree->GetCheckedPaths();
    ASSERT_EQ(checked.size(), 1);
    EXPECT_EQ(checked[0].Path, "//localhost/Photos");
    host->GetChild(0)->CycleCheck();
    // SetPathCheck finds the node by its path and returns it.
    EXPECT_EQ(tree->SetPathCheck("//localhost/Music", false), host->GetChild(1));
    // The manual host stays after every discovery; a vanished one goes.
    server.close();
    ASSERT_TRUE(view->NetworkDiscovery(true));
    ASSERT_TRUE(qbtest::PumpUntil([&] { return view->Network->GetChildCount() == 1; }));
    EXPECT_EQ(Captions(view->Network), QStringList{"manualhost"});
}

TEST_F(DiskViewGui, DemoWindowScreenshot) {
    // The caption colours of a light theme (platform colour order 0xBBGGRR), put back after.
    const TTheme saved = Theme;
    Theme.TreeExCaptionFont.Color = -1;
    Theme.ColorTreeExCaptionBack = Theme.ColorTreeExCaptionRolloverBack = 0xFFFFFF;
    Theme.ColorTreeExCaptionRolloverFont = 0x993300;
    Theme.ColorTreeExCaptionSelectedFont = Theme.ColorTreeExCaptionRolloverSelectedFont = 0;
    Theme.ColorTreeExCaptionSelectedBack = Theme.ColorTreeExCaptionRolloverSelectedBack = 0xF7E4CC;
    Build();
    QWidget window;
    window.setObjectName("fMainDemo");
    auto *layout = new QHBoxLayout(&window);
    // Reparented only for the layout. They are detached again before the stack window dies, so
    // that the window does not delete objects that TearDown deletes.
    tree->setParent(&window);
    grid->setParent(&window);
    layout->addWidget(tree, 1);
    layout->addWidget(grid, 2);
    grid->horizontalHeader()->setStretchLastSection(true);
    Expand(view->ThisPc);
    Expand(DriveNode());
    Expand(view->ExternalDevices);
    tree->Select(DriveNode());
    window.resize(820, 420);
    window.show();
    // Lets the layout and paint run before grab.
    QCoreApplication::processEvents();
    // Screenshots go to a folder beside the test binary's directory.
    const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots";
    QDir().mkpath(folder);
    const QImage shot = window.grab().toImage();
    ASSERT_TRUE(shot.save(folder + "/location-tree.png"));
    EXPECT_GT(shot.width(), 400);
    tree->setParent(nullptr);
    grid->setParent(nullptr);
    Theme = saved;
}

} // namespace diskviewguitest
