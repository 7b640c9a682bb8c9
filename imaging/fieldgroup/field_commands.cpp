/*
 * Maps export types to extensions, names exported images by index and sorts import paths without
 * regard to case.
 */
#include "imaging/fieldgroup/field_commands.h"

#include <algorithm>
#include <cctype>

namespace tesk {

const char* FieldExportExtension(int exportType) {
  static const char* const kExt[] = {"bmp", "jpg", "tif", "pbm", "pgm", "png", "ppm", "tga"};
  if (exportType < 1 || exportType > 8) return nullptr;
  return kExt[exportType - 1];
}

std::string FieldExportName(int index) {
  // From index 899 the sum has four digits: 1000 gives Image-000.
  std::string digits = std::to_string(index + 101);
  digits[0] = '-';
  return "Image" + digits;
}

void SortImportPaths(std::vector<std::string>& paths) {
  auto lower = [](unsigned char c) { return std::tolower(c); };
  // Stable, so paths that differ only in case keep their given order.
  std::stable_sort(paths.begin(), paths.end(), [&](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [&](char x, char y) { return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y)); });
  });
}

}  // namespace tesk
