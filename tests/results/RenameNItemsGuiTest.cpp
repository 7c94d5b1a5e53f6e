// The batch rename dialog on real marked files: its palette, rows and counters, the typed-key
// filter and the tag double-click, the preview that follows the pattern, a run with its
// questions, marks and counters, stop, refresh and the Enter key.
#include "results/RenameNItems.h"

#include "RenameFixture.h"

#include "ui/Msgdlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>

namespace renamenitems_gui_test {

using renametest::RenameFixture;

// Each character is sent as a press and a release with key code 0 and the character as its text,
// so the edit's key filter sees it as typed; setText would bypass that filter.
void TypeText(QWidget *w, const QString &text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// The double-click lands at point (2,2) of the widget, with the global position mapped from it.
void DoubleClick(QWidget *w) {
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)),
                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The first label whose text matches exactly is returned; a missing label is a non-fatal failure.
TLabelBaslise *TagLabel(TfRenameNItems &d, const QString &text) {
    for (TLabelBaslise *l : d.findChildren<TLabelBaslise *>())
        if (l->text() == text) return l;
    ADD_FAILURE() << "no tag label " << text.toStdString();
    return nullptr;
}

// Column 0 holds the group number, 1 the folder, 2 the name the rows were built with, 3 the new
// name and 4 the state mark.
QString Cell(TfRenameNItems &d, int row, int column) {
    return d.dgPreview->model()->index(row, column).data().toString();
}

// Answers the message boxes that open next, one answer each, in order.
void AnswerNext(std::vector<int> answers, std::vector<QString> *texts = nullptr) {
    // The answers and the answerer are shared, so the timer copies keep them alive after this
    // function returns; the answerer captures its own pointer.
    auto shared = std::make_shared<std::vector<int>>(std::move(answers));
    auto next = std::make_shared<std::function<void()>>();
    *next = [shared, next, texts] {
        // Until a message box is the active modal widget, the answerer tries again every 10 ms.
        auto *box = qobject_cast<TfMsgDlg *>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, *next);
            return;
        }
        if (texts) texts->push_back(box->findChild<QLabel *>("lMessage")->text());
        // Answers are used front to back, one for each box.
        const int answer = shared->front();
        shared->erase(shared->begin());
        box->done(answer);
        if (!shared->empty())
            QTimer::singleShot(10, *next);
        else
            *next = nullptr; // the stored answerer held itself; only timer copies run
    };
    // The first attempt is queued with no delay, so it runs inside the modal loop that the
    // caller's click starts.
    QTimer::singleShot(0, *next);
}

// Only marked files become rows: a and c from group 1, and f and g from group 3. The group with no
// marked file still takes number 2.
TEST(RenameNItemsGui, PaletteRowsAndCounters) {
    RenameFixture f;
    f.Group({"a.jpg", "b.jpg", "c.jpg"}, {"b.jpg"});
    f.Group({"d.jpg", "e.jpg"}, {"d.jpg", "e.jpg"}); // no marked file, still counted
    f.Group({"f.jpg", "g.jpg"});
    TfRenameNItems media(nullptr, 1, f.groups);
    EXPECT_EQ(media.TagRowCount(), 43);
    TfRenameNItems identical(nullptr, 0, f.groups);
    EXPECT_EQ(identical.TagRowCount(), 27);
    EXPECT_EQ(identical.findChildren<TLabelBaslise *>().size(), 26);
    ASSERT_EQ(identical.Rows().size(), 4u);
    const std::pair<int, const char *> rows[] = {{1, "a.jpg"}, {1, "c.jpg"}, {3, "f.jpg"},
                                                 {3, "g.jpg"}};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(Cell(identical, r, 0), QString::number(rows[r].first));
        EXPECT_EQ(Cell(identical, r, 1), f.box.work());
        EXPECT_EQ(Cell(identical, r, 2), rows[r].second);
        EXPECT_EQ(Cell(identical, r, 3), rows[r].second); // "<f><e>"
        EXPECT_EQ(Cell(identical, r, 4), "");
    }
    // Each counter reads done over total, and the total is the row count, 4.
    EXPECT_EQ(identical.leRenamedOk->text(), "0/4");
    EXPECT_EQ(identical.leRenamedKO->text(), "0/4");
    EXPECT_EQ(identical.windowTitle(), "Rename selection");
    EXPECT_EQ(identical.size(), QSize(758, 571));
    EXPECT_TRUE(identical.bClose->isDefault());
    EXPECT_FALSE(identical.bStop->isEnabled());

    // A scan whose only file is unmarked gives no rows, so every counter reads 0/0.
    RenameFixture none;
    none.Group({"x.jpg"}, {"x.jpg"});
    TfRenameNItems empty(nullptr, 0, none.groups);
    EXPECT_EQ(empty.dgPreview->model()->rowCount(), 0);
    for (QLineEdit *counter : {empty.leRenamedOk, empty.leRenamedOKRenamed,
                               empty.leRenamedSkipped, empty.leRenamedKO})
        EXPECT_EQ(counter->text(), "0/0");
}

