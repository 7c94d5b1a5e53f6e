// Unaligned reads and writes of plain values inside mapped table rows, shared by the table's
// reading and writing units.
#pragma once

#include <cstdint>
#include <cstring>

namespace dblite_bytes {

template <class T>
T Load(const uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void Store(uint8_t *p, T v) {
    std::memcpy(p, &v, sizeof v);
}

} // namespace dblite_bytes
