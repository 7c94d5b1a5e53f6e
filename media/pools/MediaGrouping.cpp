// The grouping step shared by the three media pools; the kinds differ in their keys, their
// pre-filter inputs, their signature checks and their full pair tests (the Kind classes below).
#include "media/pools/MediaGrouping.h"

#include "media/decode/VideoSampling.h"
#include "media/pools/ScanFileAudio.h"
#include "media/pools/ScanFileImage.h"
#include "media/pools/ScanFileVideo.h"
#include "media/signature/AudioHash.h"
#include "media/signature/ImageCompare.h"
#include "media/signature/VideoSignature.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/ScanItemSignature.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace nsScan {

// Plain globals without a lock: each ManageItems call reads the limit and increments the total,
// which nothing here resets.
int32_t gManageItemsThrowAfter = -1;
int64_t gManageItemsPairTests = 0;

namespace {

// An item counts as grouped only when it has a link and that link carries a group.
bool InGroup(const TScanItem *item) {
    return item->Link && item->Link->Group;
}

const TImageItemSignature *ImageHolder(const TScanItem &item) {
    return dynamic_cast<const TImageItemSignature *>(item.Signature());
}
const TAudioItemSignature *AudioHolder(const TScanItem &item) {
    return dynamic_cast<const TAudioItemSignature *>(item.Signature());
}

// Null when the item holds no image signature or its block is missing; otherwise the block is read
// as 32-bit words.
const uint32_t *ImageWords(const TScanItem &item) {
    const TImageItemSignature *s = ImageHolder(item);
    return s && s->Block ? reinterpret_cast<const uint32_t *>(s->Block) : nullptr;
}

// A link is compared by its target's size when that size is known (non-negative), else by the
// item's own size.
int64_t TargetSize(const TScanItem &item) {
    if (item.LinkTarget() && item.LinkTarget()->Size >= 0) return item.LinkTarget()->Size;
    return int64_t(item.Size);
}

// The logged line is this function's own, not the caller's; the file name tells the kinds apart.
void LogWrongCount(const char *file, const TScanItem &c, int32_t expected) {
    if (gLogs)
        gLogs->Log(file, __LINE__, "ManageItems", "Wrong number of SubHash", llWarning,
                   c.GetLogText(2) + "\r\nNumSubHash=-1 Expected=" + QString::number(expected));
}

// The criteria's pre-filter parts for the pair being looked at.
struct TPairCriteria {
    const TScanItem *A = nullptr;
    const TScanItem *B = nullptr;
    TPreCheckScan Scan;

    // Each match test is set only when the criteria ask for it, so an empty function lets
    // PreCheckPair skip it. The lambdas read A and B through this when called, so a caller sets
    // both before each check.
    TPairCriteria(const TScanCriteria &c, const TCritDerived &kind, const TMediaScanParams &p) {
        Scan.CompareContent = c.bCompareContent;
        Scan.IncludeRot = c.Image.bIncludeRot;
        Scan.IncludeSym = c.Image.bIncludeSym;
        Scan.IncludeNegative = c.Image.bIncludeNegative;
        Scan.CompareDurationAudio = p.CompareDurationAudio;
        Scan.CompareDurationVideo = p.CompareDurationVideo;
        if (c.bAnyPropertyCrit)
            Scan.MatchProperty = [this] { return A->MatchPropertyCriteria(*B); };
        if (kind.bMetadataCrit)
            Scan.MatchMetadata = [this] { return A->MatchMetadataCriteria(*B); };
        if (kind.bInfoCrit) Scan.MatchInfo = [this] { return A->MatchInfoCriteria(*B); };
    }
    // Copying is refused because a copy's lambdas would still read the original's A and B.
    TPairCriteria(const TPairCriteria &) = delete;
};

// ---- Kinds ----

struct ImageKind {
    using Key = uint16_t;
    static constexpr const char *File = "ScanFileImage";
    TScanFileImage &Pool;
    const TImageSensibility &Row;
    uint16_t Mask;
    bool Variants;
    bool Negatives;
    TImageVariantOptions Options;
    TPreCheckRow Pre;
    TPairCriteria Crit;

