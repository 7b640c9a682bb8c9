/*
 * Moves values between annotation objects, the annotation defaults and the label attributes on one
 * side and the graphics and text page structs on the other. Each ValuesOf or SheetValues function
 * fills the page values before a sheet runs, and its Apply partner writes them back after OK,
 * usually to the object and the defaults together. The outline helpers in the unnamed namespace
 * carry the pen, fill and style every object kind shares, so each pair differs only in its
 * kind-specific fields.
 */
#include "annotation/property_values.h"

#include <algorithm>

namespace tesk {

namespace {
constexpr size_t kMaxEditLine = 510;

// A hidden outline shows as width 0 on the page, which TakeOutline reads back as keeping the
// outline off.
int32_t ShownWidth(const CDrawObj& o) { return o.penOn ? o.pen.lopnWidth.x : 0; }

// The pen, fill and style part that every graphics page writes back.
void TakeOutline(CDrawObj& obj, const LinePageValues& v) {
  obj.fillOn = !v.noFill;
  obj.penOn = v.lineWidth != 0;
  // A width of 0 hides the outline but keeps the width for when it comes back.
  if (v.lineWidth != 0) obj.pen.lopnWidth = POINT{v.lineWidth, v.lineWidth};
  obj.fill.lbColor = v.fillColour;
  obj.pen.lopnColor = v.lineColour;
  obj.lineStyle = v.lineStyle;
}

// Round ends go into the defaults even for objects that do not take them, such as polygons, which
// ApplyLineValues leaves unchanged.
void TakeOutlineDefaults(ANNOTATIONDEFAULTS& d, const LinePageValues& v) {
  d.roundEnds = v.roundEnds;
  d.noFill = v.noFill;
  d.lineWidth = v.lineWidth;
  d.lineStyle = v.lineStyle;
  d.lineColour = v.lineColour;
  d.fillColour = v.fillColour;
}

void OutlineValues(const CDrawObj& o, LinePageValues& v) {
  v.noFill = !o.fillOn;
  v.lineWidth = ShownWidth(o);
  v.fillColour = o.fill.lbColor;
  v.lineColour = o.pen.lopnColor;
  v.lineStyle = o.lineStyle;
}
}  // namespace

std::vector<std::string> TextLinesFromEdit(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  // start <= size lets a text ending in a newline give a last empty line, which becomes a blank;
  // the loop stops once kMaxTextLines lines are kept.
  while (start <= text.size() && static_cast<int>(out.size()) < kMaxTextLines) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // A trailing carriage return is dropped, so CRLF edit text gives the same lines as LF text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // For example "ab\r\n\r\ncd" gives "ab", " ", "cd".
    out.push_back(line.empty() || line.size() > kMaxEditLine ? std::string(" ") : line);
    if (end == text.size()) break;
    start = end + 1;
  }
  return out;
}

// Lines are joined with bare newlines, so text split from CRLF comes back with LF only.
std::string JoinTextLines(const std::vector<std::string>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) s += '\n';
    s += lines[i];
  }
  return s;
}

LinePageValues LineValuesOf(const CDrawObj& obj) {
  LinePageValues v;
  OutlineValues(obj, v);
  if (const auto* r = dynamic_cast<const CDrawRect*>(&obj)) {
    v.roundEnds = r->roundEnds;
    // Only a line has fill disabled; line style is enabled for rectangles, lines and arrows, so
    // round rectangles and ellipses cannot change it.
    v.fillEnabled = r->shape != kLine;
    v.lineStyleEnabled = r->shape == kRectangle || r->shape == kLine || r->shape == kArrow;
    if (r->shape == kArrow) {
      v.arrowsEnabled = true;
      v.startArrowSize = r->startArrowSize;
      v.startArrowType = r->startArrowType;
      v.endArrowSize = r->endArrowSize;
      v.endArrowType = r->endArrowType;
    }
  }
  return v;
}

void ApplyLineValues(CDrawObj& obj, const LinePageValues& v, ANNOTATIONDEFAULTS& d) {
  TakeOutlineDefaults(d, v);
  TakeOutline(obj, v);
  auto* r = dynamic_cast<CDrawRect*>(&obj);
  if (!r) return;  // a polygon keeps its round ends
  r->roundEnds = v.roundEnds;
  // Arrow sizes and types reach the object and the defaults only for arrows; other shapes leave
  // the arrow defaults as they were.
  if (r->shape != kArrow) return;
  r->startArrowSize = v.startArrowSize;
  r->startArrowType = v.startArrowType;
  r->endArrowSize = v.endArrowSize;
  r->endArrowType = v.endArrowType;
  d.startArrowSize = v.startArrowSize;
  d.startArrowType = v.startArrowType;
  d.endArrowSize = v.endArrowSize;
  d.endArrowType = v.endArrowType;
}

void TextSheetValuesOf(const CDrawText& obj, bool forNewText, TextPageValues& text, LinePageValues& line) {
  text = TextPageValues{};
  if (!forNewText) text.lines = obj.lines;
  text.font = obj.font;
  text.textColour = obj.textColour;
  text.frameShape = obj.frameShape;
  text.alignment = obj.alignment;
  line = LinePageValues{};
  OutlineValues(obj, line);
  line.arrowsEnabled = false;
  line.fillEnabled = true;
  line.lineStyleEnabled = !forNewText;
}

