// The batch rename dialog: the marked files of a results grid renamed in one operation by a
// pattern of tags, with a tag palette, a live preview of every new name, the run with progress,
// stop and counters, refresh and help. The rules live in RenamePattern.h, BatchRename.h and
// RenameNItemsRules.h; this class copies between them and its controls.
//
// The results grid opens it through ShowRenameNItemsDialog with the groups it shows; only the
// marked items (their link's Checked flag) become rows.
#pragma once

#include "results/BatchRename.h"
#include "results/RenamePattern.h"

#include <QDialog>
#include <QLabel>
#include <QList>

#include <atomic>
#include <functional>
#include <vector>

class QCheckBox;
class QFrame;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTableView;
class TRenamePreviewModel;
struct TRenamePaletteLine;
namespace nsScan {
class TGroupItems;
}

// A palette label that puts its text into the pattern when double-clicked.
class TLabelBaslise : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QString InsertText;

signals:
    void doubleClicked(TLabelBaslise *label);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

class TfRenameNItems : public QDialog {
    Q_OBJECT
public:
    // mediaMode: the scan's comparison mode (0 identical files: no metadata tags in the palette).
    // groups: the groups the grid shows, in display order (not owned). clearOperationStates:
    // what a run does first to the grid (the failed marks of its last operation go); null: the
    // given items lose theirs.
    TfRenameNItems(QWidget *owner, int32_t mediaMode, const QList<nsScan::TGroupItems *> &groups,
                   std::function<void()> clearOperationStates = {});
    ~TfRenameNItems() override;

    void BuildRows();
    void UpdateCounters(int32_t renamed, int32_t skipped, int32_t adjusted, int32_t failed);
    int32_t CountNameConflicts() const;
    // The run over all rows (after the questions of bRenameClick).
    void Rename();

    const std::vector<TRenameRow> &Rows() const { return Rows_; }
    int32_t TagRowCount() const { return TagRowCount_; }
    // Every label of the palette, in the order made.
    QList<QLabel *> TagLabels() const { return TagLabels_; }
    QString Pattern() const;

    void reject() override; // no button answers Escape

    QFrame *pTop;
    QLineEdit *leReplacementPatterns;
    QCheckBox *cbRenameSystemFiles;
    QPushButton *bRename, *bRefresh, *bStop, *bClose, *bHelp;
    QProgressBar *pb;
    QLabel *lPreview, *lBalises;
    QTableView *dgPreview;
    QLineEdit *leRenamedOk, *leRenamedOKRenamed, *leRenamedSkipped, *leRenamedKO;
    QScrollArea *sbBalises;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void AddTagRow(const TRenamePaletteLine &line);
    void TagLabelDblClick(TLabelBaslise *label);
    void leReplacementPatternsChange();
    void bRenameClick();
    void bRefreshClick();
    void bStopClick();
    void bHelpClick();
    void dgPreviewMouseUp();
    QLineEdit *Counter(const QString &name, int left, const QString &label, const QString &hint);
    void ApplyThemeColours();

    std::vector<int> SavedColWidths;
    std::atomic<bool> StopRequested{false};
    bool running_ = false;
    QList<nsScan::TGroupItems *> Groups;
    std::function<void()> clearOperationStates_;
    int32_t TagRowCount_ = 0;
    QList<QLabel *> TagLabels_;
    QWidget *palette_ = nullptr;
    std::vector<TRenameRow> Rows_;
    TRenamePreviewModel *model_ = nullptr;
};

// The form while it is shown (null otherwise).
extern TfRenameNItems *fRenameNItems;

// Opens the dialog modally for the marked items of groups (the grid's shown groups, in order)
// and returns its result (8 after Close). Interrupted runs of earlier sessions in the items'
// folders are finished first. grid: the window it is centred on (may be null).
int ShowRenameNItemsDialog(QWidget *grid, const QList<nsScan::TGroupItems *> &groups,
                           int32_t scanMode, std::function<void()> clearOperationStates = {});