    // The sensibility picks one of seven rows (clamped to 0..6). With SimilarContentSearchDefault
    // off the mask is 0, so every key becomes 0 and all items share one bucket: each earlier item
    // is a candidate.
    ImageKind(TScanFileImage &pool, const TScanCriteria &c)
        : Pool(pool), Row(pool.Sensibility[size_t(std::clamp(c.iSensibility, 0, 6))]),
          Mask(pool.MediaParams.SimilarContentSearchDefault ? Row.wKeyMask : 0),
          Variants(c.Image.bIncludeRot || c.Image.bIncludeSym), Negatives(c.Image.bIncludeNegative),
          Crit(c, c.Image, pool.MediaParams) {
        Options.IncludeRot = c.Image.bIncludeRot;
        Options.IncludeSym = c.Image.bIncludeSym;
        Options.IncludeNegative = c.Image.bIncludeNegative;
        Options.MaxDiff = Row.iVariantDiffMax;
        Pre.MinSizeRatio = Row.fMinSizeRatio;
        Pre.BlockDiffMax = Row.iBlockDiffMax;
        Pre.NegativeMargin = Row.iNegativeMargin;
    }
    auto &Index() { return *Pool.SubHashIndex; }
    std::vector<Key> Keys(TScanItem &item) { return ImageKeys(item, Mask, Variants); }
    // With negatives, the key's complement within the mask is looked up too: mask 0x00FF and key
    // 0x0012 give 0x00ED.
    bool Complement(Key &key) const {
        if (!Negatives) return false;
        key = Key(~key & Mask);
        return true;
    }
    // A missing signature is loaded with the pool's sub-hash count; the pair is skipped, with a
    // warning, when the words are still absent.
    bool EnsureSignature(TScanItem &c) {
        if (ImageWords(c)) return true;
        if (c.LoadSignatureFromDb(uint32_t(Pool.SubHashCount)) >= 0 && ImageWords(c)) return true;
        LogWrongCount(File, c, Pool.SubHashCount);
        return false;
    }
    bool PreCheck(const TScanItem &a, const TScanItem &b) {
        TPreCheckItem x, y;
        x.Size = TargetSize(a);
        y.Size = TargetSize(b);
        x.Words = ImageWords(a);
        y.Words = ImageWords(b);
        if (!x.Words || !y.Words) return true; // the full test decides after the load
        Crit.A = &a;
        Crit.B = &b;
        return PreCheckPair(eMediaKind::Image, x, y, Pre, Crit.Scan);
    }
    bool FullTest(TScanItem &a, TScanItem &b) {
        const uint32_t *wa = ImageWords(a), *wb = ImageWords(b);
        if (!wa || !wb) return false;
        const TForceSimilarity &force = a.Scan()->ForceSimilarity;
        // A pair found in ForceSimilarity is passed on to CompareImagePair as declared; any result
        // but None counts as a match.
        const bool declared = force.Count() != 0 && force.Contains(&a, &b);
        const TDBLiteKey128 ka = a.Key(), kb = b.Key();
        return CompareImagePair(wa, TItemKey{ka.Lo, ka.Hi}, wb, TItemKey{kb.Lo, kb.Hi}, Row,
                                Options, declared) != eImageMatch::None;
    }
};

struct AudioKind {
    using Key = uint16_t;
    static constexpr const char *File = "ScanFileAudio";
    TScanFileAudio &Pool;
    const TAudioSensibility &Row;
    uint16_t Mask;
    TPreCheckRow Pre;
    TPairCriteria Crit;