TEST(RenameNItemsGui, TypingAndDoubleClickingTags) {
    RenameFixture f;
    f.Group({"photo.jpg"});
    TfRenameNItems d(nullptr, 1, f.groups);
    d.leReplacementPatterns->clear();
    // '*' and '?' are refused by the key filter, so only "abc" reaches the pattern.
    TypeText(d.leReplacementPatterns, "a*b?c");
    EXPECT_EQ(d.Pattern(), "abc");
    // '/', ':', '|' and '\' are dropped, while '<', '>', letters and '"' are kept.
    TypeText(d.leReplacementPatterns, "/:|\\<f>\"");
    EXPECT_EQ(d.Pattern(), "abc<f>\"");
    d.leReplacementPatterns->setText("x-");
    // With the cursor after "x-", the tag is inserted at the end.
    d.leReplacementPatterns->setCursorPosition(2);
    // The label shows "<q1…9>" but inserts "<q9>"; the modifier labels insert "(1,9)" and
    // "(\"\")".
    DoubleClick(TagLabel(d, QStringLiteral("<q1\u20269>")));
    EXPECT_EQ(d.Pattern(), "x-<q9>");
    DoubleClick(TagLabel(d, "(p,s)"));
    EXPECT_EQ(d.Pattern(), "x-<q9>(1,9)");
    DoubleClick(TagLabel(d, "(\"\")"));
    EXPECT_EQ(d.Pattern(), "x-<q9>(1,9)(\"\")");
    // With "x-" selected, the inserted tag replaces the selection.
    d.leReplacementPatterns->setSelection(0, 2);
    DoubleClick(TagLabel(d, "<mTI>"));
    EXPECT_EQ(d.Pattern(), "<mTI><q9>(1,9)(\"\")");
    // Header lines and the last line insert nothing.
    for (const QString &text : {QString("Tags:"), QString("Modifiers:"), QString(" ")})
        DoubleClick(TagLabel(d, text));
    EXPECT_EQ(d.Pattern(), "<mTI><q9>(1,9)(\"\")");
    // The preview follows the pattern at once.
    d.leReplacementPatterns->setText("<q3>_<f>");
    // Changing the pattern updates the preview with no click; "<q3>" on the first row gives "001".
    EXPECT_EQ(Cell(d, 0, 3), "001_photo");
}

// "same<e>" turns both x1.jpg and x2.jpg into same.jpg, which is the one conflict; y.png becomes
// same.png.
TEST(RenameNItemsGui, RunMarksCountsAndWaitsForRefresh) {
    RenameFixture f;
    f.Group({"x1.jpg", "x2.jpg"});
    f.Group({"y.png"});
    TfRenameNItems d(nullptr, 0, f.groups);
    d.leReplacementPatterns->setText("same<e>");
    EXPECT_EQ(d.CountNameConflicts(), 1);
    std::vector<QString> questions;
    // The first answer confirms the run, and the second accepts the suffix question.
    AnswerNext({mrYes, mrYes}, &questions);
    d.bRename->click();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0], "Do you confirm this operation?");
    EXPECT_TRUE(questions[1].contains("incremental suffix \" (x)\"."));
    // x1.jpg keeps same.jpg and gets the check mark, while x2.jpg is adjusted to "same (2).jpg"
    // and gets the warning mark.
    EXPECT_EQ(Cell(d, 0, 4), "\u2714");
    EXPECT_EQ(Cell(d, 1, 4), "\u26A0");
    EXPECT_EQ(Cell(d, 1, 3), "same (2).jpg");
    EXPECT_EQ(Cell(d, 1, 2), "x2.jpg"); // the name the rows were built with
    // The two counters together cover all three rows, and the progress bar reaches 3.
    EXPECT_EQ(d.leRenamedOk->text(), "2/3");
    EXPECT_EQ(d.leRenamedOKRenamed->text(), "1/3");
    EXPECT_EQ(d.pb->value(), 3);
    EXPECT_TRUE(QFile::exists(f.box.file("same (2).jpg")));
    // Nothing but refresh and close until a refresh.
    EXPECT_FALSE(d.bRename->isEnabled());
    EXPECT_FALSE(d.leReplacementPatterns->isEnabled());
    EXPECT_FALSE(d.cbRenameSystemFiles->isEnabled());
    DoubleClick(TagLabel(d, "<f>"));
    EXPECT_EQ(d.Pattern(), "same<e>");
    EXPECT_TRUE(d.bRefresh->isEnabled());
    EXPECT_TRUE(d.bClose->isEnabled());
    // Refresh rebuilds the rows from the names on disk, clears the marks and counters, and enables
    // rename again.
    d.bRefresh->click();
    EXPECT_TRUE(d.bRename->isEnabled());
    EXPECT_EQ(Cell(d, 1, 2), "same (2).jpg");
    EXPECT_EQ(Cell(d, 1, 4), "");
    EXPECT_EQ(d.leRenamedOk->text(), "0/3");
    // Declining the first question renames nothing.
    d.leReplacementPatterns->setText("other<e>");
    // Answering No to the confirmation renames nothing, and rename stays enabled.
    AnswerNext({mrNo});
    d.bRename->click();
    EXPECT_TRUE(QFile::exists(f.box.file("same.jpg")));
    EXPECT_TRUE(d.bRename->isEnabled());
}

