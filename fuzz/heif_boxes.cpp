// The box walk that finds the rotation of a HEIF file's primary picture ('meta', 'pitm',
// 'iprp' / 'ipco' / 'ipma', 'irot'): never reads outside the data, always ends, and answers a
// quarter-turn count or -1.
// Input: the file's first bytes.
#include "media/decode/Heif.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> copy(data, data + size);
    const int r = Heif::ReadPrimaryRotation(copy.data(), copy.size());
    if (r < -1 || r > 3) __builtin_trap();
    return 0;
}
