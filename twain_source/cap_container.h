#pragma once
// Capability containers: the source's own value form, their TWAIN block layout, and the
// checked reader of the blocks that applications hand in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "twain_source/twain_defs.h"
#include "twain_source/twain_memory.h"

namespace tesk::twain {

// Bytes of one item of a TWAIN item type; 0 for a type we do not know.
size_t ItemSize(uint16_t itemType);
// Item types whose values the source handles as numbers.
bool IsNumericType(uint16_t itemType);

// TW_FIX32 from a value: v x 65536 rounded half away from zero; Whole is the upper and Frac
// the lower 16 bits.
TW_FIX32 ToFix32(double v);
double FromFix32(TW_FIX32 f);
// Value as it travels in a container: integer types truncated, FIX32 through its form.
double Normalise(uint16_t itemType, double v);

// A container in the source's own form. Values pass in and out as doubles.
struct Container {
  uint16_t conType = TWON_ONEVALUE;
  uint16_t itemType = TWTY_UINT16;
  std::vector<double> items;  // one value: 1 item; enumeration, array: all items
  uint32_t currentIndex = 0;  // enumeration
  uint32_t defaultIndex = 0;  // enumeration
  double minValue = 0, maxValue = 0, stepSize = 1, defaultValue = 0, currentValue = 0;  // range

  static Container OneValue(uint16_t type, double v);
  static Container Enumeration(uint16_t type, std::vector<double> items, uint32_t current,
                               uint32_t def);
  static Container Range(uint16_t type, double min, double max, double step, double def,
                         double current);
  static Container Array(uint16_t type, std::vector<double> items);

  // Items of a range: ceil((max - min) / step) + 1, item i = min + i x step, at most max.
  size_t RangeCount() const;
  double RangeItem(size_t i) const;
  // Index of a value, or -1: exact comparison of the FIX32 forms; in a range a value
  // within half a step of [min, max] is found at the nearest step.
  long Find(double v) const;

  // Size of the TWAIN block and its bytes.
  size_t BlockSize() const;
  void WriteBlock(uint8_t* block) const;
};

// Most items an application's enumeration or array may carry; more is refused unread.
constexpr uint32_t kMaxContainerItems = 4096;

// Reads an application's container block of `size` bytes as kind `conType`. Refuses an
// unknown kind or item type, a non-numeric item type, an item count above the cap, indexes
// outside the items, a range with a step that is not positive or a maximum below its
// minimum, and a block shorter than its items. The refusal says why.
bool ReadContainer(uint16_t conType, const uint8_t* block, size_t size, Container* out,
                   std::string* why);
// The bytes a block of this kind needs, read from its header (at most `size` bytes are
// looked at); 0 when the header itself is cut short or unusable.
size_t RequiredBlockSize(uint16_t conType, const uint8_t* block, size_t size);

// A new block holding the container, allocated through the memory functions; nullptr when
// the allocation fails.
TW_HANDLE NewContainerBlock(const MemoryFunctions& mem, const Container& c);

}  // namespace tesk::twain
