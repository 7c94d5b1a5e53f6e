/*
 * Removes and renews the window's caches and empties the storage folder the user named. The
 * buttons and menu items wired by ConnectCacheControls first ask through MainMsg, then call the
 * clearing functions. Those functions collect the tables or folders that could not be cleared and
 * report them in one box. The storage folder goes through StorageEmptyRefusal before the question
 * and again just before deletion. Log entries are written through LogInfo only when a log exists.
 */
#include "mainwindow/MainCache.h"

#include "core/DeleteUtils.h"
#include "core/FileUtils.h"
#include "core/Logs.h"
#include "database/DBLiteDatabase.h"
#include "mainwindow/Main.h"
#include "platform/FileSystem.h"
#include "scan/Crashfiles.h"
#include "scan/ForceSimilarity.h"
#include "startup/Folders.h"
#include "startup/Lang.h"
#include "startup/WorkingFolders.h"
#include "ui/FilePickers.h"
#include "ui/Msgdlg.h"

#include <QAction>
#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

const QString kUnit = QStringLiteral("Main");

void LogInfo(const char *method, const QString &text) {
    // Nothing is logged when the global log is absent. __LINE__ is this line, so every entry from
    // this file carries the same line number.
    if (gLogs) gLogs->Log(kUnit, __LINE__, QString::fromLatin1(method), text, llInfo);
}

bool Confirmed() {
    // Kind 3 is a question, and only the answer 6 (Yes) counts, so closing the box means no.
    return MainMsg(GetLangString(12216), 3) == 6;
}

// A path without "." or ".." parts and without a trailing separator.
QString Normalised(const QString &path) {
    // Only trailing separators are removed, and a lone "/" is kept: "/a/b//" becomes "/a/b", and
    // "///" becomes "/".
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p;
}

bool HasDotParts(const QString &path) {
    // A part counts only when it is exactly "." or "..": "/a/../b" gives true, while "/a/..b"
    // gives false.
    for (const QString &part : path.split(QLatin1Char('/')))
        if (part == QLatin1String(".") || part == QLatin1String("..")) return true;
    return false;
}

// Deletes a folder tree of the program and makes it again; a failure other than "not there"
// is named in failed.
void Renew(const QString &folder, bool cacheTree, QStringList &failed) {
    // Empty, relative and root paths are listed as failures and nothing is deleted.
    if (folder.isEmpty() || !folder.startsWith(QLatin1Char('/')) || folder == QLatin1String("/")) {
        failed << folder;
        return;
    }
    const uint32_t rc = DeleteDir(folder, false);
    // Return code 3 is accepted along with 0, so a folder that was already gone is not listed.
    if (rc != 0 && rc != 3) failed << folder;
    // The cache folder is remade with the whole cache tree and then checked for; any other folder
    // is made together with its parents.
    const bool made = cacheTree ? CreateAllCacheDirectories() == 0 && platform::IsExistingDir(folder)
                                : ForceDirectoriesErr(folder) == 0;
    // The contains check keeps a folder whose deletion and remaking both failed from being listed
    // twice.
    if (!made && !failed.contains(folder)) failed << folder;
}

} // namespace

std::function<int(const QString &, int)> &MainMsgSeam() {
    // This function-local static is empty until a test sets it; MainMsg then falls back to the
    // message dialog.
    static std::function<int(const QString &, int)> seam;
    return seam;
}

int MainMsg(const QString &text, int kind) {
    if (MainMsgSeam()) return MainMsgSeam()(text, kind);
    return ShowMsgDlg(text, eMsgKind(kind));
}

eStorageRefusal StorageEmptyRefusal(const QString &rawPath, const QString &home, const QString &dataFolder) {
    // The textual checks run before the file system is touched. Relative and dotted paths are
    // judged on the raw text, before trailing separators are stripped.
    if (rawPath.trimmed().isEmpty()) return eStorageRefusal::EmptyPath;
    if (!rawPath.startsWith(QLatin1Char('/')) || HasDotParts(rawPath)) return eStorageRefusal::Relative;
    const QString path = Normalised(rawPath);
    if (path == QLatin1String("/")) return eStorageRefusal::Root;
    // The path is refused when it is the home folder or a parent of it. The added separator keeps
    // name prefixes apart: path "/home/u" passes with home "/home/uv" but is refused with home
    // "/home/u/x".
    if (!home.isEmpty() && (path == Normalised(home) || Normalised(home).startsWith(path + QLatin1Char('/'))))
        return eStorageRefusal::Home;
    const QString data = Normalised(dataFolder);
    if (!data.isEmpty() && (path == data || data.startsWith(path + QLatin1Char('/'))))
        return eStorageRefusal::DataFolder;
    platform::FileFacts facts;
    // A path whose facts cannot be read is reported as missing.
    if (platform::GetFileFacts(path, facts, false) != 0) return eStorageRefusal::Missing;
    // Links are tested before isDir, so a link to a folder is refused rather than followed.
    if (facts.isLink) return eStorageRefusal::Link;
    if (!facts.isDir) return eStorageRefusal::Missing;
    // Folders that the deletion rules forbid are reported with the Root refusal.
    if (IsDeletionForbidden(path)) return eStorageRefusal::Root;
    return eStorageRefusal::None;
}

