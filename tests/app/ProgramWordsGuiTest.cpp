// The program speaks of what a Linux user has in front of them, in the interface's language: the
// Parameters pages name symbolic links, the archives it reads and the sleep delay's unit; a
// language table that cannot be loaded is told in the user's language; a CSV saved under the
// text-files filter gets the .txt its filter names; groups of duplicate folders show folders.
#include "support/ScannedTab.h"

#include "platform/FileSystem.h"
#include "results/FileCommands.h"
#include "results/GridMenu.h"
#include "results/IconCache.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/folders/DuplicateFolders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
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
}

} // namespace programwords
