#pragma once
// The four memory functions through which TWAIN blocks pass between application, source
// manager and source. A source uses the manager's functions once the manager has handed
// them over, so that the application can free what the source allocates; until then it
// uses DefaultMemory(), which is also what our own source manager hands out.
#include "twain_source/twain_defs.h"

namespace tesk::twain {

struct MemoryFunctions {
  DSM_MEMALLOCATE allocate = nullptr;
  DSM_MEMFREE free = nullptr;
  DSM_MEMLOCK lock = nullptr;
  DSM_MEMUNLOCK unlock = nullptr;

  bool Complete() const { return allocate && free && lock && unlock; }
};

// Zero-filled blocks from the C heap; a handle is the block's address.
const MemoryFunctions& DefaultMemory();

// The record through which a manager hands its entry and memory functions over.
TW_ENTRYPOINT MakeEntryPoint(DSMENTRYPROC entry, const MemoryFunctions& mem);

// A block allocated through a set of memory functions and locked for its scope.
class LockedBlock {
 public:
  LockedBlock(const MemoryFunctions& mem, TW_HANDLE handle)
      : m_mem(mem), m_handle(handle), m_ptr(handle ? static_cast<uint8_t*>(mem.lock(handle)) : nullptr) {}
  ~LockedBlock() {
    if (m_ptr) m_mem.unlock(m_handle);
  }
  LockedBlock(const LockedBlock&) = delete;
  LockedBlock& operator=(const LockedBlock&) = delete;
  uint8_t* get() const { return m_ptr; }

 private:
  const MemoryFunctions& m_mem;
  TW_HANDLE m_handle;
  uint8_t* m_ptr;
};

}  // namespace tesk::twain
