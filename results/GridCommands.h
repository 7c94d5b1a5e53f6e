// What the results grid's popup menu and its keys do to the groups and marks of the grid: the
// marking rules, the go-to cursor, highlighting by a shared property or a colour, hiding and
// showing groups and files, the unique-files view, the refresh against the disk, and the item
// commands (open, location, properties, copy paths, masters, never-similar pairs, black list).
// The menu (GridMenu.h) owns one per grid; tests drive it directly over a fixture scan.
//
// Everything runs on the UI thread. Questions go through IQuestionSeam and the desktop through
// TGridLauncher, so tests answer and record instead of showing or starting anything.
#pragma once

#include "results/FileCommands.h"
#include "results/MsgDlgQuestions.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

class TScan;
class TScanItem;
class TScanDrawGrid;
namespace nsScan {
class TGroupItems;
}

// The desktop as the item commands reach it. Every call hands a path as one argument (an
// argument vector or a D-Bus string), never through a shell, so no character of a file name can
// run a command. Each returns true when the request was handed over.
struct TGridLauncher {
    // Opens the file with its default program, or with alternative the program registered for
    // its extension, started with the path as its only argument.
    std::function<bool(const QString &path, bool alternative)> Open;
    // Shows the file selected in the file manager (its folder when no file manager answers).
    std::function<bool(const QString &path)> ShowLocation;
    // The file manager's properties window of the file.
    std::function<bool(const QString &path)> ShowProperties;
    // The desktop's own ways (D-Bus file manager, xdg-open, ExeDefaultProgramForFile).
    static TGridLauncher Desktop();
};

// Highlight modes: 0 none, 1 path, 2 name, 3 date, 4 size, 5 extension, 6 name and extension,
// 7 content, 8 dimensions, 9 duration, 10 codec, 11 rate, 12 bitrate, 13 a colour given to the
// marked items.
class TGridCommands {
public:
    explicit TGridCommands(TScanDrawGrid *grid);
    ~TGridCommands();
    TGridCommands(const TGridCommands &) = delete;
    TGridCommands &operator=(const TGridCommands &) = delete;

    TScanDrawGrid *Grid() const { return grid_; }
    TScan *Scan() const;

    // ---- Marking ----
    void SelectAll();
    void UnselectAll();
    void SelectAllExceptColumn1();
    void SelectEntireGroups();
    void SelectSearchedFiles();
    void SelectFaultyDuplicates();
    void ReverseColumn(int col);
    void ReverseLine(int row);
    void ReverseSelectionAll();
    // Marks the shown files of folder (and, with subfolders, below it); exact case.
    void SelectByFolder(const QString &folder, bool withSubfolders);

    // ---- Go-to: 0 previous item, 1 next item, 2 previous group, 3 next group ----
    nsScan::TGroupItems *NextGroupWithMarks(nsScan::TGroupItems *g) const;
    nsScan::TGroupItems *PrevGroupWithMarks(nsScan::TGroupItems *g) const;
    void GoTo(int which);

    // ---- Highlighting ----
    // False when the content comparison was cancelled or refused while busy.
    bool SetHighlight(int mode, int colour);
    void SelectHighlighted(int colour);
    void HighlightGroup();
    int HighlightMode() const { return highlightMode_; }
    // Set by the overlay's cancel button (or a test) while the content comparison runs.
    volatile uint8_t CancelFlag = 0;

    // ---- Hiding and views ----
    void HideSelectedGroups();
    void HideSelected();
    // False when nothing was hidden by the user.
    bool ShowHidden();
    void HideProcessedGroups(bool hide);
    // A media-kind filter button changed its pool's filter (kind 0 to 3): hides the groups the
    // pool now filters out, or brings back those of the kind that nothing else keeps hidden
    // (folderGroups: the duplicate-folder groups of the identical-content pool). Clears marks.
    void FilterGroupsByMediaKind(int kind, bool hide, bool folderGroups);
    // Switches between the duplicates and the unique files; false when the scan has not ended
    // (or a job runs) and nothing changed.
    bool ToggleUniqueView();
    bool UniqueView() const { return unique_; }
    // Re-checks the shown files on disk: a file that no longer exists becomes deleted; the
    // thumbnails are asked for again. Refused (false) while a job runs.
    bool Refresh();