    // Audio has no complement keys; its pre-filter adds a duration ratio to the size ratio.
    AudioKind(TScanFileAudio &pool, const TScanCriteria &c)
        : Pool(pool), Row(pool.Sensibility[size_t(std::clamp(c.iSensibility, 0, 6))]),
          Mask(pool.MediaParams.SimilarContentSearchDefault ? Row.wKeyMask : 0),
          Crit(c, c.Audio, pool.MediaParams) {
        Pre.MinSizeRatio = Row.fMinSizeRatio;
        Pre.MinDurationRatio = Row.fMinDurationRatio;
    }
    auto &Index() { return *Pool.SubHashIndex; }
    std::vector<Key> Keys(TScanItem &item) { return AudioKeys(item, Mask, Row.iKeyCount); }
    bool Complement(Key &) const { return false; }
    bool EnsureSignature(TScanItem &c) {
        const TAudioItemSignature *s = AudioHolder(c);
        if (s && s->Words) return true;
        if (c.LoadSignatureFromDb(0) >= 0 && AudioHolder(c) && AudioHolder(c)->Words) return true;
        LogWrongCount(File, c, 24);
        return false;
    }
    bool PreCheck(const TScanItem &a, const TScanItem &b) {
        TPreCheckItem x, y;
        x.Size = TargetSize(a);
        y.Size = TargetSize(b);
        // The duration compared is the one kept in AudioValue (the audible duration the hash step
        // stores), with a negative value read as 0.
        x.DurationMs = uint32_t(std::max(a.Media().AudioValue, 0));
        y.DurationMs = uint32_t(std::max(b.Media().AudioValue, 0));
        Crit.A = &a;
        Crit.B = &b;
        return PreCheckPair(eMediaKind::Audio, x, y, Pre, Crit.Scan);
    }
    bool FullTest(TScanItem &a, TScanItem &b) {
        const TAudioItemSignature *sa = AudioHolder(a), *sb = AudioHolder(b);
        if (!sa || !sb || !sa->Words || !sb->Words) return false;
        const TForceSimilarity &force = a.Scan()->ForceSimilarity;
        // Unlike images, a pair found in ForceSimilarity is refused outright here.
        if (force.Count() != 0 && force.Contains(&a, &b)) return false;
        return CompareAudioSignatures(sa->Words, sb->Words, Row.iBitThreshold,
                                      Row.iSegmentThreshold);
    }
};

struct VideoKind {
    using Key = uint32_t;
    static constexpr const char *File = "ScanFileVideo";
    TScanFileVideo &Pool;
    const TVideoPairParams &Row;
    uint32_t Mask;
    int32_t Sensibility;
    TPreCheckRow Pre;
    TPairCriteria Crit;