QString StorageRefusalText(eStorageRefusal why, const QString &path) {
    switch (why) {
    // None gives an empty text. Every other refusal has its own language string, and all but
    // EmptyPath insert the path.
    case eStorageRefusal::None: return {};
    case eStorageRefusal::EmptyPath: return GetLangString(19654);
    case eStorageRefusal::Relative: return GetLangStringArg(19655, path);
    case eStorageRefusal::Root: return GetLangStringArg(19656, path);
    case eStorageRefusal::Home: return GetLangStringArg(19657, path);
    case eStorageRefusal::DataFolder: return GetLangStringArg(19658, path);
    case eStorageRefusal::Link: return GetLangStringArg(19659, path);
    case eStorageRefusal::Missing: return GetLangStringArg(19660, path);
    }
    return {};
}

bool StorageFolderPickable(const QString &path) {
    // A missing folder fails the existence test here, even though IsDirEmptyOrMissing alone would
    // accept it.
    return !path.isEmpty() && platform::IsExistingDir(path) && IsDirEmptyOrMissing(path);
}

QStringList EmptyStorageFolder(const QString &path, eStorageRefusal *refusal) {
    const eStorageRefusal why =
        StorageEmptyRefusal(path, platform::HomeFolder(), GetWorkingFolder());
    if (refusal) *refusal = why;
    if (why != eStorageRefusal::None) return {};
    const QString folder = Normalised(path);
    DeleteDirContent(folder, true, true);
    QStringList left;
    // Success is judged by what remains afterwards, not by a result from the deletion. The folder
    // itself is the one entry returned when anything stays.
    if (!IsDirEmptyOrMissing(folder)) left << folder;
    return left;
}

QStringList ClearCacheDbLite(TfMain &w) {
    w.WaitFileTypeTables();
    QStringList failed;
    // The tables are cleared only when the open state is 0. Otherwise they are skipped without
    // being listed, and the folders are still renewed.
    if (DbLite && DbLite->GetOpenState() == 0 && !DbLite->ClearCacheTables())
        failed << QStringLiteral("database cache tables");
    // With cacheTree true, the cache folder is remade with all its subfolders; the temporary
    // folder is remade only as itself.
    Renew(GetCacheFolder(), true, failed);
    Renew(GetTempFolder(), false, failed);
    LogInfo("ClearCacheDbLite", failed.isEmpty() ? QStringLiteral("LiteDB cache erased")
                                                 : QStringLiteral("LiteDB cache partly erased: ") +
                                                       failed.join(QStringLiteral(", ")));
    return failed;
}

void ClearCacheForceSimilarity() {
    TForceSimilarity force(true);
    force.Clear();
    LogInfo("ClearCacheForceSimilarity", QStringLiteral("Similarity cache erased"));
}

void RefreshExcludedFilesList(TfMain &w) {
    auto *memo = w.Ctl<QPlainTextEdit>("mExcludedFiles");
    if (!memo) return;
    memo->clear();
    // The memo is cleared first, so it stays empty when no crash guard exists.
    if (gCrashFiles) memo->setPlainText(gCrashFiles->GetReport(true, false));
}

void ExcludedFilesClear(TfMain &w, int flags, const QString &method, const QString &what) {
    if (gCrashFiles) gCrashFiles->Clear(flags);
    // The caller's method name becomes the log entry's method, so entries from different buttons
    // can be told apart.
    LogInfo(method.toLatin1().constData(), QStringLiteral("Excluded files cache erased (%1)").arg(what));
    RefreshExcludedFilesList(w);
}

bool ConfirmCacheClear() {
    // The two language texts are separated by a blank line, and only Yes (6) confirms.
    return MainMsg(GetLangString(10144) + QStringLiteral("\r\n\r\n") + GetLangString(12214), 3) == 6;
}

void ClearAllCaches(TfMain &w, bool ask) {
    // The question asked here is the general one from Confirmed, not ConfirmCacheClear.
    if (ask && !Confirmed()) return;
    QStringList failed;
    // With the database closed, the user gets an information box and the database part is skipped.
    // The similarity list and the excluded-files lists are still cleared.
    if (DbLite && DbLite->GetOpenState() == 0)
        failed = ClearCacheDbLite(w);
    else
        MainMsg(GetLangString(19652), 2);
    ClearCacheForceSimilarity();
    // Flags 7 are 1|2|4, which covers all three lists.
    ExcludedFilesClear(w, 7, QStringLiteral("ExcludedFilesClearAll"),
                       QStringLiteral("Crash + Processing + BlackList"));
    // Only failures of the database cache reach this box, one per line under the heading text.
    if (!failed.isEmpty())
        MainMsg(GetLangString(19651) + QLatin1Char('\n') + failed.join(QLatin1Char('\n')), 1);
}