// The pattern puts a separator in the new name, so the row fails; mrOk dismisses the warning that
// follows the run.
TEST(RenameNItemsGui, AFailedRowWarnsAndFlagsItsItem) {
    RenameFixture f;
    f.Group({"a.jpg"});
    TfRenameNItems d(nullptr, 0, f.groups);
    d.leReplacementPatterns->setText("sub/<f><e>");
    std::vector<QString> texts;
    AnswerNext({mrYes, mrOk}, &texts);
    d.bRename->click();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[1].startsWith("Operation terminated. Faults have been detected"));
    EXPECT_EQ(RenameRowStateMark(d.Rows()[0]), "\u2757");
    // Shown as drawn: a bold "!" where no installed font has the heavy exclamation mark.
    EXPECT_TRUE(Cell(d, 0, 4) == "\u2757" || Cell(d, 0, 4) == "!");
    EXPECT_EQ(d.leRenamedKO->text(), "1/1");
    EXPECT_TRUE(QFile::exists(f.box.file("a.jpg")));
    // The failed row sets State 1 on its item's link, and a later successful run sets it back to
    // 0.
    EXPECT_EQ(f.groups[0]->At(0)->Link->State, 1);
    // The next run clears the failed mark of the last one.
    d.bRefresh->click();
    d.leReplacementPatterns->setText("b<e>");
    AnswerNext({mrYes});
    d.bRename->click();
    EXPECT_EQ(f.groups[0]->At(0)->Link->State, 0);
    EXPECT_TRUE(QFile::exists(f.box.file("b.jpg")));
}

// With 100 rows, the stop click gets in only where the run lets events through, and after row 0
// that is f000.txt renamed to gf000.txt.
TEST(RenameNItemsGui, StopButtonEndsAtACheckpoint) {
    RenameFixture f;
    QStringList names;
    for (int i = 0; i < 100; ++i) names << QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
    f.Group(names);
    TfRenameNItems d(nullptr, 0, f.groups);
    d.leReplacementPatterns->setText("g<f><e>");
    // The click arrives with the first events the run lets through (after row 0).
    QTimer::singleShot(0, d.bStop, [&d] { d.bStop->click(); });
    // Rename() is called directly, and no message box is answered in this test.
    d.Rename();
    EXPECT_EQ(d.leRenamedOk->text(), "1/100");
    EXPECT_EQ(d.pb->value(), 1);
    EXPECT_EQ(Cell(d, 0, 4), "\u2714");
    EXPECT_EQ(Cell(d, 1, 4), "");
    EXPECT_TRUE(QFile::exists(f.box.file("f001.txt")));
    EXPECT_FALSE(d.bStop->isEnabled());
}

// A user resize is handled when the header receives a mouse release, and the guard then adjusts
// the widths.
TEST(RenameNItemsGui, ColumnResizedByTheUserIsGuarded) {
    RenameFixture f;
    f.Group({"a.jpg"});
    TfRenameNItems d(nullptr, 0, f.groups);
    QWidget *header = d.dgPreview->horizontalHeader()->viewport();
    auto release = [&] {
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(5, 5), header->mapToGlobal(QPointF(5, 5)),
                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(header, &up);
        QApplication::processEvents();
    };
    // Widening column 1 from 167 to 187 takes the extra 20 from column 2, so column 2 goes from
    // 203 to 183.
    d.dgPreview->setColumnWidth(1, 187);
    release();
    EXPECT_EQ(d.dgPreview->columnWidth(2), 183);
    d.dgPreview->setColumnWidth(4, 60); // the last column cannot be resized
    release();
    EXPECT_EQ(d.dgPreview->columnWidth(4), 27);
}

// The dialog runs modally, so the keys are sent from a timer that fires inside its loop;
// fRenameNItems points to the dialog only while it is shown.
TEST(RenameNItemsGui, EnterClosesWithoutRenaming) {
    RenameFixture f;
    f.Group({"a.jpg"});
    QTimer::singleShot(0, [] {
        ASSERT_NE(fRenameNItems, nullptr);
        fRenameNItems->leReplacementPatterns->setText("z<e>");
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(fRenameNItems->leReplacementPatterns, &escape);
        EXPECT_TRUE(fRenameNItems->isVisible()); // Escape closes nothing
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(fRenameNItems->leReplacementPatterns, &enter);
    });
    // Enter closes the dialog with result 8, and a.jpg keeps its name.
    EXPECT_EQ(ShowRenameNItemsDialog(nullptr, f.groups, 0), 8);
    EXPECT_EQ(fRenameNItems, nullptr);
    EXPECT_TRUE(QFile::exists(f.box.file("a.jpg")));
}

} // namespace
