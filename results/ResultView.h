// A scan's result view (pScanResult): the left summary panel beside the right panel (pRight)
// that holds the grid, the status bar with its two panels, the overlay that covers the grid
// during long grid tasks, and the cell hint box. The grid comes from its own unit; until it is
// given, an empty area stands in its place (dgScan). UI thread only.
#pragma once

#include <QWidget>

#include <cstdint>

class QLabel;
class QPushButton;
class QTimer;
class TResultSummaryPanel;
class TScan;
class TScanItem;

// The overlay box (pJobRunning): a message, the searching animation, a progress track and,
// when the task can be cancelled, a cancel button that sets the task's flag.
class TResultOverlay : public QWidget {
    Q_OBJECT
public:
    explicit TResultOverlay(QWidget *parent);
    // Shows (centred on the parent) or hides the box; cancelFlag null: no cancel button. The
    // flag is a byte of the task, which reads it between its steps.
    void ShowMessage(bool show, const QString &text, volatile uint8_t *cancelFlag);
    void SetProgress(int32_t position, int32_t maximum);
    void StepProgress(int32_t step);
    int32_t FillWidth() const;
    int32_t TrackWidth() const;

    QLabel *imJobRunning, *lJobRunning;
    QWidget *pJobRunningRight, *sJobRunningBack, *sJobRunningFront;
    QPushButton *bJobRunning;
    QTimer *tJobRunning;

private:
    void Layout();
    volatile uint8_t *cancel_ = nullptr;
    int32_t position_ = 0, maximum_ = 0, frame_ = 0;
};

// The cell hint box (pCellHint): the hovered file's name, folder, size and time, its state
// pictures and its anomaly code, beside the cell under the mouse.
class TResultCellHint : public QWidget {
    Q_OBJECT
public:
    explicit TResultCellHint(QWidget *parent);
    // Fills the box from the file as it is now and places it beside the cell (mouse x in the
    // parent's coordinates; the cell's upper and lower lines; the grid area's right and bottom).
    void ShowFor(const TScanItem &item, int32_t dateKind, bool scanArchives, int32_t dateOrder,
                 int32_t mouseX, int32_t cellUpper, int32_t cellLower, int32_t right,
                 int32_t bottom);

    QLabel *lCellHintFilename, *lCellHintFolder, *lCellHintSize, *lCellHintTime,
        *lCellHintAnomalyCode;
    // Their "icon" property holds the picture number shown (0: hidden).
    QLabel *imCellHintLink, *imCellHintVisible, *imCellHintReadOnly, *imCellHintZip;
    QLabel *pbCellHintIcon;
};

// The status bar of a result view (sbStatus): panel 0 the marked files' size and count, panel 1
// the path of the file under the pointer or at the go-to cursor. A long path never widens the
// window: panel 1 takes the width left and cuts its text.
QWidget *MakeResultStatusBar(QWidget *parent, QLabel **panel0, QLabel **panel1);
// Gives a status bar the colours of the theme in use (a theme chosen while it is shown).
void ApplyResultStatusBarTheme(QWidget *bar);
// Panel 1's text for an item: its path shown as visible text, with the reason of the last
// failed operation.
QString ItemStatusLine(const TScanItem *item);

class TResultView : public QWidget {
    Q_OBJECT
public:
    // The view of a scan (not owned; it outlives the view).
    explicit TResultView(TScan &scan, QWidget *parent = nullptr);
    // Puts the grid in its place (taking it over); the stand-in goes.
    void SetGrid(QWidget *grid);
    // Status bar panels: 0 the marked items, 1 the item under the cursor.
    void ShowSelectionStatus(int64_t count, uint64_t size);
    void ShowItemStatus(const TScanItem *item, const QString &errorText);

    TResultSummaryPanel *pLeft;
    QWidget *pRight, *dgScan, *sbStatus;
    QLabel *sbStatusPanel0, *sbStatusPanel1;
    TResultOverlay *pJobRunning;
    TResultCellHint *pCellHint;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TScan &scan_;
};
