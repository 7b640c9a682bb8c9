/*
 * Finds the resolution fields of a classic TIFF's first directory and converts them to and from a
 * pixel size in micrometres. FindResolution reads the header and directory through a ByteReader
 * and records where the fields sit in the file, not their values. ReadTiffPixelSize then reads the
 * rationals at those offsets. SetTiffPixelSize overwrites them in place in a byte buffer. Either
 * side can run over a FILE or over memory.
 */
#include "imaging/decoder/tiff_resolution.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tesk {
namespace {

// These are TIFF's tags for the two resolutions and their unit. Type 3 is a 16-bit short, type 5 a
// rational of two 32-bit numbers, and unit 3 the centimetre.
constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTagResolutionUnit = 296;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeRational = 5;
constexpr uint16_t kUnitCentimetre = 3;
constexpr double kMicrometresPerCentimetre = 10000.0;
// More entries than any encoder writes for one picture: the rest is not looked at.
constexpr uint16_t kMaxEntries = 1024;

// Where the three fields are: the file offsets of the two rationals and of the unit value.
struct ResolutionPlaces {
  // Set from the header's byte order mark and applied to every later read and write.
  bool bigEndian = false;
  std::optional<uint64_t> x, y, unit;
};

uint32_t Get(const uint8_t* p, int bytes, bool big) {
  uint32_t v = 0;
  // Big-endian takes bytes first to last, little-endian last to first. Little-endian bytes 2A 00
  // give 42.
  for (int i = 0; i < bytes; ++i) v |= uint32_t{p[big ? i : bytes - 1 - i]} << (8 * (bytes - 1 - i));
  return v;
}

void Put(uint8_t* p, uint32_t v, int bytes, bool big) {
  // Byte i of v, lowest first, goes to index i for little-endian or counts from the end for
  // big-endian, mirroring Get.
  for (int i = 0; i < bytes; ++i) p[big ? bytes - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

std::optional<ResolutionPlaces> FindResolution(const ByteReader& read) {
  uint8_t head[8];
  if (!read(0, sizeof head, head)) return std::nullopt;
  ResolutionPlaces places;
  if (head[0] == 'M' && head[1] == 'M') {
    places.bigEndian = true;
  } else if (!(head[0] == 'I' && head[1] == 'I')) {
    return std::nullopt;
  }
  const bool big = places.bigEndian;
  if (Get(head + 2, 2, big) != 42) return std::nullopt;  // not classic TIFF
  const uint64_t ifd = Get(head + 4, 4, big);
  uint8_t countBytes[2];
  if (!read(ifd, 2, countBytes)) return std::nullopt;
  const uint16_t count = static_cast<uint16_t>(Get(countBytes, 2, big));
  // A larger count refuses the whole file, which caps the entries buffer at 12288 bytes.
  if (count > kMaxEntries) return std::nullopt;
  std::vector<uint8_t> entries(size_t{count} * 12);
  if (!read(ifd + 2, entries.size(), entries.data())) return std::nullopt;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* e = entries.data() + size_t{i} * 12;
    const auto tag = static_cast<uint16_t>(Get(e, 2, big));
    const auto type = static_cast<uint16_t>(Get(e + 2, 2, big));
    const uint32_t n = Get(e + 4, 4, big);
    // Only single-valued fields are taken. A later entry with the same tag replaces an earlier
    // one's offset.
    if (n != 1) continue;
    if ((tag == kTagXResolution || tag == kTagYResolution) && type == kTypeRational) {
      (tag == kTagXResolution ? places.x : places.y) = Get(e + 8, 4, big);
    } else if (tag == kTagResolutionUnit && type == kTypeShort) {
      places.unit = ifd + 2 + size_t{i} * 12 + 8;  // a short sits in the entry itself
    }
  }
  return places;
}

// Pixels per centimetre as a rational with the finest power-of-ten denominator that fits.
bool ToRational(double perCm, uint32_t* num, uint32_t* den) {
  if (!std::isfinite(perCm) || perCm <= 0) return false;
  // The first denominator whose numerator fits is kept. For 20000 per cm, 1000000 overflows and
  // 100000 gives 2000000000/100000.
  for (uint32_t d = 1000000; d >= 1; d /= 10) {
    const double n = std::round(perCm * d);
    if (n <= 4294967295.0) {
      // Below 0.0000005 per cm the numerator rounds to zero even at the finest denominator.
      if (n < 1) return false;
      *num = static_cast<uint32_t>(n);
      *den = d;
      return true;
    }
  }
  // Reached only when even denominator 1 overflows, above about 4.29e9 per cm.
  return false;
}

}  // namespace

std::optional<PixelSize> ReadTiffPixelSize(const ByteReader& read) {
  const auto places = FindResolution(read);
  if (!places || !places->x || !places->y || !places->unit) return std::nullopt;
  const bool big = places->bigEndian;
  uint8_t unit[2];
  if (!read(*places->unit, 2, unit) || Get(unit, 2, big) != kUnitCentimetre) return std::nullopt;
  PixelSize size;
  for (auto [at, out] : {std::pair{*places->x, &size.x}, std::pair{*places->y, &size.y}}) {
    uint8_t r[8];
    if (!read(at, 8, r)) return std::nullopt;
    // num/den is pixels per centimetre, so micrometres per pixel is 10000*den/num. For example,
    // 20000/1 gives 0.5.
    const double num = Get(r, 4, big), den = Get(r + 4, 4, big);
    if (num == 0 || den == 0) return std::nullopt;
    *out = kMicrometresPerCentimetre * den / num;
  }
  return size;
}

std::optional<PixelSize> ReadTiffPixelSizeFromFile(const char* path) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "rb"), &std::fclose);
  if (!f) return std::nullopt;
  return ReadTiffPixelSize([&](uint64_t offset, size_t n, uint8_t* dst) {
    // A larger offset would wrap when cast to off_t.
    return offset <= static_cast<uint64_t>(INT64_MAX) &&
           ::fseeko(f.get(), static_cast<off_t>(offset), SEEK_SET) == 0 &&
           std::fread(dst, 1, n, f.get()) == n;
  });
}

bool SetTiffPixelSize(std::vector<uint8_t>& tiff, PixelSize size) {
  const ByteReader read = [&](uint64_t offset, size_t n, uint8_t* dst) {
    // Written as two comparisons so that offset + n cannot overflow.
    if (offset > tiff.size() || n > tiff.size() - offset) return false;
    std::memcpy(dst, tiff.data() + offset, n);
    return true;
  };
  const auto places = FindResolution(read);
  if (!places || !places->x || !places->y || !places->unit) return false;
  uint32_t xn = 0, xd = 0, yn = 0, yd = 0;
  if (!ToRational(kMicrometresPerCentimetre / size.x, &xn, &xd) ||
      !ToRational(kMicrometresPerCentimetre / size.y, &yn, &yd)) {
    return false;
  }
  // Every bound is checked before the first Put, so a failure leaves the buffer unchanged.
  for (uint64_t at : {*places->x, *places->y}) {
    if (at > tiff.size() || tiff.size() - at < 8) return false;
  }
  if (*places->unit > tiff.size() - 2) return false;
  const bool big = places->bigEndian;
  Put(tiff.data() + *places->x, xn, 4, big);
  Put(tiff.data() + *places->x + 4, xd, 4, big);
  Put(tiff.data() + *places->y, yn, 4, big);
  Put(tiff.data() + *places->y + 4, yd, 4, big);
  Put(tiff.data() + *places->unit, kUnitCentimetre, 2, big);
  return true;
}

}  // namespace tesk
