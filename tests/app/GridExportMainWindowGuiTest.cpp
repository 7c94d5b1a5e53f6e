// An export from the grid's menu of a scan run in the real main window: the user sets the CSV
// separator and the date order on the Parameters page, starts the scan from the scan page, marks
// every file and picks "Export properties in file > CSV…"; the save dialog offers the format's
// filters, opens in the user's Documents and then in the last export's folder, adds its extension
// to a name typed without one, and the file follows the settings; the message names the file.
#include "MainWindowScan.h"
#include "mainwindow/MainWindowHarness.h"
#include "support/ExportReaders.h"

#include "mainwindow/ScanConfig.h"
#include "mainwindow/ScanResultTab.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "results/FileCommands.h"
#include "results/GridMenu.h"
#include "results/ResultGrid.h"
#include "results/ResultTabHandlers.h"
#include "results/ScanDrawGrid.h"
#include "scan/Scan.h"
#include "scan/ScanList.h"
#include "ui/widgets/TreeEx.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <tuple>

using namespace qbtest;

namespace {

// The end message of the export goes to the grid's questions; kept here.
class KeptMessages : public IQuestionSeam {
public:
    int Ask(const TQuestion &q) override {
        texts << q.Text;
        return 6;
    }
    QStringList texts;
};

// What the save dialog offered, and the name the user typed into it before pressing Save.
struct DialogSeen {
    QStringList filters;
    QString suffix;
    QString folder;
    bool shown = false;
};

void AnswerSaveDialog(DialogSeen &seen, const QString &typed) {
    QTimer::singleShot(50, [&seen, typed] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) return AnswerSaveDialog(seen, typed);
        seen.shown = true;
        seen.filters = dialog->nameFilters();
        seen.suffix = dialog->defaultSuffix();
        seen.folder = dialog->directory().absolutePath();
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QPushButton *save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
        if (!name || !save) return dialog->reject();
        name->setText(typed);
        save->click();
    });
}

} // namespace

TEST(GridExportMainWindowGui, CsvFromTheMenuFollowsTheSeparatorAndDateOrderOfTheSettings) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    ScanStartEnv() = TScanStartEnv();
    ScanStartEnv().DatabaseState = [] { return 0; };
    ScanStartEnv().Keys = [](bool *, bool *, bool *esc) {
        *esc = false;
        return true;
    };
    QStringList refusals;
    ScanStartEnv().ShowRefusal = [&refusals](const QString &text) { refusals << text; };
    {
        MainWindowHarness h(QStringLiteral("QBK Blue"), [](MainWindowHarness &) {
            InstallScanConfigHooks();
            InstallResultGrid();
            InstallResultTabHandlers();
        });
        TfMain &w = h.W();
        w.show();
        const QString tree = h.dir.file("tree");
        WriteFile(tree + "/a.bin", "same content");
        WriteFile(tree + "/sub/b.bin", "same content");
        WriteFile(tree + "/c.bin", "other");

        // The Parameters page, as the user sets it.
        auto *separator = w.Ctl<QLineEdit>("leCsvSeparator");
        auto *dates = w.Ctl<QComboBox>("cbDateFormat");
        ASSERT_TRUE(separator && dates);
        separator->setText(";");
        dates->setCurrentIndex(1); // YYYY/MM/DD

        // The scan from the scan page.
        w.SetScanMode(0);
        w.Tree()->SetPathCheck(tree, true);
        w.Ctl<QAbstractButton>("bStart")->click();
        ASSERT_TRUE(refusals.isEmpty()) << refusals.join('\n').toStdString();
        ASSERT_EQ(w.ScanList()->GetCount(true), 1);
        TScan *scan = w.ScanList()->GetScan(0);
        ASSERT_TRUE(PumpUntil([&] { return scan->IsEnded(false); }));
        auto *tab = dynamic_cast<TScanResultTab *>(scan->Window);
        ASSERT_TRUE(tab);
        TScanDrawGrid *grid = ScanDrawGridOf(tab->Grid());
        ASSERT_TRUE(grid);
        TGridMenu *menu = GridMenuOf(grid);
        ASSERT_TRUE(menu);
        KeptMessages messages;
        IQuestionSeam *const ownQuestions = menu->Commands().Questions;
        menu->Commands().Questions = &messages;

        menu->Item("miSelectAll")->trigger();
        DialogSeen seen;
        // The first export's dialog opens in the user's Documents, not the working folder.
        const QString documents = QDir::homePath() + "/Documents";
        QDir().mkpath(documents);
        ASSERT_NE(QDir::currentPath(), documents);
        AnswerSaveDialog(seen, h.dir.file("marked"));
        menu->Item("miExportCsv")->trigger();
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.filters,
                  QStringList({"Excel (*.csv)", "Text Files (*.txt)", "All Files (*)"}));
        EXPECT_EQ(seen.suffix, "csv");
        EXPECT_EQ(seen.folder, documents);
        // The message names the file written.
        EXPECT_EQ(messages.texts,
                  QStringList{GetLangString(11495) + "\r\n\r\n" +
                              GetLangStringArg(11493, h.dir.file("marked.csv"))});

        // The name typed without an extension gets the format's.
        EXPECT_FALSE(QFileInfo::exists(h.dir.file("marked")));
        const QByteArray bytes = ReadFile(h.dir.file("marked.csv"));
        ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
        const QString text = QString::fromUtf16(
            reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        const QStringList lines = text.split("\r\n");
        ASSERT_EQ(lines.size(), 4) << text.toStdString(); // header, two files, the closing break
        EXPECT_TRUE(lines[0].startsWith("GroupId;Path;Filename;Creation Time;"))
            << text.toStdString();
        const QStringList aLine = lines.filter(";a.bin;");
        ASSERT_EQ(aLine.size(), 1) << text.toStdString();
        const QStringList fields = aLine[0].split(';');
        ASSERT_EQ(fields.size(), 9) << text.toStdString();
        EXPECT_EQ(fields[0], "1");
        EXPECT_EQ(fields[1], tree);
        EXPECT_EQ(fields[2], "a.bin");
        const QDateTime written = QFileInfo(tree + "/a.bin").lastModified().toUTC();
        EXPECT_EQ(fields[5], written.toString("yyyy/MM/dd HH:mm:ss"));

        // Each format's dialog offers its own filters and extension.
        for (const auto &[entry, suffix, first] :
             {std::tuple{"miExportHtml", "html", "HTML (*.html *.htm)"},
              std::tuple{"miExportXml", "xml", "XML (*.xml)"},
              std::tuple{"miExportJson", "json", "JSON (*.json)"}}) {
            SCOPED_TRACE(entry);
            DialogSeen other;
            AnswerSaveDialog(other, h.dir.file(QString("marked-") + suffix));
            menu->Item(entry)->trigger();
            ASSERT_TRUE(other.shown);
            // The next dialogs open where the last export went.
            EXPECT_EQ(other.folder, h.dir.path());
            EXPECT_EQ(other.filters, QStringList({first, "All Files (*)"}));
            EXPECT_EQ(other.suffix, suffix);
            EXPECT_TRUE(QFileInfo::exists(h.dir.file(QString("marked-") + suffix + "." + suffix)));
        }
        menu->Commands().Questions = ownQuestions;
    }
    ScanStartEnv() = TScanStartEnv();
}

