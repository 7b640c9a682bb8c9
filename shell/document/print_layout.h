#pragma once
// Where printed images go on the page. Everything is in hundredths of a millimetre from the
// top-left corner of the printable area, y counted downward, in 64-bit integers: sizes
// that are zero, not finite or beyond any paper never divide and never overflow.
#include <cstdint>
#include <optional>
#include <vector>

namespace tesk {

// An image's size on the specimen: magnification and physical width and height in
// micrometres (the history's physical size).
struct PrintImageSize {
  double magnification = 0;
  double physicalWidth = 0;
  double physicalHeight = 0;
};

struct PrintRect {
  int64_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PrintRect&) const = default;
};

// Larger than any page: what an image too large to print measures.
inline constexpr int64_t kBeyondPaper = int64_t(1) << 40;

// truncate(m x w x zoom x 0.1) by truncate(zoom x (m x h) x 0.1); each side 0 when it is not
// a positive finite number and at most kBeyondPaper.
struct PrintSize {
  int64_t width = 0, height = 0;
};
PrintSize PrintSizeOf(const PrintImageSize& image, double zoom);

// All images in cells of the largest one's size with a caption band below each, over as
// many pages as needed. Images whose size on paper is zero are left out.
struct AllImagesLayout {
  static constexpr int64_t kBand = 1200;  // caption band, 12 mm
  int columns = 0, rows = 0, perPage = 0, pages = 0;
  int64_t gapX = 0, gapY = 0, maxWidth = 0, maxHeight = 0;
  struct Item {
    int image;  // index into the input
    int page;   // 0-based
    PrintRect picture;
    PrintRect caption;
  };
  std::vector<Item> items;  // empty: nothing is printed
};
AllImagesLayout LayoutAllImages(int64_t pageWidth, int64_t pageHeight, double zoom,
                                const std::vector<PrintImageSize>& images);

// The image as large as the page allows, centred across and at the top edge; none for an
// image without a size.
std::optional<PrintRect> FitToPaper(int64_t pageWidth, int64_t pageHeight, const PrintImageSize& image);

// The image at its size times the zoom, its top-left corner displaced by (dx, dy) in
// millimetres (unit 0) or inches (unit 1); none for an image without a size.
std::optional<PrintRect> AbsolutePosition(const PrintImageSize& image, double zoom, int32_t dx, int32_t dy,
                                          int unit);

}  // namespace tesk
