/*
 * Converts overlay palette entries (stored B, G, R) to and from COLORREF values, and loads or
 * stores the palette as a file of R, G, B byte triples, one per entry.
 */
#include "imaging/processing/OverlayColors.h"

#include "platform/archive.h"
#include "platform/atomic_file.h"

#include <vector>

tesk::COLORREF COverlayColorTable::GetOverlayColor(int i) const {
  const auto& e = m_palette[Wrap(i)];
  return tesk::RGB(e[2], e[1], e[0]);
}

void COverlayColorTable::SetOverlayColor(int i, tesk::COLORREF color) {
  m_palette[Wrap(i)] = {tesk::GetBValue(color), tesk::GetGValue(color), tesk::GetRValue(color)};
}

bool COverlayColorTable::SerializeOverlayColors(const std::filesystem::path& path, bool loading) {
  if (loading) {
    tesk::ArchiveReader in = tesk::ArchiveReader::FromFile(path, 4096);
    if (!in.ok()) return false;
    for (auto& e : m_palette) {
      uint8_t rgb[3];
      // A short file ends the loop early: the remaining entries keep their colours and loading
      // still returns true.
      if (!in.ReadBytes(rgb, 3)) break;
      e = {rgb[2], rgb[1], rgb[0]};
    }
    return true;
  }
  std::vector<uint8_t> bytes;
  for (const auto& e : m_palette) bytes.insert(bytes.end(), {e[2], e[1], e[0]});
  return tesk::AtomicWriteFile(path, bytes);
}