// Names in Latin-1 bytes beside the same names in UTF-8, marked and exported from the grid's
// menu in each format: every file is valid for its format's strict reader and gives back each
// file's exact bytes; a name that is UTF-8 keeps its text, one that is not reads with U+FFFD
// and its bytes in hex beside it.
class GridExportNamesGui : public MainWindowScan {};

TEST_F(GridExportNamesGui, EveryFormatIsValidAndKeepsTheBytesOfNamesThatAreNotUtf8) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    const QByteArray root = platform::NameToBytes(tree);
    const QByteArray latin1Folder = "caf\xE9", utf8Folder = "caf\xC3\xA9";
    ASSERT_EQ(platform::CreateDirChain(platform::NameFromBytes(root + '/' + latin1Folder)), 0u);
    ASSERT_EQ(platform::CreateDirChain(platform::NameFromBytes(root + '/' + utf8Folder)), 0u);
    const QByteArray files[][2] = {
        {latin1Folder + "/f\xF6to.jpg", "photo"},
        {utf8Folder + "/f\xC3\xB6to.jpg", "photo"},
        {utf8Folder + "/r\xE9sum\xE9, \"final\".txt", "letter"},
        {utf8Folder + "/r\xC3\xA9sum\xC3\xA9, \"final\".txt", "letter"},
    };
    std::set<QByteArray> expected;
    for (const auto &[name, content] : files) {
        ASSERT_EQ(platform::WriteNewFile(platform::NameFromBytes(root + '/' + name), content), 0u);
        expected.insert(root + '/' + name);
    }
    TScanDrawGrid *grid = ScanTree();
    ASSERT_TRUE(grid) << refusals.join('\n').toStdString();
    ASSERT_EQ(grid->GroupCount(), 2);
    TGridMenu *menu = GridMenuOf(grid);
    ASSERT_TRUE(menu);
    KeptMessages messages;
    IQuestionSeam *const ownQuestions = menu->Commands().Questions;
    menu->Commands().Questions = &messages;
    menu->Item("miSelectAll")->trigger();
    ASSERT_EQ(grid->MarkedItems().size(), 4u);

    for (const auto &[entry, format] :
         {std::pair{"miExportCsv", "csv"}, std::pair{"miExportHtml", "html"},
          std::pair{"miExportXml", "xml"}, std::pair{"miExportJson", "json"}}) {
        SCOPED_TRACE(entry);
        const QString out = box.file(QStringLiteral("names.") + format);
        DialogSeen seen;
        AnswerSaveDialog(seen, out);
        menu->Item(entry)->trigger();
        ASSERT_TRUE(seen.shown);
        ASSERT_TRUE(QFileInfo::exists(out));
        EXPECT_EQ(ReadExportedPaths(QString::fromLatin1(format), out), expected);
        ASSERT_FALSE(messages.texts.isEmpty());
        EXPECT_EQ(messages.texts.constLast(),
                  GetLangString(11495) + "\r\n\r\n" + GetLangStringArg(11493, out));
    }
    EXPECT_EQ(messages.texts.size(), 4);
    menu->Commands().Questions = ownQuestions;

    // What the JSON says of the Latin-1 photo, and of its UTF-8 twin.
    const QByteArray json = ReadFile(box.file("names.json"));
    const QByteArray latin1Path = root + "/caf\xE9";
    const QByteArray latin1Entry = "{\"Path\":\"" + root + "/caf\xEF\xBF\xBD\", \"PathHex\":\"" +
                                   latin1Path.toHex() +
                                   "\", \"Filename\":\"f\xEF\xBF\xBDto.jpg\", "
                                   "\"FilenameHex\":\"66f6746f2e6a7067\", \"CreationTime\"";
    const QByteArray utf8Entry = "{\"Path\":\"" + root +
                                 "/caf\xC3\xA9\", \"Filename\":\"f\xC3\xB6to.jpg\", \"CreationTime\"";
    EXPECT_TRUE(json.contains(latin1Entry)) << json.toStdString();
    EXPECT_TRUE(json.contains(utf8Entry)) << json.toStdString();
}
