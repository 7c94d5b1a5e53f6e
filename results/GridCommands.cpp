/*
 * Carries out the commands of a results grid: marking, going to marked items, highlighting, hiding
 * and showing groups, the unique-files view, commands on single items, and starting file jobs.
 * Every command works on the grid's two lists, VisibleGroups and HiddenGroups, and on its marks,
 * and almost every one ends with Refreshed so the selection status matches the change. The object
 * holds the shared state: job_ is the one threaded job that may run at a time, and alive_ is the
 * token its end handler checks. It also keeps the list pair the unique view swaps out, and owns
 * the single-item groups it built. Launcher holds the desktop actions, filled by
 * TGridLauncher::Desktop and replaceable by whoever owns this object.
 */
#include "results/GridCommands.h"

#include "results/FileJob.h"
#include "results/ScanDrawGrid.h"

#include "core/Logs.h"
#include "core/ShellOps.h"
#include "filetypes/IdCards.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "scan/Crashfiles.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"
#include "startup/Lang.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <climits>

using nsScan::TGroupItems;

namespace {

// Every log record of these commands goes into this one log file.
const QString kLogFile = QStringLiteral("ScanGrid");

// Writes nothing while gLogs is not set, so commands can run without a log.
void Log(int line, const QString &method, const QString &text, uint32_t level,
         const QString &dump = QString(), int32_t code = -1) {
    if (gLogs) gLogs->Log(kLogFile, line, method, text, level, dump, code);
}

// The file manager's D-Bus interface (the freedesktop one most file managers serve).
bool CallFileManager(const QString &method, const QString &path) {
    // Returns false, so the caller can fall back, when there is no session bus, no bus interface,
    // or no file manager registered under the service name.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    if (!bus.interface()->isServiceRegistered(service).value()) return false;
    QDBusMessage m = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                    service, method);
    // The method gets a one-element list holding the path as an encoded file URL, followed by an
    // empty string.
    m << QStringList{QString::fromLatin1(platform::FileUrlOfName(path).toEncoded())} << QString();
    // The call blocks the UI for at most 3000 ms. Only a real reply counts as success, so an error
    // reply or a timeout gives false.
    return bus.call(m, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage;
}

bool StartDetached(const QString &program, const QStringList &args) {
    platform::ProcessOptions o;
    o.program = program;
    o.args = args;
    o.output = platform::OutputMode::Discard;
    return platform::StartProcessDetached(o).status == platform::ProcessStatus::Exited;
}

// The folder part of a path: "/a/b" gives "/a". "/a" gives "/" because its slash is at index 0,
// and a path with no slash also gives "/" (index -1).
QString FolderOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

// The default actions of a desktop session. Each one returns true when the action started.
TGridLauncher TGridLauncher::Desktop() {
    TGridLauncher l;
    l.Open = [](const QString &path, bool alternative) {
        // The helper's result is negated, so a false or zero return from it means the file was
        // opened.
        return !ExeDefaultProgramForFile(path, alternative);
    };
    // Without a file manager on the bus, the containing folder is opened with xdg-open instead, so
    // the file itself is not selected.
    l.ShowLocation = [](const QString &path) {
        return CallFileManager(QStringLiteral("ShowItems"), path) ||
               StartDetached(QStringLiteral("xdg-open"), {FolderOf(path)});
    };
    // Tried in turn: the properties view, then showing the item, then opening its folder.
    l.ShowProperties = [](const QString &path) {
        return CallFileManager(QStringLiteral("ShowItemProperties"), path) ||
               CallFileManager(QStringLiteral("ShowItems"), path) ||
               StartDetached(QStringLiteral("xdg-open"), {FolderOf(path)});
    };
    return l;
}

TGridCommands::TGridCommands(TScanDrawGrid *grid) : Launcher(TGridLauncher::Desktop()), grid_(grid) {}

// The token goes false first, so an end report arriving later returns at once instead of touching
// this object.
TGridCommands::~TGridCommands() {
    // A job still running reports to nobody: its end handler checks the token.
    if (alive_) *alive_ = false;
    if (job_) {
        // Its results would land in files of a scan that may go right after this grid.
        job_->DropResults();
        job_->Cancel();
    }
    // The unique-files groups are this object's; the grid's lists get the duplicates back and
    // the files forget the groups that go now.
    if (unique_) {
        // Swapping again undoes the swap of ToggleUniqueView, so the grid is left holding the
        // duplicate groups.
        grid_->VisibleGroups.swap(otherVisible_);
        grid_->HiddenGroups.swap(otherHidden_);
    }
    // The groups in singleOwned_ are destroyed with this object after this body. Any item link
    // still pointing at one would dangle, so it is cleared here.
    for (const auto &g : singleOwned_)
        for (TScanItem *item : *g)
            if (item->Link && item->Link->Group == g.get()) item->Link->Group = nullptr;
}

TScan *TGridCommands::Scan() const {
    return grid_->Scan();
}

// Only states 0 and 1 (a failed step) can be marked; deleted, moved and other later states cannot.
// An item without a link is never markable.
bool TGridCommands::Markable(const TScanItem *item) {
    return item && item->Link && item->Link->State < 2;
}

bool TGridCommands::Visible(const TScanItem *item) {
    return item && item->Link && !TScanItemLink::IsHidden(item->Link.get());
}

// True while a job runs, while the content-comparison overlay is up, or whenever the owner's
// ExternalBusy callback says so.
bool TGridCommands::Busy() const {
    return job_ != nullptr || overlayShown_ || (ExternalBusy && ExternalBusy());
}

// A scan counts as ended here only when nothing is busy as well, so commands gated on this also
// wait for jobs.
bool TGridCommands::ScanEnded() const {
    TScan *s = Scan();
    return s && s->IsEnded(false) && !Busy();
}

void TGridCommands::Refreshed() {
    grid_->RefreshSelectionStatus();
}

// The caller must pass an item that has a link.
void TGridCommands::Toggle(TScanItem *item) {
    if (item->Link->Checked)
        grid_->UnmarkItem(item);
    else
        grid_->MarkItem(item);
}

// ---- Marking ----

void TGridCommands::SelectAll() {
    grid_->SelectAll();
    Refreshed();
}

void TGridCommands::UnselectAll() {
    grid_->ClearMarks();
    Refreshed();
}

// Marks every shown item except the first shown one of each group. Groups with fewer than two
// items are skipped, and a group whose items are all hidden but one gets no mark.
void TGridCommands::SelectAllExceptColumn1() {
    grid_->ClearMarks();
    for (TGroupItems *g : grid_->VisibleGroups) {
        if (g->Count() < 2) continue;
        bool first = true;
        for (TScanItem *item : *g) {
            if (!Visible(item)) continue;
            if (first) {
                first = false;
                continue;
            }
            grid_->MarkItem(item);
        }
    }
    Refreshed();
}

// Extends the existing marks without clearing any: a group with at least one shown mark gets all
// its shown items marked.
void TGridCommands::SelectEntireGroups() {
    for (TGroupItems *g : grid_->VisibleGroups) {
        bool hasMarks = false;
        for (const TScanItem *item : *g) hasMarks = hasMarks || (Visible(item) && item->Link->Checked);
        if (!hasMarks) continue;
        for (TScanItem *item : *g)
            if (Visible(item)) grid_->MarkItem(item);
    }
    Refreshed();
}

void TGridCommands::SelectSearchedFiles() {
    grid_->ClearMarks();
    for (TGroupItems *g : grid_->VisibleGroups)
        for (TScanItem *item : *g)
            if (Visible(item) && item->IsSearchedFile()) grid_->MarkItem(item);
    Refreshed();
}

// State 1 is the failed state a job leaves on an item.
void TGridCommands::SelectFaultyDuplicates() {
    grid_->ClearMarks();
    for (TGroupItems *g : grid_->VisibleGroups)
        for (TScanItem *item : *g)
            if (Visible(item) && item->Link->State == 1) grid_->MarkItem(item);
    Refreshed();
}

// Grid column 1 is the first shown item of a group, column 2 the second, and so on. Column 0 and
// below change nothing, and groups too short for the column are skipped.
void TGridCommands::ReverseColumn(int col) {
    if (col < 1) return;
    for (TGroupItems *g : grid_->VisibleGroups)
        if (TScanItem *item = g->GetVisibleItem(col - 1)) Toggle(item);
    Refreshed();
}

void TGridCommands::ReverseLine(int row) {
    // Row 0 and rows without a group change nothing, and only shown items are toggled.
    TGroupItems *g = grid_->GetGroupAt(row);
    if (row < 1 || !g) return;
    for (TScanItem *item : *g)
        if (Visible(item)) Toggle(item);
    Refreshed();
}

void TGridCommands::ReverseSelectionAll() {
    for (TGroupItems *g : grid_->VisibleGroups)
        for (TScanItem *item : *g)
            if (Visible(item)) Toggle(item);
    Refreshed();
}

// Does not clear the marks. For folder "/a/b", the item folder "/a/b" always matches, and "/a/b/c"
// matches only with subfolders. "/a/bc" never matches, because the character right after the
// prefix must be a slash.
void TGridCommands::SelectByFolder(const QString &folder, bool withSubfolders) {
    for (TGroupItems *g : grid_->VisibleGroups)
        for (TScanItem *item : *g) {
            if (!Visible(item)) continue;
            const QString &f = item->FolderText();
            const bool match =
                f == folder || (withSubfolders && f.size() > folder.size() &&
                                f.startsWith(folder) && f[folder.size()] == u'/');
            if (match) grid_->MarkItem(item);
        }
    Refreshed();
}

// ---- Go-to ----

namespace {
// Counts only marks on shown items.
bool HasMarks(const TGroupItems *g) {
    for (const TScanItem *item : *g)
        if (item->Link && item->Link->Checked && !TScanItemLink::IsHidden(item->Link.get()))
            return true;
    return false;
}
} // namespace

// Searches round the list, starting after g and wrapping, and never returns g itself. With 4
// groups and g at index 2 it checks 3, 0 and 1. When g is null or not in the list, it returns the
// first group from the top that has marks.
TGroupItems *TGridCommands::NextGroupWithMarks(TGroupItems *g) const {
    const auto &list = grid_->VisibleGroups;
    const int n = int(list.size());
    const int i = g ? int(std::find(list.begin(), list.end(), g) - list.begin()) : n;
    if (!g || i == n) {
        for (TGroupItems *c : list)
            if (HasMarks(c)) return c;
        return nullptr;
    }
    for (int k = 1; k < n; ++k) {
        TGroupItems *c = list[size_t((i + k) % n)];
        if (HasMarks(c)) return c;
    }
    return nullptr;
}

// The same search backwards: with 4 groups and g at index 0 it checks 3, 2 and 1. An unknown or
// null g falls back to the first group from the top, not from the bottom.
TGroupItems *TGridCommands::PrevGroupWithMarks(TGroupItems *g) const {
    const auto &list = grid_->VisibleGroups;
    const int n = int(list.size());
    const int i = g ? int(std::find(list.begin(), list.end(), g) - list.begin()) : n;
    if (!g || i == n) return NextGroupWithMarks(nullptr);
    for (int k = 1; k < n; ++k) {
        TGroupItems *c = list[size_t((i - k + n) % n)];
        if (HasMarks(c)) return c;
    }
    return nullptr;
}

// which 0 goes to the previous marked item and 1 to the next; 2 goes to the first marked item of
// the previous group with marks, and any other value to that of the next group. With no cursor
// inside a group, it goes to the first marked item.
void TGridCommands::GoTo(int which) {
    const auto &marked = grid_->MarkedItems();
    if (marked.empty()) return;
    TScanItem *cursor = grid_->GoToCursor();
    TScanItem *target = nullptr;
    auto firstMarked = [](TGroupItems *g) -> TScanItem * {
        const int32_t i = g ? g->NextCheckedIndex(0) : -1;
        return i >= 0 ? g->At(i) : nullptr;
    };
    auto lastMarked = [](TGroupItems *g) -> TScanItem * {
        // Searching back from INT32_MAX finds the group's last marked item.
        const int32_t i = g ? g->PrevCheckedIndex(INT32_MAX) : -1;
        return i >= 0 ? g->At(i) : nullptr;
    };
    if (!cursor || !cursor->Link || !cursor->Link->Group) {
        target = marked.front();
    } else {
        TGroupItems *g = cursor->Link->Group;
        const int32_t at = g->IndexOf(cursor);
        switch (which) {
        case 0: {
            // Searches back from the item before the cursor. At index 0 there is none, so the
            // search moves on to the previous group with marks.
            const int32_t i = at > 0 ? g->PrevCheckedIndex(at - 1) : -1;
            target = i >= 0 ? g->At(i) : lastMarked(PrevGroupWithMarks(g));
            // For 0 and 1 the view stays at the cursor when no other mark is found. For 2 and
            // other values it returns without scrolling.
            if (!target) target = cursor;
            break;
        }
        case 1: {
            const int32_t i = g->NextCheckedIndex(at + 1);
            target = i >= 0 ? g->At(i) : firstMarked(NextGroupWithMarks(g));
            if (!target) target = cursor;
            break;
        }
        case 2: target = firstMarked(PrevGroupWithMarks(g)); break;
        default: target = firstMarked(NextGroupWithMarks(g)); break;
        }
        if (!target) return;
    }
    grid_->ScrollToItem(target, true);
}

// ---- Highlighting ----

bool TGridCommands::SetHighlight(int mode, int colour) {
    // The media modes compare facts the scan may have left unread: read them first, and leave
    // the highlight as it was when the user cancels.
    if (mode >= 8 && mode <= 12 && InfoPreloadApplies() && LoadAllMediaInfo()) return false;
    // Mode 13 with nothing marked changes nothing and still reports success.
    const auto &marked = grid_->MarkedItems();
    if (mode == 13 && marked.empty()) return true;
    // Pressing mode 13 again on a single marked item that already shows this colour clears it.
    // INT32_MAX means no colour, as SelectHighlighted also reads it.
    if (mode == 13 && marked.size() == 1 && highlightMode_ == 13 && marked[0]->Link &&
        marked[0]->Link->SubGroup == colour) {
        marked[0]->Link->SubGroup = INT32_MAX;
        Refreshed();
        return true;
    }
    if (mode == 7) {
        // Mode 7 is refused with a warning while a job or another comparison runs; the false
        // return leaves the highlight as it was.
        if (Busy()) {
            if (Questions) AskQuestion(Questions, {BusyMessageText(), qkWarning});
            return false;
        }
        TScan *scan = Scan();
        int n = 0;
        for (TGroupItems *g : grid_->VisibleGroups) n += g->CountVisibleItems();
        // The overlay is shown only while the content keys are not yet known. A repeat after a
        // full run on an ended scan goes without it.
        const bool overlay = !contentKeysReady_;
        // AssignSubGroups gets the flag's address, and the loop below stops as soon as it is
        // nonzero.
        CancelFlag = 0;
        // While the flag is set, Busy is true, so commands reached through the event pump during
        // the comparison are refused.
        overlayShown_ = true;
        if (overlay && ShowOverlay) ShowOverlay(n);
        int done = 0;
        if (OverlayProgress) OverlayProgress(0);
        // The comparison pumps the event loop between files (the window stays live, the
        // overlay's cancel button works); the pump is held to one round per 15 ms so that small
        // files are not slowed down by it.
        std::function<void(int32_t)> oldStep;
        std::function<void()> oldPump;
        if (scan) {
            // The scan's own callbacks are saved and put back below. This is required because the
            // new progress callback captures the local done by reference.
            oldStep = scan->StepOverlayProgress;
            oldPump = scan->ProcessEvents;
            scan->StepOverlayProgress = [&](int32_t d) {
                done += d;
                if (OverlayProgress) OverlayProgress(done);
            };
            // The timer is shared so that it lives as long as the copied pump function, not just
            // this block.
            auto timer = std::make_shared<QElapsedTimer>();
            timer->start();
            scan->ProcessEvents = [timer] {
                if (timer->elapsed() < 15) return;
                QCoreApplication::processEvents();
                timer->restart();
            };
        }
        // A copy, since the event pump can run commands that change the grid's list during the
        // loop.
        const std::vector<TGroupItems *> groups = grid_->VisibleGroups;
        for (TGroupItems *g : groups) {
            g->AssignSubGroups(7, 0, &CancelFlag);
            if (scan && scan->ProcessEvents) scan->ProcessEvents();
            if (CancelFlag) break;
        }
        if (scan) {
            scan->StepOverlayProgress = oldStep;
            scan->ProcessEvents = oldPump;
        }
        overlayShown_ = false;
        if (overlay && HideOverlay) HideOverlay();
        const bool cancelled = CancelFlag != 0;
        // On a cancel the earlier mode stays recorded and the keys count as not ready.
        if (!cancelled) {
            highlightMode_ = 7;
            contentKeysReady_ = ScanEnded();
        }
        Refreshed();
        return !cancelled;
    }
    // The other modes run without overlay, pump or cancel.
    for (TGroupItems *g : grid_->VisibleGroups) g->AssignSubGroups(mode, colour, nullptr);
    highlightMode_ = mode;
    Refreshed();
    return true;
}

// A negative colour marks every shown item that has any colour; otherwise only that colour is
// marked. Items already marked are left as they are, never toggled.
void TGridCommands::SelectHighlighted(int colour) {
    for (TGroupItems *g : grid_->VisibleGroups)
        for (TScanItem *item : *g) {
            if (!Visible(item) || item->Link->Checked) continue;
            const int32_t n = item->Link->SubGroup;
            if (colour < 0 ? n != INT32_MAX : n == colour) grid_->MarkItem(item);
        }
    Refreshed();
}

// Groups without a sub-group key are skipped. Sorting can put another item first, so the masters'
// volume changes by the size difference: a first item of 10 MB replaced by one of 4 MB adds -6 MB.
void TGridCommands::HighlightGroup() {
    for (TGroupItems *g : grid_->VisibleGroups) {
        if (g->SubGroupKey == 0 || g->Count() == 0) continue;
        const uint64_t before = g->At(0)->ContentSize();
        g->SortBySubGroup();
        grid_->AddMastersVolume(int64_t(g->At(0)->ContentSize()) - int64_t(before));
    }
    if (grid_->OnCountersChanged) grid_->OnCountersChanged();
    Refreshed();
}

// ---- Hiding and views ----

// Moves the shown groups the predicate picks to the hidden ones (in shown order), then drops
// the marks and fits the grid.
void TGridCommands::HideGroupsWhere(const std::function<bool(TGroupItems *)> &hide) {
    // The predicate may change the group itself, as in HideSelected. UserHidden records that the
    // user hid it, which is what ShowHidden brings back.
    auto &visible = grid_->VisibleGroups;
    std::vector<TGroupItems *> keep;
    for (TGroupItems *g : visible) {
        if (hide(g)) {
            g->UserHidden = true;
            grid_->HiddenGroups.push_back(g);
        } else {
            keep.push_back(g);
        }
    }
    visible.swap(keep);
    grid_->ClearMarks();
    grid_->UpdateGridSize();
    Refreshed();
}

void TGridCommands::HideSelectedGroups() {
    HideGroupsWhere([](TGroupItems *g) { return HasMarks(g); });
}

void TGridCommands::HideSelected() {
    // Loads AutoHideEmptyGroups before the predicate reads it.
    ReadSettings();
    // Every group hides its checked files; a group left with none shown goes when asked to.
    HideGroupsWhere([this](TGroupItems *g) {
        const bool hid = g->HideChecked() > 0;
        return hid && Settings.AutoHideEmptyGroups && g->AllHiddenOrGone();
    });
}

void TGridCommands::AfterReturn() {
    grid_->UpdateGridSize();
    grid_->UpdateRowHeights();
    grid_->SortGroups();
    Refreshed();
}

// Undoes two kinds of hiding: whole groups the user hid, and items hidden inside shown groups.
// Groups hidden by their pool without UserHidden stay hidden.
bool TGridCommands::ShowHidden() {
    bool changed = false;
    std::vector<TGroupItems *> back, stay;
    for (TGroupItems *g : grid_->HiddenGroups) (g->UserHidden ? back : stay).push_back(g);
    grid_->HiddenGroups.swap(stay);
    // Each returning group goes on top, so the last one hidden ends up first.
    for (TGroupItems *g : back) {
        g->UserHidden = false;
        grid_->InsertGroups({g});
        TScan *s = Scan();
        // SortDefault's result is added to the masters' volume only when the scan orders items,
        // that is when ItemOrder is not 0.
        if (s && s->ItemOrder != 0) grid_->AddMastersVolume(g->SortDefault());
        changed = true;
    }
    for (TGroupItems *g : grid_->VisibleGroups)
        if (g->ClearHidden() > 0) {
            changed = true;
            TScan *s = Scan();
            if (s && s->ItemOrder != 0) grid_->AddMastersVolume(g->SortDefault());
        }
    if (changed) AfterReturn();
    return changed;
}

// Hiding sets UserHidden on groups whose items are all hidden or gone. Showing brings back every
// hidden group in that condition, whoever hid it.
void TGridCommands::HideProcessedGroups(bool hide) {
    if (hide) {
        std::vector<TGroupItems *> keep;
        for (TGroupItems *g : grid_->VisibleGroups) {
            if (g->AllHiddenOrGone()) {
                g->UserHidden = true;
                grid_->HiddenGroups.push_back(g);
            } else {
                keep.push_back(g);
            }
        }
        grid_->VisibleGroups.swap(keep);
        grid_->UpdateGridSize();
        Refreshed();
        return;
    }
    std::vector<TGroupItems *> back, stay;
    for (TGroupItems *g : grid_->HiddenGroups) (g->AllHiddenOrGone() ? back : stay).push_back(g);
    grid_->HiddenGroups.swap(stay);
    for (TGroupItems *g : back) {
        g->UserHidden = false;
        grid_->InsertGroups({g});
        TScan *s = Scan();
        if (s && s->ItemOrder != 0) grid_->AddMastersVolume(g->SortDefault());
    }
    AfterReturn();
}

// Hiding moves the groups their pool hides without setting UserHidden. Showing brings back groups
// of the given pool kind; for groups without a pool, folderGroups chooses between Kind 2 groups
// and all the others.
void TGridCommands::FilterGroupsByMediaKind(int kind, bool hide, bool folderGroups) {
    ReadSettings();
    grid_->ClearMarks();
    grid_->UpdateGridSize();
    if (hide) {
        std::vector<TGroupItems *> keep;
        for (TGroupItems *g : grid_->VisibleGroups)
            (g->IsHiddenByPool() ? grid_->HiddenGroups : keep).push_back(g);
        grid_->VisibleGroups.swap(keep);
        grid_->UpdateGridSize();
    } else {
        std::vector<TGroupItems *> back, stay;
        for (TGroupItems *g : grid_->HiddenGroups) {
            const int poolKind = g->Owner ? g->Owner->PoolIndex : 0;
            const bool candidate = poolKind != 0 ? poolKind == kind
                                                 : (folderGroups ? g->Kind == 2 : g->Kind != 2);
            // A candidate still stays hidden when the user hid it, when its pool hides it, or when
            // it is empty and empty groups are to be hidden automatically.
            const bool mustStay = g->UserHidden || g->IsHiddenByPool() ||
                                  (Settings.AutoHideEmptyGroups && g->AllHiddenOrGone());
            (candidate && !mustStay ? back : stay).push_back(g);
        }
        grid_->HiddenGroups.swap(stay);
        TScan *s = Scan();
        for (TGroupItems *g : back) {
            grid_->InsertGroups({g});
            if (s && s->ItemOrder != 0) grid_->AddMastersVolume(g->SortDefault());
        }
        if (!back.empty()) {
            grid_->UpdateRowHeights();
            grid_->SortGroups();
        }
    }
    Refreshed();
}

// Builds one group per pool from the items CollectItems returns for a true argument. They are
// added to the list the grid holds at that moment, which after the swap in ToggleUniqueView is the
// unique-view list. singleBuilt_ is set even without a scan, so building happens at most once.
void TGridCommands::BuildSingleItemGroups() {
    singleBuilt_ = true;
    TScan *s = Scan();
    if (!s) return;
    for (const auto &pool : s->Pools) {
        if (!pool) continue;
        std::vector<TScanItem *> items;
        pool->CollectItems(items, true);
        if (items.empty()) continue;
        auto g = std::make_unique<TGroupItems>(pool.get(), nullptr, nullptr, 1);
        for (TScanItem *item : items) g->AddItem(item);
        grid_->VisibleGroups.push_back(g.get());
        singleOwned_.push_back(std::move(g));
    }
}

// Switching works only on an ended scan with nothing busy; on refusal it returns false and nothing
// changes.
bool TGridCommands::ToggleUniqueView() {
    Log(__LINE__, QStringLiteral("miShowSingleItemsClick"), QStringLiteral("Show Single items"),
        llInfo);
    if (!ScanEnded()) return false;
    unique_ = !unique_;
    // The grid shows one pair of lists; the other pair waits here.
    grid_->VisibleGroups.swap(otherVisible_);
    grid_->HiddenGroups.swap(otherHidden_);
    if (unique_ && !singleBuilt_) BuildSingleItemGroups();
    grid_->SetUniqueView(unique_);
    grid_->UpdateGridSize();
    grid_->UpdateRowHeights();
    Refreshed();
    return true;
}

// Refused while busy. RefreshMask bit 1 enables the existence check for markable items; bit 2 lets
// local files become deleted; bit 4 does the same for device and archive items.
bool TGridCommands::Refresh() {
    Log(__LINE__, QStringLiteral("miRefreshDisplayClick"), QStringLiteral("Refresh display"),
        llInfo);
    // A running job changes the same operation states: refresh after it.
    if (Busy()) return false;
    for (TGroupItems *g : grid_->VisibleGroups)
        for (TScanItem *item : *g) {
            if (!Visible(item)) continue;
            TScanItemLink &link = *item->Link;
            if (link.State < 2 && (RefreshMask & 1)) {
                if (!item->DeviceObject() && !item->Archive()) {
                    // Only a file that is certainly gone becomes deleted: an unreachable share
                    // or a refused permission leaves the item as it was.
                    platform::FileFacts facts;
                    const uint32_t code = platform::GetFileFacts(item->FullPath(), facts, false);
                    // Only these two result codes of the facts call count as the file being gone.
                    if ((code == 2 || code == 3) && (RefreshMask & 2)) link.State = 3;
                } else if (RefreshMask & 4) {
                    try {
                        if (!item->FileExists()) link.State = 3;
                    } catch (const std::exception &) {
                        // The device or archive could not be opened: not known to be gone.
                    }
                }
            }
            // Every shown item has its thumbnail reset, whether or not it was checked: folders get
            // state 4, others 0, so thumbnails are tried again.
            link.ThumbState = item->Card && item->Card->FF == FfFolder ? 4 : 0;
            link.ThumbAttempts = 0;
            link.SetRetryTick(0);
        }
    // Deleted files lose their marks.
    const std::vector<TScanItem *> marked = grid_->MarkedItems();
    for (TScanItem *item : marked)
        if (!Markable(item)) grid_->UnmarkItem(item);
    Refreshed();
    return true;
}

// ---- Item commands ----

void TGridCommands::OpenItem(TScanItem *item, bool alternative) {
    if (!item) return;
    // Opens the path the item gives for analysis, not its FullPath. A failure is only logged.
    const QString path = item->CacheFile4Analysis(false);
    const bool ok = Launcher.Open && Launcher.Open(path, alternative);
    if (ok)
        Log(__LINE__, QStringLiteral("OpenItem"), QStringLiteral("ShellExecute succeeded"),
            llVerbose, path);
    else
        Log(__LINE__, QStringLiteral("OpenItem"), QStringLiteral("ShellExecute failed!"), llWarning,
            path);
}

// The limit must be a non-empty run of digits once trimmed. "0" opens every marked item and "5"
// the first five. "", "-1" and numbers too large for toLongLong are refused with an error.
void TGridCommands::OpenSelected(const QString &limitText) {
    const QString t = limitText.trimmed();
    bool ok = !t.isEmpty();
    for (QChar c : t) ok = ok && c.isDigit();
    const qlonglong limit = ok ? t.toLongLong(&ok) : 0;
    if (!ok) {
        // Nothing is opened on a limit that is not a number.
        if (Questions) AskQuestion(Questions, {GetLangStringArg(10217, t), qkError});
        return;
    }
    const std::vector<TScanItem *> marked = grid_->MarkedItems();
    const size_t n = limit == 0 ? marked.size() : std::min<size_t>(marked.size(), size_t(limit));
    for (size_t i = 0; i < n; ++i) OpenItem(marked[i], false);
}

void TGridCommands::ShowLocation(TScanItem *item) {
    if (!item) return;
    if (!(Launcher.ShowLocation && Launcher.ShowLocation(item->FullPath())))
        Log(__LINE__, QStringLiteral("miExplorerClick"), QStringLiteral("ShellExecuteEx failed!"),
            llWarning, item->GetLogText(2));
}

void TGridCommands::ShowProperties(TScanItem *item) {
    if (!item) return;
    if (!(Launcher.ShowProperties && Launcher.ShowProperties(item->FullPath())))
        Log(__LINE__, QStringLiteral("miShowPropertiesClick"),
            QStringLiteral("ShellExecuteEx failed!"), llWarning, item->GetLogText(2));
}

// Lines are joined with CR LF.
QString TGridCommands::MarkedPathsText() const {
    QStringList lines;
    for (const TScanItem *item : grid_->MarkedItems()) lines << item->FullPath();
    return lines.join(QStringLiteral("\r\n"));
}

void TGridCommands::CopyPathsToClipboard() {
    QClipboard *c = QGuiApplication::clipboard();
    if (!c) return;
    // The plain text holds the names' own bytes (a name that is not UTF-8 pasted into a shell
    // still names its file); the URI list gives the same files to file managers.
    auto *data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), platform::NameToBytes(MarkedPathsText()));
    QByteArray uris;
    for (const TScanItem *item : grid_->MarkedItems())
        uris += platform::FileUrlOfName(item->FullPath()).toEncoded() + "\r\n";
    data->setData(QStringLiteral("text/uri-list"), uris);
    // The clipboard takes ownership of the mime data.
    c->setMimeData(data);
}

