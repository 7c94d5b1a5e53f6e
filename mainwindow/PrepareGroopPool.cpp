// The identification window: dealing, counters, pause, cancel and the one end report.
#include "mainwindow/PrepareGroopPool.h"

#include "core/Logs.h"
#include "core/NumText.h"
#include "filetypes/IdCards.h"
#include "platform/Messages.h"
#include "scan/Scan.h"
#include "scan/folders/DuplicateFolders.h"
#include "sources/Zip.h"
#include "startup/Lang.h"
#include "ui/VisibleText.h"
#include "ui/theme/Theme.h"
#include "ui/theme/ThemeValues.h"
#include "ui/theme/Themes.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

using namespace identify;

namespace {

// Log file name passed with every LogInfo call of this window.
const QString kLogFile = QStringLiteral("PrepareGroupPool");

// Milliseconds from the monotonic clock, so a pause interval is unaffected by changes to the wall
// clock. Only the difference of two values means anything.
uint64_t TickMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Formats a counter with a space as thousands separator and the sign kept outside it: -1234 gives
// the digits "1234", and "-" goes before the separated digits. Negating through int64_t keeps the
// lowest int32_t value from overflowing.
QString Counter(int32_t value) {
    const QString digits = QString::number(value < 0 ? -int64_t(value) : value);
    return (value < 0 ? QStringLiteral("-") : QString()) +
           InsertThousandsSeparator(digits, QStringLiteral(" "));
}

// An interface text of the language table, or the built-in English one before any table.
QString Lang(int id, const char *builtIn) {
    // An empty text from the table falls back to the built-in one, so a missing entry never leaves
    // a blank caption.
    const QString text = GetLangString(id);
    return text.isEmpty() ? QString::fromUtf8(builtIn) : text;
}

void LogInfo(const QString &method, const QString &text, uint32_t level = llInfo,
             const QString &dump = QString()) {
    // Nothing is logged while gLogs is null.
    if (gLogs) gLogs->Log(kLogFile, 0, method, text, level, dump);
}

} // namespace

