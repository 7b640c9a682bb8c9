/*
 * Describes the simulated cameras: a table of known models with the identification values each
 * firmware reports, and a parser for comma-separated "family:model" lists. KnownModel matches a
 * family and a case-insensitive model against the table and fills a CameraSpec. ParseCameraList
 * resolves every entry through KnownModel and gives each one an identity from IdentityFor, hashed
 * from family name, model and list position.
 */
#include "simulator/camera_list.h"

#include <cctype>

namespace tesk::sim {
namespace {

// Only the fields of the row's family are set: product and chip ids for Welk, the two id bytes for
// Tarn, the sensor code for Quor; the rest are zero.
struct ModelRow {
  Family family;
  const char* model;
  uint16_t idProduct;
  uint16_t chipId;
  uint8_t tarnId0, tarnId1;
  uint16_t sensorCode;
  int columns, rows;
};

// The firmware of each model answers with these identification values.
constexpr ModelRow kModels[] = {
    {Family::Tarn, "2a1tq", 0, 0, 0x36, 0x10, 0, 2048, 1536},
    {Family::Tarn, "2a2tq", 0, 0, 0x56, 0x11, 0, 2560, 1920},
    {Family::Welk, "2b1tq", 0x7E10, 0x1621, 0, 0, 0, 2048, 1536},
    {Family::Welk, "2b2tq", 0x7E13, 0x1801, 0, 0, 0, 2592, 1944},
    {Family::Welk, "2b3tq", 0x7E12, 0x1621, 0, 0, 0, 2048, 1536},
    {Family::Welk, "2b4tq", 0x7E14, 0x1801, 0, 0, 0, 2560, 1936},
    {Family::Quor, "2c1tq", 0, 0, 0, 0, 272, 1360, 1024},
    {Family::Quor, "2c2tq", 0, 0, 0, 0, 304, 2048, 1536},
    {Family::Quor, "2c3tq", 0, 0, 0, 0, 336, 2592, 1920},
};

std::string Lower(std::string_view s) {
  std::string out;
  // Bytes go through unsigned char, since std::tolower takes no negative values other than EOF.
  for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

// These lowercase names are also what IdentityFor hashes.
const char* FamilyName(Family family) {
  switch (family) {
    case Family::Tarn: return "tarn";
    case Family::Welk: return "welk";
    case Family::Quor: return "quor";
  }
  return "";
}

std::array<uint8_t, 8> IdentityFor(Family family, std::string_view model, size_t position) {
  // FNV-1a over the entry and its position: stable across processes and runs.
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= 0x100000001b3ull;
  };
  for (const char* p = FamilyName(family); *p; ++p) mix(static_cast<unsigned char>(*p));
  mix(':');
  for (char c : model) mix(static_cast<unsigned char>(c));
  // The position is mixed as eight bytes, lowest first: position 1 mixes 01 then seven 00 bytes.
  // Two identical entries therefore get different identities.
  for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(position >> (8 * i)));
  std::array<uint8_t, 8> id{};
  // Identity byte 0 is the lowest byte of the hash.
  for (int i = 0; i < 8; ++i) id[i] = static_cast<uint8_t>(h >> (8 * i));
  return id;
}

std::optional<CameraSpec> KnownModel(Family family, std::string_view model) {
  // Only the model is compared case-insensitively; the stored model is the table's lowercase form.
  const std::string m = Lower(model);
  for (const auto& row : kModels) {
    if (row.family != family || m != row.model) continue;
    CameraSpec cameraSpec;
    cameraSpec.family = family;
    cameraSpec.model = row.model;
    // Only Welk cameras get a vendor id; the other families keep 0.
    cameraSpec.idVendor = family == Family::Welk ? kWelkVendorId : 0;
    cameraSpec.idProduct = row.idProduct;
    cameraSpec.chipId = row.chipId;
    cameraSpec.tarnId[0] = row.tarnId0;
    cameraSpec.tarnId[1] = row.tarnId1;
    cameraSpec.sensorCode = row.sensorCode;
    cameraSpec.columns = row.columns;
    cameraSpec.rows = row.rows;
    return cameraSpec;
  }
  return std::nullopt;
}

std::optional<std::vector<CameraSpec>> ParseCameraList(std::string_view text, std::string* error) {
  std::vector<CameraSpec> out;
  // Blank or all-space text yields an empty list, not a failure.
  if (Trim(text).empty()) return out;
  size_t start = 0;
  // The `<=` also handles the entry after the last comma: "a,b" yields two entries, and then start
  // passes the end. A trailing comma leaves an empty entry, which has no colon and fails.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view entry = Trim(text.substr(start, comma - start));
    const size_t colon = entry.find(':');
    std::optional<CameraSpec> cameraSpec;
    if (colon != std::string_view::npos) {
      // The family is trimmed and lowercased here; the model is only trimmed, because KnownModel
      // lowercases it.
      const std::string family = Lower(Trim(entry.substr(0, colon)));
      const std::string_view model = Trim(entry.substr(colon + 1));
      if (family == "tarn") cameraSpec = KnownModel(Family::Tarn, model);
      if (family == "welk") cameraSpec = KnownModel(Family::Welk, model);
      if (family == "quor") cameraSpec = KnownModel(Family::Quor, model);
    }
    // A missing colon, an unknown family or an unknown model all end up here and reject the whole
    // list.
    if (!cameraSpec) {
      if (error) *error = "unknown camera entry '" + std::string(entry) + "'";
      return std::nullopt;
    }
    // The position is the zero-based index of the entry within the list.
    cameraSpec->identity = IdentityFor(cameraSpec->family, cameraSpec->model, out.size());
    out.push_back(*cameraSpec);
    start = comma + 1;
  }
  return out;
}

}  // namespace tesk::sim