    // Sensibility is kept clamped for AreSimilar, which takes the level rather than the row.
    VideoKind(TScanFileVideo &pool, const TScanCriteria &c)
        : Pool(pool), Row(pool.Sensibility[size_t(std::clamp(c.iSensibility, 0, 6))]),
          Mask(pool.MediaParams.SimilarContentSearchDefault ? Row.CandidateMask : 0),
          Sensibility(std::clamp(c.iSensibility, 0, 6)), Crit(c, c.Video, pool.MediaParams) {
        Pre.MinSizeRatio = Row.MinSizeRatio;
        Pre.MinDurationRatio = Row.MinDurationRatio;
    }
    auto &Index() { return *Pool.SubHashIndex; }
    std::vector<Key> Keys(TScanItem &item) {
        // Keys come from the comparison signature completed for this pool's masks; an item without
        // one gets no keys, so it is neither compared nor indexed.
        const TVideoSignature *s = VideoCompareSignature(item, Row.IndexMask, Mask);
        if (!s) return {};
        return s->CandidateKeys();
    }
    bool Complement(Key &) const { return false; }
    bool EnsureSignature(TScanItem &c) {
        // The load's result is ignored: success means a comparison signature can be built from
        // whatever the item holds.
        c.LoadSignatureFromDb(0);
        return VideoCompareSignature(c, Row.IndexMask, Mask) != nullptr;
    }
    bool PreCheck(const TScanItem &a, const TScanItem &b) {
        TPreCheckItem x, y;
        x.Size = TargetSize(a);
        y.Size = TargetSize(b);
        x.DurationMs = uint32_t(std::max(a.Media().DurationMs, 0));
        y.DurationMs = uint32_t(std::max(b.Media().DurationMs, 0));
        Crit.A = &a;
        Crit.B = &b;
        return PreCheckPair(eMediaKind::Video, x, y, Pre, Crit.Scan);
    }
    bool FullTest(TScanItem &a, TScanItem &b) {
        TVideoPairItem x, y;
        x.Signature = VideoCompareSignature(a, Row.IndexMask, Mask);
        y.Signature = VideoCompareSignature(b, Row.IndexMask, Mask);
        if (!x.Signature || !y.Signature) return false;
        x.DurationMs = a.Media().DurationMs;
        y.DurationMs = b.Media().DurationMs;
        x.Size = uint64_t(TargetSize(a));
        y.Size = uint64_t(TargetSize(b));
        x.KeyLow = a.Key().Lo;
        y.KeyLow = b.Key().Lo;
        TVideoPairTest &test = *Pool.PairTest;
        const TForceSimilarity &force = a.Scan()->ForceSimilarity;
        // The hook is installed only when declared pairs exist and removed after the test, so the
        // next pair does not see a hook bound to this pair's a and b.
        if (force.Count() != 0)
            test.DeclaredNotSimilar = [&](const TVideoPairItem &, const TVideoPairItem &) {
                return force.Contains(&a, &b);
            };
        const bool similar = test.AreSimilar(x, y, Sensibility);
        test.DeclaredNotSimilar = nullptr;
        return similar;
    }
};

// A candidate list in first-accepted order, each candidate once.
struct TCandidates {
    // One candidate can sit in several buckets (several keys, a complement key), so Seen keeps it
    // to its first arrival in List.
    std::vector<TScanItem *> List;
    std::unordered_set<const TScanItem *> Seen;
    void Clear() {
        List.clear();
        Seen.clear();
    }
    void Add(TScanItem *c) {
        if (Seen.insert(c).second) List.push_back(c);
    }
};

// Walks the batch from First to Last. Each eligible item gathers candidates from its keys'
// buckets, split into grouped and ungrouped. It joins the first group whose member passes the full
// test, then each ungrouped match joins the item's group or starts one with it. Only afterwards is
// the item indexed, so it never finds itself and later items find it.
template <class Kind>
void GroupItems(Kind &kind, TMediaGroupPool &pool, const TDeviceBatch &batch,
                TGroupChanges &changes, int32_t &tests) {
    if (!batch.Items) return;
    auto &index = kind.Index();
    TCandidates grouped, ungrouped;
    auto pairTest = [&](TScanItem &a, TScanItem &b) {
        // The hook throws before a pair test: with a limit of 2, two tests run and the third
        // throws; tests counts per call.
        if (gManageItemsThrowAfter >= 0 && tests++ >= gManageItemsThrowAfter)
            throw std::runtime_error("injected grouping failure");
        ++gManageItemsPairTests;
        return kind.FullTest(a, b);
    };
    // One physical file under several paths: deleting the "copy" would delete the file, so its
    // paths are never similar to each other and only the first of them to be grouped is.
    auto fileGrouped = [&](const TScanItem &x) {
        return x.Inode != 0 && pool.GroupedFiles.count({x.DeviceId, x.Inode}) != 0;
    };
    auto noteGrouped = [&](const TScanItem &x) {
        if (x.Inode != 0) pool.GroupedFiles.insert({x.DeviceId, x.Inode});
    };
    for (int32_t i = batch.First; i <= batch.Last; ++i) {
        if (i < 0 || size_t(i) >= batch.Items->size()) break;
        TScanItem *item = (*batch.Items)[size_t(i)].get();
        // Skipped items are not indexed either, so later items never see them as candidates.
        if (InGroup(item) || !item->IsProcessable() || fileGrouped(*item)) continue;
        const std::vector<typename Kind::Key> keys = kind.Keys(*item);
        grouped.Clear();
        ungrouped.Clear();
        auto collect = [&](typename Kind::Key key) {
            const TSubHashBucket *bucket = index.Find(key);
            if (!bucket) return;
            for (TScanItem *c : bucket->Items) {
                if (!c || c == item || TScanItem::SamePhysicalFile(*item, *c)) continue;
                // An ungrouped candidate whose file already has a grouped path is dropped; a
                // grouped candidate is kept either way.
                if (!InGroup(c) && fileGrouped(*c)) continue;
                // The cheap pre-filter runs on every bucket entry; signatures are loaded and the
                // full test run only later, for the survivors.
                if (!kind.PreCheck(*item, *c)) continue;
                (InGroup(c) ? grouped : ungrouped).Add(c);
            }
        };
        for (const auto key : keys) {
            collect(key);
            typename Kind::Key other = key;
            if (kind.Complement(other)) collect(other);
        }
        // Grouped candidates come first, and the item joins only the first group that matches, so
        // it is never put into two groups.
        for (TScanItem *c : grouped.List) {
            if (!kind.EnsureSignature(*c) || !pairTest(*item, *c)) continue;
            c->Link->Group->AddItem(item);
            noteGrouped(*item);
            changes.AddUpdatedItem(item);
            break;
        }
        // Worked case: an ungrouped item X matching ungrouped P, then Q, makes the group {X, P},
        // recorded by AddNewGroup, and Q then joins it without a change entry of its own. Had X
        // joined an existing group above, P and Q would each be added and recorded as updated.
        const bool joined = InGroup(item);
        for (TScanItem *c : ungrouped.List) {
            // Gathered meanwhile by this item's group, or another path of a file gathered.
            if (InGroup(c) || fileGrouped(*c)) continue;
            if (!kind.EnsureSignature(*c) || !pairTest(*item, *c)) continue;
            if (joined) {
                item->Link->Group->AddItem(c);
                changes.AddUpdatedItem(c);
            } else if (InGroup(item)) {
                item->Link->Group->AddItem(c);
            } else {
                changes.AddNewGroup(pool.AddGroup(item, c, 0));
                noteGrouped(*item);
            }
            noteGrouped(*c);
        }
        for (const auto key : keys) index.Add(key, item);
    }
}

template <class Kind, class Pool>
TGroupChanges *ManageItemsOf(Pool &pool, const TDeviceBatch &batch) {
    // The record is owned by the caller once returned, or by OnGroups when a failure hands it
    // over.
    auto *changes = new TGroupChanges;
    changes->Init(uint8_t(pool.PoolIndex));
    int32_t tests = 0;
    try {
        // A missing index becomes a logic_error here, which the handler below turns into
        // ExceptionEx.
        if (!pool.SubHashIndex) throw std::logic_error("the sub-hash index is gone");
        Kind kind(pool, pool.Scan->Criteria);
        GroupItems(kind, pool, batch, *changes, tests);
    } catch (...) {
        // The groups changed so far stay in the pool: they are shown before the failure leaves.
        if (!changes->IsEmpty() && pool.OnGroups) {
            pool.OnGroups(changes);
        } else {
            changes->Free();
            delete changes;
        }
        // Rethrowing inside a catch sorts the original exception: ExceptionEx leaves unchanged, a
        // std::exception is wrapped with its message, and anything else becomes a generic
        // ExceptionEx naming this kind's file.
        try {
            throw;
        } catch (const ExceptionEx &) {
            throw;
        } catch (const std::exception &e) {
            throw ExceptionEx::FromException(Kind::File, __LINE__, "ManageItems", e, llError,
                                             QString());
        } catch (...) {
            throw ExceptionEx(Kind::File, __LINE__, "ManageItems", "Exception...", llError,
                              QString());
        }
    }
    // A batch that changed nothing returns null instead of an empty record.
    if (changes->IsEmpty()) {
        changes->Free();
        delete changes;
        return nullptr;
    }
    return changes;
}

// The comparison form of a video signature, kept beside the item's frames.
class TVideoCompareData : public TScanItemAttachment {
public:
    // The masks the signature was completed for; a request with other masks rebuilds it.
    TVideoSignature Sig;
    uint32_t IndexMask = 0, CandidateMask = 0;
};

} // namespace

