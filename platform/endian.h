/*
 * Copies values to and from byte buffers with memcpy, so pointers of any alignment work. A
 * static_assert limits builds to little-endian hosts, where native order already is the wire
 * order, and the fixed-width wrappers name the sizes.
 */
#pragma once
// Little-endian loads and stores at any alignment, for wire contracts and file formats.
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tesk {

template <typename T>
  requires std::is_trivially_copyable_v<T>
inline T LoadLE(const void* p) {
  // No bytes are swapped, so a big-endian target fails to compile rather than writing the wrong
  // order.
  static_assert(std::endian::native == std::endian::little);
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
  requires std::is_trivially_copyable_v<T>
inline void StoreLE(void* p, T v) {
  static_assert(std::endian::native == std::endian::little);
  std::memcpy(p, &v, sizeof v);
}

inline uint16_t LoadLE16(const void* p) { return LoadLE<uint16_t>(p); }
inline uint32_t LoadLE32(const void* p) { return LoadLE<uint32_t>(p); }
inline uint64_t LoadLE64(const void* p) { return LoadLE<uint64_t>(p); }
inline void StoreLE16(void* p, uint16_t v) { StoreLE(p, v); }
inline void StoreLE32(void* p, uint32_t v) { StoreLE(p, v); }
inline void StoreLE64(void* p, uint64_t v) { StoreLE(p, v); }

}  // namespace tesk
