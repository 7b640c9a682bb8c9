#include "twain_source/twain_memory.h"

#include <cstdlib>

namespace tesk::twain {
namespace {

TW_HANDLE Allocate(TW_UINT32 size) { return std::calloc(size ? size : 1, 1); }
void Free(TW_HANDLE handle) { std::free(handle); }
TW_MEMREF Lock(TW_HANDLE handle) { return handle; }
void Unlock(TW_HANDLE) {}

}  // namespace

const MemoryFunctions& DefaultMemory() {
  static const MemoryFunctions functions{&Allocate, &Free, &Lock, &Unlock};
  return functions;
}

}  // namespace tesk::twain