// Deleted or moved items, items outside a group and items already first (index 0) or not found
// (-1) are ignored.
void TGridCommands::DefineAsMaster(TScanItem *item) {
    if (!Markable(item) || !item->Link->Group) return;
    TGroupItems *g = item->Link->Group;
    if (g->IndexOf(item) <= 0) return;
    const uint64_t before = g->At(0)->ContentSize();
    g->MoveToFront(item);
    grid_->AddMastersVolume(int64_t(g->At(0)->ContentSize()) - int64_t(before));
    if (grid_->OnCountersChanged) grid_->OnCountersChanged();
    grid_->viewport()->update();
}

// All or nothing: the first pass refuses with an error, before anything moves, when any group of a
// marked item has more than one shown, marked and markable item. No marks counts as success.
bool TGridCommands::DefineAsNewMasters() {
    const std::vector<TScanItem *> marked = grid_->MarkedItems();
    if (marked.empty()) return true;
    for (TScanItem *item : marked) {
        TGroupItems *g = item->Link ? item->Link->Group : nullptr;
        if (!g) continue;
        int n = 0;
        for (const TScanItem *i : *g)
            if (Visible(i) && i->Link->Checked && Markable(i)) ++n;
        if (n > 1) {
            if (Questions) AskQuestion(Questions, {GetLangString(11262), qkError});
            return false;
        }
    }
    for (TScanItem *item : marked) {
        TGroupItems *g = item->Link ? item->Link->Group : nullptr;
        if (!g || g->IndexOf(item) <= 0) continue;
        const uint64_t before = g->At(0)->ContentSize();
        g->MoveToFront(item);
        grid_->AddMastersVolume(int64_t(g->At(0)->ContentSize()) - int64_t(before));
    }
    if (grid_->OnCountersChanged) grid_->OnCountersChanged();
    grid_->viewport()->update();
    return true;
}

