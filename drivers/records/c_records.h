#pragma once
// The public headers' C records and the platform records the driver code works with: the
// same layout, checked here field by field, and copied across at the exports (the types
// are distinct, so a cast between them would not be a valid access).
#include <cstddef>
#include <cstring>

#include "drivers/Darv_Common.h"
#include "platform/win_types.h"

namespace tesk::darv {

#define DARV_SAME_FIELD(C, P, f)                                                      \
  static_assert(offsetof(C, f) == offsetof(P, f) && sizeof(C::f) == sizeof(P::f), \
                #C "." #f " lies as in " #P)
static_assert(sizeof(DARV_BITMAPINFOHEADER) == sizeof(BITMAPINFOHEADER));
DARV_SAME_FIELD(DARV_BITMAPINFOHEADER, BITMAPINFOHEADER, biSize);
DARV_SAME_FIELD(DARV_BITMAPINFOHEADER, BITMAPINFOHEADER, biWidth);
DARV_SAME_FIELD(DARV_BITMAPINFOHEADER, BITMAPINFOHEADER, biHeight);
DARV_SAME_FIELD(DARV_BITMAPINFOHEADER, BITMAPINFOHEADER, biPlanes);
DARV_SAME_FIELD(DARV_BITMAPINFOHEADER, BITMAPINFOHEADER, biBitCount);
DARV_SAME_FIELD(DARV_BITMAPINFOHEADER, BITMAPINFOHEADER, biCompression);
DARV_SAME_FIELD(DARV_BITMAPINFOHEADER, BITMAPINFOHEADER, biSizeImage);
DARV_SAME_FIELD(DARV_BITMAPINFOHEADER, BITMAPINFOHEADER, biXPelsPerMeter);
DARV_SAME_FIELD(DARV_BITMAPINFOHEADER, BITMAPINFOHEADER, biYPelsPerMeter);
DARV_SAME_FIELD(DARV_BITMAPINFOHEADER, BITMAPINFOHEADER, biClrUsed);
DARV_SAME_FIELD(DARV_BITMAPINFOHEADER, BITMAPINFOHEADER, biClrImportant);
static_assert(sizeof(DARV_RECT) == sizeof(RECT));
DARV_SAME_FIELD(DARV_RECT, RECT, left);
DARV_SAME_FIELD(DARV_RECT, RECT, top);
DARV_SAME_FIELD(DARV_RECT, RECT, right);
DARV_SAME_FIELD(DARV_RECT, RECT, bottom);
#undef DARV_SAME_FIELD

inline BITMAPINFOHEADER ToPlatform(const DARV_BITMAPINFOHEADER& h) {
  BITMAPINFOHEADER out;
  std::memcpy(static_cast<void*>(&out), &h, sizeof out);
  return out;
}
inline DARV_BITMAPINFOHEADER ToPublic(const BITMAPINFOHEADER& h) {
  DARV_BITMAPINFOHEADER out;
  std::memcpy(&out, &h, sizeof out);
  return out;
}
inline RECT ToPlatform(const DARV_RECT& r) { return RECT{r.left, r.top, r.right, r.bottom}; }
inline DARV_RECT ToPublic(const RECT& r) { return DARV_RECT{r.left, r.top, r.right, r.bottom}; }

// A region argument of an export: null stays null (the whole image).
class RegionArg {
 public:
  explicit RegionArg(const DARV_RECT* region) : m_given(region != nullptr) {
    if (region) m_rect = ToPlatform(*region);
  }
  const RECT* get() const { return m_given ? &m_rect : nullptr; }

 private:
  RECT m_rect;
  bool m_given;
};

}  // namespace tesk::darv
