/*
 * Builds and drives one scan's presence in the window. In the tab strip it places a TScanTab
 * header with a caption, a close mark and a thin progress line. It also builds a result panel
 * holding the left controls and, when the factories provide them, a custom left panel and grid.
 * TScanResultTab is the scan's view: the scan calls its setters for buttons, progress, the pause
 * bar and the header states, and it forwards clicks back to the scan and the list. Most setters
 * check Alive and do nothing when it is false. TScanTabsStrip watches the strip's width and asks
 * the list to arrange the headers.
 */
#include "mainwindow/ScanResultTab.h"

#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanList.h"

#include "startup/Lang.h"
#include "ui/Msgdlg.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

namespace {

// The strip's height with one row when it has no minimum of its own.
constexpr int kDefaultStripHeight = 30;
// Side length in pixels of the square close mark.
constexpr int kCloseSize = 14;

// The two diagonals run from 3.5 to 10.5, leaving a 3.5-pixel margin inside the 14-pixel square.
// They are antialiased with a 1.6-pixel pen.
QPixmap ClosePicture(const QColor &color) {
    QPixmap pixmap(kCloseSize, kCloseSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.6));
    painter.drawLine(QPointF(3.5, 3.5), QPointF(10.5, 10.5));
    painter.drawLine(QPointF(10.5, 3.5), QPointF(3.5, 10.5));
    return pixmap;
}

// Copies the palette colour of role into the Window role and turns auto-fill on, so the widget
// paints a solid block of that colour.
void Fill(QWidget *w, QPalette::ColorRole role) {
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, p.color(role));
    w->setPalette(p);
}

// The panel's own button of that name, or a new one at that place.
QToolButton *SpeedButton(QWidget *parent, const char *name, const QRect &geometry,
                         const QString &hint, bool down) {
    // Only direct children are searched, so a panel from the factory can supply its own buttons. A
    // found button keeps its own geometry, but the checkable state, checked state, hint and
    // no-focus policy are applied either way.
    auto *b = parent->findChild<QToolButton *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    if (!b) {
        b = new QToolButton(parent);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(geometry);
    }
    b->setCheckable(true);
    b->setChecked(down);
    b->setToolTip(hint);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// The user types into a field: a focus change now would cut the word off.
bool TypingElsewhere(const QWidget *grid) {
    const QWidget *f = QApplication::focusWidget();
    // Nothing counts as typing when there is no focus, when the grid itself has focus, or when the
    // focused widget is hidden. Line edits, spin boxes and plain text edits always count; text
    // edits and combo boxes count only when editable.
    if (!f || f == grid || !f->isVisible()) return false;
    if (qobject_cast<const QLineEdit *>(f) || qobject_cast<const QAbstractSpinBox *>(f) ||
        qobject_cast<const QPlainTextEdit *>(f))
        return true;
    if (const auto *edit = qobject_cast<const QTextEdit *>(f)) return !edit->isReadOnly();
    if (const auto *combo = qobject_cast<const QComboBox *>(f)) return combo->isEditable();
    return false;
}

int ProgressFrameWidth(const QWidget *track) {
    const auto *frame = qobject_cast<const QFrame *>(track);
    // A track that is not a QFrame has no border, so its fill starts at the edge.
    return frame ? frame->frameWidth() : 0;
}

} // namespace

// ---- Header ----

