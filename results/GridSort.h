// The fourteen orders of the results grid's rows (groups) and the sort that applies a signed
// group order code: the absolute value picks the key, the sign the direction. Equal keys fall
// back on the groups' display numbers, in the same direction for either sign, so the order is
// total for groups with distinct numbers.
#pragma once

#include <cstdint>
#include <vector>

namespace nsScan {
class TGroupItems;
}

// code: 1 to 14, negative for the reversed key order. 0 for the same group.
int32_t CompareGroups(const nsScan::TGroupItems *a, const nsScan::TGroupItems *b, int32_t code);

// Sorts the list by the code; any code outside -14..-1, 1..14 leaves it as it is.
void SortGroupList(std::vector<nsScan::TGroupItems *> &groups, int32_t code);
