#include "scan/identify/FoundFileRecord.h"

#include <algorithm>

TFoundFile MakeFoundFile(const identify::FoundFile &file, TFindData &findData, void *avcodec,
                         void *audioInfo) {
    findData = MakeFindData(file.Facts, file.Name);
    // A file's find record holds the size the walk found; a link's keeps the link's own.
    if (file.Size >= 0 && !(file.Facts.attributes & platform::FA_REPARSE_POINT))
        findData.Size = uint64_t(file.Size);
    TFoundFile found;
    // A link's record carries its target's size; an unknown size (some archive members) keeps
    // the find record's.
    found.Size = file.Size >= 0 ? uint64_t(file.Size) : findData.Size;
    found.Folder = file.Folder;
    found.FindData = &findData;
    found.LinkTarget = file.LinkTarget;
    found.AVcodec = avcodec;
    found.AudioInfo = audioInfo;
    found.ArchivePathLength = std::max<int16_t>(file.ArchivePathLength, 0);
    found.ArchiveKind = uint8_t(file.ArchivePathLength > 0 ? file.ArchiveKind : 0);
    found.Reference = file.Reference;
    if (!file.DeviceName.isEmpty())
        found.Device = std::make_unique<TScanItemDeviceObject>(
            TScanItemDeviceObject{file.DeviceName, file.DeviceObjectId, file.FullName()});
    return found;
}