    // ---- Item commands ----
    void OpenItem(TScanItem *item, bool alternative);
    // Opens the marked files in marking order, at most limitText of them ("0" no limit). A
    // limit that is not a whole number opens nothing and says so.
    void OpenSelected(const QString &limitText);
    void ShowLocation(TScanItem *item);
    void ShowProperties(TScanItem *item);
    // The marked paths in marking order, one per line (CR LF between, none after the last).
    QString MarkedPathsText() const;
    void CopyPathsToClipboard();
    void DefineAsMaster(TScanItem *item);
    // False (with the message) when a group holds two marked present files.
    bool DefineAsNewMasters();
    // The pairs recorded (empty when nothing was asked or the answer was No).
    QString ForceAsNotSimilar();
    bool CanCancelForceAsNotSimilar() const;
    bool CancelForceAsNotSimilar();
    void ResetAnomalyFlag();
    bool Blacklist();

    // ---- Media facts and metadata read on demand ----
    // Whether the scan left the files' metadata, or their media information, unread: then the
    // orders, highlights and renames that use them read them first. The identical-content
    // search reads neither; a media search reads metadata only for its metadata criteria, and
    // media information unless it compares neither content nor information.
    bool MetadataPreloadApplies() const;
    bool InfoPreloadApplies() const;
    // Reads what the files of the shown groups lack (metadata from the signature cache first),
    // one file after the other under the overlay, letting pending events run after each file.
    // True when the user cancelled: the files read until then keep what they got. A file that
    // is gone, or is not a regular file, is skipped and not asked for again.
    bool LoadAllMetadata();
    bool LoadAllMediaInfo();
    // The files the last of those calls read from the disk.
    int LastLoadReads() const { return lastLoadReads_; }

    // ---- File jobs (threaded) ----
    // The command view the file commands decide on, with the grid's lists and marks.
    TCommandView MakeView();
    // Runs a decided job on its thread; the grid is busy until its end is handled.
    void RunJob(const TCommandDecision &d);
    bool JobRunning() const { return job_ != nullptr; }
    // The running job's files done and its file count; false when no job runs.
    bool JobProgress(int32_t &done, int32_t &total) const;

    // ---- State the menu reads ----
    bool Busy() const;
    // Whether the scan has ended and no job runs.
    bool ScanEnded() const;

    // Bit 0 re-check the files on Refresh, bit 1 a missing file becomes deleted, bit 2 a missing
    // device object or archive member becomes deleted.
    int32_t RefreshMask = 7;
    TCommandSettings Settings;
    // The window's current settings, read into Settings before every command that uses them
    // (empty: Settings stays as it was set), and the answers a question remembered (the
    // Confirm... values) handed back to the window so the next command and the saved settings
    // see them.
    std::function<void(TCommandSettings &settings)> LoadSettings;
    std::function<void(const TCommandSettings &settings)> StoreAnswers;
    // The program's message dialog unless a test puts its answers in place.
    IQuestionSeam *Questions = &ownQuestions_;
    TGridLauncher Launcher;
    // Extra busy sources (the overlay shown by someone else).
    std::function<bool()> ExternalBusy;
    // The overlay of a long step: show with a maximum, step the position, hide.
    std::function<void(int max)> ShowOverlay;
    std::function<void(int position)> OverlayProgress;
    std::function<void()> HideOverlay;
    // The overlay of a running file job ("Task running", no cancel button), hidden again by
    // HideOverlay when the job's end arrives; it reads JobProgress as the job goes on.
    std::function<void()> ShowJobOverlay;
    // Told after a job ended and the grid was brought up to date.
    std::function<void()> OnJobEnded;

private:
    void ReadSettings();
    void Refreshed();
    void HideGroupsWhere(const std::function<bool(nsScan::TGroupItems *)> &hide);
    static bool Markable(const TScanItem *item);
    static bool Visible(const TScanItem *item);
    void Toggle(TScanItem *item);
    void AfterReturn();
    void BuildSingleItemGroups();

    TMsgDlgQuestions ownQuestions_;
    TScanDrawGrid *grid_;
    int highlightMode_ = 0;
    bool contentKeysReady_ = false;
    bool overlayShown_ = false;
    bool unique_ = false;
    // The pair of lists of the view not shown (the grid holds the shown one).
    std::vector<nsScan::TGroupItems *> otherVisible_, otherHidden_;
    bool singleBuilt_ = false;
    std::vector<std::unique_ptr<nsScan::TGroupItems>> singleOwned_;
    class TJobTh *job_ = nullptr;
    std::shared_ptr<bool> alive_;
    // Expires with this object: a load that pumps events notices a grid closed meanwhile.
    std::shared_ptr<char> life_ = std::make_shared<char>(0);
    // Files a load could not read (gone, not regular, no reader): not tried again.
    std::unordered_set<const TScanItem *> unreadable_;
    int lastLoadReads_ = 0;
    bool LoadAll(bool metadata);
};
