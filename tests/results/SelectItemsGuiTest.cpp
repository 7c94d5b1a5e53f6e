// The automatic-selection form: its controls become the rules, Select marks through the view's
// marks and the counter follows, an empty number field is reported and changes no mark, the
// shortcuts reach the view, the slider makes the form translucent; then the road of a clean-up:
// the copies in one folder are selected with the form and sent to the Trash by the delete
// command's job. Pictures of both pages go to the screenshot folder.
#include "ResultTestTexts.h"
#include "JobTestEnv.h"

#include "results/FileCommands.h"
#include "results/SelectItemsForm.h"
#include "platform/Trash.h"
#include "support/Shots.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

namespace selectitemsguitest {

using namespace jobtest;

TEST(SelectItemsGui, SelectsCopiesInAFolderAndTheDeleteCommandTrashesThem) {
    resultstest::EnglishTexts english;
    qbtest::Sandbox box;
    const QString w = box.work();
    Groups g(true);
    for (int i = 0; i < 3; ++i) {
        const QByteArray data = "picture " + QByteArray::number(i);
        Put(w + QString("/photos/p%1.jpg").arg(i), data);
        Put(w + QString("/old copies/p%1.jpg").arg(i), data);
        Put(w + QString("/old copies/sub/p%1.jpg").arg(i), data);
        g.Group({w + QString("/photos/p%1.jpg").arg(i), w + QString("/old copies/p%1.jpg").arg(i),
                 w + QString("/old copies/sub/p%1.jpg").arg(i)});
    }
    Put(w + "/old copies a/other.jpg", "elsewhere");
    std::vector<nsScan::TGroupItems *> groups = g.Rows();
    TMarkList marks;
    int refreshed = 0;
    std::vector<int> goTo;
    QStringList told;
    TSelectItemsHost host;
    host.VisibleGroups = &groups;
    host.Marks = &marks;
    host.Refresh = [&] { ++refreshed; };
    host.GoTo = [&](int which) { goTo.push_back(which); };
    host.Tell = [&](const QString &text) { told << text; };
    host.SeedName = "p0.jpg";
    host.SeedFolder = w + "/old copies";
    TfSelectItems form(nullptr, host);
    form.show();
    EXPECT_EQ(form.eFilename->text(), "*.jpg");
    EXPECT_EQ(form.lNumSelectedItems->text(), "Number of duplicates selected: 0/9");
    EXPECT_FALSE(form.bSelect->isEnabled());
    qbtest::SaveShot(&form, "SelectItems-page1", "default");
    form.pcSelect->setCurrentIndex(1);
    qbtest::SaveShot(&form, "SelectItems-page2", "default");
    form.pcSelect->setCurrentIndex(0);

    form.tsSelectInDir->setChecked(true);
    EXPECT_TRUE(form.bSelect->isEnabled());
    EXPECT_TRUE(form.cbIncludeSubDirs->isEnabled());
    form.bSelect->click();
    EXPECT_EQ(marks.Items().size(), 6u);
    EXPECT_EQ(form.lNumSelectedItems->text(), "Number of duplicates selected: 6/9");
    EXPECT_EQ(refreshed, 1);

    // An empty size field: a message, and the marks stay.
    form.tsSelectSize->setChecked(true);
    form.leSizeTo->clear();
    form.bSelect->click();
    EXPECT_EQ(told.size(), 1);
    EXPECT_EQ(marks.Items().size(), 6u);
    form.tsSelectSize->setChecked(false);

    // The shortcuts and the slider.
    QKeyEvent next(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier);
    QCoreApplication::sendEvent(&form, &next);
    QKeyEvent prevGroup(QEvent::KeyPress, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::sendEvent(&form, &prevGroup);
    EXPECT_EQ(goTo, (std::vector<int>{1, 2}));
    form.tbTransparency->setValue(200);
    EXPECT_NEAR(form.windowOpacity(), 200 / 255.0, 0.01);

    // The delete command sends the marked copies to the Trash; every group keeps its photo.
    class Yes : public IQuestionSeam {
    public:
        int Ask(const TQuestion &q) override {
            asked << q.Text;
            return kAnswerYes;
        }
        QStringList asked;
    } yes;
    TCommandView view;
    view.Scan = &g.Scan().scan;
    view.VisibleGroups = groups;
    view.MarkedItems = marks.Items();
    view.Questions = &yes;
    const TCommandDecision d = DecideDelete(view, true, true);
    ASSERT_TRUE(d.Start);
    ASSERT_EQ(yes.asked.size(), 1);
    EXPECT_TRUE(yes.asked[0].startsWith(GetLangString(11280) + "\r\n\r\n")) << yes.asked[0].toStdString();
    bool ended = false;
    StartDecidedJob(d, [&](TFileJob &) { ended = true; });
    ASSERT_TRUE(qbtest::PumpUntil([&] { return ended; }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Exists(w + QString("/photos/p%1.jpg").arg(i)));
        EXPECT_FALSE(Exists(w + QString("/old copies/p%1.jpg").arg(i)));
    }
    EXPECT_TRUE(Exists(w + "/old copies a/other.jpg"));
    // The Trash is shared by the tests of this program: count the entries from this tree.
    const QString info = platform::HomeTrashFolder() + "/info/";
    const QByteArray from = "Path=" + platform::TrashInfoPathText(platform::NameToBytes(w));
    int mine = 0;
    for (const QString &name : QDir(info).entryList({"*.trashinfo"}))
        mine += Content(info + name).contains(from);
    EXPECT_EQ(mine, 6);
}

} // namespace selectitemsguitest
