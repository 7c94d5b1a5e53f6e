// The criteria and filter rows of the scan page, built from the one row table: each box enables
// exactly its row, bounded numbers, the text filters' wildcard rule, the coordinate key filter
// (signed numbers), "unselect all" of a tab, the first showing of the criteria tab, what the mode
// allows, and the wildcard hints with the escape character.
#include "MainWindowHarness.h"

#include "core/TextConv.h"
#include "mainwindow/ControlSpec.h"
#include "mainwindow/FormParts.h"
#include "mainwindow/ScanConfig.h"
#include "mainwindow/ScanPageRules.h"
#include "mainwindow/SensibilitySlider.h"
#include "scan/ScanPageState.h"
#include "startup/Lang.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

using qbtest::MainWindowHarness;

namespace {

// Types the characters one key press each, as a user would.
void TypeKeys(QWidget *w, const QString &text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

class ScanPageRowsGui : public ::testing::Test {
protected:
    ScanPageRowsGui() {
        harness = std::make_unique<MainWindowHarness>(
            QStringLiteral("QBK Blue"), [](MainWindowHarness &) { InstallScanConfigHooks(); });
        W().show();
    }
    TfMain &W() { return harness->W(); }
    QAbstractButton *Box(const char *n) { return W().Ctl<QAbstractButton>(n); }
    bool Enabled(const char *n) { return W().Ctl(n) && W().Ctl(n)->isEnabled(); }
    std::unique_ptr<MainWindowHarness> harness;
};

// Every box of the table enables exactly the controls of its row, and the controls the rows
// name are on the page.
TEST_F(ScanPageRowsGui, EveryRowBoxEnablesExactlyItsRow) {
    W().SetScanMode(2); // the file-size criterion is free in this mode
    int rows = 0;
    for (const TPageRow &row : ScanPageRows()) {
        const QString box = RowBox(row);
        if (box.isEmpty()) continue;
        ++rows;
        auto *b = W().findChild<QAbstractButton *>(box);
        ASSERT_NE(nullptr, b) << box.toStdString();
        const QStringList deps = RowDependents(row);
        for (const QString &d : deps) ASSERT_NE(nullptr, W().findChild<QWidget *>(d)) << d.toStdString();
        // As the window opens (every row off), nothing of a row can be used.
        if (!b->isChecked()) {
            for (const QString &d : deps)
                EXPECT_FALSE(W().findChild<QWidget *>(d)->isEnabled()) << d.toStdString();
        }
        for (bool on : {true, false, true}) {
            b->setChecked(on);
            for (const QString &d : deps)
                EXPECT_EQ(on, W().findChild<QWidget *>(d)->isEnabled())
                    << box.toStdString() << " " << d.toStdString();
        }
        b->setChecked(false);
    }
    EXPECT_GT(rows, 60);
    // Rows the tables name with their whole set (clearing the image dimension criterion leaves
    // the image dimension filter as its own box set it).
    const struct {
        const char *box;
        QStringList set;
    } named[] = {
        {"cbCritVideoDuration", {"lCritVideoDuration", "eCritVideoDuration", "cmbCritVideoDuration"}},
        {"cbFiltImageDimension",
         {"eFiltImageDimensionWidth", "lFiltImageDimensionX", "eFiltImageDimensionHeight",
          "lFiltImageDimension", "eFiltImageDimensionDelta", "cmbFiltImageDimensionDelta"}},
        {"cbCritAudioMetadataYear",
         {"eCritAudioMetadataYear", "lCritAudioMetadataYear", "lCritAudioMetadataYear2"}},
    };
    for (const auto &n : named) {
        Box(n.box)->setChecked(true);
        for (const QString &c : n.set) EXPECT_TRUE(W().findChild<QWidget *>(c)->isEnabled()) << c.toStdString();
    }
    Box("cbFiltImageDimension")->setChecked(true);
    Box("cbCritImageDimension")->setChecked(false);
    EXPECT_FALSE(Enabled("eCritImageDimension"));
    EXPECT_TRUE(Enabled("eFiltImageDimensionDelta"));
}

// Tolerances refuse digits beyond their maximum's and come back to the maximum when left.
TEST_F(ScanPageRowsGui, BoundedNumbersRefuseOrClampWhatTheRowDoesNotAllow) {
    const struct {
        const char *edit;
        const char *typed;
        const char *shown;   // what the edit holds after typing
        const char *settled; // after the edit is left
    } cases[] = {
        {"eCritFileName", "150", "15", "15"},           // 0-99: a third digit is refused
        {"eCritImageProportion", "150", "150", "100"},  // 0-100: brought back to 100
        {"eCritAudioMetadataYear", "12", "12", "10"},   // 0-10
        {"eFiltAudioMetadataYearDelta", "x7", "7", "7"}, // letters refused
        {"eCritImageProportion", "", "", "0"},           // empty becomes 0
    };
    W().SetScanMode(1);
    for (const auto &c : cases) {
        auto *e = W().Ctl<QLineEdit>(c.edit);
        ASSERT_NE(nullptr, e) << c.edit;
        e->setEnabled(true);
        e->clear();
        TypeKeys(e, QString::fromLatin1(c.typed));
        EXPECT_EQ(QString::fromLatin1(c.shown), e->text()) << c.edit;
        QString t = e->text();
        int pos = 0;
        if (e->validator()->validate(t, pos) != QValidator::Acceptable) {
            e->validator()->fixup(t);
            e->setText(t);
        }
        EXPECT_EQ(QString::fromLatin1(c.settled), e->text()) << c.edit;
    }
    EXPECT_EQ(99, BoundedNumber("100000", 99));
    EXPECT_EQ(0, BoundedNumber("-5", 99));
}

TEST_F(ScanPageRowsGui, AWildcardInATextFilterDisablesItsTolerance) {
    W().SetScanMode(1);
    Box("cbFiltAudioMetadataArtist")->setChecked(true);
    auto *e = W().Ctl<QLineEdit>("eFiltAudioMetadataArtist");
    e->setText("Beat*");
    EXPECT_FALSE(Enabled("lFiltAudioMetadataArtist"));
    EXPECT_FALSE(Enabled("eFiltAudioMetadataArtistDelta"));
    EXPECT_TRUE(Enabled("eFiltAudioMetadataArtist"));
    e->setText("Beat");
    EXPECT_TRUE(Enabled("lFiltAudioMetadataArtist"));
    EXPECT_TRUE(Enabled("eFiltAudioMetadataArtistDelta"));
    e->setText("B?at");
    EXPECT_FALSE(Enabled("eFiltAudioMetadataArtistDelta"));
    // The box's own click enables the whole row again, whatever the text holds.
    Box("cbFiltAudioMetadataArtist")->setChecked(false);
    Box("cbFiltAudioMetadataArtist")->setChecked(true);
    EXPECT_TRUE(Enabled("eFiltAudioMetadataArtistDelta"));
}

// Southern and western coordinates are negative: a sign may open each number.
TEST_F(ScanPageRowsGui, CoordinatesTakeSignedNumbers) {
    const struct {
        const char *text;
        int pos;
        char16_t key;
        bool accepted;
    } keys[] = {
        {"", 0, u'-', true},      {"-", 1, u'-', false},     {"12", 2, u'-', false},
        {"12, ", 4, u'-', true},  {"12 ", 3, u'+', true},    {"12,", 3, u'-', true},
        {"", 0, u'a', false},     {"1", 1, u'.', true},      {"1", 1, u',', true},
        {"1", 1, u'\b', true},    {"-5", 0, u'-', false},    {"", 0, u'e', false},
    };
    for (const auto &k : keys)
        EXPECT_EQ(k.accepted, GpsKeyAccepted(QString::fromLatin1(k.text), k.pos, k.key))
            << k.text << " " << int(k.key);
    W().SetScanMode(1);
    Box("cbFiltImageMetadataGPS")->setChecked(true);
    auto *e = W().Ctl<QLineEdit>("eFiltImageMetadataGPS");
    TypeKeys(e, "-33.86x, -151.2-");
    EXPECT_EQ("-33.86, -151.2", e->text());
    float lat = 0, lon = 0;
    EXPECT_EQ(0, ParseGpsCoordinates(e->text(), &lat, &lon));
    EXPECT_FLOAT_EQ(-33.86f, lat);
    EXPECT_FLOAT_EQ(-151.2f, lon);
}

TEST_F(ScanPageRowsGui, UnselectAllSwitchesOffTheShownTabOnly) {
    W().SetScanMode(1);
    for (const char *n : {"tsFilenameWildcards", "tsMinMaxFileSize", "cbFilenameWildcardsInv",
                          "cbFiltImageProportion", "cbCritFileName"})
        Box(n)->setChecked(true);
    QAction *unselect = W().MenuItem("miCriteriaFiltersUnselectAll");
    auto *menu = qobject_cast<QMenu *>(unselect->parent());
    // Hidden on the mode page, where it would do nothing.
    W().PageControl("pcConfig")->setCurrentWidget(W().Ctl("tsMode"));
    emit menu->aboutToShow();
    EXPECT_FALSE(unselect->isVisible());
    unselect->trigger();
    EXPECT_TRUE(Box("tsFilenameWildcards")->isChecked());
    W().PageControl("pcConfig")->setCurrentWidget(W().Ctl("tsFilters"));
    W().PageControl("pcFilters")->setCurrentWidget(W().Ctl("tsFiltProperties"));
    emit menu->aboutToShow();
    EXPECT_TRUE(unselect->isVisible());
    unselect->trigger();
    EXPECT_FALSE(Box("tsFilenameWildcards")->isChecked());
    EXPECT_FALSE(Box("tsMinMaxFileSize")->isChecked());
    EXPECT_FALSE(Enabled("leFileSizeMin")); // its handler ran
    EXPECT_TRUE(Box("cbFilenameWildcardsInv")->isChecked()); // "Rev." is an option
    EXPECT_TRUE(Box("cbFiltImageProportion")->isChecked());  // another tab
    EXPECT_TRUE(Box("cbCritFileName")->isChecked());
}

TEST_F(ScanPageRowsGui, TheFirstShowingOfTheCriteriaInAMediaModeJumpsToTheFirstKindOn) {
    EXPECT_EQ(-1, FirstMediaKind(false, false, false));
    EXPECT_EQ(1, FirstMediaKind(false, true, true));
    W().PageControl("pcConfig")->setCurrentWidget(W().Ctl("tsMode"));
    // A first showing in identical-content mode does not use the once-only jump up.
    W().SetScanMode(0);
    W().PageControl("pcConfig")->setCurrentWidget(W().Ctl("tsCriteria"));
    W().PageControl("pcConfig")->setCurrentWidget(W().Ctl("tsMode"));
    W().SetScanMode(1);
    Box("sbImages")->setChecked(false);
    Box("sbVideos")->setChecked(false);
    Box("sbAudios")->setChecked(true);
    W().PageControl("pcConfig")->setCurrentWidget(W().Ctl("tsCriteria"));
    EXPECT_EQ(W().Ctl("tsCritAudio"), W().PageControl("pcCriteria")->currentWidget());
    W().PageControl("pcCriteria")->setCurrentWidget(W().Ctl("tsCritProperties"));
    W().PageControl("pcConfig")->setCurrentWidget(W().Ctl("tsMode"));
    W().PageControl("pcConfig")->setCurrentWidget(W().Ctl("tsCriteria"));
    EXPECT_EQ(W().Ctl("tsCritProperties"), W().PageControl("pcCriteria")->currentWidget());
    W().PageControl("pcConfig")->setCurrentWidget(W().Ctl("tsFilters"));
    EXPECT_EQ(W().Ctl("tsFiltAudio"), W().PageControl("pcFilters")->currentWidget());
}

TEST_F(ScanPageRowsGui, TheModeDecidesWhatMayBeUsed) {
    W().SetScanMode(0);
    Box("cbCritAllFilesCRC")->setChecked(false);
    Box("cbCritFileSize")->setChecked(true);
    EXPECT_FALSE(Enabled("cbCritFileSize"));
    EXPECT_FALSE(Enabled("eCritFileSize")); // still checked, but off with its box
    Box("cbCritAllFilesCRC")->setChecked(true);
    EXPECT_TRUE(Enabled("cbCritFileSize"));
    EXPECT_TRUE(Enabled("eCritFileSize"));
    // Leaving identical content with the file-content tab in front, then coming back with a media
    // tab in front: the properties tab comes to the front.
    W().SetScanMode(1);
    W().PageControl("pcCriteria")->setCurrentWidget(W().Ctl("tsCritImage"));
    W().SetScanMode(0);
    EXPECT_EQ(W().Ctl("tsCritProperties"), W().PageControl("pcCriteria")->currentWidget());
    // Similar content at the top position compares identical contents: no size criterion.
    W().SetScanMode(1);
    EXPECT_TRUE(Enabled("cbCritImageRot"));
    W().Slider()->SetIndex(0);
    W().SetScanMode(1);
    EXPECT_FALSE(Enabled("cbCritFileSize"));
    W().SetScanMode(2);
    EXPECT_TRUE(Enabled("cbCritFileSize"));
    EXPECT_FALSE(Enabled("cbCritImageRot"));
    // All media kinds up: nothing to start in the media modes.
    for (const char *n : {"sbImages", "sbVideos", "sbAudios"}) Box(n)->setChecked(false);
    W().SetScanMode(1);
    EXPECT_FALSE(Enabled("bStart"));
    W().SetScanMode(0);
    EXPECT_TRUE(Enabled("bStart"));
    W().SetScanMode(1);
    Box("sbVideos")->setChecked(true);
    EXPECT_TRUE(Enabled("bStart"));
}

TEST_F(ScanPageRowsGui, WildcardHintsNameTheEscapeCharacter) {
    auto *esc = W().Ctl<QLineEdit>("leJockerEscape");
    ASSERT_NE(nullptr, esc);
    esc->setText("");
    emit esc->editingFinished();
    EXPECT_EQ("/", esc->text());
    EXPECT_EQ("( " + GetLangString(18650) + " ? * ** [!]      " + GetLangString(18654) + ": / )",
              W().Ctl<QLabel>("lFiltPropertiesWildcards")->text());
    EXPECT_EQ("( Supported wildcard characters: ? * ** [!]      Esc.: / )",
              PropertiesWildcardHint("Supported wildcard characters:", "Esc.", "/"));
    esc->setText("#");
    emit esc->editingFinished();
    const QString media = W().Ctl<QLabel>("lFiltImageWildcards")->text();
    EXPECT_EQ("(*) " + GetLangString(18650) + " ? * [!]      " + GetLangString(18654) + ": #", media);
    EXPECT_EQ(media, W().Ctl<QLabel>("lFiltAudioWildcards")->text());
    EXPECT_EQ(media, W().Ctl<QLabel>("lFiltVideoWildcards")->text());
    // Each hint is usable only while a filter that reads wildcards is on.
    W().SetScanMode(1);
    EXPECT_FALSE(Enabled("lFiltAudioWildcards"));
    Box("cbFiltAudioMetadataGenre")->setChecked(true);
    EXPECT_TRUE(Enabled("lFiltAudioWildcards"));
    EXPECT_FALSE(Enabled("lFiltPropertiesWildcards"));
    Box("tsPathWildcards")->setChecked(true);
    EXPECT_TRUE(Enabled("lFiltPropertiesWildcards"));
}

} // namespace
