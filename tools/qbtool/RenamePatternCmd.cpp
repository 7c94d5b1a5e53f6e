// qbtool rename-pattern: the new name each file would get from a batch rename pattern, as the
// batch rename dialog previews it (files in the order given, one group), without renaming.
#include "Command.h"
#include "MediaReaders.h"
#include "SearchEnvironment.h"

#include "filetypes/IdCards.h"
#include "media/decode/AVcodec.h"
#include "media/decode/AudioInfoData.h"
#include "media/pools/MediaInfoStep.h"
#include "platform/FileSystem.h"
#include "results/RenamePattern.h"
#include "scan/Scan.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace {

const char kUsage[] = "rename-pattern PATTERN FILE... [--group N]   (each file's new name)";

// The facts of <iW>, <iH>, <iC> and <iCF>, read as the batch rename reads them for the marked
// files before its dialog opens (a file whose facts cannot be read keeps them empty).
void CollectMediaFacts(TScanItem &item, TAVcodec *codec, TAudioInfoData &audio) {
    try {
        switch (item.Card ? item.Card->FT : 0) {
        case 1: nsScan::ScanFileImage::RetrieveInfo(item, codec, nullptr); break;
        case 2:
            if (codec) nsScan::ScanFileVideo::RetrieveInfo(item, *codec, nullptr);
            break;
        case 3: nsScan::ScanFileAudio::RetrieveInfo(item, audio, nullptr); break;
        default: break;
        }
    } catch (...) {
    }
}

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
    // The decoders and the scan model's readers of media facts, codec families included (the
    // <iCF> of a video or a sound), as the program installs them at its start.
    qbtool::InstallMediaReaders();
    TScan scan;
    std::unique_ptr<TAVcodec> codec;
    try {
        codec = std::make_unique<TAVcodec>(nullptr, nullptr);
    } catch (...) {
        // Videos then keep their facts unknown; pictures and sounds are read without it.
    }
    TAudioInfoData audio(nullptr);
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
        CollectMediaFacts(item, codec.get(), audio);
        TRenameRow row;
        BuildRenameRow(row, i, group, &item);
        qbtool::out() << qbtool::PathText(MakeNewName(pattern, row)) << '\n';
    }
    return failures ? 1 : 0;
}

} // namespace

QB_COMMAND("rename-pattern", kUsage, RunRenamePattern);
