#pragma once
// The largest single allocation through operator new since the last reset, to show that
// the readers refuse a malformed file before allocating what its fields ask for.
#include <cstddef>

namespace testalloc {

void ResetLargestAllocation();
size_t LargestAllocation();

// Bytes held through operator new now, and the most held since the last ResetPeakHeld.
size_t HeldBytes();
void ResetPeakHeld();
size_t PeakHeld();

// Called (from the allocating thread, before the allocation returns) for every allocation
// of at least `bytes`; null stops it.
using LargeAllocationHook = void (*)(size_t bytes);
void OnLargeAllocation(size_t bytes, LargeAllocationHook hook);

}  // namespace testalloc