// Word 6 gives the main key. With variants and at least 20 words, words 10 to 18 in steps of two
// add up to five more, so an item has one to six keys once duplicates go. A mask of 0 collapses
// them all to the single key 0.
std::vector<uint16_t> ImageKeys(const TScanItem &item, uint16_t mask, bool withVariants) {
    std::vector<uint16_t> keys;
    const TImageItemSignature *s = ImageHolder(item);
    if (!s || !s->Block) return keys;
    keys.push_back(uint16_t(s->Word(6) & mask));
    if (withVariants && s->WordCount() >= 20)
        for (uint32_t w : {10u, 12u, 14u, 16u, 18u}) keys.push_back(uint16_t(s->Word(w) & mask));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

std::vector<uint16_t> AudioKeys(const TScanItem &item, uint16_t mask, int32_t keyCount) {
    std::vector<uint16_t> keys;
    const TAudioItemSignature *s = AudioHolder(item);
    if (!s || !s->Words) return keys;
    // The key count is clamped to the 24 words: 30 reads 24 words, while 0 or less gives no keys
    // at all.
    const int32_t n = std::clamp(keyCount, 0, 24);
    for (int32_t i = 0; i < n; ++i) keys.push_back(uint16_t(s->Words[i] & mask));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

const TVideoSignature *VideoCompareSignature(TScanItem &item, uint32_t indexMask,
                                             uint32_t candidateMask) {
    auto *holder = dynamic_cast<TVideoItemSignature *>(item.Signature());
    if (!holder || holder->NodeCount() == 0) return nullptr;
    auto *data = dynamic_cast<TVideoCompareData *>(holder->Compare.get());
    // The cached form is reused only while the masks match and its frame count equals the holder's
    // node count; otherwise it is rebuilt from both frame maps.
    if (!data || data->IndexMask != indexMask || data->CandidateMask != candidateMask ||
        data->Sig.FrameCount() != holder->NodeCount()) {
        auto fresh = std::make_unique<TVideoCompareData>();
        for (int s = 0; s < 2; ++s)
            for (const auto &[time, node] : holder->Maps[s])
                fresh->Sig.Add(s, time, node.SubHash, node.Flag0, node.Flag1);
        TVideoScanPlan plan;
        // The head and tail sections come from the sampling plan for this duration (negative read
        // as 0) under the global sample settings, windows 0 and 1 respectively.
        InitVideoScanPlan(plan, std::max(item.Media().DurationMs, 0),
                          TVideoSampleSettings::FromGlobalSettings());
        TVideoSectionPlan sections;
        sections.Head = {plan.Windows[0].StartMs, plan.Windows[0].LengthMs};
        sections.Tail = {plan.Windows[1].StartMs, plan.Windows[1].LengthMs};
        fresh->Sig.Complete(indexMask, candidateMask, sections);
        fresh->IndexMask = indexMask;
        fresh->CandidateMask = candidateMask;
        // The pointer is taken before the move: moving the unique_ptr keeps the same object, so
        // the pointer stays valid while the holder keeps it.
        data = fresh.get();
        holder->Compare = std::move(fresh);
    }
    return &data->Sig;
}

TGroupChanges *ManageItems(TScanFileImage &pool, const TDeviceBatch &batch) {
    return ManageItemsOf<ImageKind>(pool, batch);
}
TGroupChanges *ManageItems(TScanFileVideo &pool, const TDeviceBatch &batch) {
    return ManageItemsOf<VideoKind>(pool, batch);
}
TGroupChanges *ManageItems(TScanFileAudio &pool, const TDeviceBatch &batch) {
    return ManageItemsOf<AudioKind>(pool, batch);
}

} // namespace nsScan
