/*
 * Builds the Results tab of the main window's page control. The tab has a left panel fixed at 220
 * pixels with a title label and picture, and a right panel split into a header strip and a
 * stretching body. The body starts with a centred, word-wrapped note, which TEmptyBodyNote shows
 * or hides by watching the body's direct children. A hidden widget holds template panels, labels,
 * tool buttons, a slider, a progress bar and a three-tab statistics page control, each on its own
 * grid row.
 */
#include "mainwindow/PageScanResult.h"

#include "mainwindow/FormParts.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shows the body's note while none of the result panels placed in the body is shown.
class TEmptyBodyNote : public QObject {
public:
    // Parented to the body, so the filter is freed with the widget it watches. The note must be a
    // direct child of the body, because Update skips it by pointer among the body's direct
    // children.
    TEmptyBodyNote(QWidget *body, QLabel *note) : QObject(body), body_(body), note_(note) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        const QEvent::Type t = event->type();
        // A panel shown, hidden, added or freed: looked at once the change is complete.
        if (watched == body_ && !pending_ &&
            (t == QEvent::LayoutRequest || t == QEvent::ChildAdded || t == QEvent::ChildRemoved ||
             t == QEvent::Show)) {
            // pending_ folds a burst of events, such as a panel added and then laid out, into one
            // queued Update. It is cleared only when that Update runs.
            pending_ = true;
            // Queued so the check runs once the current event has been handled, not while the
            // change is still under way.
            QMetaObject::invokeMethod(
                this, [this] { Update(); }, Qt::QueuedConnection);
        }
        // Always false: the body still gets and handles every event the filter looks at.
        return false;
    }

private:
    void Update() {
        pending_ = false;
        bool shown = false;
        // Only direct children count, so widgets nested inside a panel do not matter. isHidden
        // tests the child's own hidden flag, so a panel that was never hidden counts as shown even
        // while the whole page is off screen.
        for (QWidget *child : body_->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child != note_ && !child->isHidden()) shown = true;
        // The note is touched only when its state must change. Showing or hiding it sends the body
        // a layout request, which queues one more Update; that Update finds nothing to change, so
        // the chain stops. Example: with one panel shown and the note visible, shown is true and
        // isHidden is false, so the note is hidden.
        if (note_->isHidden() != shown) note_->setVisible(!shown);
    }
    QWidget *body_;
    QLabel *note_;
    bool pending_ = false;
};

} // namespace

// Adds the page as a new tab of pcMain and returns it. The row gives the right panel all the extra
// width (stretch 1), while the left panel keeps its fixed width.
QWidget *BuildScanResultPage(QTabWidget *pcMain) {
    QWidget *page = AddTabPage(pcMain, "tsScanResult");
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *left = MakePanel(page, "pScanEmptyLeft");
    left->setFixedWidth(220);
    auto *ll = new QVBoxLayout(left);
    ll->setContentsMargins(16, 16, 16, 16);
    ll->addWidget(MakeControl<QLabel>(left, "lScanResultLeft"));
    ll->addWidget(MakeControl<QLabel>(left, "imScanResultLeft"));
    ll->addStretch(1);
    row->addWidget(left);

    auto *right = MakePanel(page, "pScanResultRight");
    auto *rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(0);
    auto *strip = MakePanel(right, "pScanResultTabs");
    strip->setMinimumHeight(34);
    rl->addWidget(strip);
    auto *body = MakePanel(right, "pScanResultBody");
    // The body takes all the height below the strip, which keeps at least 34 pixels.
    rl->addWidget(body, 1);
    {
        // Until a search has a result tab, the body says what to do instead of staying blank.
        auto *fill = new QVBoxLayout(body);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->setSpacing(0);
        auto *empty = MakeControl<QLabel>(body, "lScanResultEmpty");
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        empty->setContentsMargins(40, 40, 40, 40);
        fill->addWidget(empty, 1);
        // Installed after the note is added, so the note's own ChildAdded never reaches the
        // filter. The first check comes with the body's first show or layout request.
        body->installEventFilter(new TEmptyBodyNote(body, empty));
    }
    row->addWidget(right, 1);

    // Templates: never shown, copied by each result tab.
    auto *ref = MakeControl<QWidget>(page, "pScanResultRef");
    // Hidden before its layout is filled; its children are hidden with it, so no template ever
    // appears on the page.
    ref->hide();
    auto *grid = new QGridLayout(ref);
    // r gives each template its own row in a single column, whatever its type.
    int r = 0;
    for (const char *name :
         {"pLeftRef", "pRightRef", "pProgressRef", "pJobRunningRef", "pJobRunningRightRef",
          "sbStatsHistoRef", "dgScanRef", "pCellHintRef"})
        grid->addWidget(MakePanel(ref, name), r++, 0);
    for (const char *name :
         {"lNumFiles2ScanRef", "lNumFiles2ScanValueRef", "lNumGroupsFilesRef",
          "lNumGroupsFilesValueRef", "lNumFilesDuplRef", "lNumFilesDuplValueRef",
          "lVolumeFilesDuplRef", "lVolumeFilesDuplValueRef", "lVolumeRecovRef",
          "lVolumeRecovValueRef", "lDurationFilesRef", "lDurationFilesValueRef",
          "lNumFolders2ScanRef", "lNumFolders2ScanValueRef", "lNumGroupsFoldersRef",
          "lNumGroupsFoldersValueRef", "lNumFoldersDuplRef", "lNumFoldersDuplValueRef",
          "lVolumeFoldersDuplRef", "lVolumeFoldersDuplValueRef", "lDurationFoldersRef",
          "lDurationFoldersValueRef", "lProgressRef", "lJobRunningRef", "lHistoTitleRef",
          "lHistoExtRef", "lHistoValRef", "imLeftRef", "imProgressRef", "imStatsFilesRef",
          "imStatsFoldersRef", "imNumFiles2ScanRef", "imJobRunningRef", "imCellHintRef",
          "imCellHintZipRef", "imCellHintVisibleRef", "imCellHintReadOnlyRef",
          "imCellHintLinkRef"})
        grid->addWidget(MakeControl<QLabel>(ref, name), r++, 0);
    for (const char *name :
         {"sbPauseContinueRef", "sbStopRef", "sbFilterFTimageRef", "sbFilterFTvideoRef",
          "sbFilterFTaudioRef", "sbFilterFilesRef", "sbFilterFoldersRef", "bJobRunningRef"})
        grid->addWidget(MakeControl<QToolButton>(ref, name), r++, 0);
    grid->addWidget(MakeControl<QSlider>(ref, "tbCellsSizeRef"), r++, 0);
    grid->addWidget(MakeControl<QProgressBar>(ref, "pbPausingRef"), r++, 0);
    // A page control template whose three tab pages are added through AddTabPage, the same way the
    // Results page itself is added.
    auto *stats = new TPageControl(ref, "pcStatsRef");
    for (const char *name : {"tsStatsFilesRef", "tsStatsFoldersRef", "tsStatsHistoRef"})
        AddTabPage(stats, name);
    grid->addWidget(stats, r++, 0);
    return page;
}
