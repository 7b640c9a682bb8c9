#pragma once
// Small rules of the Field commands that need no window.
#include <string>
#include <vector>

namespace tesk {

// Export types 1..8 of the Export dialog's filter; null outside.
const char* FieldExportExtension(int exportType);
inline constexpr const char* kFieldExportFilter =
    "Windows Bitmap (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg|TIFF (*.tif)|*.tif|"
    "Portable Bitmap (BINARY) (*.pbm)|*.pbm|Portable Graymap (BINARY) (*.pgm)|*.pgm|"
    "Portable Network Graphics (*.png)|*.png|Portable Pixelmap (BINARY) (*.ppm)|*.ppm|"
    "Targa (*.tga)|*.tga||";
// "Image" and the decimal text of index + 101 with its first character made a hyphen:
// Image-01 for the first image, Image-00 again for the hundredth.
std::string FieldExportName(int index);
// Import order: the whole path compared without regard to case.
void SortImportPaths(std::vector<std::string>& paths);

}  // namespace tesk
