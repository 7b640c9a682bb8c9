#pragma once
// The attributes that new annotation objects take. The application object owns one record
// and stores it as the settings group "Annotation"; Visit lists the fields in file order.
#include <cstdint>

#include "platform/win_types.h"

namespace tesk {

struct ANNOTATIONDEFAULTS {
  int32_t roundEnds = 0;
  int32_t noFill = 0;
  int32_t lineWidth = 1;
  int32_t lineStyle = 0;
  uint32_t lineColour = RGB(0, 0, 0);
  uint32_t fillColour = RGB(192, 255, 255);
  int32_t startArrowSize = 8;
  int32_t startArrowType = 1;
  int32_t endArrowSize = 8;
  int32_t endArrowType = 0;
  uint32_t textColour = RGB(0, 0, 0);
  int32_t textFrameShape = 0;
  int32_t textAlignment = 0;
  LOGFONTA font;  // the owner puts the system font here

  template <typename V>
  void Visit(V& v) {
    v.Int(roundEnds, 0, 1, 0);
    v.Int(noFill, 0, 1, 0);
    v.Int(lineWidth, 0, 100, 1);
    v.Int(lineStyle, 0, 8, 0);
    v.Colour(lineColour, RGB(0, 0, 0));
    v.Colour(fillColour, RGB(192, 255, 255));
    v.Int(startArrowSize, 1, 100, 8);
    v.Int(startArrowType, 0, 5, 1);
    v.Int(endArrowSize, 1, 100, 8);
    v.Int(endArrowType, 0, 5, 0);
    v.Colour(textColour, RGB(0, 0, 0));
    v.Int(textFrameShape, 0, 3, 0);
    v.Int(textAlignment, 0, 2, 0);
    v.Font(font);
  }
};

}  // namespace tesk
