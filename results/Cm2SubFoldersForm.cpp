/*
 * Builds the dialog that collects a destination folder, the ticked and ordered sub-folder
 * criteria, the folder mode, prefix and delimiter, and on a valid OK appends the groups'
 * sub-folder lines to the caller's list. The controls are the only state: Form() reads them back
 * into a TSubfolderForm on each call. Every change of a box, the mode, the prefix or the delimiter
 * calls UpdatePreview, which enables OK and shows the preview from that record. Reordering tries
 * MoveCriterionUp/Down on such a record, then rebuilds the box list in the record's order and lays
 * it out again. Prefix and delimiter go to the global settings as they are typed.
 */
#include "results/Cm2SubFoldersForm.h"

#include "results/FileCommands.h"
#include "results/MsgDlgQuestions.h"

#include "core/SysFunctions.h"
#include "platform/FileSystem.h"
#include "settings/GlobalSettings.h"
#include "startup/Lang.h"
#include "ui/FilePickers.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>

// criteria_ is built from the scan's criteria before any box exists. destination_ and lines_ refer
// to the caller's variables, so those must outlive the dialog; both are written only in bOkClick.
TfCM2SubFolders::TfCM2SubFolders(QWidget *owner, bool copyMode, QString &destination,
                                 QStringList &lines, const TScanCriteria &criteria,
                                 std::vector<nsScan::TGroupItems *> groups, bool codecByFamily,
                                 IQuestionSeam *questions)
    : QDialog(owner), criteria_(BuildSubfolderCriteria(criteria)), destination_(destination),
      lines_(lines), groups_(std::move(groups)), codecByFamily_(codecByFamily),
      questions_(questions) {
    setObjectName(QStringLiteral("fCM2SubFolders"));
    setFixedSize(744, 422);
    const QString to = GetLangString(copyMode ? 11231 : 11230);
    setWindowTitle(to);
    auto *lCriteria = new QLabel(GetLangString(10507) + GetLangString(213), this);
    lCriteria->setGeometry(20, 12, 300, 20);
    sbCriteria = new QScrollArea(this);
    sbCriteria->setObjectName(QStringLiteral("sbCriteria"));
    sbCriteria->setGeometry(20, 36, 260, 300);
    sbCriteria->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The inner widget is sized for the boxes that LayoutBoxes places 24 pixels apart from y = 10.
    // With 5 criteria it is 140 high and the last box sits at y = 106.
    auto *inner = new QWidget;
    inner->resize(240, int(24 * criteria_.size() + 20));
    sbCriteria->setWidget(inner);
    for (const TSubfolderCriterion &c : criteria_) {
        auto *box = new QCheckBox(c.Caption, inner);
        // The code property is how Form and MoveBox map a box back to its criterion. The box's
        // text gives the caption and its check state gives the tick.
        box->setProperty("code", int(c.Code));
        box->setChecked(c.Ticked);
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        // Each tick change rebuilds the record, so OK's state and the preview follow at once.
        connect(box, &QCheckBox::toggled, this, &TfCM2SubFolders::UpdatePreview);
        Boxes.push_back(box);
    }
    LayoutBoxes();
    auto *lOrder = new QLabel(QString(QChar(0x2B0D)) + " (" + GetLangString(16130) + ')', this);
    lOrder->setGeometry(20, 340, 260, 20);

    pmCriteria = new QMenu(this);
    pmCriteria->setObjectName(QStringLiteral("pmCriteria"));
    QAction *miUp = pmCriteria->addAction(QString(QChar(0x2191)));
    miUp->setObjectName(QStringLiteral("miUp"));
    QAction *miDown = pmCriteria->addAction(QString(QChar(0x2193)));
    miDown->setObjectName(QStringLiteral("miDown"));
    pmCriteria->addSeparator();
    QAction *miSelectAll = pmCriteria->addAction(GetLangString(11221));
    QAction *miUnselectAll = pmCriteria->addAction(GetLangString(11225));
    connect(miSelectAll, &QAction::triggered, this, [this] {
        for (QCheckBox *b : Boxes) b->setChecked(true);
    });
    connect(miUnselectAll, &QAction::triggered, this, [this] {
        for (QCheckBox *b : Boxes) b->setChecked(false);
    });
    // Each menu handler captures its box, not its position. MoveBox reorders Boxes, so the index
    // is looked up again each time the menu opens.
    for (size_t i = 0; i < Boxes.size(); ++i) {
        connect(Boxes[i], &QWidget::customContextMenuRequested, this, [this, miUp, miDown,
                                                                       box = Boxes[i]](QPoint p) {
            const int index = int(std::find(Boxes.begin(), Boxes.end(), box) - Boxes.begin());
            // Two throwaway copies of the current record only test whether each move is possible,
            // to enable the menu entries. The chosen move is then made by MoveBox on a fresh
            // record.
            TSubfolderForm probe = Form();
            TSubfolderForm down = probe;
            miUp->setEnabled(MoveCriterionUp(probe, index));
            miDown->setEnabled(MoveCriterionDown(down, index));
            QAction *chosen = pmCriteria->exec(box->mapToGlobal(p));
            if (chosen == miUp || chosen == miDown) MoveBox(index, chosen == miUp);
        });
    }

    auto *lParent = new QLabel(to + GetLangString(213), this);
    lParent->setGeometry(300, 12, 400, 20);
    leParentPath = new QLineEdit(destination_, this);
    leParentPath->setObjectName(QStringLiteral("leParentPath"));
    leParentPath->setGeometry(300, 36, 372, 24);
    bPath = new QPushButton(QStringLiteral("…"), this);
    bPath->setObjectName(QStringLiteral("bPath"));
    // Wide enough for its sign inside the theme's button padding.
    bPath->setGeometry(678, 36, 48, 24);
    // The picker starts at the destination as the dialog received it, since destination_ changes
    // only on OK. An empty answer leaves the field as it is.
    connect(bPath, &QPushButton::clicked, this, [this] {
        const QString chosen = PickExistingFolder(this, QString(), destination_);
        if (!chosen.isEmpty()) leParentPath->setText(chosen);
    });
    rb1SubFolderMode = new QRadioButton(GetLangString(16122), this);
    rb1SubFolderMode->setObjectName(QStringLiteral("rb1SubFolderMode"));
    rb1SubFolderMode->setGeometry(300, 80, 200, 22);
    // The dialog opens in one-folder mode, where prefix and delimiter are enabled.
    rb1SubFolderMode->setChecked(true);
    rbNSubFoldersMode = new QRadioButton(GetLangString(16123), this);
    rbNSubFoldersMode->setObjectName(QStringLiteral("rbNSubFoldersMode"));
    rbNSubFoldersMode->setGeometry(300, 106, 200, 22);
    auto *lPrefix = new QLabel(GetLangString(16001) + GetLangString(213), this);
    lPrefix->setGeometry(520, 80, 200, 20);
    lePrefix = new QLineEdit(GlobalSettings.Misc.SubFolderPrefix.Get(), this);
    lePrefix->setObjectName(QStringLiteral("lePrefix"));
    lePrefix->setGeometry(520, 100, 200, 24);
    auto *lDelimiter = new QLabel(GetLangString(16120) + GetLangString(213), this);
    lDelimiter->setGeometry(520, 130, 200, 20);
    leDelimiter = new QLineEdit(this);
    leDelimiter->setObjectName(QStringLiteral("leDelimiter"));
    leDelimiter->setGeometry(520, 150, 60, 24);
    leDelimiter->setMaxLength(2);
    // The stored delimiter passes the same filter as typed text, within the two-character limit.
    leDelimiter->setText(FilterDelimiter(GlobalSettings.Misc.SubFolderDelimiter.Get()));
    lDestSubFolders = new QLabel(this);
    lDestSubFolders->setObjectName(QStringLiteral("lDestSubFolders"));
    lDestSubFolders->setGeometry(300, 220, 420, 40);
    lDestSubFolders->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lDestSubFolders->setStyleSheet(QStringLiteral("font-weight: bold"));
    bOk = new QPushButton(GetLangString(123), this);
    bOk->setObjectName(QStringLiteral("bOk"));
    bOk->setGeometry(440, 376, 130, 32);
    bCancel = new QPushButton(GetLangString(124), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bCancel->setGeometry(590, 376, 130, 32);
    // Cancel is the default button, so Enter closes the dialog without writing destination or
    // lines.
    bCancel->setDefault(true);

    // Only this button is connected: the two radio buttons share a parent and exclude each other,
    // so choosing the nested mode also fires this toggle. Prefix and delimiter are editable only
    // in one-folder mode.
    connect(rb1SubFolderMode, &QRadioButton::toggled, this, [this] {
        lePrefix->setEnabled(rb1SubFolderMode->isChecked());
        leDelimiter->setEnabled(rb1SubFolderMode->isChecked());
        UpdatePreview();
    });
    connect(lePrefix, &QLineEdit::textChanged, this, [this](const QString &t) {
        // The setting is stored at each change, whether the dialog later ends with OK or not.
        GlobalSettings.Misc.SubFolderPrefix = t;
        UpdatePreview();
    });
    connect(leDelimiter, &QLineEdit::textChanged, this, [this](const QString &t) {
        const QString filtered = FilterDelimiter(t);
        // When the filter changes the text, setText fires this handler again with the filtered
        // text. Returning here keeps the unfiltered text from being stored or previewed.
        if (filtered != t) {
            leDelimiter->setText(filtered); // runs this again
            return;
        }
        GlobalSettings.Misc.SubFolderDelimiter = t;
        UpdatePreview();
    });
    connect(bOk, &QPushButton::clicked, this, &TfCM2SubFolders::bOkClick);
    // Cancel ends the dialog with result 2; a valid OK ends it with 1 in bOkClick.
    connect(bCancel, &QPushButton::clicked, this, [this] { done(2); });
    // Whether the nested mode can be chosen is decided once, from the record as the dialog opens.
    // Later ticks do not change it.
    rbNSubFoldersMode->setEnabled(NestedModeEnabled(Form()));
    UpdatePreview();
}

// Box i goes to y = 24 * i + 10 inside the scroll area's widget, so list order is screen order.
void TfCM2SubFolders::LayoutBoxes() {
    for (size_t i = 0; i < Boxes.size(); ++i) Boxes[i]->move(16, int(24 * i + 10));
}

// A null radio button counts as the one-folder mode; a null prefix or delimiter field counts as an
// empty one.
TSubfolderForm TfCM2SubFolders::Form() const {
    TSubfolderForm f;
    for (QCheckBox *b : Boxes)
        f.Criteria.push_back(
            {eSubFolderCriterion(b->property("code").toInt()), b->text(), b->isChecked()});
    f.NestedMode = rbNSubFoldersMode && rbNSubFoldersMode->isChecked();
    f.Prefix = lePrefix ? lePrefix->text() : QString();
    f.Delimiter = leDelimiter ? leDelimiter->text() : QString();
    f.CodecByFamily = codecByFamily_;
    f.ColonSubstitute = ReplaceForbiddenChars(QStringLiteral(":"));
    return f;
}

void TfCM2SubFolders::UpdatePreview() {
    // Nothing is updated while either control is still null.
    if (!bOk || !lDestSubFolders) return;
    const TSubfolderForm f = Form();
    bOk->setEnabled(SubfolderOkEnabled(f));
    lDestSubFolders->setText(SubfolderPreview(f));
}

void TfCM2SubFolders::MoveBox(int index, bool up) {
    TSubfolderForm f = Form();
    const std::vector<TSubfolderCriterion> before = f.Criteria;
    // The move is made on a copy of the record. When MoveCriterionUp/Down refuses it, the boxes,
    // layout and preview stay as they are.
    if (!(up ? MoveCriterionUp(f, index) : MoveCriterionDown(f, index))) return;
    // The boxes follow the record's new order.
    std::vector<QCheckBox *> reordered;
    // Each criterion of the new order takes the first box with its code and caption that is not
    // yet placed. So two boxes with the same code and caption each still get one place.
    for (const TSubfolderCriterion &c : f.Criteria)
        for (QCheckBox *b : Boxes)
            if (b->property("code").toInt() == int(c.Code) &&
                std::find(reordered.begin(), reordered.end(), b) == reordered.end() &&
                b->text() == c.Caption) {
                reordered.push_back(b);
                break;
            }
    Boxes = reordered;
    LayoutBoxes();
    UpdatePreview();
}

void TfCM2SubFolders::bOkClick() {
    const QString dest = leParentPath->text();
    // A destination that is not an existing folder shows the error and keeps the dialog open. The
    // caller's destination and lines stay unchanged.
    if (!platform::IsExistingDir(dest)) {
        TMsgDlgQuestions dialogs;
        // The local message-dialog object is used only when no question seam was given.
        AskQuestion(questions_ ? questions_ : &dialogs, {GetLangString(10870), qkError});
        return;
    }
    destination_ = dest;
    // The lines are appended to what the caller's list already holds, built from the form as it
    // stands at OK.
    lines_ << MakeSubFolderLines(Form(), groups_);
    done(1);
}
