// qbtool rename-pattern: the new name each file would get from a batch rename pattern, as the
// batch rename dialog previews it (files in the order given, one group), without renaming.
#include "Command.h"
#include "SearchEnvironment.h"

#include "filetypes/IdCards.h"
#include "media/decode/FFmpegLib.h"
#include "platform/FileSystem.h"
#include "results/RenamePattern.h"
#include "scan/Scan.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"

#include <QFileInfo>

#include <algorithm>

namespace {

const char kUsage[] = "rename-pattern PATTERN FILE... [--group N]   (each file's new name)";

int RunRenamePattern(const QStringList &args) {
    QStringList files;
    QString pattern;
    bool havePattern = false;
    int32_t group = 1;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--group") && i + 1 < args.size())
            group = args[++i].toInt();
        else if (!havePattern) {
            pattern = args[i];
            havePattern = true;
        } else
            files << args[i];
    }
    if (!havePattern || files.isEmpty()) {
        qbtool::err() << "usage: qbtool " << kUsage << '\n';
        return 2;
    }
    qbtool::SearchEnvironment env; // the file-type cards
    if (!env.Open("rename-pattern", QString())) return 1;
    if (!FFmpegLoaded()) LoadRessources(QString()); // the container tags of audio and video
    TScan scan;
    int failures = 0;
    for (int i = 0; i < files.size(); ++i) {
        const QString path = QFileInfo(files[i]).absoluteFilePath();
        platform::FileFacts facts;
        if (platform::GetFileFacts(path, facts) != 0) {
            qbtool::err() << "qbtool rename-pattern: cannot read " << qbtool::PathText(files[i])
                          << '\n';
            ++failures;
            continue;
        }
        QString folder, name;
        platform::SplitParent(path, folder, name);
        if (folder == QLatin1String("/")) folder.clear();
        const TFindData fd = MakeFindData(facts, name);
        TFoundFile found;
        found.Folder = folder;
        found.FindData = &fd;
        // The item belongs to the pool of its media kind, as in a scan of similar media.
        const int8_t kind = int8_t(std::clamp<int>(gExtIdCards->GetFT(name), 0, 3));
        TGroupPool pool(&scan, kind, kind);
        TGroopPoolDevice share(&pool, true);
        TScanItem item(&share, found);
        // The media facts (<iW>, <iH>, <iC>, <iCF>) as the grid reads them for a file the
        // scan did not measure.
        if (item.Card && item.NeedsInfo()) item.ReadMediaInfo(nullptr, 0, nullptr);
        TRenameRow row;
        BuildRenameRow(row, i, group, &item);
        qbtool::out() << qbtool::PathText(MakeNewName(pattern, row)) << '\n';
    }
    return failures ? 1 : 0;
}

} // namespace

QB_COMMAND("rename-pattern", kUsage, RunRenamePattern);
