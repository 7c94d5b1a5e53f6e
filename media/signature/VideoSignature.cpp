/*
 * Stores each sampled frame's sub-hash and flags in one of two timestamp-sorted sections, then
 * builds on request the lookup data a comparison needs. That data is, per section, a sorted map
 * from masked sub-hash to the single timestamp carrying it, plus one sorted, deduplicated list of
 * candidate keys over both sections. Each derived part is built once and kept, guarded by its own
 * flag, until ResetDerived clears them all.
 */
#include "media/signature/VideoSignature.h"

#include <algorithm>

bool TVideoSignature::Add(int section, uint32_t timeMs, uint32_t subHash, uint8_t flag0,
                          uint8_t flag1) {
    if (section != 0 && section != 1) return false;
    std::vector<TEntry> &v = sections_[section];
    TVideoSectionEntry e;
    e.SubHash = subHash;
    e.Flags[0] = flag0;
    e.Flags[1] = flag1;
    // A strictly later timestamp is appended without a search; any other goes through the binary
    // search below, which keeps the section sorted.
    if (v.empty() || v.back().first < timeMs) {
        v.emplace_back(timeMs, e);
        return true;
    }
    auto it = std::lower_bound(v.begin(), v.end(), timeMs,
                               [](const TEntry &a, uint32_t t) { return a.first < t; });
    if (it != v.end() && it->first == timeMs) return false;
    v.insert(it, TEntry(timeMs, e));
    return true;
}

void TVideoSignature::ResetDerived() {
    hasPlan_ = hasInverted_ = hasCandidates_ = false;
    inverted_[0].clear();
    inverted_[1].clear();
    candidates_.clear();
}

void TVideoSignature::Complete(uint32_t indexMask, uint32_t candidateMask,
                               const TVideoSectionPlan &plan) {
    if (!hasPlan_) {
        plan_ = plan;
        hasPlan_ = true;
    }
    // Masks given to a later call are ignored while these parts exist; new masks take effect only
    // after ResetDerived.
    if (!hasInverted_) {
        for (int s = 0; s < 2; ++s) {
            std::vector<TKey> keys;
            keys.reserve(sections_[s].size());
            for (const TEntry &e : sections_[s])
                keys.emplace_back(e.second.SubHash & indexMask, int32_t(e.first));
            std::sort(keys.begin(), keys.end());
            std::vector<TKey> &out = inverted_[s];
            out.clear();
            for (size_t i = 0; i < keys.size();) {
                size_t j = i + 1;
                while (j < keys.size() && keys[j].first == keys[i].first) ++j;
                // Only masked values seen once in the section survive: 5@100, 5@300 and 7@200 keep
                // just (7, 200), so a lookup never finds two timestamps.
                if (j == i + 1) out.push_back(keys[i]);
                i = j;
            }
        }
        hasInverted_ = true;
    }
    if (!hasCandidates_) {
        candidates_.clear();
        for (int s = 0; s < 2; ++s)
            for (const TEntry &e : sections_[s])
                candidates_.push_back(e.second.SubHash & candidateMask);
        std::sort(candidates_.begin(), candidates_.end());
        // Duplicates across frames and sections collapse, so each candidate key appears once.
        candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
        hasCandidates_ = true;
    }
}
