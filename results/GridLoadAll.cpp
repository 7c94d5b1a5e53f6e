// Reading the metadata and the media information that a scan did not read, for the commands
// that order, compare or rename by them. The reading runs on the user-interface thread, one file
// at a time under the result tab's overlay; pending events run after every file, so the window
// stays live and the overlay's cancel button is heard between two files.
#include "results/GridCommands.h"
#include "results/ScanDrawGrid.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "filetypes/IdCards.h"
#include "media/decode/AVcodec.h"
#include "platform/FileNames.h"
#include "media/decode/AudioInfoData.h"
#include "media/pools/MediaInfoStep.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"

#include <QCoreApplication>
#include <QFile>

#include <exception>
#include <memory>
#include <sys/stat.h>
#include <vector>

using nsScan::TGroupItems;

namespace {

// Only a regular file is read: a pipe would block the window, a device might never end. stat()
// itself never blocks on either.
bool IsRegularFile(const QString &path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(platform::NameToBytes(path).constData(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

// A file the user deleted or moved through the grid has nothing left to read.
bool Present(const TScanItem *item) {
    return item && item->Card && (!item->Link || item->Link->State < 3);
}

void LogFailure(const TScanItem *item, const QString &what) {
    if (gLogs)
        gLogs->Log(QStringLiteral("GridLoadAll"), __LINE__, QStringLiteral("LoadAll"), what,
                   llWarning, item->FullPath());
}

} // namespace

bool TGridCommands::MetadataPreloadApplies() const {
    const TScan *scan = Scan();
    if (!scan) return false;
    return scan->Criteria.iMode == 0 || scan->Criteria.bModeMediaNoMetadataCrit;
}

bool TGridCommands::InfoPreloadApplies() const {
    const TScan *scan = Scan();
    if (!scan) return false;
    return scan->Criteria.iMode == 0 || scan->Criteria.bModeNotSimilarNoInfo;
}

bool TGridCommands::LoadAllMetadata() {
    return LoadAll(true);
}

bool TGridCommands::LoadAllMediaInfo() {
    return LoadAll(false);
}

bool TGridCommands::LoadAll(bool metadata) {
    lastLoadReads_ = 0;
    // A command started from the window while a load pumps its events must not start a second
    // load over the same files; it is refused as if cancelled.
    if (overlayShown_) return true;
    const std::vector<TGroupItems *> groups = grid_->VisibleGroups;

    auto lacks = [&](const TScanItem *item) {
        if (!Present(item) || unreadable_.count(item)) return false;
        if (metadata)
            return item->Card->Metadata != 0 && !(item->Metadata() && item->Metadata()->Loaded);
        const int ft = item->Card->FT;
        return ft >= 1 && ft <= 3 && !item->Row.InfoStored &&
               item->Row.Status != dsInfoFailed;
    };

    // The quick pass: metadata the signature cache holds is taken from there; when nothing is
    // left to read from the files, no overlay is shown.
    bool missing = false;
    for (TGroupItems *g : groups)
        for (TScanItem *item : *g) {
            if (!lacks(item)) continue;
            if (metadata) {
                try {
                    item->RetrieveInfo(1);
                } catch (...) {
                }
            }
            if (lacks(item)) missing = true;
        }
    if (!missing) return false;

    std::unique_ptr<TAVcodec> codec;
    std::unique_ptr<TAudioInfoData> audio;
    if (!metadata) {
        // The readers get no stop flag: the cancel button is only heard between two files, and a
        // reader's stop would mark the file as failed for the rest of the scan.
        try {
            codec = std::make_unique<TAVcodec>(nullptr, nullptr);
        } catch (const ExceptionEx &e) {
            if (gLogs) gLogs->LogExceptionEx(e);
        }
        audio = std::make_unique<TAudioInfoData>(nullptr);
    }

    int n = 0;
    for (TGroupItems *g : groups) n += g->Count();
    CancelFlag = 0;
    overlayShown_ = true;
    if (ShowOverlay) ShowOverlay(n);
    const std::weak_ptr<char> life = life_;
    int p = 0, reads = 0;
    for (TGroupItems *g : groups) {
        // Indexes, not iterators: the pumped events may change the group's list.
        for (int32_t i = 0; i < g->Count(); ++i) {
            TScanItem *item = g->At(i);
            if (OverlayProgress) OverlayProgress(++p);
            if (!lacks(item)) {
                if (CancelFlag) break;
                continue;
            }
            try {
                const QString path = item->CacheFile4Analysis(true);
                if (!IsRegularFile(path)) {
                    unreadable_.insert(item);
                } else if (metadata) {
                    ++reads;
                    item->RetrieveInfo(2);
                } else {
                    ++reads;
                    switch (item->Card->FT) {
                    case 1: nsScan::ScanFileImage::RetrieveInfo(*item, codec.get(), nullptr); break;
                    case 2:
                        if (codec) nsScan::ScanFileVideo::RetrieveInfo(*item, *codec, nullptr);
                        break;
                    default: nsScan::ScanFileAudio::RetrieveInfo(*item, *audio, nullptr); break;
                    }
                }
            } catch (const ExceptionEx &e) {
                if (gLogs) gLogs->LogExceptionEx(e);
                unreadable_.insert(item);
            } catch (const std::exception &e) {
                LogFailure(item, QString::fromUtf8(e.what()));
                unreadable_.insert(item);
            } catch (...) {
                LogFailure(item, QStringLiteral("Exception..."));
                unreadable_.insert(item);
            }
            // A reader that found nothing leaves the file lacking: it is not asked for again.
            if (lacks(item)) unreadable_.insert(item);
            QCoreApplication::processEvents();
            if (life.expired()) return true; // the grid went while the events ran
            if (CancelFlag) break;
        }
        if (CancelFlag) break;
    }
    overlayShown_ = false;
    if (HideOverlay) HideOverlay();
    lastLoadReads_ = reads;
    grid_->viewport()->update();
    return CancelFlag != 0;
}
