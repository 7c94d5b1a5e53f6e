// Video frame sampling: which frames of a video are decoded and hashed (one or two windows of
// the video, about one frame a second, by forward decoding or by seeking for long videos), the
// thumbnail and stripe frames made on the way, and gap completion where seeking landed on
// sparse key frames. The scan item's part is a small record: its paths, its log text and the
// video signature the sub-hashes go into.
#pragma once

#include <QString>

#include <cstdint>
#include <map>

class TScanItem;

// One sampled frame of a window of the video signature.
struct TVideoSubHashEntry {
    uint32_t SubHash = 0;
    uint8_t KeyFrame = 0;
    uint8_t Filled = 0;
};
using TVideoWindowMap = std::map<int32_t, TVideoSubHashEntry>; // key: ms from the stream start

// The video signature of a scan item: one map per window.
struct TVideoSampleSignature {
    TVideoWindowMap Windows[2];
};

// What sampling needs of the scan item.
struct TVideoSampleItem {
    TScanItem *Item = nullptr;
    QString Path;         // the file to open (a local copy for archive members and devices)
    QString LogText;      // the item's text for log records
    QString StripeFolder; // the item's stripe cache folder (hash mode only)
    TVideoSampleSignature *Signature = nullptr;
};

// The video scan settings, copied once per call: the defaults while the settings were never
// loaded; lengths and steps of 0 take their default; SPRS -1 switches gap completion off.
struct TVideoSampleSettings {
    int32_t S0ND = 95000, S0NE = 400000, S0NME = 30000;
    int32_t S1ND = 95000, S1NE = 800000, S1NME = 30000;
    int32_t SPKF = 950, SPRS = 1000;
    int32_t VideoStripeNum = 6, VideoStripeHeight = 60, VideoStripeHamDist = 12;
    int32_t ThumbMethodVideo = 2;
    static TVideoSampleSettings FromGlobalSettings();
};

struct TVideoScanWindow {
    int32_t Index = 0;
    int32_t StartMs = 0;
    int32_t LengthMs = 0;
    int32_t StepMs = 0;
};

struct TVideoScanPlan {
    TVideoScanWindow Windows[2];
    bool LongVideo = false;
    bool HasSecond() const { return Windows[1].LengthMs != 0; }
};

void InitVideoScanPlan(TVideoScanPlan &plan, int32_t durationMs, const TVideoSampleSettings &s);

struct TVideoSampleRequest {
    bool SeekEachTarget = false;
    int64_t StartTS = 0;
    int64_t EndTS = 0;
    int64_t StepTS = 0;
    int64_t FirstTargetMs = -1;
    int64_t MidTS = 0;
    uint8_t FillFlag = 0;
    int32_t MinHashDistance = 0;
    int32_t MinKeepGapMs = 1500;
    bool StepFromFrame = false;
    int32_t MaxFrames = 0;
};

struct TVideoStreamInfo {
    int32_t FpsX1000 = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitRate = 0;
    int32_t CodecId = 0;
    int64_t DurationMs = 0;
    int32_t AudioChannels = 0;
    int32_t Rotation = 0;
};

// The most frequent gap between the window's times (the smallest among equally frequent ones)
// and how many gaps lie within 100 ms of it. 1 for an empty map (outputs untouched), else 0.
int FindRegularGap(const TVideoWindowMap &map, int32_t &gap, int32_t &nearCount);
// Number of entries with KeyFrame set.
int SumFrameFlags(const TVideoWindowMap &map);
// True when folder may be emptied: an absolute path strictly inside root that is a folder of
// its own (not a link), with no ".." component.
bool IsStripeFolderInside(const QString &folder, const QString &root);