// Builds the controls, arms the one-second timer that first shows the window, and deals the work
// to the threads. The scan side may still be null here, because nothing in the constructor calls
// it.
TfPrepareGroopPool::TfPrepareGroopPool(QWidget *owner, IdentificationOwner *scanSide,
                                       const IdentifyParams &params, std::vector<ScanPath> paths,
                                       QStringList compareFiles, int32_t diskCount,
                                       std::function<int32_t(const QString &)> diskOf,
                                       int32_t searchId)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint),
      scanSide_(scanSide), params_(params), paths_(std::move(paths)),
      compareFiles_(std::move(compareFiles)), diskCount_(diskCount), diskOf_(std::move(diskOf)) {
    setObjectName(QStringLiteral("fPrepareGroopPool"));
    // Example: search id 7 gives the translated title followed by "  [7]".
    setWindowTitle(Lang(13500, "Identification of files to analyze…") + "  [" +
                   QString::number(searchId) + u']');
    setFixedSize(546, 182);

    pTop = new QFrame(this);
    pTop->setObjectName(QStringLiteral("pTop"));
    pTop->setAutoFillBackground(true);
    pTop->setFixedHeight(118);
    lNumFiles = new QLabel(Lang(13520, "Number of files"), pTop);
    lNumItems = new QLabel(Lang(11152, "Files to analyze"), pTop);
    imNumFiles = new QLabel(pTop);
    imNumItems = new QLabel(pTop);
    imProgress = new QLabel(pTop);
    imProgress->setObjectName(QStringLiteral("imProgress"));
    lNumFilesValue = new QLabel(QStringLiteral("0"), pTop);
    lNumItemsValue = new QLabel(QStringLiteral("0"), pTop);
    QFont bold = lNumItemsValue->font();
    bold.setBold(true);
    // Both counters share a bold font 1.6 times the label's size; InitForm may replace it with the
    // theme's number font.
    bold.setPointSizeF(bold.pointSizeF() * 1.6);
    lNumFilesValue->setFont(bold);
    lNumItemsValue->setFont(bold);
    lFileInProgress = new QLabel(pTop);
    lFileInProgress->setObjectName(QStringLiteral("lFileInProgress"));
    lFileInProgress->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A fixed-pitch font at a fixed width lets the constructor turn that width into the character
    // count used to elide the path.
    lFileInProgress->setFixedWidth(513);
    // A path is outside data: never read as markup.
    lFileInProgress->setTextFormat(Qt::PlainText);

    lNumFilesValue->setObjectName(QStringLiteral("lNumFilesValue"));
    lNumItemsValue->setObjectName(QStringLiteral("lNumItemsValue"));
    auto *counters = new QHBoxLayout;
    counters->addWidget(imNumFiles);
    auto *files = new QVBoxLayout;
    files->addWidget(lNumFiles);
    files->addWidget(lNumFilesValue);
    auto *items = new QVBoxLayout;
    items->addWidget(lNumItems);
    items->addWidget(lNumItemsValue);
    counters->addLayout(files);
    counters->addWidget(imNumItems);
    counters->addLayout(items);
    counters->addStretch(1);
    counters->addWidget(imProgress);
    auto *top = new QVBoxLayout(pTop);
    top->addLayout(counters);
    top->addWidget(lFileInProgress);

    bPause = new QPushButton(Lang(11182, "Pause"), this);
    bPause->setToolTip(Lang(11197, "Pause the search"));
    bScan = new QPushButton(Lang(13532, "Search"), this);
    bScan->setToolTip(Lang(13533, "Start the search now with the files already identified"));
    // Search is the default button, so Enter starts the comparison early; Esc does nothing because
    // reject is empty.
    bScan->setDefault(true);
    bCancel = new QPushButton(Lang(124, "Cancel"), this);
    bCancel->setToolTip(Lang(13531, "Completely cancel the duplicate search"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(bPause);
    buttons->addStretch(1);
    buttons->addWidget(bScan);
    buttons->addWidget(bCancel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(pTop);
    layout->addLayout(buttons);
    connect(bPause, &QPushButton::clicked, this, &TfPrepareGroopPool::bPauseClick);
    connect(bScan, &QPushButton::clicked, this, &TfPrepareGroopPool::bScanClick);
    connect(bCancel, &QPushButton::clicked, this, &TfPrepareGroopPool::bCancelClick);

    // tStatus fires once, after one second. End stops it, so an identification that finishes
    // sooner never shows the window.
    tStatus = new QTimer(this);
    tStatus->setSingleShot(true);
    tStatus->setInterval(1000);
    connect(tStatus, &QTimer::timeout, this, &TfPrepareGroopPool::ShowDialog);
    tStatus->start();
    tProgress = new QTimer(this);
    // The Tag property counts the animation frames shown so far; tProgressTimer reads and
    // increments it.
    tProgress->setProperty("Tag", 0);
    connect(tProgress, &QTimer::timeout, this, &TfPrepareGroopPool::tProgressTimer);
    // InitForm runs after tProgress exists, because it sets the animation interval.
    InitForm();

    // Width of a space in the fixed font, at least 1 so the division never divides by zero. With
    // the fixed 513-pixel width and a 7-pixel space, 73 characters fit.
    const int charWidth =
        std::max(1, QFontMetrics(lFileInProgress->font()).horizontalAdvance(u' '));
    maxPathChars_ = lFileInProgress->width() / charWidth;

    // When no location or file was dealt to a thread, the scan is marked empty, and
    // StartIdentification ends it at once with status 3.
    if (!CreateDevicesPath()) status_ = 3;
}

// Threads are told to end and are waited for before the pause is closed and the scan is deleted. A
// cancelled (2) or empty (3) scan is deleted at most once, guarded by scanDeleted_.
TfPrepareGroopPool::~TfPrepareGroopPool() {
    destroying_ = true; // end reports that arrive now report nothing
    StopThreads();
    for (auto &t : threads_) t->WaitFor();
    threads_.clear();
    ClosePause();
    if ((status_ == 2 || status_ == 3) && !scanDeleted_) {
        scanDeleted_ = true;
        scanSide_->DeleteScan();
    }
}

bool TfPrepareGroopPool::CreateDevicesPath() {
    // At least one thread is made, even when diskCount_ is 0 or less, so paths mapped to disk 0
    // have a thread.
    for (int32_t i = 0; i < std::max(diskCount_, 1); ++i)
        threads_.push_back(std::make_unique<TDevicePathsTh>(i, params_, this));
    // Without diskOf_, everything goes to disk 0; an index outside the thread list becomes -1.
    // Example: with two threads and diskOf_ giving 5, the result is -1, so the location is logged
    // and skipped.
    auto diskOf = [this](const QString &path) -> int32_t {
        const int32_t i = diskOf_ ? diskOf_(path) : 0;
        return i >= 0 && i < int32_t(threads_.size()) ? i : -1;
    };
    bool dealt = false;
    // Compare mode deals only the compare files and ignores paths_; otherwise only the paths are
    // dealt.
    if (params_.CompareFilesMode) {
        for (const QString &f : compareFiles_) {
            const int32_t i = diskOf(f);
            if (i < 0) {
                LogInfo(QStringLiteral("CreateDevicesPath"),
                        QStringLiteral("No TDevice found for this file to scan"), llWarning, f);
                continue;
            }
            threads_[size_t(i)]->CompareFiles.append(f);
            dealt = true;
        }
    } else {
        for (const ScanPath &p : paths_) {
            const int32_t i = diskOf(p.Path);
            if (i < 0) {
                LogInfo(QStringLiteral("CreateDevicesPath"),
                        QStringLiteral("No TDevice found for this path to scan"), llWarning,
                        p.Path);
                continue;
            }
            threads_[size_t(i)]->Paths.push_back(p);
            dealt = true;
        }
    }
    // True when at least one location or file got a thread.
    return dealt;
}

// Status 3 ends at once through End and still returns true. Otherwise only threads with work are
// counted and started, and a false result means the end comes later from ThreadDone.
bool TfPrepareGroopPool::StartIdentification() {
    if (status_ == 3) {
        End(3);
        return true;
    }
    runningThreads_ = 0;
    // runningThreads_ is counted in full before any thread starts, so a thread that finishes
    // quickly cannot bring it to zero while others are still waiting to start.
    for (auto &t : threads_)
        if (!t->Paths.empty() || !t->CompareFiles.isEmpty()) ++runningThreads_;
    if (runningThreads_ == 0) return true;
    bool first = true;
    for (auto &t : threads_) {
        if (t->Paths.empty() && t->CompareFiles.isEmpty()) continue;
        // Only the first thread started gets First set.
        t->First = first;
        first = false;
        t->Start();
    }
    return false;
}

void TfPrepareGroopPool::InitForm() {
    // Theme fonts and colours, when a theme was loaded.
    if (!Theme.DefaultFont.Face.isEmpty() && Theme.DefaultFont.Size != 0) {
        // The whole window takes the theme font; the items label takes only its face.
        ApplyThemeFont(this, Theme.DefaultFont, tfAll, 1.0f);
        ApplyThemeFont(lNumItems, Theme.DefaultFont, tfFace, 1.0f);
    }
    // A bottom margin in pixels; it stays 0 for any face not listed.
    int32_t lift = 0;
    if (!Theme.PrepareGroupPoolNumFont.Face.isEmpty() && Theme.PrepareGroupPoolNumFont.Size != 0) {
        ApplyThemeFont(lNumItemsValue, Theme.PrepareGroupPoolNumFont, tfAll, 1.0f);
        const QString face = Theme.PrepareGroupPoolNumFont.Face;
        // Faces whose figures sit low are lifted.
        if (face == "Segoe Print")
            lift = 12;
        else if (face == "Livingstone")
            lift = 5;
        else if (face == "Fvriosa")
            lift = 6;
        else if (face == "Counter Flipper")
            lift = 2;
    }
    lNumItemsValue->setContentsMargins(0, 0, 0, lift);
    lNumFilesValue->setContentsMargins(0, 0, 0, lift);
    // The files counter copies the items counter's font and palette, so both match whether or not
    // a theme number font was applied.
    lNumFilesValue->setFont(lNumItemsValue->font());
    lNumFilesValue->setPalette(lNumItemsValue->palette());
    lNumFiles->setFont(lNumItems->font());
    // Colours are set only when the theme gives the top and bottom message-box backgrounds
    // different colours.
    if (Theme.ColorMsgBoxTopBack != Theme.ColorMsgBoxBottomBack) {
        SetWidgetFontColor(lFileInProgress, Theme.ColorMsgBoxTopFont);
        SetWidgetBackColor(pTop, Theme.ColorMsgBoxTopBack);
        SetWidgetBackColor(this, Theme.ColorMsgBoxBottomBack);
    }
    // A theme interval of 0 or less falls back to 100 ms between animation frames.
    tProgress->setInterval(Theme.AnimSearchingTimer > 0 ? Theme.AnimSearchingTimer : 100);
    // Without progress frames, the picture keeps a 66 by 66 box.
    const QSize frame =
        Theme.ilProgressCell.Count() > 0 ? Theme.ilProgressCell.Size : QSize(66, 66);
    imProgress->setFixedSize(frame);
    // The pictures are read from the current theme's folder; without Themes, both stay empty.
    if (Themes) {
        const QString folder = GetCurrentThemeFolder(*Themes) + "/Common/PrepareGroupPool/";
        imNumFiles->setPixmap(QPixmap(folder + "imNumFiles.png"));
        imNumItems->setPixmap(QPixmap(folder + "imNumItems.png"));
    }
}

// Shows the next frame of the theme's progress animation in a cycle: with 12 frames and Tag 25,
// frame 1 is shown and Tag becomes 26. Without frames it does nothing and Tag stays as it is.
void TfPrepareGroopPool::tProgressTimer() {
    const int count = Theme.ilProgressCell.Count();
    if (count == 0) return;
    const int tag = tProgress->property("Tag").toInt();
    imProgress->setPixmap(QPixmap::fromImage(Theme.ilProgressCell.Images[tag % count]));
    tProgress->setProperty("Tag", tag + 1);
}

// The dialog is made first with no scan side, because the list takes the dialog when it adds the
// scan. The side is set once the scan exists.
TfPrepareGroopPool *TfPrepareGroopPool::CreateForScan(
    QWidget *owner, TScanList *list, platform::MessageReceiver *mainWindow, IScanWindow *scanWindow,
    const TScanCriteria &criteria, const IdentifyParams &identifyParams,
    std::vector<ScanPath> paths, QStringList compareFiles, int32_t diskCount,
    std::function<int32_t(const QString &)> diskOf,
    const std::vector<std::vector<TShareDesc>> &shares, bool commandLineRun) {
    // The location strings are taken before paths is moved into the dialog.
    QStringList locations;
    for (const ScanPath &p : paths) locations << p.Path;
    auto *dialog = new TfPrepareGroopPool(owner, nullptr, identifyParams, std::move(paths),
                                          std::move(compareFiles), diskCount, std::move(diskOf),
                                          identifyParams.SearchId);
    // A shown window is freed by its close; End frees a window that was never shown.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    TScan *scan = list->AddScan(
        dialog, std::make_unique<TScan>(scanWindow, mainWindow,
                                        static_cast<const TScanParams &>(identifyParams), criteria,
                                        locations, commandLineRun, shares));
    // ownSide_ owns the side and scanSide_ points at it, so the rest of the dialog uses a single
    // pointer whoever owns the side.
    dialog->ownSide_ = std::make_unique<TScanListOwner>(list, scan, mainWindow, dialog);
    dialog->scanSide_ = dialog->ownSide_.get();
    return dialog;
}

TDuplicateFolders *TScanListOwner::FastFolderSearch() {
    // Made with the scan, before the identification starts: the walking threads only read it.
    TDuplicateFolders *search = scan_->DuplicateFolders.get();
    // Null unless the scan has a duplicate-folder search and it runs in fast mode.
    return search && search->IsFastMode() ? search : nullptr;
}

void TScanListOwner::AddFile(int32_t kind, int32_t diskIndex, const FoundFile &file) {
    scan_->AddFoundFile(kind, diskIndex, file);
}

void *TScanListOwner::PrepareFile(int32_t kind, int32_t diskIndex, const FoundFile &file) {
    return scan_->PrepareFoundFile(kind, diskIndex, file);
}

void TScanListOwner::CommitFile(int32_t kind, int32_t diskIndex, void *prepared) {
    scan_->CommitFoundFile(kind, diskIndex, static_cast<TScanItem *>(prepared));
}

void TScanListOwner::ExpectCommits(int32_t kind, int32_t diskIndex, size_t count) {
    scan_->ExpectFoundFiles(kind, diskIndex, count);
}

// FoldersFound is written only while the scan is still in the list. The message, carrying the
// dialog pointer and the status, is posted even when the scan is gone.
void TScanListOwner::IdentificationEnded(int32_t status, int32_t foldersTotal) {
    if (list_->Contains(scan_)) scan_->FoldersFound = foldersTotal;
    if (mainWindow_)
        platform::PostMessage(mainWindow_, scanmsg::kIdentificationEnded, uintptr_t(dialog_),
                              status);
}

void TScanListOwner::WalkGaps(int32_t foldersSkipped, const QStringList &missingLocations,
                              const QStringList &foldersNotRead,
                              const QStringList &filesExcluded, const QStringList &ownLeftOut) {
    // Nothing is recorded for a scan that is no longer in the list.
    if (!list_->Contains(scan_)) return;
    scan_->OwnFoldersLeftOut = ownLeftOut;
    scan_->FoldersSkipped = foldersSkipped;
    scan_->LocationsMissing = missingLocations;
    scan_->FoldersNotRead = foldersNotRead;
    scan_->FilesExcluded = filesExcluded;
}

// The dialog is removed from the pending entries before its scan is deleted; the main window then
// gets a message with both arguments 0.
void TScanListOwner::DeleteScan() {
    list_->RemovePending(dialog_);
    list_->DeleteScan(scan_, false);
    if (mainWindow_) platform::PostMessage(mainWindow_, scanmsg::kIdentificationGone, 0, 0);
}

IScanDeviceClient *TScanListOwner::Devices() {
    return list_->Contains(scan_) ? scan_->Devices : nullptr;
}

int32_t TfPrepareGroopPool::WalkDevice(const QString &device, const QString &objectId,
                                       const std::function<void(const DeviceFile &)> &fn) {
    // Without a scan side, the walk gets a null device client.
    return WalkScanDevice(scanSide_ ? scanSide_->Devices() : nullptr, device, objectId, fn);
}

// Pause time adds up over several pauses, and only while the scan is still in the list.
void TScanListOwner::AddPauseTime(uint64_t ms) {
    if (list_->Contains(scan_)) scan_->TimePaused += ms;
}

// Stops both timers, counts any open pause, and hands over the gaps collected from all threads
// before the end report.
void TfPrepareGroopPool::End(int32_t status) {
    tStatus->stop();
    tProgress->stop();
    ClosePause();
    scanSide_->WalkGaps(foldersSkipped_, missingLocations_, foldersNotRead_, filesExcluded_,
                        ownLeftOut_);
    if (ownSide_) {
        // A posted message: it arrives after this call, whatever becomes of the dialog.
        scanSide_->IdentificationEnded(status, foldersTotal_);
        close();
        // A window never shown is not freed by its close: free it here.
        deleteLater();
        return;
    }
    // Delivered through the event loop, as a posted message would be.
    QMetaObject::invokeMethod(
        this,
        [side = scanSide_, status, folders = foldersTotal_] {
            side->IdentificationEnded(status, folders);
        },
        Qt::QueuedConnection);
    close();
}

// Runs once, from tStatus: starts the animation, draws its first frame at once rather than after
// one interval, then shows the window.
void TfPrepareGroopPool::ShowDialog() {
    tStatus->stop();
    tProgress->start();
    tProgressTimer();
    show();
}

// The arguments are increments added to running totals. The folder total is shown nowhere and only
// goes into the end report. The path line changes only when a folder or file is given, so an
// update with both empty keeps the last path.
void TfPrepareGroopPool::UpdateCounters(int32_t files, int32_t folders, int32_t items,
                                        const QString &folder, const QString &file) {
    filesTotal_ += files;
    foldersTotal_ += folders;
    itemsTotal_ += items;
    lNumFilesValue->setText(Counter(filesTotal_));
    lNumItemsValue->setText(Counter(itemsTotal_));
    if (!folder.isEmpty() || !file.isEmpty())
        lFileInProgress->setText(VisibleName(ElideProgressPath(folder, file, maxPathChars_)));
}

// A null thread only counts down. Reports during destruction, and the last one while the main
// window is closing, end nothing. Otherwise the last thread ends the phase with status_: 0 when no
// button was used, 1 after Search, 2 after Cancel.
void TfPrepareGroopPool::ThreadDone(TDevicePathsTh *thread) {
    if (thread) {
        foldersSkipped_ += thread->FoldersSkipped();
        missingLocations_ << thread->MissingLocations();
        foldersNotRead_ << thread->FoldersNotRead();
        filesExcluded_ << thread->FilesExcluded();
        ownLeftOut_ << thread->OwnLeftOut();
    }
    if (--runningThreads_ > 0 || destroying_) return;
    if (scanSide_->MainWindowClosing()) return;
    End(status_);
}

void TfPrepareGroopPool::ClosePause() {
    // The interval of a pause still open at the end is counted here, once.
    if (pauseStart_ != 0) {
        scanSide_->AddPauseTime(TickMs() - pauseStart_);
        pauseStart_ = 0;
    }
}

// Each thread flips from its own state, so a thread that is not running is resumed even while the
// others run.
void TfPrepareGroopPool::bPauseClick() {
    for (auto &t : threads_) {
        if (t->PauseState() != TThreadPause::psRunning)
            t->Resume();
        else
            t->Pause();
    }
    paused_ = !paused_;
    // The animation stops while paused.
    if (!paused_) {
        if (isVisible()) tProgress->start();
        bPause->setText(Lang(11182, "Pause"));
        ClosePause();
    } else {
        tProgress->stop();
        bPause->setText(Lang(11186, "Continue"));
        // At least 1, because 0 marks that no pause is open.
        pauseStart_ = std::max<uint64_t>(1, TickMs());
    }
}

// A paused thread is resumed before it is told to end, so no thread is left held in its pause.
void TfPrepareGroopPool::StopThreads() {
    for (auto &t : threads_) {
        if (t->PauseState() != TThreadPause::psRunning) t->Resume();
        t->Terminate();
    }
}

// Status 1 is kept until the stopped threads report; the end itself comes from ThreadDone. All
// three buttons are disabled, so the status cannot change again.
void TfPrepareGroopPool::bScanClick() {
    LogInfo(QStringLiteral("bScanClick"),
            QStringLiteral("User has started before the end of the file identification."));
    status_ = 1;
    StopThreads();
    bCancel->setEnabled(false);
    bPause->setEnabled(false);
    bScan->setEnabled(false);
}

// The same as Search but with status 2, which makes the destructor delete the scan.
void TfPrepareGroopPool::bCancelClick() {
    LogInfo(QStringLiteral("bCancelClick"),
            QStringLiteral("User has canceled file identification."));
    status_ = 2;
    StopThreads();
    bCancel->setEnabled(false);
    bPause->setEnabled(false);
    bScan->setEnabled(false);
}

void TfPrepareGroopPool::closeEvent(QCloseEvent *e) {
    // The window has no close box; a close from elsewhere only hides it while threads run.
    e->accept();
}

// Called on the identification threads; it only forwards to the scan side.
void TfPrepareGroopPool::AddFile(int32_t kind, int32_t diskIndex, const FoundFile &file) {
    scanSide_->AddFile(kind, diskIndex, file);
}

// The extension's card decides the media pool (kinds 1 to 3) and whether the file is left out;
// without it every file of a media search would count as "other" and no pool would get one.
void TfPrepareGroopPool::FileType(const QString &ext, int8_t &excluded, int8_t &kind) {
    const ExtIdCard *card = gExtIdCards ? gExtIdCards->Find(ext) : nullptr;
    excluded = card ? int8_t(card->Excluded) : 0;
    // Example: FT 2 gives kind 2, and FT 0 or 4 gives kind 0. An extension without a card is not
    // excluded and gets kind 0.
    kind = card && card->FT >= 1 && card->FT <= 3 ? int8_t(card->FT) : 0;
}

int32_t TfPrepareGroopPool::ArchiveKind(const QString &fullName) {
    return GetArchiveKind(fullName);
}

// The member list and result come straight from ListArchiveMembers.
bool TfPrepareGroopPool::ListArchive(const QString &path, std::vector<ArchiveMember> &members) {
    return ListArchiveMembers(path, members);
}
