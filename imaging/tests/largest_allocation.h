#pragma once
// The largest single allocation through operator new since the last reset, to show that
// the readers refuse a malformed file before allocating what its fields ask for.
#include <cstddef>

namespace testalloc {

void ResetLargestAllocation();
size_t LargestAllocation();

}  // namespace testalloc
