// The program speaks of what a Linux user has in front of them, in the interface's language: the
// Parameters pages name symbolic links, the archives it reads and the sleep delay's unit; a
// language table that cannot be loaded is told in the user's language; a CSV saved under the
// text-files filter gets the .txt its filter names; groups of duplicate folders show and count
// folders; the list of remembered answers in a question says what it keeps; the system disk is
// named in every language; the Russian group column keeps its volume's label; the tip after a
// scan says "right-click".
#include "support/ScannedTab.h"
#include "support/ShippedWords.h"
#include "support/TextProbe.h"

#include "mainwindow/MainTips.h"
#include "platform/FileSystem.h"
#include "results/FileCommands.h"
#include "results/GridMenu.h"
#include "results/IconCache.h"
#include "results/ResultSummaryPanel.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/folders/DuplicateFolders.h"
#include "settings/GlobalSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace programwords {

using qbtest::ScannedTab;

// The end message of an export, kept instead of shown.
class KeptMessages : public IQuestionSeam {
public:
    int Ask(const TQuestion &q) override {
        texts << q.Text;
        return 6;
    }
    QStringList texts;
};

TEST(ProgramWordsGui, TheParametersPagesNameWhatLinuxHas) {
    ScannedTab t;
    TfMain &w = t.W();
    w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsParams"));
    QTabWidget *params = w.PageControl("pcParams");
    params->setCurrentWidget(w.Ctl("tsParamsSearch"));
    const QString links = w.Ctl<QCheckBox>("cbFollowJunctionPoints")->text();
    EXPECT_TRUE(links.contains("symbolic links")) << links.toStdString();
    EXPECT_FALSE(links.contains("junction", Qt::CaseInsensitive)) << links.toStdString();
    // The archives 7-Zip reads, and no mark that points at a note the page does not have.
    const QString archives = w.Ctl<QCheckBox>("cbScanArchives")->text();
    EXPECT_TRUE(archives.contains("7z")) << archives.toStdString();
    EXPECT_FALSE(archives.contains("(*)")) << archives.toStdString();
    // The sleep delay says its unit beside its field.
    params->setCurrentWidget(w.Ctl("tsParamsGeneral"));
    QCoreApplication::processEvents();
    auto *delay = w.Ctl<QLineEdit>("leSleepModeThresholdDuration");
    auto *unit = w.Ctl<QLabel>("lSleepModeMinutes");
    ASSERT_TRUE(delay && unit) << "no unit beside the sleep delay";
    EXPECT_TRUE(unit->isVisible());
    EXPECT_EQ(unit->text(), "min");
    const QRect field = delay->geometry(), after = unit->geometry();
    EXPECT_GT(after.left(), field.right());
    EXPECT_LT(after.left() - field.right(), 30);
    EXPECT_TRUE(after.top() < field.bottom() && field.top() < after.bottom());
}

// A table the language list offers but that is gone when the user picks it: the box says so in
// the language the window speaks, and the window keeps that language.
TEST(ProgramWordsGui, ALanguageTableThatCannotBeLoadedIsToldInTheUsersLanguage) {
    ScannedTab t(QStringLiteral("QBK Blue"), [](qbtest::MainWindowHarness &m) {
        const QDir built(qbtest::BuiltLangFolder());
        for (const char *name : {"LangDEx32.lang", "LangFRx32.lang"})
            QFile::copy(built.filePath(name), m.dir.file(QStringLiteral("lang/") + name));
        m.lang->ScanFolder();
        m.lang->SelectByFileName("LangDEx32.lang");
    });
    TfMain &w = t.W();
    ASSERT_TRUE(QFile::remove(t.harness->dir.file("lang/LangFRx32.lang")));
    auto *selector = w.Ctl<QComboBox>("cbLang");
    const int french = selector->findText(QStringLiteral("Français"));
    ASSERT_GE(french, 0);
    QString told;
    QTimer::singleShot(50, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box) return;
        for (QLabel *l : box->findChildren<QLabel *>()) told += l->text();
        box->close();
    });
    selector->setCurrentIndex(french); // as the user picks it; the window's handler runs
    EXPECT_TRUE(told.contains("Die Sprachtabelle konnte nicht geladen werden.")) << told.toStdString();
    EXPECT_EQ(selector->currentText(), QStringLiteral("Deutsch"));
}

