// The last details of the look, in the real window with its result tabs: the progress text
// reads at 4.5:1 over both parts of its track in both themes; the remembered-answer list of a
// question keeps the dialog's margins and font; the media pictures of the Search page have no
// square of their own around them; the lists and fields of one Parameters column share a width.
#include "support/ScannedTab.h"

#include "results/GridMenu.h"
#include "results/ResultSummaryPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace lookdetails {

using qbtest::ScannedTab;

double Luminance(const QColor &c) {
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(const QColor &a, const QColor &b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(LookDetailsGui, TheProgressTextReadsAtFourAndAHalfToOneOverBothParts) {
    for (const char *theme : {"QBK Blue", "QBK Dark"}) {
        SCOPED_TRACE(theme);
        ScannedTab t(QString::fromLatin1(theme));
        ASSERT_TRUE(t.Write("a.bin", "same") && t.Write("b.bin", "same"));
        ASSERT_TRUE(t.Scan(0));
        auto *panel = t.tab->pScanResult->findChild<TResultSummaryPanel *>();
        ASSERT_TRUE(panel);
        t.W().PageControl("pcMain")->setCurrentWidget(t.W().Ctl("tsScanResult"));
        // As the scan's progress display shows it: the text over the track's split.
        t.tab->ShowProgress(50.0f, QStringLiteral("50% · 1234 / 2468"));
        const QImage strip = panel->pProgress->grab().toImage();
        const qreal dpr = strip.devicePixelRatio();
        const int split = int(panel->sProgress->width() * dpr);
        const QColor fill = strip.pixelColor(1, 1);
        const QColor track = strip.pixelColor(strip.width() - 2, 1);
        ASSERT_NE(fill, track);
        // The ink of each part: the pixel that stands out most from it.
        double overFill = 1, overTrack = 1;
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < strip.width(); ++x) {
                if (std::abs(x - split) <= 1) continue;
                const QColor c = strip.pixelColor(x, y);
                if (x < split)
                    overFill = std::max(overFill, Contrast(c, fill));
                else
                    overTrack = std::max(overTrack, Contrast(c, track));
            }
        EXPECT_GE(overFill, 4.5) << "text over the fill";
        EXPECT_GE(overTrack, 4.5) << "text over the track";
    }
}

// The question of deleting a marked file, with its list of remembered answers: the list stands
// inside the dialog's margins, in the dialog's font. The user answers No.
TEST(LookDetailsGui, TheRememberedAnswerListKeepsTheDialogsMargins) {
    for (const char *theme : {"QBK Blue", "QBK Dark"}) {
        SCOPED_TRACE(theme);
        ScannedTab t(QString::fromLatin1(theme));
        ASSERT_TRUE(t.Write("a.bin", "same") && t.Write("b.bin", "same"));
        ASSERT_TRUE(t.Scan(0));
        qbtest::UserClick(t.grid->viewport(), t.grid->CalcCellRect(2, 1).center());
        ASSERT_EQ(t.grid->MarkedItems().size(), 1u);
        QRect list, dialog;
        QFont listFont, dialogFont;
        bool seen = false;
        std::function<void()> answer = [&] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!box) return QTimer::singleShot(50, answer);
            auto *remember = box->findChild<QComboBox *>(QStringLiteral("cbQuestionAlways"));
            auto *no = box->findChild<QPushButton *>(QStringLiteral("bNo"));
            seen = remember && remember->isVisible();
            if (seen) {
                list = remember->geometry();
                dialog = box->rect();
                listFont = remember->font();
                dialogFont = box->font();
            }
            if (no && no->isVisible())
                no->click();
            else
                box->reject();
        };
        QTimer::singleShot(50, answer);
        GridMenuOf(t.grid)->Item("miDeleteSelected")->trigger();
        ASSERT_TRUE(seen) << "no remembered-answer list";
        EXPECT_GE(list.left(), 8);
        EXPECT_GE(dialog.bottom() - list.bottom(), 8);
        EXPECT_EQ(QFontInfo(listFont).pixelSize(), QFontInfo(dialogFont).pixelSize());
        EXPECT_TRUE(QFile::exists(t.File("a.bin")) && QFile::exists(t.File("b.bin")));
    }
}

