// The dialog behind "copy (or move) into separate folders": the destination folder, the
// criteria the scan offers as boxes (ticked ones name the folders, in list order; the context
// menu moves a ticked box past its ticked neighbours), one folder per group or one nested level
// per criterion, prefix and delimiter, and the preview of the names. On OK the caller's list gets
// one sub-folder line per shown group (SubfolderNames.h); the dialog touches no file.
#pragma once

#include "results/SubfolderNames.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollArea;
class IQuestionSeam;

class TfCM2SubFolders : public QDialog {
    Q_OBJECT
public:
    // copyMode: the captions say "Copy to" (else "Move to"). destination is read now and written
    // on a valid OK; lines receives one line per group on a valid OK. questions: where the
    // wrong-destination message goes (null: the message dialog).
    TfCM2SubFolders(QWidget *owner, bool copyMode, QString &destination, QStringList &lines,
                    const TScanCriteria &criteria, std::vector<nsScan::TGroupItems *> groups,
                    bool codecByFamily, IQuestionSeam *questions = nullptr);

    // The form's record as the controls hold it.
    TSubfolderForm Form() const;
    void UpdatePreview();
    void bOkClick();
    // Moves the box at index up or down past the nearest ticked box.
    void MoveBox(int index, bool up);

    QScrollArea *sbCriteria;
    std::vector<QCheckBox *> Boxes; // list order = top-to-bottom order
    QLineEdit *leParentPath, *lePrefix, *leDelimiter;
    QPushButton *bPath, *bOk, *bCancel;
    QRadioButton *rb1SubFolderMode, *rbNSubFoldersMode;
    QLabel *lDestSubFolders;
    QMenu *pmCriteria;

private:
    void LayoutBoxes();
    std::vector<TSubfolderCriterion> criteria_;
    QString &destination_;
    QStringList &lines_;
    std::vector<nsScan::TGroupItems *> groups_;
    bool codecByFamily_;
    IQuestionSeam *questions_;
};
