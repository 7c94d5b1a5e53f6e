// The controls mirror on an offscreen demo form holding one widget of each stored kind, nested
// and skipped containers, against the real settings store.
#include "ui/ControlsRegistry.h"

#include "platform/Registry.h"
#include "settings/RegistryRoot.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using platform::TRegistry;

namespace {

// One widget of each stored kind under gb, plus a nested group, an empty group, a tab widget with
// a page, and a scroll area. Pages added with addTab and widgets given to setWidget are reparented
// by Qt, so the form owns every widget.
struct DemoForm {
    QWidget form;
    QGroupBox *gb, *nested;
    QCheckBox *cb, *cbNested, *cbInTab, *cbScroll;
    ToggleSwitch *ts;
    QLineEdit *edit, *tagged;
    QSpinBox *ud;
    QComboBox *list, *editable;
    QDateTimeEdit *dtp;
    QPlainTextEdit *memo;
    QScrollArea *sb;

    DemoForm() {
        gb = new QGroupBox(&form);
        gb->setObjectName("gbFilesProperties");
        // Generic lambda that returns the pointer it gets, so each field keeps its concrete widget
        // type.
        auto make = [](auto *w, const char *name) {
            w->setObjectName(QString::fromLatin1(name));
            return w;
        };
        cb = make(new QCheckBox(gb), "cbCritFileName");
        ts = make(new ToggleSwitch(gb), "tsFilenameWildcards");
        edit = make(new QLineEdit(gb), "eFiltImageProportion");
        tagged = make(new QLineEdit(gb), "eCritFileName");
        tagged->setProperty("tag", 1); // shows the spin box's number only
        ud = make(new QSpinBox(gb), "udCritFileName");
        ud->setRange(0, 100);
        list = make(new QComboBox(gb), "cmbCritFileSize");
        list->addItems({"B", "KB", "MB"});
        editable = make(new QComboBox(gb), "cobFilenameWildcards");
        editable->setEditable(true);
        dtp = make(new QDateTimeEdit(gb), "dtpDateTimeFrom");
        memo = make(new QPlainTextEdit(gb), "mPathWildcards");
        nested = make(new QGroupBox(gb), "gbNested");
        cbNested = make(new QCheckBox(nested), "cbCritAllFilesCRC");
        make(new QGroupBox(gb), "gbEmpty");
        auto *tabs = make(new QTabWidget(gb), "pcInner");
        auto *page = new QWidget;
        cbInTab = make(new QCheckBox(page), "cbInTab");
        tabs->addTab(page, "p");
        sb = make(new QScrollArea(&form), "sbCritImage");
        auto *inner = new QWidget;
        cbScroll = make(new QCheckBox(inner), "cbCritImageRot");
        sb->setWidget(inner);
    }

    // SetA and SetB give every stored control a different value, so each load shows which values
    // came from the store.
    void SetA() {
        cb->setChecked(true);
        ts->setChecked(true);
        edit->setText("16/9");
        tagged->setText("42");
        ud->setValue(42);
        list->setCurrentIndex(2);
        editable->setCurrentText("*.jpg;*.png");
        // Seconds are not stored, so this time loads back as 23:59:00.
        dtp->setDateTime(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)));
        memo->setPlainText("a\nb\nc");
        cbNested->setChecked(true);
        cbInTab->setChecked(true);
        cbScroll->setChecked(true);
    }

    void SetB() {
        cb->setChecked(false);
        ts->setChecked(false);
        edit->setText("x");
        tagged->setText("7");
        ud->setValue(7);
        list->setCurrentIndex(-1);
        editable->setCurrentText("other");
        dtp->setDateTime(QDateTime(QDate(2001, 1, 1), QTime(1, 2, 3)));
        memo->setPlainText("z");
        cbNested->setChecked(false);
        cbInTab->setChecked(false);
        cbScroll->setChecked(false);
    }
};

