// The perceptual signature holders of scan items, by pool kind: an image's 64-bit sub-hashes
// and an audio file's 24-word fingerprint live in blocks of the pool's heap; a video's two maps
// of per-frame sub-hashes carry lookups built for comparison. The items load them from and store
// them to the sub-hash tables (TISH, TASH, TVSH) under their file id.
#pragma once

#include "scan/ScanItem.h"

#include <map>
#include <memory>
#include <memory_resource>
#include <set>
#include <unordered_map>

// Image: a block of Count 64-bit sub-hashes (10, or 5 after CopySignatureToHeap); null when
// none is loaded or computed.
class TImageItemSignature : public TScanItemSignature {
public:
    explicit TImageItemSignature(std::pmr::memory_resource *heap) : Heap(heap) {}
    ~TImageItemSignature() override { Free(); }
    void Allocate(uint32_t count);
    void Free();
    // 32-bit word i of the block (the sub-hashes' halves, low half first); 0 past the end.
    uint32_t Word(uint32_t i) const;
    uint32_t WordCount() const { return Count * 2; }
    uint64_t *Block = nullptr;
    uint32_t Count = 0;
    std::pmr::memory_resource *Heap;
};

class TAudioItemSignature : public TScanItemSignature {
public:
    explicit TAudioItemSignature(std::pmr::memory_resource *heap) : Heap(heap) {}
    ~TAudioItemSignature() override { Free(); }
    void Allocate();
    void Free();
    uint32_t *Words = nullptr; // 24 words when allocated
    std::pmr::memory_resource *Heap;
};

struct TVideoNode {
    uint32_t SubHash = 0;
    uint8_t Flag0 = 0;
    uint8_t Flag1 = 0;
};

class TVideoItemSignature : public TScanItemSignature {
public:
    // The sampling plan of the video (made by the media code for a duration).
    std::unique_ptr<TScanItemAttachment> Plan;
    std::map<uint32_t, TVideoNode> Maps[2]; // frame key -> node
    std::unique_ptr<std::set<uint32_t>> MaskedSet;
    std::unique_ptr<std::unordered_map<uint32_t, uint32_t>> Lookups[2]; // masked -> frame key
    // The comparison form the media pool builds from the frames (dropped with them).
    std::unique_ptr<TScanItemAttachment> Compare;
    size_t NodeCount() const { return Maps[0].size() + Maps[1].size(); }
};

// Moves the first five sub-hashes of an image block into a new 40-byte block of heap.
void CopySignatureToHeap(TImageItemSignature &cell, std::pmr::memory_resource *heap);
// Builds the masked lookups (keys shared by two frames of one map left out), the masked set
// and the scan plan, each once.
void BuildVideoLookups(TVideoItemSignature &holder, uint32_t lookupMask, uint32_t setMask,
                       int32_t durationMs);
int32_t SumFrameFlags(const TVideoItemSignature &holder, int32_t map);
