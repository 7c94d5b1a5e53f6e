// qbtool ls, trash and deltree: the folder listing, the Trash and the tree deletion of the
// general library, as the program runs them.
#include "Command.h"

#include "core/DeleteUtils.h"
#include "core/FileUtils.h"
#include "platform/ErrorCodes.h"

namespace {

int RunLs(const QStringList &args) {
    if (args.isEmpty() || args.size() > 3) {
        qbtool::err() << "usage: qbtool ls DIR [MASK [DEPTH]]\n";
        return 2;
    }
    const QString mask = args.size() > 1 ? args[1] : QStringLiteral("*.*");
    // toInt gives 0 for text that is not a number, so a bad DEPTH lists the same way as the
    // default.
    const int depth = args.size() > 2 ? args[2].toInt() : 0;
    QStringList files, folders;
    ListDirContent(args[0], &files, &folders, depth, mask);
    for (const QString &f : folders) qbtool::out() << qbtool::PathText(f) << "/\n";
    QStringList report = files;
    // Each report line starts with its own path, so mid(files[i].size()) keeps only the tab and
    // the size. This depends on FilesReport keeping both the order and the path prefix.
    FilesReport(report, QStringLiteral("\t")); // each line: the path, a tab, its size
    for (qsizetype i = 0; i < files.size(); ++i)
        qbtool::out() << qbtool::PathText(files[i]) << report[i].mid(files[i].size()) << '\n';
    return 0;
}

int RunTrash(const QStringList &args) {
    if (args.isEmpty()) {
        qbtool::err() << "usage: qbtool trash FILE...\n";
        return 2;
    }
    QStringList failed;
    // The silent and no-confirmation flags keep the call free of prompts. Each file that was not
    // trashed is added to failed.
    const uint32_t code = ShellDeleteFiles(args, true, FOF_SILENT | FOF_NOCONFIRMATION, &failed);
    for (const QString &f : failed) qbtool::err() << "not trashed: " << qbtool::PathText(f) << '\n';
    if (code != 0)
        qbtool::err() << "error " << code << ": " << platform::WinErrorText(code) << '\n';
    // Names of files that failed are printed even when the overall code is 0.
    return code == 0 ? 0 : 1;
}

int RunDeltree(const QStringList &args) {
    bool toTrash = false;
    QStringList rest = args;
    // "--trash" is recognised only as the first argument.
    if (!rest.isEmpty() && rest[0] == QLatin1String("--trash")) {
        toTrash = true;
        rest.removeFirst();
    }
    if (rest.size() != 1) {
        qbtool::err() << "usage: qbtool deltree [--trash] DIR\n";
        return 2;
    }
    const uint32_t code = DeleteDir(rest[0], toTrash);
    if (code != 0) {
        qbtool::err() << "error " << code << ": " << platform::WinErrorText(code) << '\n';
        return 1;
    }
    return 0;
}

} // namespace

QB_COMMAND("ls", "ls DIR [MASK [DEPTH]]   (folders, then files with sizes; DEPTH -1: whole tree)",
           RunLs);
QB_COMMAND("trash", "trash FILE...   (to the Trash; names every file not trashed)", RunTrash);
QB_COMMAND("deltree",
           "deltree [--trash] DIR   (delete a folder tree; links removed, never followed)",
           RunDeltree);