// Built once at namespace scope; the mirror takes it as given, while direct TRegistry calls add a
// leading backslash to it.
const QString kKey = RegistrySubKeyPath(QStringLiteral("Profiles\\Demo"));

// The walk starts from the two roots, gb and the scroll area, which between them reach the nested
// group and the scroll area's inner widget.
std::unique_ptr<TControlsRegistry> Mirror(DemoForm &f) {
    auto mirror = std::make_unique<TControlsRegistry>(1);
    mirror->AddControl(f.gb);
    mirror->AddControl(f.sb);
    return mirror;
}

} // namespace

TEST(ControlsRegistryGui, SavedValuesCarryNameTypeAndTextAndLoadBack) {
    DemoForm f;
    f.SetA();
    auto mirror = Mirror(f);
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QLatin1Char('\\') + kKey, true));
        // Written before the save; it is still present afterwards, so saving the controls leaves
        // the key's other values in place.
        reg.WriteInteger("ScanMode", 3); // the profile's own value beside the controls
    }
    mirror->SaveControls(kKey);

    TRegistry reg(platform::KEY_READ);
    ASSERT_TRUE(reg.OpenKeyReadOnly(QLatin1Char('\\') + kKey));
    // Sorted so the check does not depend on the store's order. The tagged edit, the tab page's
    // check box and the empty group store nothing.
    QStringList names = reg.GetValueNames();
    names.sort();
    EXPECT_EQ(names, QStringList({"ScanMode", "cbCritAllFilesCRC", "cbCritFileName",
                                  "cbCritImageRot", "cmbCritFileSize", "cobFilenameWildcards",
                                  "dtpDateTimeFrom", "eFiltImageProportion", "mPathWildcards",
                                  "tsFilenameWildcards", "udCritFileName"}));
    EXPECT_EQ(reg.ReadInteger("cbCritFileName"), 1);
    EXPECT_EQ(reg.ReadInteger("tsFilenameWildcards"), 1);
    EXPECT_EQ(reg.ReadString("eFiltImageProportion"), "16/9");
    EXPECT_EQ(reg.ReadInteger("udCritFileName"), 42);
    EXPECT_EQ(reg.ReadInteger("cmbCritFileSize"), 2);
    EXPECT_EQ(reg.ReadString("cobFilenameWildcards"), "*.jpg;*.png");
    // Stored as year-month-day hours:minutes, with the seconds dropped.
    EXPECT_EQ(reg.ReadString("dtpDateTimeFrom"), "2024-02-29 23:59");
    // Line breaks are stored as CR LF and come back as LF when loaded.
    EXPECT_EQ(reg.ReadString("mPathWildcards"), "a\r\nb\r\nc");
    EXPECT_EQ(reg.ReadInteger("ScanMode"), 3);

    f.SetB();
    // An empty list means no control was skipped.
    EXPECT_TRUE(mirror->LoadControls(kKey).isEmpty());
    EXPECT_TRUE(f.cb->isChecked());
    EXPECT_TRUE(f.ts->isChecked());
    EXPECT_EQ(f.edit->text(), "16/9");
    EXPECT_EQ(f.tagged->text(), "7"); // skipped by its tag
    EXPECT_EQ(f.ud->value(), 42);
    EXPECT_EQ(f.list->currentIndex(), 2);
    EXPECT_EQ(f.editable->currentText(), "*.jpg;*.png");
    EXPECT_EQ(f.dtp->dateTime(), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 0)));
    EXPECT_EQ(f.memo->toPlainText(), "a\nb\nc");
    EXPECT_TRUE(f.cbNested->isChecked());
    // The tab page's check box keeps the value from SetB because the walk never enters a tab
    // widget.
    EXPECT_FALSE(f.cbInTab->isChecked()); // a tab widget is never walked
    EXPECT_TRUE(f.cbScroll->isChecked());

    // No selection stores -1 and loads back as none.
    f.list->setCurrentIndex(-1);
    mirror->SaveControls(kKey);
    f.list->setCurrentIndex(1);
    mirror->LoadControls(kKey);
    EXPECT_EQ(f.list->currentIndex(), -1);
}

