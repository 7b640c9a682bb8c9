/*
 * Converts a stored LOGFONTA record into a QFont field by field, with no state kept between calls.
 */
#include "annotation/font_mapping.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>

namespace tesk {

QFont FontFromLogFont(const LOGFONTA& lf) {
  QFont f;
  // strnlen stops at the array's end, so a face name that fills the whole array without a
  // terminator is still read in bounds.
  const size_t len = strnlen(lf.lfFaceName, sizeof lf.lfFaceName);
  f.setFamily(QString::fromLatin1(lf.lfFaceName, static_cast<qsizetype>(len)));
  const int64_t h = std::llabs(static_cast<int64_t>(lf.lfHeight));
  // The absolute value is taken in 64 bits, so the most negative height cannot overflow; large
  // heights stop at 2048 pixels.
  f.setPixelSize(h == 0 ? 16 : static_cast<int>(std::min<int64_t>(h, 2048)));
  f.setWeight(lf.lfWeight == 0 ? QFont::Normal
                               : static_cast<QFont::Weight>(std::clamp(lf.lfWeight, 100, 900)));
  f.setItalic(lf.lfItalic != 0);
  f.setUnderline(lf.lfUnderline != 0);
  f.setStrikeOut(lf.lfStrikeOut != 0);
  switch (lf.lfPitchAndFamily & 0xF0) {
    case 0x10: f.setStyleHint(QFont::Serif); break;
    case 0x20: f.setStyleHint(QFont::SansSerif); break;
    case 0x30: f.setStyleHint(QFont::TypeWriter); break;
    case 0x40: f.setStyleHint(QFont::Cursive); break;
    case 0x50: f.setStyleHint(QFont::Decorative); break;
    default: break;
  }
  if ((lf.lfPitchAndFamily & 0x03) == 1) f.setFixedPitch(true);
  return f;
}

}  // namespace tesk
