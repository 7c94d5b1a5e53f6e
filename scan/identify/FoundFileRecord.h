// The hand-over from the file identification to the pools: the walk's own record of an accepted
// file becomes the found-file record that a pool's AddFile turns into a scan item.
#pragma once

#include "scan/ScanItem.h"
#include "scan/identify/IdentifyThread.h"

// The found-file record of an accepted file. findData receives the find record that the result
// points to; it must outlive the result (both live on the caller's stack for one AddFile call).
// avcodec and audioInfo are the calling thread's decoder objects (may be null).
TFoundFile MakeFoundFile(const identify::FoundFile &file, TFindData &findData,
                         void *avcodec = nullptr, void *audioInfo = nullptr);
