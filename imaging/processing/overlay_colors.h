#pragma once
// The program's overlay colour table, kept with the colour settings (group "Colors") and
// handed to the renderer. Indices are taken modulo 13; negative ones wrap to the end.
#include <cstdint>
#include <filesystem>
#include <span>

#include "imaging/planar_image.h"
#include "platform/win_types.h"

namespace tesk {

class COverlayColorTable {
 public:
  COverlayColorTable() : m_palette(DefaultOverlayPalette()) {}

  tesk::COLORREF GetOverlayColor(int i) const;
  void SetOverlayColor(int i, tesk::COLORREF color);
  // The entry's stored bytes B, G, R.
  const uint8_t* GetOverlayColorBytes(int i) const { return m_palette[Wrap(i)].data(); }
  const OverlayPalette& GetPalette() const { return m_palette; }

  // The group file: the 13 entries as R, G, B in index order, no header. Loading reads as
  // many whole entries as the file holds and keeps the others; a file that cannot be read
  // leaves the table (false). Storing replaces the file atomically and reports a failure.
  bool SerializeOverlayColors(const std::filesystem::path& path, bool loading);
  // The loading half on the file's bytes.
  void LoadOverlayColors(std::span<const uint8_t> bytes);

 private:
  static int Wrap(int i) {
    return ((i % kOverlayColorCount) + kOverlayColorCount) % kOverlayColorCount;
  }

  OverlayPalette m_palette;
};

}  // namespace tesk