// Returns an empty text, changing nothing, when any shown group has exactly one shown mark, or
// when the user does not confirm. Every pair of marked items in a group is added: three marks give
// (1,2), (1,3) and (2,3).
QString TGridCommands::ForceAsNotSimilar() {
    TScan *s = Scan();
    if (!s) return QString();
    for (TGroupItems *g : grid_->VisibleGroups) {
        int n = 0;
        for (const TScanItem *i : *g)
            if (Visible(i) && i->Link->Checked) ++n;
        if (n == 1) return QString();
    }
    if (AskQuestion(Questions, {GetLangString(12216), qkConfirmation}) != kAnswerYes)
        return QString();
    std::vector<const TScanItem *> a, b;
    for (TGroupItems *g : grid_->VisibleGroups) {
        int n = 0;
        for (const TScanItem *i : *g)
            if (Visible(i) && i->Link->Checked) ++n;
        if (n < 2) continue;
        std::vector<TScanItem *> m;
        g->CollectChecked(m);
        for (size_t i = 0; i < m.size(); ++i)
            for (size_t j = i + 1; j < m.size(); ++j) {
                a.push_back(m[i]);
                b.push_back(m[j]);
            }
    }
    const QString text = s->ForceSimilarity.AddPairs(a, b);
    Log(__LINE__, QStringLiteral("miForceAsNotSimilarClick"),
        QStringLiteral("Add to similarity as no similar"), llInfo, text);
    return text;
}

