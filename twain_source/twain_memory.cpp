/*
 * Supplies default memory functions whose handles are zero-filled C-heap addresses, and packs an
 * entry function with memory functions into the record a manager hands over.
 */
#include "twain_source/twain_memory.h"

#include <cstdlib>

namespace tesk::twain {
namespace {

// A size of zero still asks for one byte, so an empty block gets a real, freeable address.
TW_HANDLE Allocate(TW_UINT32 size) { return std::calloc(size ? size : 1, 1); }
void Free(TW_HANDLE handle) { std::free(handle); }
TW_MEMREF Lock(TW_HANDLE handle) { return handle; }
void Unlock(TW_HANDLE) {}

}  // namespace

const MemoryFunctions& DefaultMemory() {
  static const MemoryFunctions functions{&Allocate, &Free, &Lock, &Unlock};
  return functions;
}

TW_ENTRYPOINT MakeEntryPoint(DSMENTRYPROC entry, const MemoryFunctions& mem) {
  TW_ENTRYPOINT ep{};
  ep.Size = sizeof ep;
  ep.DSM_Entry = entry;
  ep.DSM_MemAllocate = mem.allocate;
  ep.DSM_MemFree = mem.free;
  ep.DSM_MemLock = mem.lock;
  ep.DSM_MemUnlock = mem.unlock;
  return ep;
}

}  // namespace tesk::twain
