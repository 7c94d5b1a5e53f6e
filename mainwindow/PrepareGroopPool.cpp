// The identification window: dealing, counters, pause, cancel and the one end report.
#include "mainwindow/PrepareGroopPool.h"

#include "core/Logs.h"
#include "core/NumText.h"
#include "sources/Zip.h"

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

const QString kLogFile = QStringLiteral("PrepareGroupPool");

uint64_t TickMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

QString Counter(int32_t value) {
    const QString digits = QString::number(value < 0 ? -int64_t(value) : value);
    return (value < 0 ? QStringLiteral("-") : QString()) +
           InsertThousandsSeparator(digits, QStringLiteral(" "));
}

void LogInfo(const QString &method, const QString &text, uint32_t level = llInfo,
             const QString &dump = QString()) {
    if (gLogs) gLogs->Log(kLogFile, 0, method, text, level, dump);
}

} // namespace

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
    setWindowTitle(QStringLiteral("Identification of files to analyze…  [") +
                   QString::number(searchId) + u']');
    setFixedSize(546, 182);

    pTop = new QFrame(this);
    pTop->setObjectName(QStringLiteral("pTop"));
    pTop->setAutoFillBackground(true);
    pTop->setFixedHeight(118);
    lNumFiles = new QLabel(QStringLiteral("Number of files"), pTop);
    lNumItems = new QLabel(QStringLiteral("Files to analyze"), pTop);
    lNumFilesValue = new QLabel(QStringLiteral("0"), pTop);
    lNumItemsValue = new QLabel(QStringLiteral("0"), pTop);
    QFont bold = lNumItemsValue->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.6);
    lNumFilesValue->setFont(bold);
    lNumItemsValue->setFont(bold);
    lFileInProgress = new QLabel(pTop);
    lFileInProgress->setObjectName(QStringLiteral("lFileInProgress"));
    lFileInProgress->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    lFileInProgress->setFixedWidth(513);

    auto *counters = new QHBoxLayout;
    auto *files = new QVBoxLayout;
    files->addWidget(lNumFiles);
    files->addWidget(lNumFilesValue);
    auto *items = new QVBoxLayout;
    items->addWidget(lNumItems);
    items->addWidget(lNumItemsValue);
    counters->addLayout(files);
    counters->addLayout(items);
    auto *top = new QVBoxLayout(pTop);
    top->addLayout(counters);
    top->addWidget(lFileInProgress);

    bPause = new QPushButton(QStringLiteral("Pause"), this);
    bPause->setToolTip(QStringLiteral("Pause the search"));
    bScan = new QPushButton(QStringLiteral("Search"), this);
    bScan->setToolTip(QStringLiteral("Start the search now with the files already identified"));
    bScan->setDefault(true);
    bCancel = new QPushButton(QStringLiteral("Cancel"), this);
    bCancel->setToolTip(QStringLiteral("Completely cancel the duplicate search"));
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

    tStatus = new QTimer(this);
    tStatus->setSingleShot(true);
    tStatus->setInterval(1000);
    connect(tStatus, &QTimer::timeout, this, &TfPrepareGroopPool::ShowDialog);
    tStatus->start();

    const int charWidth =
        std::max(1, QFontMetrics(lFileInProgress->font()).horizontalAdvance(u' '));
    maxPathChars_ = lFileInProgress->width() / charWidth;

    if (!CreateDevicesPath()) status_ = 3;
}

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
    for (int32_t i = 0; i < std::max(diskCount_, 1); ++i)
        threads_.push_back(std::make_unique<TDevicePathsTh>(i, params_, this));
    auto diskOf = [this](const QString &path) -> int32_t {
        const int32_t i = diskOf_ ? diskOf_(path) : 0;
        return i >= 0 && i < int32_t(threads_.size()) ? i : -1;
    };
    bool dealt = false;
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
    return dealt;
}

bool TfPrepareGroopPool::StartIdentification() {
    if (status_ == 3) {
        End(3);
        return true;
    }
    runningThreads_ = 0;
    for (auto &t : threads_)
        if (!t->Paths.empty() || !t->CompareFiles.isEmpty()) ++runningThreads_;
    if (runningThreads_ == 0) return true;
    bool first = true;
    for (auto &t : threads_) {
        if (t->Paths.empty() && t->CompareFiles.isEmpty()) continue;
        t->First = first;
        first = false;
        t->Start();
    }
    return false;
}

void TfPrepareGroopPool::End(int32_t status) {
    tStatus->stop();
    ClosePause();
    // Delivered through the event loop, as a posted message would be.
    QMetaObject::invokeMethod(
        this,
        [side = scanSide_, status, folders = foldersTotal_] {
            side->IdentificationEnded(status, folders);
        },
        Qt::QueuedConnection);
    close();
}

void TfPrepareGroopPool::ShowDialog() {
    tStatus->stop();
    show();
}

void TfPrepareGroopPool::UpdateCounters(int32_t files, int32_t folders, int32_t items,
                                        const QString &folder, const QString &file) {
    filesTotal_ += files;
    foldersTotal_ += folders;
    itemsTotal_ += items;
    lNumFilesValue->setText(Counter(filesTotal_));
    lNumItemsValue->setText(Counter(itemsTotal_));
    if (!folder.isEmpty() || !file.isEmpty())
        lFileInProgress->setText(ElideProgressPath(folder, file, maxPathChars_));
}

void TfPrepareGroopPool::ThreadDone(TDevicePathsTh *) {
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

void TfPrepareGroopPool::bPauseClick() {
    for (auto &t : threads_) {
        if (t->PauseState() != TThreadPause::psRunning)
            t->Resume();
        else
            t->Pause();
    }
    paused_ = !paused_;
    if (!paused_) {
        bPause->setText(QStringLiteral("Pause"));
        ClosePause();
    } else {
        bPause->setText(QStringLiteral("Continue"));
        pauseStart_ = std::max<uint64_t>(1, TickMs());
    }
}

void TfPrepareGroopPool::StopThreads() {
    for (auto &t : threads_) {
        if (t->PauseState() != TThreadPause::psRunning) t->Resume();
        t->Terminate();
    }
}

void TfPrepareGroopPool::bScanClick() {
    LogInfo(QStringLiteral("bScanClick"),
            QStringLiteral("User has started before the end of the file identification."));
    status_ = 1;
    StopThreads();
    bCancel->setEnabled(false);
    bPause->setEnabled(false);
    bScan->setEnabled(false);
}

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

void TfPrepareGroopPool::AddFile(int32_t kind, int32_t diskIndex, const FoundFile &file) {
    scanSide_->AddFile(kind, diskIndex, file);
}

int32_t TfPrepareGroopPool::ArchiveKind(const QString &fullName) {
    return GetArchiveKind(fullName);
}

bool TfPrepareGroopPool::ListArchive(const QString &path, std::vector<ArchiveMember> &members) {
    members.clear();
    TZip zip(path);
    if (zip.List(zoFile) != kZipOk) return false;
    for (int32_t i = 0; i < zip.GetMemberCount(); ++i) {
        const TZipMember *m = zip.GetMember(i);
        members.push_back({m->Folder, m->Name, m->Size, m->Date});
    }
    return true;
}
