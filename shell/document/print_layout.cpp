/*
 * Works out where printed images land on the page, in hundredths of a millimetre. It gives each
 * image's size on paper from its magnification, physical size and zoom, a grid of equal cells over
 * as many pages as needed for printing all images, a fit-to-page rectangle and a placement at a
 * user offset. Length and Offset clamp every double before it becomes an int64_t, so later
 * products and divisions stay in range.
 */
#include "shell/document/print_layout.h"

#include <algorithm>
#include <cmath>

namespace tesk {

namespace {
// A positive finite length truncated, capped at kBeyondPaper; 0 otherwise.
int64_t Length(double v) {
  // NaN and infinities fail isfinite; anything below 1, negatives included, becomes 0, which
  // callers read as "no size".
  if (!std::isfinite(v) || v < 1.0) return 0;
  return v >= double(kBeyondPaper) ? kBeyondPaper : static_cast<int64_t>(v);
}
// A displacement truncated and kept within what paper could hold.
int64_t Offset(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int64_t>(std::clamp(v, -double(kBeyondPaper), double(kBeyondPaper)));
}
}  // namespace

PrintSize PrintSizeOf(const PrintImageSize& i, double zoom) {
  // Micrometres times 0.1 give hundredths of a millimetre: magnification 10, width 2000, zoom 1
  // gives 2000, which is 20 mm.
  return {Length(i.magnification * i.physicalWidth * zoom * 0.1),
          Length(zoom * (i.magnification * i.physicalHeight) * 0.1)};
}

AllImagesLayout LayoutAllImages(int64_t W, int64_t H, double zoom, const std::vector<PrintImageSize>& images) {
  AllImagesLayout L;
  const int64_t band = AllImagesLayout::kBand;
  std::vector<std::pair<int, PrintSize>> printable;
  for (size_t i = 0; i < images.size(); ++i) {
    const PrintSize s = PrintSizeOf(images[i], zoom);
    if (s.width > 0 && s.height > 0) printable.push_back({int(i), s});
  }
  // Nothing printable: every count stays 0 and items stays empty.
  if (printable.empty()) return L;
  for (const auto& [index, s] : printable) {
    L.maxWidth = std::max(L.maxWidth, s.width);
    L.maxHeight = std::max(L.maxHeight, s.height);
  }
  const int64_t Mw = L.maxWidth, Mh = L.maxHeight;
  // Each cell needs the caption band below its picture, so the band counts against the page
  // height.
  if (W < Mw || H < Mh + band) return L;  // the largest does not fit: nothing is printed
  // Example: W 19000, H 27700, Mw 6000, Mh 8000 give 3 columns and 27700 / 9200 = 3 rows; the
  // spare 1000 and 100 give gapX 500 and gapY 50.
  const int64_t C = W / Mw, R = H / (Mh + band);
  L.columns = int(std::min<int64_t>(C, 1 << 20));
  L.rows = int(std::min<int64_t>(R, 1 << 20));
  L.perPage = L.columns * L.rows;
  L.gapX = W - L.columns * Mw;
  if (L.columns > 1) L.gapX /= L.columns - 1;
  L.gapY = H - L.rows * (Mh + band);
  if (L.rows > 1) L.gapY /= L.rows - 1;
  // Ceiling division: 10 images at 9 per page need 2 pages.
  L.pages = int((int64_t(printable.size()) + L.perPage - 1) / L.perPage);
  for (size_t n = 0; n < printable.size(); ++n) {
    const auto& [index, s] = printable[n];
    // Position on its page, filled row by row.
    const int k = int(n % size_t(L.perPage));
    const int64_t c = k % L.columns, r = k / L.columns;
    AllImagesLayout::Item item;
    item.image = index;
    item.page = int(n / size_t(L.perPage));
    // Each picture is centred inside a cell of the largest image's size.
    item.picture = {c * (Mw + L.gapX) + (Mw - s.width) / 2, r * (Mh + L.gapY + band) + (Mh - s.height) / 2, s.width,
                    s.height};
    // The caption spans the cell's full width, directly below the cell's picture area.
    item.caption = {c * (Mw + L.gapX), Mh + (Mh + band + L.gapY) * r, Mw, band};
    L.items.push_back(item);
  }
  return L;
}

std::optional<PrintRect> FitToPaper(int64_t W, int64_t H, const PrintImageSize& image) {
  const double pw = image.physicalWidth, ph = image.physicalHeight;
  if (!(pw > 0) || !(ph > 0) || !std::isfinite(pw) || !std::isfinite(ph) || W <= 0 || H <= 0) return std::nullopt;
  // The smaller ratio lets both sides fit: W 19000, H 27700 and an image 2000 by 1000 give s 9.5,
  // so 19000 by 9500 at x 0.
  const double s = std::min(double(W) / pw, double(H) / ph);
  const int64_t w = Length(pw * s), h = Length(ph * s);
  if (w <= 0 || h <= 0) return std::nullopt;
  return PrintRect{(W - w) / 2, 0, w, h};
}

std::optional<PrintRect> AbsolutePosition(const PrintImageSize& image, double zoom, int32_t dx, int32_t dy,
                                          int unit) {
  const PrintSize s = PrintSizeOf(image, zoom);
  if (s.width <= 0 || s.height <= 0) return std::nullopt;
  // 25.4 mm per inch and 100 hundredths per mm: dx 2 in millimetres gives 200; dx 1 in inches
  // gives 2540.
  const double f = unit == 1 ? 25.4 : 1.0;
  return PrintRect{Offset(dx * 100.0 * f), Offset(dy * 100.0 * f), s.width, s.height};
}

}  // namespace tesk
