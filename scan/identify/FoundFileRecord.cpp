#include "scan/identify/FoundFileRecord.h"

TFoundFile MakeFoundFile(const identify::FoundFile &file, TFindData &findData, void *avcodec,
                         void *audioInfo) {
    findData = MakeFindData(file.Facts, file.Name);
    TFoundFile found;
    // A link's record carries its target's size; an unknown size (some archive members) keeps
    // the find record's.
    found.Size = file.Size >= 0 ? uint64_t(file.Size) : findData.Size;
    found.Folder = file.Folder;
    found.FindData = &findData;
    found.LinkTarget = file.LinkTarget;
    found.AVcodec = avcodec;
    found.AudioInfo = audioInfo;
    found.ArchivePathLength = file.ArchivePathLength;
    found.ArchiveKind = uint8_t(file.ArchivePathLength != 0 ? file.ArchiveKind : 0);
    found.Reference = file.Reference;
    return found;
}
