#pragma once
// The values of the graphics and text pages, filled from an object or from the defaults
// before a sheet runs and written back after OK. Kept apart from the pages so that what an
// edit does to the object and to the defaults is decided without a window.
#include <string>
#include <vector>

#include "annotation/draw_obj.h"
#include "annotation/draw_tool.h"

namespace tesk {

// The graphics page.
struct LinePageValues {
  int32_t noFill = 0;
  int32_t lineWidth = 1;
  int32_t endArrowSize = 1;
  int32_t startArrowSize = 1;
  int32_t roundEnds = 0;
  int32_t endArrowType = 0;
  int32_t startArrowType = 0;
  int32_t lineStyle = 0;
  COLORREF lineColour = 0;
  COLORREF fillColour = 0;
  bool arrowsEnabled = false;
  bool fillEnabled = true;
  bool lineStyleEnabled = false;
};

// The text page.
struct TextPageValues {
  std::vector<std::string> lines;
  int32_t frameShape = -1;  // 0 rectangle, 1 round rectangle, 2 ellipse, 3 none
  int32_t alignment = -1;   // 0 centre, 1 left, 2 right
  bool textEditable = true;
  LOGFONTA font;
  bool fontChanged = false;
  COLORREF textColour = 0;
};

// The edit's text as lines: one per edit line; an empty line and a line longer than 510
// characters each become a single blank; at most 32 lines are kept.
std::vector<std::string> TextLinesFromEdit(const std::string& text);
// The lines as the edit shows them.
std::string JoinTextLines(const std::vector<std::string>& lines);

// The graphics page over an object: what it shows and which fields it enables.
LinePageValues LineValuesOf(const CDrawObj& obj);
// After OK: the object and the defaults take the page's values.
void ApplyLineValues(CDrawObj& obj, const LinePageValues& v, ANNOTATIONDEFAULTS& defaults);

// A text object's two pages (the text tool leaves the lines empty and the line style off).
void TextSheetValuesOf(const CDrawText& obj, bool forNewText, TextPageValues& text, LinePageValues& line);
void ApplyTextSheet(CDrawText& obj, const TextPageValues& text, const LinePageValues& line,
                    ANNOTATIONDEFAULTS& defaults);

// The defaults' two pages, and the defaults from them after OK.
void DefaultsSheetValues(const ANNOTATIONDEFAULTS& d, TextPageValues& text, LinePageValues& line);
void ApplyDefaultsSheet(ANNOTATIONDEFAULTS& d, const TextPageValues& text, const LinePageValues& line);

// A scale bar's values in its dialog, and the bar from the dialog after OK (the dialog's
// unit and units per pixel are not taken back).
void ScaleBarValuesOf(const CDrawMicrometer& obj, ScaleBarChoice& c);
void ApplyScaleBarValues(CDrawMicrometer& obj, const ScaleBarChoice& c);

// The attributes of the measurement labels as the measure options keep them.
struct LabelAttributes {
  LOGFONTA font{};
  COLORREF textColour = 0;
  int32_t frameShape = 0;  // as a text's frame shape
  int32_t alignment = 0;
  int32_t noFill = 0;
  int32_t lineWidth = 0;  // 0: no outline
  COLORREF lineColour = 0;
  COLORREF fillColour = RGB(200, 200, 255);
  int32_t lineStyle = 0;
};

// The label attributes' two pages: the text page without its text, the graphics page without
// arrows and line style. After OK the attributes take both pages, the font always.
void LabelSheetValues(const LabelAttributes& a, TextPageValues& text, LinePageValues& line);
void ApplyLabelSheet(LabelAttributes& a, const TextPageValues& text, const LinePageValues& line);

}  // namespace tesk
