/*
 * Converts capability containers between the source's own form, where every value is a double, and
 * the packed TWAIN byte blocks that applications exchange. The four Container factories build
 * one-value, enumeration, range and array forms. WriteBlock lays a container out in a zeroed block
 * of BlockSize bytes, and NewContainerBlock allocates, locks and fills such a block through the
 * memory functions. In the other direction, ReadContainer checks an incoming block's kind, item
 * type, item count and length, using RequiredBlockSize, before decoding it through ReadItem and
 * ReadSlot. Find compares list values by their exact FIX32 bit form.
 */
#include "twain_source/cap_container.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tesk::twain {

// Returns 0 for an unknown type; RequiredBlockSize and ReadContainer treat that 0 as a refusal,
// and BlockSize then counts such items as zero bytes.
size_t ItemSize(uint16_t itemType) {
  switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8:
      return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL:
      return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32:
      return 4;
    case TWTY_FRAME:
      return 16;
    case TWTY_STR32:
      return 34;
    case TWTY_STR64:
      return 66;
    case TWTY_STR128:
      return 130;
    case TWTY_STR255:
      return 256;
    default:
      return 0;
  }
}

// Relies on the TWAIN numbering, which puts the integer, bool and FIX32 types at 0 through 7,
// ahead of the frame and string types.
bool IsNumericType(uint16_t itemType) {
  return itemType <= TWTY_FIX32;
}

TW_FIX32 ToFix32(double v) {
  const double scaled = std::round(v * 65536.0);  // halves away from zero
  // The clamp keeps the int32 conversion defined, so values beyond the FIX32 range saturate.
  // Example: -1.5 scales to -98304, bits 0xFFFE8000, Whole -2, Frac 0x8000.
  const auto bits = static_cast<uint32_t>(static_cast<int32_t>(
      std::clamp(scaled, -2147483648.0, 2147483647.0)));
  TW_FIX32 f;
  // The upper half goes through uint16 so that its top bit becomes the sign of Whole.
  f.Whole = static_cast<TW_INT16>(static_cast<uint16_t>(bits >> 16));
  f.Frac = static_cast<TW_UINT16>(bits & 0xFFFF);
  return f;
}

double FromFix32(TW_FIX32 f) {
  // Frac is always added as a positive fraction, so -1.5 is stored as Whole -2 plus 0.5: (-131072
  // + 32768) / 65536 = -1.5.
  return (static_cast<double>(f.Whole) * 65536.0 + f.Frac) / 65536.0;
}

