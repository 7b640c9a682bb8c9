/*
 * Stores the overlay palette as B, G, R triples, converts entries to and from COLORREF, and moves
 * the table to and from its group file as R, G, B bytes.
 */
#include "imaging/processing/overlay_colors.h"

#include <vector>

#include "platform/archive.h"
#include "platform/atomic_file.h"

namespace tesk {

tesk::COLORREF COverlayColorTable::GetOverlayColor(int i) const {
  const auto& e = m_palette[Wrap(i)];
  return tesk::RGB(e[2], e[1], e[0]);
}

void COverlayColorTable::SetOverlayColor(int i, tesk::COLORREF color) {
  m_palette[Wrap(i)] = {tesk::GetBValue(color), tesk::GetGValue(color), tesk::GetRValue(color)};
}

void COverlayColorTable::LoadOverlayColors(std::span<const uint8_t> bytes) {
  // Each file triple is R, G, B and is stored reversed. A trailing partial triple is ignored.
  for (size_t i = 0; i < m_palette.size() && 3 * i + 3 <= bytes.size(); ++i)
    m_palette[i] = {bytes[3 * i + 2], bytes[3 * i + 1], bytes[3 * i]};
}

bool COverlayColorTable::SerializeOverlayColors(const std::filesystem::path& path, bool loading) {
  if (loading) {
    std::vector<uint8_t> bytes;
    tesk::ArchiveReader in = tesk::ArchiveReader::FromFile(path, 4096);
    if (!in.ok() || !in.ReadBlock(bytes, in.remaining(), 4096)) return false;
    LoadOverlayColors(bytes);
    return true;
  }
  std::vector<uint8_t> bytes;
  // Each entry is written as R, G, B, so the stored file loads back through LoadOverlayColors
  // unchanged.
  for (const auto& e : m_palette) bytes.insert(bytes.end(), {e[2], e[1], e[0]});
  return tesk::AtomicWriteFile(path, bytes);
}

}  // namespace tesk