TEST(ControlsRegistryGui, DamagedOrMissingValuesAreSkippedAndLoadingNeverCreatesTheKey) {
    // The key must be missing at the start, whatever an earlier case of this process stored.
    {
        // Deleting needs full access; the handle closes at the end of the scope, before the test
        // goes on.
        TRegistry reg(platform::KEY_ALL_ACCESS);
        reg.DeleteKey(QLatin1Char('\\') + kKey);
    }
    DemoForm f;
    f.SetA();
    auto mirror = Mirror(f);

    // A missing key: nothing changes, no key appears.
    f.SetB();
    EXPECT_TRUE(mirror->LoadControls(kKey).isEmpty());
    EXPECT_FALSE(f.cb->isChecked());
    {
        TRegistry reg(platform::KEY_READ);
        // Loading from a missing key must not create it.
        EXPECT_FALSE(reg.KeyExists(QLatin1Char('\\') + kKey));
    }

    f.SetA();
    mirror->SaveControls(kKey);
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QLatin1Char('\\') + kKey, false));
        reg.DeleteValue("udCritFileName");                // saved before the control existed
        reg.WriteString("cbCritFileName", "yes");         // wrong type
        reg.WriteString("dtpDateTimeFrom", "29/02/2024"); // not the stored form
        reg.WriteInteger("cmbCritFileSize", 9);           // no such item
        reg.DeleteValue("eFiltImageProportion");          // a text that is missing
    }
    f.SetB();
    // Returns the names of the skipped controls, in walk order, hence the sort.
    QStringList skipped = mirror->LoadControls(kKey);
    skipped.sort();
    EXPECT_EQ(skipped, QStringList({"cbCritFileName", "cmbCritFileSize", "dtpDateTimeFrom",
                                    "eFiltImageProportion", "udCritFileName"}));
    // Skipped controls keep their values, the others are loaded, whatever the walk order.
    EXPECT_FALSE(f.cb->isChecked());
    EXPECT_EQ(f.ud->value(), 7);
    EXPECT_EQ(f.dtp->dateTime(), QDateTime(QDate(2001, 1, 1), QTime(1, 2, 3)));
    EXPECT_EQ(f.edit->text(), "x");
    // Loaded back as on, although SetB switched it off.
    EXPECT_TRUE(f.ts->isChecked());
    EXPECT_EQ(f.memo->toPlainText(), "a\nb\nc");
    EXPECT_TRUE(f.cbScroll->isChecked());
}

TEST(ControlsRegistryGui, DateTimeTextIgnoresTheLocaleAndReadsLenientForms) {
    // Changes the process-wide default locale; it is restored to C at the end so later tests are
    // not affected.
    QLocale::setDefault(QLocale(QLocale::Finnish)); // time separator "." there
    const QDateTime t(QDate(2023, 7, 4), QTime(9, 5, 59));
    // Fixed zero-padded form, with the 59 seconds dropped.
    EXPECT_EQ(TControlsRegistry::DateTimeText(t), "2023-07-04 09:05");
    EXPECT_EQ(TControlsRegistry::ParseDateTimeText("2023-07-04 09:05"),
              QDateTime(QDate(2023, 7, 4), QTime(9, 5)));
    // Single-digit month, day and hour are accepted, and so are seconds.
    EXPECT_EQ(TControlsRegistry::ParseDateTimeText("2023-7-4 9:05:30"),
              QDateTime(QDate(2023, 7, 4), QTime(9, 5, 30)));
    // Refused: empty text, month 13, 30 February, hour 24, a date without a time, and text that is
    // no date.
    for (const char *bad :
         {"", "2023-13-01 00:00", "2023-02-30 00:00", "2023-01-01 24:00", "2023-01-01", "x"})
        EXPECT_FALSE(TControlsRegistry::ParseDateTimeText(bad).isValid()) << bad;
    QLocale::setDefault(QLocale::c());
}
