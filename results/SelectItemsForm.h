// The automatic-selection form: a modeless window beside the results view with the five rules
// (name, folder and second folder, size, date, similarity), each with its switch and its
// reverse box, Select / Unselect / Unselect all, the counter, the go-to buttons and shortcuts,
// and the transparency slider. The form copies its controls into TSelectRules and leaves the
// rules to AutoSelect.h; what it needs of its view comes through TSelectItemsHost.
#pragma once

#include "results/AutoSelect.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class QToolButton;

struct TSelectItemsHost {
    std::vector<nsScan::TGroupItems *> *VisibleGroups = nullptr; // the view's list, kept current
    IResultMarks *Marks = nullptr;
    std::function<void()> Refresh;            // repaint, status and counter of the view
    std::function<void(int)> GoTo;            // 0 prev item, 1 next item, 2 prev group, 3 next group
    std::function<void()> Forget;             // the form closes
    std::function<void(const QString &)> Tell; // a message (an empty number field)
    bool SimilarMode = false;
    int32_t Sensitivity = 0;
    QString EscapeText;
    int DateFormatIndex = 0;
    bool ShowHints = true;
    QString SeedName, SeedFolder;
    // The folder picker of the two "..." buttons, opened on the folder typed so far; empty when
    // the user cancels. Unset: the desktop's folder dialog.
    std::function<QString(const QString &start)> PickFolder;
};

class TfSelectItems : public QDialog {
    Q_OBJECT
public:
    TfSelectItems(QWidget *owner, TSelectItemsHost host);

    // The rules as the controls hold them now.
    TSelectRules Rules() const;
    void UpdateCounter();
    void bSelectClick();
    void bUnselectClick();
    void bUnselectAllClick();

    QTabWidget *pcSelect;
    QCheckBox *tsSelectFilename, *tsSelectInDir, *tsSelectSize, *tsSelectDateTime, *tsSelectDegSim;
    QLineEdit *eFilename, *ePath, *leHavingDuplicateInDir, *leSizeFrom, *leSizeTo,
        *leSelectDegSimFrom, *leSelectDegSimTo;
    QCheckBox *cbSelectFilenameInv, *cbIncludeSubDirs, *cbSelectDirInv,
        *cbHavingDuplicateInDirIncludeSubDirs, *cbSelectSizeInv, *cbSelectDateTimeInv,
        *cbSelectDegSimInv, *cbAddToCurrentSelection;
    QComboBox *cbSizeFrom, *cbSizeTo;
    QDateTimeEdit *dtpDateTimeFrom, *dtpDateTimeTo;
    QPushButton *bSelect, *bUnselect, *bUnselectAll, *bClose;
    QLabel *lNumSelectedItems;
    QSlider *tbTransparency;
    QToolButton *bSelectDir, *bHavingDuplicateInDir;
    QToolButton *sbSearchSelectedItemPrev, *sbSearchSelectedItemNext, *sbSearchSelectedGroupPrev,
        *sbSearchSelectedGroupNext;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void ApplyEnabling();
    // The picker's folder into edit; a cancelled pick changes nothing.
    void PickInto(QLineEdit *edit);
    void AfterClick();
    TSelectItemsHost host_;
};