// Possible only with exactly two marks whose pair is recorded.
bool TGridCommands::CanCancelForceAsNotSimilar() const {
    const auto &m = grid_->MarkedItems();
    TScan *s = Scan();
    return s && m.size() == 2 && s->ForceSimilarity.Contains(m[0], m[1]);
}

bool TGridCommands::CancelForceAsNotSimilar() {
    if (!CanCancelForceAsNotSimilar()) return false;
    if (AskQuestion(Questions, {GetLangString(12216), qkConfirmation}) != kAnswerYes) return false;
    const auto &m = grid_->MarkedItems();
    // The key returned for the removed pair goes into the log record.
    const QString key = Scan()->ForceSimilarity.RemovePair(m[0], m[1]);
    Log(__LINE__, QStringLiteral("miCancelForceAsNotSimilarClick"),
        QStringLiteral("Remove from similarity "), llInfo,
        m[0]->GetLogText(2) + ' ' + m[1]->GetLogText(2) + QStringLiteral(" -> ") + key);
    return true;
}

// Clears the failed state and its result code on every item of the shown groups, hidden items
// included. Hidden groups are not touched.
void TGridCommands::ResetAnomalyFlag() {
    for (TGroupItems *g : grid_->VisibleGroups)
        for (TScanItem *item : *g)
            if (item->Link && item->Link->State == 1) {
                item->Link->State = 0;
                item->Link->ResultCode = 0;
            }
    grid_->viewport()->update();
}