// The media pictures of the Search page: the button's own fill shows around the motif, pressed
// or not.
TEST(LookDetailsGui, TheMediaPicturesHaveNoSquareOfTheirOwn) {
    for (const char *theme : {"QBK Blue", "QBK Dark"}) {
        SCOPED_TRACE(theme);
        ScannedTab t(QString::fromLatin1(theme));
        for (const char *name : {"sbImages", "sbVideos", "sbAudios"}) {
            auto *b = t.W().Ctl<QToolButton>(name);
            ASSERT_TRUE(b && !b->icon().isNull()) << name;
            const QImage picture = b->icon().pixmap(b->iconSize()).toImage();
            for (const QPoint corner : {QPoint(0, 0), QPoint(picture.width() - 1, 0),
                                        QPoint(0, picture.height() - 1),
                                        QPoint(picture.width() - 1, picture.height() - 1)})
                EXPECT_EQ(picture.pixelColor(corner).alpha(), 0) << name;
        }
    }
}

// On General and on the Expert tab's Analysis page, in English and in German: the lists and
// number fields that lead the rows of one column are as wide as each other, and each list shows
// its longest item whole.
TEST(LookDetailsGui, TheFieldsOfAParametersColumnShareAWidth) {
    const struct {
        const char *table, *page;
        std::vector<const char *> fields;
    } cases[] = {
        {"LangENx32.lang", "tsParamsGeneral", {"cbLang", "cbDateFormat", "cbThemes"}},
        {"LangDEx32.lang", "tsParamsGeneral", {"cbLang", "cbDateFormat", "cbThemes"}},
        {"LangENx32.lang",
         "tsParamsExpert2",
         {"cbConfirmRemoveDupl", "cbConfirmRemoveAllDupl", "cbConfirmRemoveSystemFiles",
          "cbConfirmMasterFileReplacement", "cbConfirmMove2StorageFolder",
          "leImageMargin100Value", "cmbVideoAnalysisMode", "leSelectionOpenMaxFiles"}},
        {"LangDEx32.lang",
         "tsParamsExpert2",
         {"cbConfirmRemoveDupl", "cbConfirmRemoveAllDupl", "cbConfirmRemoveSystemFiles",
          "cbConfirmMasterFileReplacement", "cbConfirmMove2StorageFolder",
          "leImageMargin100Value", "cmbVideoAnalysisMode", "leSelectionOpenMaxFiles"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.page);
        ScannedTab t(QStringLiteral("QBK Blue"), [&](qbtest::MainWindowHarness &m) {
            QFile::copy(QDir(qbtest::BuiltLangFolder()).filePath(c.table),
                        m.dir.file(QStringLiteral("lang/") + c.table));
            m.lang->ScanFolder();
            m.lang->SelectByFileName(QString::fromLatin1(c.table));
        });
        TfMain &w = t.W();
        w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsParams"));
        w.Ctl<QCheckBox>("cbShowParamsExpert")->setChecked(true);
        if (QByteArray(c.page).startsWith("tsParamsExpert")) {
            w.PageControl("pcParams")->setCurrentWidget(w.Ctl("tsParamsExpert"));
            w.PageControl("pcParamsExpert")->setCurrentWidget(w.Ctl(c.page));
        } else {
            w.PageControl("pcParams")->setCurrentWidget(w.Ctl(c.page));
        }
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QStringList widths;
        QSet<int> distinct;
        for (const char *name : c.fields) {
            QWidget *f = w.Ctl(name);
            ASSERT_TRUE(f) << name;
            widths << QStringLiteral("%1=%2").arg(name).arg(f->width());
            distinct.insert(f->width());
            if (auto *list = qobject_cast<QComboBox *>(f)) {
                EXPECT_GE(list->width(), list->sizeHint().width()) << name;
            }
        }
        EXPECT_EQ(distinct.size(), 1) << widths.join(' ').toStdString();
    }
}

} // namespace lookdetails