// Export > CSV with the text-files filter picked in the save box and a name without extension.
TEST(ProgramWordsGui, ACsvSavedAsATextFileIsNamedTxt) {
    ScannedTab t;
    ASSERT_TRUE(t.Write("a.bin", "same") && t.Write("b.bin", "same"));
    ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
    TGridMenu *menu = GridMenuOf(t.grid);
    ASSERT_TRUE(menu);
    KeptMessages messages;
    menu->Commands().Questions = &messages;
    menu->Item("miSelectAll")->trigger();
    const QString typed = t.box.file("report");
    bool shown = false;
    std::function<void()> answer = [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) return QTimer::singleShot(50, answer);
        shown = true;
        auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QPushButton *save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
        if (!types || !name || !save) return dialog->reject();
        // The user opens the list of types and picks the text files.
        const int text = types->findText(QStringLiteral("(*.txt)"), Qt::MatchContains);
        if (text < 0) return dialog->reject();
        types->setCurrentIndex(text);
        // What the list sends when the user picks an item of it.
        emit types->activated(text);
        emit types->textActivated(types->itemText(text));
        name->setText(typed);
        save->click();
    };
    QTimer::singleShot(50, answer);
    menu->Item("miExportCsv")->trigger();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(QFileInfo::exists(typed + ".txt"));
    EXPECT_FALSE(QFileInfo::exists(typed + ".csv"));
}

// The duplicate folders of a search, shown in its grid: folders, counted as folders.
TEST(ProgramWordsGui, GroupsOfDuplicateFoldersShowFolders) {
    ScannedTab t;
    for (const char *folder : {"one", "two"}) {
        ASSERT_TRUE(t.Write(QStringLiteral("%1/x.bin").arg(folder), "the same x"));
        ASSERT_TRUE(t.Write(QStringLiteral("%1/y.bin").arg(folder), "the same y"));
    }
    ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
    ASSERT_TRUE(t.tab->sbFilterFolders->isEnabled());
    t.tab->sbFilterFolders->click();
    ASSERT_TRUE(qbtest::PumpUntil([&] {
        return t.scan->IsEnded(false) && t.scan->DuplicateFolders &&
               t.scan->DuplicateFolders->GroupsHanded;
    }));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    int folderGroups = 0;
    for (int row = 1; row < t.grid->RowCount(); ++row) {
        nsScan::TGroupItems *g = t.grid->GetGroupAt(row);
        if (!g || g->Count() == 0 || !(g->At(0)->Attributes & platform::FA_DIRECTORY)) continue;
        ++folderGroups;
        EXPECT_EQ(t.grid->GroupFilesText(row), QStringLiteral("%1 folders").arg(g->Count()));
        for (int32_t i = 0; i < g->Count(); ++i)
            EXPECT_EQ(TIconCache::IconKey(*g->At(i)), TIconCache::kFolderIconKey)
                << g->At(i)->FullPath().toStdString();
    }
    EXPECT_EQ(folderGroups, 1);
    // The summary beside the grid counts them as folders too.
    t.tab->sbFilterFiles->click();
    ASSERT_FALSE(t.tab->sbFilterFiles->isChecked());
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    auto *panel = t.tab->pScanResult->findChild<TResultSummaryPanel *>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->lNumFilesDupl->text(), "Duplicated folders");
    EXPECT_EQ(panel->lNumFilesDuplValue->text(), "1");
    EXPECT_EQ(panel->lNumFilesDuplValue->toolTip(), "Number of duplicate folders");
}

// The delete question of a marked copy, with its list of remembered answers: a caption before
// the list says what it keeps, and its hint where the answer is kept. The user answers No.
TEST(ProgramWordsGui, TheRememberedAnswerListSaysWhatItKeeps) {
    ScannedTab t;
    ASSERT_TRUE(t.Write("a.bin", "same") && t.Write("b.bin", "same"));
    ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
    qbtest::UserClick(t.grid->viewport(), t.grid->CalcCellRect(2, 1).center());
    ASSERT_EQ(t.grid->MarkedItems().size(), 1u);
    QString caption, hint;
    QRect captionAt, listAt, dialog;
    std::function<void()> answer = [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box) return QTimer::singleShot(50, answer);
        auto *label = box->findChild<QLabel *>(QStringLiteral("lQuestionAlways"));
        auto *list = box->findChild<QComboBox *>(QStringLiteral("cbQuestionAlways"));
        if (label && label->isVisible() && list) {
            caption = label->text();
            hint = list->toolTip();
            captionAt = label->geometry();
            listAt = list->geometry();
            dialog = box->rect();
        }
        if (auto *no = box->findChild<QPushButton *>(QStringLiteral("bNo")); no && no->isVisible())
            no->click();
        else
            box->reject();
    };
    QTimer::singleShot(50, answer);
    GridMenuOf(t.grid)->Item("miDeleteSelected")->trigger();
    EXPECT_EQ(caption, "For this question from now on:");
    EXPECT_TRUE(hint.contains("Configuration > Expert > Analysis")) << hint.toStdString();
    EXPECT_TRUE(hint.contains("Show Expert tab")) << hint.toStdString();
    // Caption and list side by side in the dialog's margins, the caption whole.
    EXPECT_LT(captionAt.right(), listAt.left());
    EXPECT_GE(captionAt.left(), 8);
    EXPECT_LE(listAt.right(), dialog.right() - 8);
    EXPECT_TRUE(captionAt.top() < listAt.bottom() && listAt.top() < captionAt.bottom());
    EXPECT_TRUE(QFile::exists(t.File("a.bin")) && QFile::exists(t.File("b.bin")));
}

