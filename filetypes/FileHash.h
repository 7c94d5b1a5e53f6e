// The content hash parts of the identical-content comparison, each a 64-bit value:
// part 1 the first 4096 bytes, part 2 the whole file, part 3 a sample (windows of BlockSize
// with a gap that grows with the file size). The algorithm follows the HashAlgo setting.
#pragma once

#include "filetypes/Crc3264.h"
#include "filetypes/Murmurhash3.h"
#include "filetypes/Xxhash.h"

#include <QString>

#include <atomic>
#include <cstdint>

// The settings these parts read (CRC3 window and gap curve, Enable\HashAlgo), with their
// default values; the caller copies them from the global settings.
struct THashSettings {
    int32_t HashAlgo = 4; // 1 CRC-32, 2 CRC-64, 3 MurmurHash3, anything else XXH3
    int32_t BlockSize = 1048576;
    int32_t BlockGapP0x = 52428800;
    int32_t BlockGapP0y = 10485760;
    int32_t BlockGapP1x = 1073741824;
    int32_t BlockGapP1y = 104857600;
};

enum eHashAlgo : int32_t { haCrc32 = 1, haCrc64 = 2, haMurmur3 = 3, haXxh3 = 4 };
// The algorithm a HashAlgo value selects.
eHashAlgo HashAlgoOf(int32_t hashAlgo);

// The gap after each window of part 3 for a file of the given size (XXH3 only).
uint32_t SampleGap(uint64_t size, const THashSettings &settings);
// The window length of part 3: BlockSize, where a negative value counts as 0 (the default
// view length) instead of wrapping to a 4 GiB window.
uint32_t SampleWindow(const THashSettings &settings);

// Hash part 1, 2 or 3 of the file at path, whose size the caller knows (a file of size 0 is not
// opened and gives 0). part1 is the known value of part 1 or null: part 2 then continues from
// offset 4096, and part 3 always starts from it (0 when unknown). Raises the mapped file's
// ExceptionEx; a cancelled walk returns what it chained so far (the caller drops it).
uint64_t ComputeFileHashPart(const QString &path, uint64_t size, int part, const uint64_t *part1,
                             const THashSettings &settings, const std::atomic<bool> *cancel,
                             const TWindowTrace &trace = {});