// Asks first, then adds each marked path.
bool TGridCommands::Blacklist() {
    if (AskQuestion(Questions, {GetLangString(12216), qkConfirmation}) != kAnswerYes) return false;
    if (!gCrashFiles) return false;
    for (const TScanItem *item : grid_->MarkedItems()) gCrashFiles->AddToBlackList(item->FullPath());
    return true;
}

// ---- File jobs ----

void TGridCommands::ReadSettings() {
    if (LoadSettings) LoadSettings(Settings);
}

// AllGroups lists the shown groups first, then the hidden ones, as a delete-folders job needs
// every group. Settings points into this object, so the view must not outlive it.
TCommandView TGridCommands::MakeView() {
    ReadSettings();
    TCommandView v;
    v.Scan = Scan();
    v.Busy = Busy();
    v.VisibleGroups = grid_->VisibleGroups;
    v.AllGroups = grid_->VisibleGroups;
    v.AllGroups.insert(v.AllGroups.end(), grid_->HiddenGroups.begin(), grid_->HiddenGroups.end());
    v.MarkedItems = grid_->MarkedItems();
    v.Settings = &Settings;
    v.Questions = Questions;
    return v;
}

// Answers are stored first, even when the decision starts nothing. At most one job runs at a time,
// and the job always runs on its thread.
void TGridCommands::RunJob(const TCommandDecision &d) {
    // The questions of the decision may have remembered an answer, also when it started nothing.
    if (StoreAnswers) StoreAnswers(Settings);
    if (!d.Start || job_) return;
    TCommandDecision threaded = d;
    threaded.Threaded = true;
    // The end arrives on the UI thread; the token tells it whether this object still exists.
    auto alive = std::make_shared<bool>(true);
    alive_ = alive;
    // The job thread frees itself after its end report, so job_ is cleared there and never deleted
    // here.
    job_ = StartDecidedJob(threaded, [this, alive](TFileJob &job) {
        if (!*alive) return;
        job_ = nullptr;
        if (HideOverlay) HideOverlay();
        TCommandView v = MakeView();
        // The report is built from a fresh view, because the job may have changed states and
        // groups.
        const TJobEndReport r = JobEnded(v, job);
        if (StoreAnswers) StoreAnswers(Settings);
        // Files that went or moved can no longer be marked.
        const std::vector<TScanItem *> marked = grid_->MarkedItems();
        for (TScanItem *item : marked)
            if (!Markable(item)) grid_->UnmarkItem(item);
        if (r.HideProcessedGroups) HideProcessedGroups(true);
        if (grid_->OnCountersChanged) grid_->OnCountersChanged();
        Refreshed();
        if (OnJobEnded) OnJobEnded();
    });
    // StartDecidedJob may start nothing; then no overlay is shown.
    if (job_ && ShowJobOverlay) ShowJobOverlay();
}

// False when no job runs. The counts come from atomics that the job thread updates.
bool TGridCommands::JobProgress(int32_t &done, int32_t &total) const {
    if (!job_) return false;
    done = job_->Job().ProgressDone();
    total = job_->Job().ProgressTotal();
    return true;
}