// The location tree's system disk, as the program names a mount on "/": in the language the
// user picks, also when picked while the window is open.
TEST(ProgramWordsGui, TheSystemDiskIsNamedInEveryLanguage) {
    ScannedTab t(QStringLiteral("QBK Blue"), [](qbtest::MainWindowHarness &m) {
        qbtest::InstallShippedTables(m, "LangENx32.lang");
        qbtest::SystemDiskFromTheMounts();
    });
    TfMain &w = t.W();
    auto systemDisk = [&]() -> QString {
        TTreeExNode *pc = w.DiskView()->ThisPc;
        for (int i = 0; pc && i < pc->GetChildCount(); ++i)
            if (pc->GetChild(i)->PathComponent == "/") return pc->GetChild(i)->GetCaption();
        return QString();
    };
    EXPECT_EQ(systemDisk(), "System (/)");
    auto *selector = w.Ctl<QComboBox>("cbLang");
    ASSERT_TRUE(selector);
    ASSERT_EQ(selector->count(), 11);
    QStringList seen;
    for (int i = 0; i < selector->count(); ++i) {
        selector->setCurrentIndex(i); // as the user picks it; the window's handler runs
        SCOPED_TRACE(selector->itemText(i).toStdString());
        const QString shown = systemDisk();
        EXPECT_EQ(shown, GetLangStringArg(19760, "/"));
        seen << shown;
    }
    // English only keeps the English name.
    EXPECT_EQ(seen.count("System (/)"), 1) << seen.join(" | ").toStdString();
}

// The group column of a Russian result, at the zooms that label the volume: the label is drawn
// whole, on a line of its own where it does not fit beside the value.
TEST(ProgramWordsGui, TheRussianGroupColumnKeepsItsVolumesLabel) {
    ScannedTab t(QStringLiteral("QBK Blue"), [](qbtest::MainWindowHarness &m) {
        qbtest::InstallShippedTables(m, "LangRUx32.lang");
    });
    ASSERT_EQ(GetLangString(11174), QString::fromUtf8("Объём дубл."));
    ASSERT_TRUE(t.Write("a.bin", QByteArray(10773, 'x')) && t.Write("b.bin", QByteArray(10773, 'x')));
    ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
    t.W().PageControl("pcMain")->setCurrentWidget(t.W().Ctl("tsScanResult"));
    for (int zoom : {2, 3}) {
        SCOPED_TRACE(zoom);
        t.grid->SetZoomLevel(zoom);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QWidget *view = t.grid->viewport();
        qbtest::TextProbe probe(view->size());
        view->render(&probe);
        const QStringList texts = probe.Texts();
        const QString label = GetLangString(11174);
        EXPECT_TRUE(texts.contains(label) || !texts.filter(QRegularExpression(
                                                 '^' + QRegularExpression::escape(label) + " 10.52"))
                                                 .isEmpty())
            << texts.join(" | ").toStdString();
        EXPECT_FALSE(texts.filter("10.52").isEmpty()) << texts.join(" | ").toStdString();
    }
}

// The tip that a user's scans bring up now and then, on enlarging the display.
TEST(ProgramWordsGui, TheTipAfterAScanSaysRightClick) {
    ScannedTab t(QStringLiteral("QBK Blue"), [](qbtest::MainWindowHarness &) { InstallTipHooks(); });
    QStringList tips;
    TipDialogSeam() = [&](const QString &text, int32_t *, QCheckBox *, int) { tips << text; };
    t.W().Ctl<QCheckBox>("cbShowHint")->setChecked(true);
    GlobalSettings.TipMinMaxPanels = 1; // this scan's end is the one that shows it
    ASSERT_TRUE(t.Write("a.bin", "same") && t.Write("b.bin", "same"));
    const bool scanned = t.Scan(0);
    // The scan's end asks for its tips a moment later.
    qbtest::PumpUntil([&] { return !tips.filter("enlarge the display").isEmpty(); },
                      std::chrono::seconds(5));
    TipDialogSeam() = nullptr;
    ASSERT_TRUE(scanned) << t.refusals.join('\n').toStdString();
    const QStringList enlarge = tips.filter("enlarge the display");
    ASSERT_EQ(enlarge.size(), 1) << tips.join("\n---\n").toStdString();
    EXPECT_TRUE(enlarge[0].contains("double-click (or right-click)")) << enlarge[0].toStdString();
    EXPECT_FALSE(enlarge[0].contains("clic)")) << enlarge[0].toStdString();
}

} // namespace programwords