TScanTab::TScanTab(int32_t number, QWidget *strip) : QWidget(strip), number_(number) {
    setObjectName(QStringLiteral("ScanTab"));
    // The header takes the strip's minimum height, or 30 pixels when the strip has none. The width
    // of 100 holds only until RefreshCaption fits it to the caption.
    const int height = strip->minimumHeight() > 0 ? strip->minimumHeight() : kDefaultStripHeight;
    resize(100, height);
    imBackground = new QWidget(this);
    imBackground->setObjectName(QStringLiteral("imBackground"));
    lCaption = new QLabel(this);
    lCaption->setObjectName(QStringLiteral("lCaption"));
    QFont f = lCaption->font();
    f.setPixelSize(11);
    lCaption->setFont(f);
    lCaption->move(10, 4);
    imClose = new QLabel(this);
    imClose->setObjectName(QStringLiteral("imClose"));
    imClose->setGeometry(0, 5, kCloseSize, kCloseSize);
    pTabProgress = new QWidget(this);
    pTabProgress->setObjectName(QStringLiteral("pTabProgress"));
    sTabProgress = new QWidget(pTabProgress);
    sTabProgress->setObjectName(QStringLiteral("sTabProgress"));
    // The fill starts at zero width and 2 pixels high. resizeEvent pins its track to the header's
    // bottom 2 pixels.
    sTabProgress->setGeometry(0, 0, 0, 2);
    Fill(sTabProgress, QPalette::Highlight);
    // With this filter, a mouse release on any of the three parts acts as a click (see
    // eventFilter).
    for (QWidget *w :
         {imBackground, static_cast<QWidget *>(lCaption), static_cast<QWidget *>(imClose)})
        w->installEventFilter(this);
    UpdateLook();
    RefreshCaption();
    show();
}

QString TScanTab::GetCaptionText() const {
    return GetLangStringArg(10220, " [" + QString::number(number_) + ']');
}

// The width follows the caption: the close mark sits 10 pixels right of the label, and the header
// ends 2 pixels past the mark. Example: a label at x 10 with width 60 puts the mark at 80 and
// makes the header 96 wide. The progress is reapplied because the track width changes.
void TScanTab::RefreshCaption() {
    lCaption->setText(GetCaptionText());
    lCaption->adjustSize();
    imClose->move(lCaption->x() + lCaption->width() + 10, imClose->y());
    resize(imClose->x() + imClose->width() + 2, height());
    SetProgress(progress_);
}

// Selection switches the background between Highlight and Base, and the text between
// HighlightedText and Text. The close mark is redrawn in the text colour.
void TScanTab::UpdateLook() {
    Fill(imBackground, bSelected ? QPalette::Highlight : QPalette::Base);
    QPalette p = lCaption->palette();
    p.setColor(QPalette::WindowText,
               palette().color(bSelected ? QPalette::HighlightedText : QPalette::Text));
    lCaption->setPalette(p);
    imClose->setPixmap(ClosePicture(p.color(QPalette::WindowText)));
}

void TScanTab::RefreshLook() {
    UpdateLook();
    Fill(sTabProgress, QPalette::Highlight);
}

void TScanTab::Select() {
    bSelected = true;
    UpdateLook();
}

void TScanTab::Deselect() {
    bSelected = false;
    UpdateLook();
}

// percent is a share of the track width, using integer arithmetic: 50 on a 96-pixel track gives 48
// pixels.
void TScanTab::SetProgress(int32_t percent) {
    progress_ = percent;
    sTabProgress->resize(pTabProgress->width() * percent / 100, 2);
}

void TScanTab::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    imBackground->setGeometry(rect());
    pTabProgress->setGeometry(0, height() - 2, width(), 2);
    // The stored percent is reapplied because the track has just taken the new width.
    sTabProgress->resize(pTabProgress->width() * progress_ / 100, 2);
}

