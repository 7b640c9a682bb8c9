// The replaced global allocation functions of the imaging tests, which also count the
// bytes held. They live in a file of
// their own so that no caller sees their bodies: inlined into a test, the optimiser pairs
// a visible free() with the library's operator new and reports a mismatch that is none.
#include "largest_allocation.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> g_largest{0};
std::atomic<size_t> g_held{0};
std::atomic<size_t> g_peak{0};
std::atomic<size_t> g_hookBytes{0};
std::atomic<testalloc::LargeAllocationHook> g_hook{nullptr};

void Raise(std::atomic<size_t>& to, size_t n) {
  size_t seen = to.load(std::memory_order_relaxed);
  while (n > seen && !to.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
}

void* Take(size_t n) {
  Raise(g_largest, n);
  void* p = std::malloc(n ? n : 1);
  if (!p) return nullptr;
  Raise(g_peak,
        g_held.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p));
  if (const auto hook = g_hook.load(); hook && n >= g_hookBytes.load()) hook(n);
  return p;
}

void Give(void* p) {
  if (!p) return;
  g_held.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

namespace testalloc {

void ResetLargestAllocation() { g_largest.store(0, std::memory_order_relaxed); }
size_t LargestAllocation() { return g_largest.load(std::memory_order_relaxed); }
size_t HeldBytes() { return g_held.load(std::memory_order_relaxed); }
void ResetPeakHeld() {
  g_peak.store(g_held.load(std::memory_order_relaxed), std::memory_order_relaxed);
}
size_t PeakHeld() { return g_peak.load(std::memory_order_relaxed); }
void OnLargeAllocation(size_t bytes, LargeAllocationHook hook) {
  g_hookBytes.store(bytes);
  g_hook.store(hook);
}

}  // namespace testalloc

void* operator new(size_t n) {
  if (void* p = Take(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Take(n); }
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, size_t) noexcept { Give(p); }
void operator delete[](void* p, size_t) noexcept { Give(p); }
