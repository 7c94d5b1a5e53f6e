// A video's perceptual signature: one 32-bit sub-hash per sampled frame, kept by timestamp in a
// head and a tail section, with the section windows of its sampling plan and the inverted maps
// (masked sub-hash → timestamp) that the pair test aligns with. Flat sorted vectors throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct TVideoSectionEntry {
    uint32_t SubHash = 0;
    uint8_t Flags[2] = {0, 0};
};

// Start and length (ms) of a sampled section; a length of 0 means no such section.
struct TVideoSectionWindow {
    int32_t Start = 0;
    int32_t Length = 0;
};

// The section windows of a video's sampling plan.
struct TVideoSectionPlan {
    TVideoSectionWindow Head;
    TVideoSectionWindow Tail;
};

class TVideoSignature {
public:
    using TEntry = std::pair<uint32_t, TVideoSectionEntry>; // timestamp (ms), entry
    using TKey = std::pair<uint32_t, int32_t>;              // masked sub-hash, timestamp

    // Adds a frame to section 0 (head) or 1 (tail); a timestamp already present keeps its entry.
    // Returns false for a repeated timestamp or a bad section.
    bool Add(int section, uint32_t timeMs, uint32_t subHash, uint8_t flag0 = 0, uint8_t flag1 = 0);
    const std::vector<TEntry> &Section(int s) const { return sections_[s & 1]; }
    size_t FrameCount() const { return sections_[0].size() + sections_[1].size(); }

    // Completes the signature for comparison, each part only when missing: the plan windows,
    // then per section the inverted map (masked values seen at more than one timestamp of the
    // section left out), then the sorted candidate keys of both sections.
    void Complete(uint32_t indexMask, uint32_t candidateMask, const TVideoSectionPlan &plan);
    bool HasPlan() const { return hasPlan_; }
    const TVideoSectionPlan &Plan() const { return plan_; }
    const std::vector<TKey> &Inverted(int s) const { return inverted_[s & 1]; }
    const std::vector<uint32_t> &CandidateKeys() const { return candidates_; }
    // Drops the plan and the derived maps (after the frames changed).
    void ResetDerived();

private:
    std::vector<TEntry> sections_[2];
    bool hasPlan_ = false;
    TVideoSectionPlan plan_;
    bool hasInverted_ = false;
    std::vector<TKey> inverted_[2];
    bool hasCandidates_ = false;
    std::vector<uint32_t> candidates_;
};
