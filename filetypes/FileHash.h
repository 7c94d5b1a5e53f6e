// The content hash parts of the identical-content comparison, each a 64-bit value:
// part 1 the first 4096 bytes, part 2 the whole file, part 3 a sample (windows of BlockSize
// with a gap that grows with the file size). The algorithm follows the HashAlgo setting.
#pragma once

#include "filetypes/Crc3264.h"
#include "filetypes/Murmurhash3.h"
#include "filetypes/Xxhash.h"
#include "settings/GlobalSettings.h"
#include "settings/SettingsRules.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

// The settings these parts read (CRC3 window and gap curve, Enable\HashAlgo). A default-built
// record copies them from GlobalSettings at that moment; callers that hash with other values
// (tests, tools, a worker that must not see a change mid-scan) set the fields afterwards.
struct THashSettings {
    int32_t HashAlgo = GlobalSettings.HashAlgo.load(); // chosen by HashAlgoChoice
    int32_t BlockSize = GlobalSettings.BlockSize.load();
    int32_t BlockGapP0x = GlobalSettings.BlockGapP0x.load();
    int32_t BlockGapP0y = GlobalSettings.BlockGapP0y.load();
    int32_t BlockGapP1x = GlobalSettings.BlockGapP1x.load();
    int32_t BlockGapP1y = GlobalSettings.BlockGapP1y.load();
};

// The window length and gap of part 3 for a file of the given size: the settings' sample-gap
// rule (SampleWindowLength, SampleGap), the gap for XXH3 only.
uint32_t SampleWindow(const THashSettings &settings);
uint32_t SampleGap(uint64_t size, const THashSettings &settings);

// Hash part 1, 2 or 3 of the file at path, whose size the caller knows (a file of size 0 is not
// opened and gives 0). part1 is the known value of part 1 or null: part 2 then continues from
// offset 4096, and part 3 always starts from it (0 when unknown). Raises the mapped file's
// ExceptionEx; a cancelled walk returns what it chained so far (the caller drops it).
// opened, when set, is called with the file's descriptor once it is open, before any reading.
uint64_t ComputeFileHashPart(const QString &path, uint64_t size, int part, const uint64_t *part1,
                             const THashSettings &settings, const std::atomic<bool> *cancel,
                             const TWindowTrace &trace = {},
                             const std::function<void(int fd)> &opened = {});
// Part 1 is the first kFileHashFirstBytes bytes of a file; a file no larger is its part 1.
constexpr uint64_t kFileHashFirstBytes = 4096;
// Whether ComputeFileHashParts12 gives both parts of a file of that size: XXH3 and a file
// larger than its part 1.
bool HashPartsTogether(uint64_t size, const THashSettings &settings);
// Parts 1 and 2 of a file larger than 4096 bytes from one opening and one reading of it, the
// values ComputeFileHashPart gives for part 1 and then part 2 from it. Only for XXH3 (false,
// nothing read, for the other algorithms).
bool ComputeFileHashParts12(const QString &path, uint64_t size, const THashSettings &settings,
                            const std::atomic<bool> *cancel, uint64_t &part1, uint64_t &part2,
                            const TWindowTrace &trace = {});
