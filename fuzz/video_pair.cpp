// Video pair test on signatures built from arbitrary bytes (as rows read back from a damaged
// cache would give them): no crash, and the verdict does not depend on the order of the pair.
// Input: a sensibility byte, then 8-byte frame records {section and time (4 bytes), hash (4)}
// split between the two items by a flag bit; the windows come from the first two records.
#include "media/signature/VideoPairTest.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const int32_t sens = data[0] % 7;
    TVideoSignature sig[2];
    TVideoSectionPlan plan[2];
    for (size_t off = 1, k = 0; off + 8 <= size; off += 8, ++k) {
        uint32_t a, h;
        memcpy(&a, data + off, 4);
        memcpy(&h, data + off + 4, 4);
        const int item = int(a >> 31), section = int((a >> 30) & 1);
        const uint32_t time = a & 0x3FFFF; // up to 262 s
        if (k < 2) {
            plan[k].Head = {int32_t(time % 1000), int32_t(h % 200000)};
            plan[k].Tail = {int32_t(200000 + (h >> 20)), int32_t((h >> 8) % 3 ? 0 : 95000)};
            continue;
        }
        sig[item].Add(section, time, h);
    }
    const TVideoPairParams &row = VideoPairRow(sens);
    sig[0].Complete(row.IndexMask, row.CandidateMask, plan[0]);
    sig[1].Complete(row.IndexMask, row.CandidateMask, plan[1]);
    const TVideoPairItem a{&sig[0], 120000, 10, 1}, b{&sig[1], 110000, 20, 2};
    TVideoPairTest test(190, row);
    if (test.AreSimilar(a, b, sens) != test.AreSimilar(b, a, sens)) __builtin_trap();
    return 0;
}
