// What the graphics and text pages take from an object and give back to it and to the
// defaults.
#include "annotation/property_values.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <tuple>

namespace tesk {
namespace {

TEST(TextPage, EditLinesBecomeTextLines) {
  // 511 characters do not fit in a text line and become a blank, while 510 characters fit.
  const std::string longLine(511, 'x'), longest(510, 'y');
  std::string many;
  // Forty lines, l0 to l39, each ended by a newline. Only the first 32 are kept.
  for (int i = 0; i < 40; ++i) many.append("l").append(std::to_string(i)).append("\n");
  struct Case {
    std::string edit;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"a\n\nc", {"a", " ", "c"}},        // an empty line is a blank
      {"a\r\nb", {"a", "b"}},
      {longLine + "\nz", {" ", "z"}},     // too long for the line buffer
      {longest, {longest}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit.substr(0, 20));
    EXPECT_EQ(TextLinesFromEdit(c.edit), c.lines);
  }
  const auto kept = TextLinesFromEdit(many);
  ASSERT_EQ(kept.size(), 32u);
  EXPECT_EQ(kept.back(), "l31");
  // Joining and splitting again keeps the blank line in the middle.
  EXPECT_EQ(TextLinesFromEdit(JoinTextLines({"a", " ", "c"})), (std::vector<std::string>{"a", " ", "c"}));
}

// Only an arrow offers arrow fields, a line offers no fill, and line style is offered only for
// rectangles, lines and arrows. A polygon offers fill alone.
TEST(GraphicsPage, EnablesFieldsByShape) {
  ANNOTATIONDEFAULTS d;
  struct Case {
    int shape;
    bool arrows, fill, style;
  } cases[] = {
      {kRectangle, false, true, true}, {kRoundRectangle, false, true, false}, {kEllipse, false, true, false},
      {kScaleBar, false, true, false}, {kLine, false, false, true},           {kArrow, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    CDrawRect r(RECT{0, 0, 10, -10}, d);
    r.shape = c.shape;
    const LinePageValues v = LineValuesOf(r);
    EXPECT_EQ(v.arrowsEnabled, c.arrows);
    EXPECT_EQ(v.fillEnabled, c.fill);
    EXPECT_EQ(v.lineStyleEnabled, c.style);
  }
  CDrawPoly poly(RECT{0, 0, 0, 0}, d);
  const LinePageValues pv = LineValuesOf(poly);
  EXPECT_FALSE(pv.arrowsEnabled);
  EXPECT_TRUE(pv.fillEnabled);
  EXPECT_FALSE(pv.lineStyleEnabled);
}

// Width 0 turns the outline off without losing the pen's width. The defaults take the 0, and the
// page reads 0 back while the pen is off. A width of 7 turns the outline on again.
TEST(GraphicsPage, WidthZeroHidesTheOutlineAndKeepsTheWidth) {
  ANNOTATIONDEFAULTS d;
  d.lineWidth = 5;
  CDrawRect r(RECT{0, 0, 10, -10}, d);
  LinePageValues v = LineValuesOf(r);
  EXPECT_EQ(v.lineWidth, 5);
  v.lineWidth = 0;
  ApplyLineValues(r, v, d);
  EXPECT_FALSE(r.penOn);
  EXPECT_EQ(r.pen.lopnWidth.x, 5);
  EXPECT_EQ(d.lineWidth, 0);  // the next object is drawn without an outline
  EXPECT_EQ(LineValuesOf(r).lineWidth, 0);
  v.lineWidth = 7;
  ApplyLineValues(r, v, d);
  EXPECT_TRUE(r.penOn);
  EXPECT_EQ(r.pen.lopnWidth.x, 7);
}

TEST(GraphicsPage, ArrowFieldsGoToArrowsAndTheirDefaultsOnly) {
  ANNOTATIONDEFAULTS d;
  CDrawRect arrow(RECT{0, 0, 10, 0}, d), rect(RECT{0, 0, 10, -10}, d);
  arrow.shape = kArrow;
  LinePageValues v = LineValuesOf(arrow);
  v.startArrowType = 3;
  v.endArrowType = 5;
  v.endArrowSize = 20;
  v.roundEnds = 1;
  v.lineColour = RGB(1, 2, 3);
  // The arrow takes every arrow field, and the defaults take the arrow types and the line colour
  // as well.
  ApplyLineValues(arrow, v, d);
  EXPECT_EQ(arrow.startArrowType, 3);
  EXPECT_EQ(arrow.endArrowType, 5);
  EXPECT_EQ(arrow.endArrowSize, 20);
  EXPECT_EQ(arrow.roundEnds, 1);
  EXPECT_EQ(d.endArrowType, 5);
  EXPECT_EQ(d.lineColour, RGB(1, 2, 3));

  ANNOTATIONDEFAULTS d2;
  LinePageValues r = LineValuesOf(rect);
  r.endArrowType = 4;  // not shown for a rectangle
  // A rectangle ignores the arrow fields, and so do the defaults when they are applied from a
  // rectangle.
  ApplyLineValues(rect, r, d2);
  EXPECT_EQ(rect.endArrowType, 0);
  EXPECT_EQ(d2.endArrowType, 0);

  // A polygon keeps its round ends whatever the page says.
  CDrawPoly poly(RECT{0, 0, 0, 0}, d2);
  LinePageValues p = LineValuesOf(poly);
  p.roundEnds = 1;
  ApplyLineValues(poly, p, d2);
  EXPECT_EQ(poly.roundEnds, 0);
  EXPECT_EQ(d2.roundEnds, 1);
}

TEST(TextSheet, TextAndFrameGoToObjectAndDefaults) {
  ANNOTATIONDEFAULTS d;
  CDrawText t(RECT{0, 0, 5, -5}, d);
  TextPageValues text;
  LinePageValues line;
  // With true, as the text tool uses, no line style is offered. With false, as later in this test,
  // it is.
  TextSheetValuesOf(t, true, text, line);
  EXPECT_TRUE(text.lines.empty());
  EXPECT_FALSE(line.lineStyleEnabled);  // the text tool offers no line style
  text.lines = {"one", "two"};
  text.frameShape = 3;
  text.alignment = 2;
  text.textColour = RGB(0, 0, 255);
  text.font.lfHeight = -30;
  text.fontChanged = false;  // an unchanged font is not taken
  // The frame shape sets both frameShape and shape. The font is taken only while fontChanged is
  // set, by both the object and the defaults.
  ApplyTextSheet(t, text, line, d);
  EXPECT_EQ(t.lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(t.frameShape, 3);
  EXPECT_EQ(t.shape, 3);
  EXPECT_EQ(t.alignment, 2);
  EXPECT_NE(t.font.lfHeight, -30);
  EXPECT_EQ(d.textFrameShape, 3);
  EXPECT_EQ(d.textAlignment, 2);
  EXPECT_EQ(d.textColour, RGB(0, 0, 255));
  text.fontChanged = true;
  ApplyTextSheet(t, text, line, d);
  EXPECT_EQ(t.font.lfHeight, -30);
  EXPECT_EQ(d.font.lfHeight, -30);
  TextSheetValuesOf(t, false, text, line);
  EXPECT_EQ(text.lines.size(), 2u);
  EXPECT_TRUE(line.lineStyleEnabled);
}

TEST(DefaultsSheet, RoundTripsEveryField) {
  ANNOTATIONDEFAULTS d;
  d.roundEnds = 1;
  d.noFill = 1;
  d.lineWidth = 4;
  d.lineStyle = 6;
  d.lineColour = RGB(9, 8, 7);
  d.fillColour = RGB(1, 1, 1);
  d.startArrowSize = 11;
  d.startArrowType = 2;
  d.endArrowSize = 12;
  d.endArrowType = 4;
  d.textColour = RGB(5, 5, 5);
  d.textFrameShape = 2;
  d.textAlignment = 1;
  TextPageValues text;
  LinePageValues line;
  // The defaults sheet offers no text to edit, but offers every line section.
  DefaultsSheetValues(d, text, line);
  EXPECT_FALSE(text.textEditable);
  EXPECT_TRUE(line.arrowsEnabled && line.fillEnabled && line.lineStyleEnabled);
  ANNOTATIONDEFAULTS back;
  ApplyDefaultsSheet(back, text, line);
  // Every field laid out before font is compared byte for byte, so any of them lost in the round
  // trip fails the test.
  EXPECT_EQ(std::memcmp(&back, &d, offsetof(ANNOTATIONDEFAULTS, font)), 0);
}

TEST(LabelSheet, ShowsOnlyTheLabelFieldsAndTakesEveryOneBackWithTheFont) {
  LabelAttributes a;
  a.font.lfHeight = -31;
  std::strcpy(a.font.lfFaceName, "Serif");
  a.textColour = RGB(1, 2, 3);
  a.frameShape = 2;
  a.alignment = 1;
  a.noFill = 1;
  a.lineWidth = 5;
  a.lineColour = RGB(4, 5, 6);
  a.fillColour = RGB(7, 8, 9);
  a.lineStyle = 3;
  TextPageValues text;
  LinePageValues line;
  // The label sheet offers fill but neither arrows nor line style.
  LabelSheetValues(a, text, line);
  EXPECT_FALSE(text.textEditable);
  EXPECT_FALSE(line.arrowsEnabled);
  EXPECT_TRUE(line.fillEnabled);
  EXPECT_FALSE(line.lineStyleEnabled);
  // The font comes back even when the font dialog was not used.
  ASSERT_FALSE(text.fontChanged);
  LabelAttributes back;
  ApplyLabelSheet(back, text, line);
  EXPECT_EQ(std::memcmp(&back.font, &a.font, sizeof a.font), 0);
  EXPECT_EQ(std::make_tuple(back.textColour, back.frameShape, back.alignment, back.noFill, back.lineWidth,
                            back.lineColour, back.fillColour, back.lineStyle),
            std::make_tuple(a.textColour, a.frameShape, a.alignment, a.noFill, a.lineWidth, a.lineColour,
                            a.fillColour, a.lineStyle));
  // A page without a frame or alignment choice keeps the label's.
  text.frameShape = -1;
  text.alignment = -1;
  ApplyLabelSheet(back, text, line);
  EXPECT_EQ(back.frameShape, 2);
  EXPECT_EQ(back.alignment, 1);
}

TEST(ScaleBarSheet, MovesKeepingSizeAndKeepsItsOwnScale) {
  ANNOTATIONDEFAULTS d;
  LOGFONTA f;
  // The bar's width is 300 - 10 = 290.
  CDrawMicrometer bar(RECT{10, -10, 300, -60}, d, f);
  bar.SetScale(100.0, 0.5);
  ScaleBarChoice c;
  ScaleBarValuesOf(bar, c);
  EXPECT_EQ(c.current, (POINT{10, -10}));
  c.current = POINT{20, -30};
  c.length = 50.0;
  c.unitsPerPixel = 10.0;  // the dialog's scale is not taken back
  c.lineWidth = 0;
  c.colour = RGB(255, 0, 0);
  // The bar moves its top-left to (20,-30) and keeps at least its 290 width. It keeps its own
  // length of 100 whatever the dialog's scale. A width of 0 becomes 1, and the colour goes to both
  // the pen and the text.
  ApplyScaleBarValues(bar, c);
  EXPECT_EQ(bar.position.left, 20);
  EXPECT_EQ(bar.position.top, -30);
  EXPECT_GE(bar.position.right - bar.position.left, 290);
  EXPECT_EQ(bar.barLength, 100);
  EXPECT_EQ(bar.pen.lopnWidth.x, 1);
  EXPECT_EQ(bar.pen.lopnColor, RGB(255, 0, 0));
  EXPECT_EQ(bar.textColour, RGB(255, 0, 0));
}

}  // namespace
}  // namespace tesk