// A release on the close mark calls OnCloseClick, and a release on the background or caption calls
// OnTabClick. The release is swallowed even when the callback is unset. Other events continue to
// the base class.
bool TScanTab::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == imClose) {
            if (OnCloseClick) OnCloseClick();
        } else if (OnTabClick) {
            OnTabClick();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Result tab ----

TScanResultTab::TScanResultTab(QWidget *rightPanel, QWidget *strip, TScanList *list)
    : rightPanel_(rightPanel), strip_(strip), list_(list) {}

// Optional global factories. When one is null, Build uses a plain left panel or shows no grid.
TResultGridFactory gResultGridFactory = nullptr;
TResultPanelFactory gResultPanelFactory = nullptr;

TScanResultTab::~TScanResultTab() {
    // Pops the wait cursor if this tab still holds it.
    SetCursor(kCursorDefault);
    // The grid's readers stop before the panel and the items go.
    grid_.reset();
    // A header or panel that is already gone gives null here, and deleting null does nothing.
    delete ScanTab.data();
    delete pScanResult.data();
}

void TScanResultTab::Build(TScan *scan) {
    // Build runs only once; it also returns when the panel or the strip is missing.
    if (built_ || !rightPanel_ || !strip_) return;
    scan_ = scan;
    const TScanCriteria &c = scan->Criteria;

    ScanTab = new TScanTab(scan->Params.SearchId, strip_);
    ScanTab->OnTabClick = [this] {
        if (list_) list_->ShowScan(scan_);
    };
    // Closing the header only asks the scan to delete itself.
    ScanTab->OnCloseClick = [this] { scan_->RequestDelete(); };

    // The main window's right panel keeps a body below the strip for the result panels; the
    // panel fills it (beside it, the two would share the height and leave half of it empty).
    QWidget *body = rightPanel_->findChild<QWidget *>(QStringLiteral("pScanResultBody"),
                                                      Qt::FindDirectChildrenOnly);
    QWidget *holder = body ? body : rightPanel_.data();
    // The fill layout is created only when the body has none yet, so later result panels reuse it.
    if (body && !body->layout()) {
        auto *fill = new QVBoxLayout(body);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->setSpacing(0);
    }
    pScanResult = new QWidget(holder);
    pScanResult->setObjectName(QStringLiteral("pScanResult"));
    pScanResult->hide();
    // The panel is added with stretch 1 only when the holder's layout is a box layout.
    if (auto *box = qobject_cast<QBoxLayout *>(holder->layout())) box->addWidget(pScanResult, 1);
    auto *row = new QHBoxLayout(pScanResult);
    row->setContentsMargins(0, 0, 0, 0);
    // The fallback left panel is fixed at 202 by 422 pixels.
    pLeft = gResultPanelFactory ? gResultPanelFactory(pScanResult, scan) : nullptr;
    if (!pLeft) {
        pLeft = new QWidget(pScanResult);
        pLeft->setObjectName(QStringLiteral("pLeft"));
        pLeft->setFixedWidth(202);
        pLeft->setMinimumHeight(422);
    }
    row->addWidget(pLeft);
    if (gResultGridFactory) {
        grid_ = gResultGridFactory(pScanResult, scan);
        if (grid_) {
            // The grid above its status bar; both stay children of the result panel.
            auto *column = new QVBoxLayout;
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            column->addWidget(grid_->Widget(), 1);
            if (QWidget *status = grid_->StatusBar()) column->addWidget(status);
            row->addLayout(column, 1);
        }
    }
    // The grid takes the width; without one the panel stays on the left.
    if (!grid_) row->addStretch(1);

    lNumThreads = new QLabel(pLeft);
    lNumThreads->setObjectName(QStringLiteral("lNumThreads"));
    lNumThreads->setGeometry(10, 400, 80, 14);
    QFont small = lNumThreads->font();
    small.setPixelSize(11);
    lNumThreads->setFont(small);
    lNumThreads->hide();

    // When the factory's panel already holds a button of this name, it is reused and these
    // coordinates are ignored.
    sbPauseContinue = SpeedButton(pLeft, "sbPauseContinue", {106, 297, 84, 26},
                                  GetLangString(11182) + " / " + GetLangString(11186), false);
    sbPauseContinue->setText(GetLangString(11182));
    sbStop = SpeedButton(pLeft, "sbStop", {12, 297, 84, 26}, GetLangString(11184), false);
    sbStop->setText(GetLangString(11184));
    QObject::connect(sbStop, &QToolButton::clicked, [this] { scan_->OnStopClick(); });
    QObject::connect(sbPauseContinue, &QToolButton::clicked,
                     [this] { scan_->OnPauseResumeClick(); });

    // The media filters belong to the media modes, the files and folders ones to identical
    // content; a media filter is usable only for a kind the criteria look for.
    const bool identical = c.iMode == 0;
    struct Media {
        QToolButton **button;
        const char *name;
        int left, hint, kind;
    };
    // Kinds 1 to 3 are passed to IsMediaEnabled for image, video and audio. When iMode is 0, all
    // three are hidden and disabled, and sbFilterFiles is shown instead.
    for (const Media &m : {Media{&sbFilterFTimage, "sbFilterFTimage", 15, 11450, 1},
                           Media{&sbFilterFTvideo, "sbFilterFTvideo", 80, 11451, 2},
                           Media{&sbFilterFTaudio, "sbFilterFTaudio", 144, 11452, 3}}) {
        *m.button = SpeedButton(pLeft, m.name, {m.left, 345, 40, 26}, GetLangString(m.hint), true);
        (*m.button)->setEnabled(!identical && c.IsMediaEnabled(m.kind));
        (*m.button)->setVisible(!identical);
    }
    sbFilterFiles =
        SpeedButton(pLeft, "sbFilterFiles", {40, 345, 40, 26}, GetLangString(10536), true);
    sbFilterFiles->setVisible(identical);
    sbFilterFolders =
        SpeedButton(pLeft, "sbFilterFolders", {120, 345, 40, 26}, GetLangString(10537), true);
    // The folders button starts disabled; its visibility follows bModeIdentical, not iMode.
    sbFilterFolders->setEnabled(false);
    sbFilterFolders->setVisible(c.bModeIdentical);
    QObject::connect(sbFilterFolders, &QToolButton::clicked,
                     [this] { scan_->OnDuplicateFoldersClick(); });

    pbPausing = new QProgressBar(pLeft);
    pbPausing->setObjectName(QStringLiteral("pbPausing"));
    pbPausing->setGeometry(107, 323, 82, 3);
    pbPausing->setTextVisible(false);
    pbPausing->hide();

    // The progress track is reused from the panel when it holds one, or else created as a sunken
    // 183-by-16 frame.
    pProgress = pLeft->findChild<QWidget *>(QStringLiteral("pProgress"), Qt::FindDirectChildrenOnly);
    if (!pProgress) {
        auto *frame = new QFrame(pLeft);
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        frame->setLineWidth(1);
        pProgress = frame;
        pProgress->setObjectName(QStringLiteral("pProgress"));
        pProgress->setGeometry(9, 275, 183, 16);
    }
    const int frameWidth = ProgressFrameWidth(pProgress);
    sProgress = pProgress->findChild<QWidget *>(QStringLiteral("sProgress"));
    if (sProgress) {
        // The panel's fill is drawn in its theme's colour at every scale.
        imProgress = sProgress;
    } else {
        imProgress = new QWidget(pProgress);
        imProgress->setObjectName(QStringLiteral("imProgress"));
        // The created fill sits inside the frame border: a 16-pixel track with a 1-pixel frame
        // gives a 14-pixel fill height.
        imProgress->setGeometry(frameWidth, frameWidth, 0, pProgress->height() - 2 * frameWidth);
        Fill(imProgress, QPalette::Highlight);
        sProgress = new QWidget(pProgress);
        sProgress->setObjectName(QStringLiteral("sProgress"));
        sProgress->setGeometry(0, 0, 0, pProgress->height() - frameWidth);
        Fill(sProgress, QPalette::Highlight);
    }
    lProgress = pProgress->findChild<QLabel *>(QStringLiteral("lProgress"));
    if (!lProgress) {
        lProgress = new QLabel(QStringLiteral("100%"), pProgress);
        lProgress->setObjectName(QStringLiteral("lProgress"));
        QFont bold = lProgress->font();
        bold.setPixelSize(12);
        bold.setBold(true);
        lProgress->setFont(bold);
    }
    // The label spans the track, its text centred, so a longer text never runs off its end.
    lProgress->setAlignment(Qt::AlignCenter);
    lProgress->setGeometry(0, 0, pProgress->width(), pProgress->height());
    lProgress->raise();

    // built_ is set before the scan pushes its thread display and status, so those calls reach the
    // new controls.
    built_ = true;
    scan->UpdateThreadsDisplay(false);
    ScanTab->RefreshCaption();
    // The new controls take the state of the status the scan is in.
    scan->SetScanStatus(scan->Status);
    if (list_) list_->ArrangeScanButtons();
}

// Returns null before Build or for a value outside the three cases.
QToolButton *TScanResultTab::Button(eScanButton button) const {
    if (!Alive()) return nullptr;
    switch (button) {
    case eScanButton::Stop: return sbStop;
    case eScanButton::PauseResume: return sbPauseContinue;
    case eScanButton::DuplicateFolders: return sbFilterFolders;
    }
    return nullptr;
}

// At most one override cursor is pushed. Entering the hourglass pushes it, leaving pops it, and a
// call that repeats the current state does nothing, so pushes and pops stay paired. Any value
// other than kCursorHourGlass counts as leaving.
void TScanResultTab::SetCursor(int32_t cursor) {
    const bool hourglass = cursor == kCursorHourGlass;
    if (hourglass == cursorHeld_) return;
    if (hourglass)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
    cursorHeld_ = hourglass;
}

void TScanResultTab::SetButtonEnabled(eScanButton button, bool enabled) {
    if (QToolButton *b = Button(button)) b->setEnabled(enabled);
}

void TScanResultTab::SetButtonDown(eScanButton button, bool down) {
    if (QToolButton *b = Button(button)) b->setChecked(down);
}

bool TScanResultTab::ButtonEnabled(eScanButton button) const {
    const QToolButton *b = Button(button);
    return b && b->isEnabled();
}

bool TScanResultTab::ButtonDown(eScanButton button) const {
    const QToolButton *b = Button(button);
    return b && b->isChecked();
}

void TScanResultTab::ShowPausingBar(bool visible) {
    if (Alive()) pbPausing->setVisible(visible);
}

bool TScanResultTab::PausingBarVisible() const {
    return Alive() && !pbPausing->isHidden();
}

void TScanResultTab::SetPausingBar(int32_t max, int32_t position) {
    if (!Alive()) return;
    // A negative max keeps the current maximum and only moves the position.
    if (max >= 0) pbPausing->setMaximum(max);
    pbPausing->setValue(position);
}

void TScanResultTab::HeaderHook(eHeaderHook hook) {
    // OnHeaderHook is called only while Alive. The header is updated whenever it exists, and Ended
    // also moves focus to the grid.
    if (OnHeaderHook && Alive()) OnHeaderHook(hook);
    if (!ScanTab) return;
    switch (hook) {
    case eHeaderHook::Run: ScanTab->OnStatusRun(); break;
    case eHeaderHook::Stopped: ScanTab->OnStatusStopped(); break;
    case eHeaderHook::Ended:
        ScanTab->OnStatusEnded();
        FocusGrid();
        break;
    }
}

QString TScanResultTab::CaptionText() const {
    return ScanTab ? ScanTab->GetCaptionText() : QString();
}

void TScanResultTab::ShowProgress(float percent, const QString &label) {
    // The header line gets the truncated percent even before Build.
    if (ScanTab) ScanTab->SetProgress(int32_t(percent));
    if (!Alive()) return;
    lProgress->setText(label);
    // The fill runs inside the track's frame (the summary panel's track has none).
    const int track = pProgress->width() - 2 * ProgressFrameWidth(pProgress);
    const int fill = int(percent * float(track) / 100.0f);
    QWidget *bar = pProgress->devicePixelRatioF() == 1.0 ? imProgress : sProgress;
    bar->resize(std::max(0, fill), bar->height());
    if (OnProgressShown) OnProgressShown(percent);
}

void TScanResultTab::ShowThreadsLabel(const QString &text) {
    if (!Alive()) return;
    lNumThreads->setText(text);
    lNumThreads->adjustSize();
    lNumThreads->show();
}

// Takes ownership of batch: it is freed and deleted on both paths. With a grid, the batch is
// handed over. Without one, only the counters move: two new groups of 3 and 4 items plus 2 updated
// items add 2 to the group numbering and count, and 9 to the file count.
void TScanResultTab::AddGroups(TGroupChanges *batch) {
    if (grid_) {
        grid_->AddGroups(*batch);
        batch->Free();
        delete batch;
        return;
    }
    if (batch->NewGroups) {
        for (const nsScan::TGroupItems *g : *batch->NewGroups) {
            ++groupNumbering_;
            ++groupCount_;
            fileCount_ += g->Count();
        }
    }
    // Items that joined groups shown before.
    if (batch->UpdatedItems) fileCount_ += int64_t(batch->UpdatedItems->size());
    batch->Free();
    delete batch;
}

// Without a grid, these read the counters kept by AddGroups; the duplicate volume is then 0.
int64_t TScanResultTab::GridGroupNumbering() const {
    return grid_ ? grid_->GroupNumbering() : groupNumbering_;
}

int64_t TScanResultTab::GridGroupCount() const {
    return grid_ ? grid_->GroupCount() : groupCount_;
}

int64_t TScanResultTab::GridFileCount() const {
    return grid_ ? grid_->FileCount() : fileCount_;
}

int64_t TScanResultTab::GridDuplicateVolume() const {
    return grid_ ? grid_->DuplicateVolume() : 0;
}

void TScanResultTab::RefreshSelectionStatus() {
    if (grid_) grid_->RefreshSelection();
}

void TScanResultTab::ScanClosing() {
    if (grid_) grid_->Release();
}

// False when the hint box does not exist.
bool TScanResultTab::ShowHints() const {
    return cbShowHint && cbShowHint->isChecked();
}

void TScanResultTab::ShowWarning(const QString &text) {
    ShowMsgDlg(text, eMsgKind::Warning, mbOk);
}

// Returns the dialog's answer.
int32_t TScanResultTab::Confirm(const QString &text) {
    return ShowMsgDlg(text, eMsgKind::Confirmation, mbYesNo);
}

void TScanResultTab::RunAutomation() {
    if (OnAutomation) OnAutomation();
}

int32_t TScanResultTab::HeaderWidth() const {
    return ScanTab ? ScanTab->width() : 0;
}

int32_t TScanResultTab::HeaderHeight() const {
    return ScanTab ? ScanTab->height() : 0;
}

void TScanResultTab::MoveHeader(int32_t left, int32_t top) {
    if (ScanTab) ScanTab->move(left, top);
}

bool TScanResultTab::ResultVisible() const {
    return pScanResult && !pScanResult->isHidden();
}

// Showing the panel selects the header and moves focus to the grid; hiding it deselects the
// header.
void TScanResultTab::ShowResult(bool visible) {
    if (pScanResult) pScanResult->setVisible(visible);
    if (!ScanTab) return;
    if (visible) {
        ScanTab->Select();
        FocusGrid();
    } else {
        ScanTab->Deselect();
    }
}

void TScanResultTab::FocusGrid() {
    if (!grid_ || !grid_->Widget()) return;
    // Once the page shows the tab: the keys (Ctrl+A, Delete, the menu key) then reach the
    // results without a click into them first.
    QPointer<QWidget> grid = grid_->Widget();
    // The zero-delay timer runs after the current event. The QPointer and the timer's context both
    // cover the grid being deleted. Focus is skipped when the grid is hidden, disabled or already
    // focused, or when the user is typing in another field.
    QTimer::singleShot(0, grid, [grid] {
        if (!grid || !grid->isVisible() || !grid->isEnabled() || grid->hasFocus()) return;
        if (TypingElsewhere(grid)) return;
        grid->setFocus(Qt::OtherFocusReason);
    });
}

// ---- Strip and main page ----

TScanTabsStrip::TScanTabsStrip(QWidget *strip, QStackedWidget *pcMain, QWidget *configPage,
                               QWidget *resultPage)
    : strip_(strip), pcMain_(pcMain), configPage_(configPage), resultPage_(resultPage),
      minHeight_(strip->minimumHeight() > 0 ? strip->minimumHeight() : kDefaultStripHeight) {
    // The filter is how the strip's resizes reach this object.
    strip->installEventFilter(this);
}

int32_t TScanTabsStrip::ContainerWidth() const {
    return strip_ ? strip_->width() : 0;
}

void TScanTabsStrip::SetContainerHeight(int32_t height) {
    if (strip_) strip_->setFixedHeight(height);
}

void TScanTabsStrip::ShowResultPage(bool result) {
    QWidget *page = result ? resultPage_ : configPage_;
    if (pcMain_ && page) pcMain_->setCurrentWidget(page);
}

// Only a change of width rearranges the headers. arranging_ blocks a nested call if the arranging
// resizes the strip again.
bool TScanTabsStrip::eventFilter(QObject *watched, QEvent *event) {
    if (watched == strip_ && event->type() == QEvent::Resize && strip_->width() != lastWidth_) {
        lastWidth_ = strip_->width();
        if (list_ && !arranging_) {
            arranging_ = true;
            list_->ArrangeScanButtons();
            arranging_ = false;
        }
    }
    return QObject::eventFilter(watched, event);
}