namespace {

// A TW_FIX32 travels in a 32-bit slot as its own bytes: Whole first, then Frac.
uint32_t Fix32Bits(double v) {
  const TW_FIX32 f = ToFix32(v);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// Inverse of Fix32Bits: the four slot bytes are taken back as Whole and Frac.
TW_FIX32 Fix32FromBits(uint32_t bits) {
  TW_FIX32 f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Integer conversion that truncates toward zero and wraps like the item type.
int64_t Truncate(double v) {
  // Non-finite input gives 0. The clamp stays just inside the int64 limit of about 9.22e18, so the
  // cast is always defined.
  if (!std::isfinite(v)) return 0;
  return static_cast<int64_t>(std::clamp(std::trunc(v), -9.2e18, 9.2e18));
}

// The narrowing casts keep the low bytes of the truncated value. For example, 300 written as UINT8
// reads back as 44, and -1 written as UINT16 reads back as 65535. Frame and string types are not
// written, so their bytes stay as the caller left them.
void WriteItem(uint16_t type, double v, uint8_t* dst) {
  const int64_t i = Truncate(v);
  switch (type) {
    case TWTY_INT8:
    case TWTY_UINT8: {
      const auto b = static_cast<uint8_t>(i);
      std::memcpy(dst, &b, 1);
      break;
    }
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL: {
      const auto s = static_cast<uint16_t>(i);
      std::memcpy(dst, &s, 2);
      break;
    }
    case TWTY_INT32:
    case TWTY_UINT32: {
      const auto w = static_cast<uint32_t>(i);
      std::memcpy(dst, &w, 4);
      break;
    }
    case TWTY_FIX32: {
      const uint32_t w = Fix32Bits(v);
      std::memcpy(dst, &w, 4);
      break;
    }
    default:
      break;
  }
}

// Each type is read with its own signedness, so the same bytes 0xFF read as -1 for INT8 and as 255
// for UINT8. BOOL reads as unsigned 16-bit, and unknown types read as 0.
double ReadItem(uint16_t type, const uint8_t* src) {
  switch (type) {
    case TWTY_INT8: {
      int8_t b;
      std::memcpy(&b, src, 1);
      return b;
    }
    case TWTY_UINT8:
      return src[0];
    case TWTY_INT16: {
      int16_t s;
      std::memcpy(&s, src, 2);
      return s;
    }
    case TWTY_UINT16:
    case TWTY_BOOL: {
      uint16_t s;
      std::memcpy(&s, src, 2);
      return s;
    }
    case TWTY_INT32: {
      int32_t w;
      std::memcpy(&w, src, 4);
      return w;
    }
    case TWTY_UINT32: {
      uint32_t w;
      std::memcpy(&w, src, 4);
      return w;
    }
    case TWTY_FIX32: {
      uint32_t w;
      std::memcpy(&w, src, 4);
      return FromFix32(Fix32FromBits(w));
    }
    default:
      return 0;
  }
}

// A 32-bit slot (one-value item, range fields): small integer types sign- or zero-extend.
void WriteSlot(uint16_t type, double v, uint8_t* dst) {
  // All 32 bits are written. ReadSlot then decodes only the item's own leading bytes through
  // ReadItem.
  uint32_t w = 0;
  if (type == TWTY_FIX32) {
    w = Fix32Bits(v);
  } else {
    w = static_cast<uint32_t>(Truncate(v));
  }
  std::memcpy(dst, &w, 4);
}

// The item sits at the start of its slot, so a slot decodes exactly like an item.
double ReadSlot(uint16_t type, const uint8_t* src) { return ReadItem(type, src); }

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t ReadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Returns false so that callers can write `return Refuse(...)`. The reason is stored only when the
// caller asked for one.
bool Refuse(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

}  // namespace

double Normalise(uint16_t itemType, double v) {
  if (itemType == TWTY_FIX32) return FromFix32(ToFix32(v));
  uint8_t buf[4] = {};
  WriteItem(itemType, v, buf);
  return ReadItem(itemType, buf);
}

Container Container::OneValue(uint16_t type, double v) {
  Container c;
  c.conType = TWON_ONEVALUE;
  c.itemType = type;
  c.items = {v};
  return c;
}

// The indexes are stored as given. Indexes arriving from applications are checked in ReadContainer
// instead.
Container Container::Enumeration(uint16_t type, std::vector<double> items, uint32_t current,
                                 uint32_t def) {
  Container c;
  c.conType = TWON_ENUMERATION;
  c.itemType = type;
  c.items = std::move(items);
  c.currentIndex = current;
  c.defaultIndex = def;
  return c;
}

Container Container::Range(uint16_t type, double min, double max, double step, double def,
                           double current) {
  Container c;
  c.conType = TWON_RANGE;
  c.itemType = type;
  c.minValue = min;
  c.maxValue = max;
  c.stepSize = step;
  c.defaultValue = def;
  c.currentValue = current;
  return c;
}

Container Container::Array(uint16_t type, std::vector<double> items) {
  Container c;
  c.conType = TWON_ARRAY;
  c.itemType = type;
  c.items = std::move(items);
  return c;
}

// Returns 0 for a step that is not positive, for max below min, and for NaN. Example: min 0, max
// 10, step 3 gives ceil(3.33) = 4 steps, so 5 items. The 1e9 cap keeps the conversion to size_t in
// range.
size_t Container::RangeCount() const {
  if (!(stepSize > 0) || !(maxValue >= minValue)) return 0;
  // A tiny tolerance keeps converted ranges (39.37 ... 236.22 step 39.37) at their count.
  const double steps = std::ceil((maxValue - minValue) / stepSize - 1e-9);
  return static_cast<size_t>(std::min(steps, 1e9)) + 1;
}

double Container::RangeItem(size_t i) const {
  // The last item is capped at max, so the range above ends 0, 3, 6, 9, 10.
  return std::min(minValue + static_cast<double>(i) * stepSize, maxValue);
}

// In a range the index is found arithmetically and no items are stored. Example: min 0, step 10,
// max 100. The value 14 is found at index 1, -4.9 is clamped to index 0, and 106 lies beyond max +
// 5 and gives -1.
long Container::Find(double v) const {
  const uint32_t want = Fix32Bits(v);
  if (conType == TWON_RANGE) {
    const size_t n = RangeCount();
    if (n == 0) return -1;
    if (v < minValue - stepSize / 2 || v > maxValue + stepSize / 2) return -1;
    const double index = std::round((v - minValue) / stepSize);
    return static_cast<long>(std::clamp(index, 0.0, static_cast<double>(n - 1)));
  }
  // Values are equal when their FIX32 forms match, so list values that differ by less than about
  // 1/65536 compare as the same item.
  for (size_t i = 0; i < items.size(); ++i) {
    if (Fix32Bits(items[i]) == want) return static_cast<long>(i);
  }
  return -1;
}

size_t Container::BlockSize() const {
  // Uses sizeof of each struct rather than the offset of ItemList. The result is therefore never
  // smaller than what RequiredBlockSize asks for the same count and item type.
  const size_t item = ItemSize(itemType);
  switch (conType) {
    case TWON_ONEVALUE:
      // A string item is wider than the 4-byte slot, so the block grows to the item type's 2 bytes
      // plus the item.
      return std::max<size_t>(sizeof(TW_ONEVALUE), item + 2);
    case TWON_ENUMERATION:
      return sizeof(TW_ENUMERATION) + items.size() * item;
    case TWON_RANGE:
      return sizeof(TW_RANGE);
    case TWON_ARRAY:
      return sizeof(TW_ARRAY) + items.size() * item;
    default:
      return 0;
  }
}

void Container::WriteBlock(uint8_t* block) const {
  // Zeroing first leaves padding, unwritten string or frame items, and the unused bytes of short
  // slots as zeros.
  std::memset(block, 0, BlockSize());
  // The item type fills the first two bytes in all four layouts. RequiredBlockSize and
  // ReadContainer read it from there.
  std::memcpy(block, &itemType, 2);
  const size_t item = ItemSize(itemType);
  switch (conType) {
    case TWON_ONEVALUE:
      // A one-value container without items is written as 0.
      WriteSlot(itemType, items.empty() ? 0.0 : items[0], block + 2);
      break;
    case TWON_ENUMERATION: {
      const auto n = static_cast<uint32_t>(items.size());
      // Enumeration header layout: count at byte 2, current index at 6, default index at 10, then
      // the items from ItemList onward. ReadContainer reads the same offsets.
      std::memcpy(block + 2, &n, 4);
      std::memcpy(block + 6, &currentIndex, 4);
      std::memcpy(block + 10, &defaultIndex, 4);
      for (size_t i = 0; i < items.size(); ++i)
        WriteItem(itemType, items[i], block + offsetof(TW_ENUMERATION, ItemList) + i * item);
      break;
    }
    case TWON_RANGE:
      // A range is five 4-byte slots at offsets 2, 6, 10, 14 and 18.
      WriteSlot(itemType, minValue, block + 2);
      WriteSlot(itemType, maxValue, block + 6);
      WriteSlot(itemType, stepSize, block + 10);
      WriteSlot(itemType, defaultValue, block + 14);
      WriteSlot(itemType, currentValue, block + 18);
      break;
    case TWON_ARRAY: {
      const auto n = static_cast<uint32_t>(items.size());
      std::memcpy(block + 2, &n, 4);
      for (size_t i = 0; i < items.size(); ++i)
        WriteItem(itemType, items[i], block + offsetof(TW_ARRAY, ItemList) + i * item);
      break;
    }
    default:
      break;
  }
}

// Looks only at the header. The caller compares the result with the real size. Example: an
// enumeration of 3 UINT16 items needs offsetof(ItemList) + 6 bytes. Because the count is capped
// before the multiplication, the result stays small: at most 4096 items of 256 bytes.
size_t RequiredBlockSize(uint16_t conType, const uint8_t* block, size_t size) {
  if (!block || size < 2) return 0;
  const size_t item = ItemSize(ReadU16(block));
  if (item == 0) return 0;
  switch (conType) {
    case TWON_ONEVALUE:
      return std::max<size_t>(sizeof(TW_ONEVALUE), item + 2);
    case TWON_RANGE:
      return sizeof(TW_RANGE);
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
      // Lists need 6 bytes to reach their 4-byte count.
      if (size < 6) return 0;
      const uint32_t n = ReadU32(block + 2);
      if (n > kMaxContainerItems) return 0;
      const size_t head = conType == TWON_ENUMERATION ? offsetof(TW_ENUMERATION, ItemList)
                                                      : offsetof(TW_ARRAY, ItemList);
      return head + static_cast<size_t>(n) * item;
    }
    default:
      return 0;
  }
}

bool ReadContainer(uint16_t conType, const uint8_t* block, size_t size, Container* out,
                   std::string* why) {
  if (!block) return Refuse(why, "no container block");
  if (conType != TWON_ONEVALUE && conType != TWON_ENUMERATION && conType != TWON_RANGE &&
      conType != TWON_ARRAY)
    return Refuse(why, "unknown container kind");
  if (size < 2) return Refuse(why, "container shorter than its item type");
  const uint16_t type = ReadU16(block);
  const size_t item = ItemSize(type);
  if (item == 0) return Refuse(why, "unknown item type");
  if (!IsNumericType(type)) return Refuse(why, "item type is not a number");
  // This check comes before RequiredBlockSize, which also returns 0 for an oversized count and
  // would otherwise give the "shorter" reason.
  if ((conType == TWON_ENUMERATION || conType == TWON_ARRAY) && size >= 6 &&
      ReadU32(block + 2) > kMaxContainerItems)
    return Refuse(why, "too many items");
  const size_t need = RequiredBlockSize(conType, block, size);
  // need == 0 also covers a list header cut off before its count.
  if (need == 0 || need > size) return Refuse(why, "container shorter than its items");

  // The container is decoded into a local, so *out stays untouched on every refusal below.
  Container c;
  c.conType = conType;
  c.itemType = type;
  switch (conType) {
    case TWON_ONEVALUE:
      c.items = {ReadSlot(type, block + 2)};
      break;
    case TWON_ENUMERATION: {
      const uint32_t n = ReadU32(block + 2);
      c.currentIndex = ReadU32(block + 6);
      c.defaultIndex = ReadU32(block + 10);
      // An empty enumeration is refused because it has no current item, whereas an empty array is
      // accepted.
      if (n == 0) return Refuse(why, "enumeration without items");
      if (c.currentIndex >= n || c.defaultIndex >= n)
        return Refuse(why, "enumeration index outside its items");
      c.items.reserve(n);
      for (uint32_t i = 0; i < n; ++i)
        c.items.push_back(ReadItem(type, block + offsetof(TW_ENUMERATION, ItemList) + i * item));
      break;
    }
    case TWON_RANGE:
      c.minValue = ReadSlot(type, block + 2);
      c.maxValue = ReadSlot(type, block + 6);
      c.stepSize = ReadSlot(type, block + 10);
      c.defaultValue = ReadSlot(type, block + 14);
      c.currentValue = ReadSlot(type, block + 18);
      // Requiring a positive step and min <= max keeps RangeCount above zero and gives Find a real
      // divisor.
      if (!(c.stepSize > 0) || c.maxValue < c.minValue) return Refuse(why, "unusable range");
      break;
    case TWON_ARRAY: {
      const uint32_t n = ReadU32(block + 2);
      c.items.reserve(n);
      for (uint32_t i = 0; i < n; ++i)
        c.items.push_back(ReadItem(type, block + offsetof(TW_ARRAY, ItemList) + i * item));
      break;
    }
  }
  *out = std::move(c);
  return true;
}

// An unknown container kind gives size 0 and therefore nullptr. When the lock fails, the handle is
// freed here. On success the filled handle passes to the caller.
TW_HANDLE NewContainerBlock(const MemoryFunctions& mem, const Container& c) {
  const size_t size = c.BlockSize();
  if (size == 0) return nullptr;
  TW_HANDLE h = mem.allocate(static_cast<TW_UINT32>(size));
  if (!h) return nullptr;
  LockedBlock block(mem, h);
  if (!block.get()) {
    mem.free(h);
    return nullptr;
  }
  c.WriteBlock(block.get());
  return h;
}

}  // namespace tesk::twain