void ApplyTextSheet(CDrawText& obj, const TextPageValues& text, const LinePageValues& line, ANNOTATIONDEFAULTS& d) {
  TakeOutlineDefaults(d, line);
  TakeOutline(obj, line);
  // All lines are replaced by the page's lines in order, so a line removed on the page is gone
  // from the object.
  obj.RemoveAllLines();
  for (const auto& s : text.lines) obj.AddLine(s);
  // The font is taken only when the page marks it changed; otherwise the object keeps its own
  // font, and the defaults take that one.
  if (text.fontChanged) obj.font = text.font;
  obj.textColour = text.textColour;
  // An out-of-range frame shape or alignment, such as the -1 a fresh TextPageValues holds, leaves
  // the object's value unchanged.
  if (text.frameShape >= 0 && text.frameShape <= 3) obj.SetFrameShape(text.frameShape);
  if (text.alignment >= 0 && text.alignment <= 2) obj.alignment = text.alignment;
  d.font = obj.font;
  d.textFrameShape = obj.frameShape;
  d.textAlignment = obj.alignment;
  d.textColour = obj.textColour;
}

void DefaultsSheetValues(const ANNOTATIONDEFAULTS& d, TextPageValues& text, LinePageValues& line) {
  line = LinePageValues{};
  line.roundEnds = d.roundEnds;
  line.noFill = d.noFill;
  line.lineWidth = d.lineWidth;
  line.lineStyle = d.lineStyle;
  line.lineColour = d.lineColour;
  line.fillColour = d.fillColour;
  line.startArrowSize = d.startArrowSize;
  line.startArrowType = d.startArrowType;
  line.endArrowSize = d.endArrowSize;
  line.endArrowType = d.endArrowType;
  // Every graphics field is enabled for the defaults, arrows included.
  line.arrowsEnabled = line.fillEnabled = line.lineStyleEnabled = true;
  text = TextPageValues{};
  text.font = d.font;
  text.textColour = d.textColour;
  text.frameShape = d.textFrameShape;
  text.alignment = d.textAlignment;
  text.textEditable = false;
}

void ApplyDefaultsSheet(ANNOTATIONDEFAULTS& d, const TextPageValues& text, const LinePageValues& line) {
  TakeOutlineDefaults(d, line);
  d.startArrowSize = line.startArrowSize;
  d.startArrowType = line.startArrowType;
  d.endArrowSize = line.endArrowSize;
  d.endArrowType = line.endArrowType;
  d.textColour = text.textColour;
  if (text.frameShape >= 0 && text.frameShape <= 3) d.textFrameShape = text.frameShape;
  if (text.alignment >= 0 && text.alignment <= 2) d.textAlignment = text.alignment;
  if (text.fontChanged) d.font = text.font;
}

void ScaleBarValuesOf(const CDrawMicrometer& obj, ScaleBarChoice& c) {
  c.current = POINT{obj.position.left, obj.position.top};
  c.lineWidth = obj.pen.lopnWidth.x;
  c.length = obj.length;
  c.description = obj.description;
  c.font = obj.font;
  c.colour = obj.textColour;
  c.unitsPerPixel = obj.unitsPerPixel;
  c.unit = obj.unit;
}

void ApplyScaleBarValues(CDrawMicrometer& obj, const ScaleBarChoice& c) {
  RECT& p = obj.position;
  // The bar is moved by the offset to the dialog's position, keeping its width and height.
  const int32_t dx = c.current.x - p.left, dy = c.current.y - p.top;
  p = RECT{p.left + dx, p.top + dy, p.right + dx, p.bottom + dy};
  // A line width of 0 or less becomes 1, and the outline is always switched on.
  const int32_t w = c.lineWidth > 0 ? c.lineWidth : 1;
  obj.pen.lopnWidth = POINT{w, w};
  obj.penOn = 1;
  obj.description = c.description;
  obj.font = c.font;
  obj.textColour = c.colour;
  obj.pen.lopnColor = c.colour;
  // SetScale takes the dialog's length but the bar's own units per pixel; RecalcSize runs after
  // every other field has been set.
  obj.SetScale(c.length, obj.unitsPerPixel);
  obj.RecalcSize();
}

void LabelSheetValues(const LabelAttributes& a, TextPageValues& text, LinePageValues& line) {
  text = TextPageValues{};
  text.textEditable = false;
  text.font = a.font;
  text.textColour = a.textColour;
  text.frameShape = a.frameShape;
  text.alignment = a.alignment;
  line = LinePageValues{};
  line.noFill = a.noFill;
  line.lineWidth = a.lineWidth;
  line.lineColour = a.lineColour;
  line.fillColour = a.fillColour;
  line.lineStyle = a.lineStyle;
  line.arrowsEnabled = false;
  line.fillEnabled = true;
  line.lineStyleEnabled = false;
}

void ApplyLabelSheet(LabelAttributes& a, const TextPageValues& text, const LinePageValues& line) {
  a.font = text.font;
  a.textColour = text.textColour;
  if (text.frameShape >= 0 && text.frameShape <= 3) a.frameShape = text.frameShape;
  if (text.alignment >= 0 && text.alignment <= 2) a.alignment = text.alignment;
  // noFill is stored as exactly 0 or 1 whatever nonzero value the page holds.
  a.noFill = line.noFill ? 1 : 0;
  a.lineWidth = line.lineWidth;
  a.lineColour = line.lineColour;
  a.fillColour = line.fillColour;
  a.lineStyle = line.lineStyle;
}

}  // namespace tesk