void StorageFolderPicked(TfMain &w, const QString &folder) {
    // An empty folder name leaves the field unchanged and shows nothing.
    if (folder.isEmpty()) return;
    // A folder that is missing or has entries is refused with an error box, and the field keeps
    // its old text.
    if (!StorageFolderPickable(folder)) {
        MainMsg(GetLangString(10980), 1);
        return;
    }
    if (auto *e = w.Ctl<QLineEdit>("eTrash")) e->setText(folder);
}

void StorageFolderEmptyClick(TfMain &w) {
    auto *e = w.Ctl<QLineEdit>("eTrash");
    const QString path = e ? e->text() : QString();
    // The checks run before the question, so a refused path is never offered for confirmation.
    eStorageRefusal why = StorageEmptyRefusal(path, platform::HomeFolder(), GetWorkingFolder());
    if (why != eStorageRefusal::None) {
        MainMsg(StorageRefusalText(why, path), 1);
        return;
    }
    if (MainMsg(GetLangString(10898) + QStringLiteral("\n\n") + path, 3) != 6) return;
    // EmptyStorageFolder checks again, so a refusal that arises after the question is shown with
    // the same text.
    const QStringList left = EmptyStorageFolder(path, &why);
    if (why != eStorageRefusal::None)
        MainMsg(StorageRefusalText(why, path), 1);
    else if (!left.isEmpty())
        MainMsg(GetLangStringArg(19653, path), 1);
    else
        MainMsg(GetLangString(11494), 2);
}

void ConnectCacheControls(TfMain &w) {
    // Both helpers skip controls that are missing. The window is the connection context, so the
    // handlers are dropped when it is destroyed.
    auto click = [&w](const char *name, std::function<void()> f) {
        if (auto *b = w.Ctl<QAbstractButton>(name)) QObject::connect(b, &QAbstractButton::clicked, &w, f);
    };
    auto item = [&w](const char *name, std::function<void()> f) {
        if (QAction *a = w.MenuItem(name)) QObject::connect(a, &QAction::triggered, &w, f);
    };
    TfMain *pw = &w;
    click("bClearCacheAll", [pw] { ClearAllCaches(*pw, true); });
    click("bTrashEmpty", [pw] { StorageFolderEmptyClick(*pw); });
    click("btTrash", [pw] {
        auto *e = pw->Ctl<QLineEdit>("eTrash");
        const QString folder = PickExistingFolder(pw, QString(), e ? e->text() : QString());
        StorageFolderPicked(*pw, folder);
    });
    click("bRefreshExcludedFiles", [pw] { RefreshExcludedFilesList(*pw); });
    // clearing builds one handler for each list selection. The handler asks first and holds its
    // own copies of the flags and the two literal texts.
    auto clearing = [pw](int flags, const char *method, const char *what) {
        return [=] {
            if (Confirmed()) ExcludedFilesClear(*pw, flags, QString::fromLatin1(method), QString::fromLatin1(what));
        };
    };
    click("bClearExcludedFiles", clearing(7, "ExcludedFilesClearAll", "Crash + Processing + BlackList"));
    item("miClearCacheExcludedFiles", clearing(7, "ExcludedFilesClearAll", "Crash + Processing + BlackList"));
    item("miExcludedFilesClearCrashOnly", clearing(1, "miExcludedFilesClearCrashOnlyClick", "Crash only"));
    item("miExcludedFilesClearProcessingOnly",
         clearing(2, "miExcludedFilesClearProcessingOnlyClick", "Processing only"));
    item("miExcludedFilesClearBlackListOnly",
         clearing(4, "miExcludedFilesClearBlackListOnlyClick", "BlackList only"));
    item("miClearCacheForceSimilarity", [] {
        if (Confirmed()) ClearCacheForceSimilarity();
    });
    // Unlike ClearAllCaches, this handler checks the database before asking, so a closed database
    // is reported without a question.
    item("miClearCacheDbLite", [pw = &w] {
        if (!DbLite || DbLite->GetOpenState() != 0) {
            MainMsg(GetLangString(19652), 2);
            return;
        }
        if (!Confirmed()) return;
        const QStringList failed = ClearCacheDbLite(*pw);
        if (!failed.isEmpty())
            MainMsg(GetLangString(19651) + QLatin1Char('\n') + failed.join(QLatin1Char('\n')), 1);
    });
}
