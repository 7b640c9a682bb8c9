/*
 * Reads and writes a family's settings file through one table. Layout lists the family's fields in
 * file order, each pointing into a CameraSettings or LibraryValues, so the size, the encoder and
 * the decoder agree on order and width. Encoding writes each field little-endian, one byte for
 * UInt8 and four otherwise. Decoding checks the total size first, then fills copies field by field
 * with range checks, and only then replaces the caller's structures. LoadSettings feeds the
 * decoder, and SaveSettings writes the encoded bytes through AtomicWriteFile.
 */
#include "twain_source/camera_settings.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include "platform/atomic_file.h"
#include "platform/folders.h"

namespace tesk::twain {
namespace {

// One field of a file: where it lives, its encoding and its allowed range.
enum class Kind { Int32, UInt8, Float };
// Exactly one of i, b and f is set, the one matching kind; DecodeSettings writes through whichever
// is non-null. The decoded value must lie between min and max, inclusive.
struct Field {
  Kind kind;
  int* i = nullptr;
  uint8_t* b = nullptr;
  float* f = nullptr;
  double min = 0, max = 0;
};

// Serves as no practical upper bound for floats; isfinite still turns away NaN and infinity.
constexpr double kHuge = 1e9;

// The fields of a family's file in their order; the table both reader and writer follow.
std::vector<Field> Layout(DsFamily family, CameraSettings& s, LibraryValues& v) {
  const DsFamilyTraits& t = TraitsOf(family);
  auto I = [](int* p, double lo, double hi) { return Field{Kind::Int32, p, nullptr, nullptr, lo, hi}; };
  auto B = [](uint8_t* p, double lo, double hi) { return Field{Kind::UInt8, nullptr, p, nullptr, lo, hi}; };
  auto F = [](float* p, double lo, double hi) { return Field{Kind::Float, nullptr, nullptr, p, lo, hi}; };
  std::vector<Field> fields;
  if (t.maxBinning > 0) fields.push_back(I(&s.binning, 0, t.maxBinning));
  fields.push_back(I(&s.zoomMode, 0, 1));
  fields.push_back(I(&s.driverHFlip, 0, 1));
  fields.push_back(I(&s.driverVFlip, 0, 1));
  if (t.hasAveraging) fields.push_back(B(&s.averaging, 1, 255));
  fields.push_back(F(&s.globalGain, 0, kHuge));
  fields.push_back(F(&s.redGain, 0, kHuge));
  if (t.hasGreenGain) fields.push_back(F(&s.greenGain, 0, kHuge));
  fields.push_back(F(&s.blueGain, 0, kHuge));
  fields.push_back(F(&s.gamma, 0, kHuge));
  fields.push_back(F(&s.saturation, 0, kHuge));
  // Contrast is the only field allowed below zero.
  fields.push_back(F(&s.contrast, -kHuge, kHuge));
  fields.push_back(I(&s.continuousAE, 0, 1));
  fields.push_back(I(&s.kelvinOn, 0, 1));
  fields.push_back(F(&s.kelvin, 0, kHuge));
  fields.push_back(B(&v.goal, 0, 255));
  fields.push_back(B(&v.lightSource, 0, 2));
  fields.push_back(F(&v.exposureMs, 0, kHuge));
  return fields;
}

size_t Width(Kind k) { return k == Kind::UInt8 ? 1 : 4; }

}  // namespace

// Only the flip flags differ from the struct's initialisers: they take the driver's unflipped
// values for the family.
CameraSettings DefaultSettings(DsFamily family) {
  CameraSettings s;
  // The user has flipped nothing: the driver's flips show the picture the right way round.
  const darv::Flips unflipped = darv::UnflippedFlips(family);
  s.driverHFlip = unflipped.horizontal;
  s.driverVFlip = unflipped.vertical;
  return s;
}

size_t SettingsFileSize(DsFamily family) {
  // Fresh structures only give Layout somewhere to point; the size depends on which fields the
  // family has, not on their values.
  CameraSettings s;
  LibraryValues v;
  size_t n = 0;
  for (const Field& f : Layout(family, s, v)) n += Width(f.kind);
  return n;
}

std::vector<uint8_t> EncodeSettings(DsFamily family, const CameraSettings& settings,
                                    const LibraryValues& values) {
  // Layout needs writable pointers, so the encoder works on copies of the const inputs.
  CameraSettings s = settings;
  LibraryValues v = values;
  std::vector<uint8_t> out;
  for (const Field& f : Layout(family, s, v)) {
    uint8_t raw[4];
    switch (f.kind) {
      case Kind::Int32: {
        // A negative int goes out as its two's-complement bits, which the decoder turns back
        // through int32_t; -1 becomes FF FF FF FF.
        const auto u = static_cast<uint32_t>(*f.i);
        for (int k = 0; k < 4; ++k) raw[k] = static_cast<uint8_t>(u >> (8 * k));
        break;
      }
      case Kind::UInt8:
        raw[0] = *f.b;
        break;
      case Kind::Float: {
        uint32_t u;
        std::memcpy(&u, f.f, 4);
        for (int k = 0; k < 4; ++k) raw[k] = static_cast<uint8_t>(u >> (8 * k));
        break;
      }
    }
    // Only the first Width bytes of raw are appended; for UInt8 the other three are never set.
    out.insert(out.end(), raw, raw + Width(f.kind));
  }
  return out;
}

bool DecodeSettings(DsFamily family, std::span<const uint8_t> bytes, CameraSettings* settings,
                    LibraryValues* values, std::string* why) {
  auto fail = [why](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  if (bytes.size() != SettingsFileSize(family))
    return fail("a " + std::string(TraitsOf(family).name) + " settings file has " +
                std::to_string(SettingsFileSize(family)) + " bytes, this one " +
                std::to_string(bytes.size()));
  // Working on copies means a field found out of range after others were read leaves *settings and
  // *values unchanged.
  CameraSettings s = *settings;
  LibraryValues v = *values;
  size_t at = 0;
  int index = 0;
  for (const Field& f : Layout(family, s, v)) {
    uint32_t u = 0;
    // Bytes are assembled low first: 34 12 00 00 gives 0x1234.
    for (size_t k = 0; k < Width(f.kind); ++k) u |= static_cast<uint32_t>(bytes[at + k]) << (8 * k);
    at += Width(f.kind);
    double value = 0;
    switch (f.kind) {
      case Kind::Int32:
        value = static_cast<int32_t>(u);
        break;
      case Kind::UInt8:
        value = u;
        break;
      case Kind::Float: {
        float x;
        std::memcpy(&x, &u, 4);
        value = x;
        break;
      }
    }
    // The index counts fields from 0 in this family's layout order, so the same index can name
    // different fields in different families.
    if (!std::isfinite(value) || value < f.min || value > f.max)
      return fail("settings field " + std::to_string(index) + " out of range");
    // The value already lies within the field's bounds, so these narrowing casts cannot overflow.
    if (f.i) *f.i = static_cast<int>(value);
    if (f.b) *f.b = static_cast<uint8_t>(value);
    if (f.f) *f.f = static_cast<float>(value);
    ++index;
  }
  *settings = s;
  *values = v;
  return true;
}

std::filesystem::path SettingsPath(DsFamily family) {
  return DataFolder() / "TWAIN_32" / TraitsOf(family).settingsFile;
}

bool LoadSettings(const std::filesystem::path& path, DsFamily family, CameraSettings* s,
                  LibraryValues* v, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (why) *why = "cannot open " + path.string();
    return false;
  }
  // One byte more than a file holds tells a long file from a sound one.
  std::vector<uint8_t> bytes(SettingsFileSize(family) + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // gcount gives the bytes actually read: a short file yields fewer than the size, a long one
  // exactly one more, and both fail the decoder's size test.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return DecodeSettings(family, bytes, s, v, why);
}

bool SaveSettings(const std::filesystem::path& path, DsFamily family, const CameraSettings& s,
                  const LibraryValues& v, std::string* why) {
  std::error_code ec;
  // The error_code form keeps create_directories from throwing; a folder that could not be made
  // shows up as a failed write.
  std::filesystem::create_directories(path.parent_path(), ec);
  return AtomicWriteFile(path, EncodeSettings(family, s, v), why);
}

}  // namespace tesk::twain
