/*
 * Holds the settings groups' out-of-line parts: the fallback font record and its check, the
 * reader's per-kind range checks, the LUT group's repair after loading, and loading or storing all
 * groups at once. Each reader method changes its field only when the archive yields a value, so a
 * short file leaves the remaining fields as they were. A value outside its range loads as the
 * default passed in.
 */
#include "shell/core/settings_groups.h"

#include <cstring>

namespace tesk {

LOGFONTA SystemFontLogFont() {
  LOGFONTA f;
  f.lfHeight = 16;
  f.lfWidth = 7;
  f.lfWeight = 700;
  f.lfCharSet = 0;             // ANSI
  f.lfPitchAndFamily = 0x22;   // variable pitch, Swiss
  std::memcpy(f.lfFaceName, "System", 7);
  return f;
}

bool IsSaneLogFont(const LOGFONTA& f) {
  // The face name must end inside its array, so code reading it as a C string stops there.
  if (std::memchr(f.lfFaceName, 0, sizeof f.lfFaceName) == nullptr) return false;
  auto within = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
  return within(f.lfHeight, -2048, 2048) && within(f.lfWidth, 0, 2048) && within(f.lfWeight, 0, 1000) &&
         within(f.lfEscapement, -3600, 3600) && within(f.lfOrientation, -3600, 3600);
}

void SettingsReader::Int(int32_t& f, int32_t lo, int32_t hi, int32_t def) {
  int32_t v;
  if (m_r.ReadInt32(v)) f = (v >= lo && v <= hi) ? v : def;
}

void SettingsReader::Colour(uint32_t& f, uint32_t def) {
  uint32_t v;
  // Only the low 24 bits hold a colour; 0x01000000 loads as the default.
  if (m_r.ReadUInt32(v)) f = v <= 0xFFFFFFu ? v : def;
}

void SettingsReader::Float(float& f, float lo, float hi, float def) {
  float v;
  if (m_r.ReadFloat(v)) f = (std::isfinite(v) && v >= lo && v <= hi) ? v : def;
}

void SettingsReader::Double(double& f, double lo, double hi, double def) {
  double v;
  if (m_r.ReadDouble(v)) f = (std::isfinite(v) && v >= lo && v <= hi) ? v : def;
}

void SettingsReader::Byte(uint8_t& f, uint8_t) {
  uint8_t v;
  if (m_r.ReadUInt8(v)) f = v;
}

namespace {
size_t Utf8Chars(const std::string& s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++n;
  return n;
}
}  // namespace

void SettingsReader::String(std::string& f, size_t maxChars, const char* def) {
  std::string v;
  // The limit is on characters, not bytes.
  if (m_r.ReadString(v)) f = Utf8Chars(v) <= maxChars ? std::move(v) : std::string(def);
}

void SettingsReader::FixedText(std::string& f, size_t bytes, const char*) {
  std::string v;
  if (m_r.ReadFixedText(v, bytes)) f = std::move(v);
}

void SettingsReader::Font(LOGFONTA& f) {
  LOGFONTA v;
  if (m_r.ReadRecord(v)) f = IsSaneLogFont(v) ? v : SystemFontLogFont();
}

void SettingsValidator::String(std::string& f, size_t maxChars, const char*) { ok &= Utf8Chars(f) <= maxChars; }

void LutSettings::AfterLoad() {
  // With x1 0.5 and x2 0.55 the difference is 0.05, so all four points go back to the identity.
  if (!(m_fX2 - m_fX1 > 0.1f)) {
    m_fX1 = 0.0f;
    m_fY1 = 0.0f;
    m_fX2 = 1.0f;
    m_fY2 = 1.0f;
  }
}

bool SettingsGroups::SerializeSettings(const std::filesystem::path& settingsFolder, bool loading) {
  bool all = true;
  // The &= keeps the loop going after a failure, so every group is still tried; each group's file
  // takes the group's kName.
  ForEach([&](auto& group) { all &= group.SerializeSettings(settingsFolder / group.kName, loading); });
  return all;
}

}  // namespace tesk
