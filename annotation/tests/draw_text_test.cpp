// Text and scale-bar objects: lines, frames, box growth, bar lengths; and a picture of every
// kind of annotation.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "annotation/draw_obj.h"
#include "annotation/font_mapping.h"

namespace tesk {
namespace {

// Negative height with weight 400; the face is copied with room kept for the final byte.
LOGFONTA Font(const char* face, int32_t height) {
  LOGFONTA f;
  f.lfHeight = height;
  f.lfWeight = 400;
  f.lfPitchAndFamily = 0x31;  // fixed pitch, modern
  std::strncpy(f.lfFaceName, face, sizeof f.lfFaceName - 1);
  return f;
}

ANNOTATIONDEFAULTS Defaults() {
  ANNOTATIONDEFAULTS d;
  // A fixed-pitch face, so the test below can check a line's width as a multiple of another's.
  d.font = Font("DejaVu Sans Mono", -14);
  return d;
}

QImage Blank(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  return img;
}

// Counts non-white pixels in an inclusive rectangle clipped to the image.
int Inked(const QImage& img, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = std::max(0, y0); y <= std::min(img.height() - 1, y1); ++y)
    for (int x = std::max(0, x0); x <= std::min(img.width() - 1, x1); ++x) n += img.pixel(x, y) != qRgb(255, 255, 255);
  return n;
}

TEST(DrawText, KeepsAtMost32Lines) {
  CDrawText t(RECT{0, 0, 5, -5}, Defaults());
  for (int i = 0; i < 33; ++i) t.AddLine("line " + std::to_string(i));
  ASSERT_EQ(t.lines.size(), 32u);
  EXPECT_EQ(t.lines.back(), "line 31");
}

TEST(DrawText, LinePositionsForEachAlignment) {
  auto d = Defaults();
  d.lineWidth = 2;
  CDrawText t(RECT{10, -10, 110, -70}, d);  // 100 wide, 60 high, top at y = -10
  t.AddLine("ab");
  t.AddLine("abcd");
  const QFontMetrics fm(FontFromLogFont(t.font));
  const int lh = fm.height() + fm.leading();
  const int w2 = fm.horizontalAdvance("ab"), w4 = fm.horizontalAdvance("abcd");
  ASSERT_EQ(w4, 2 * w2);  // a fixed-pitch face
  // 30 is half the box height of 60; the first line's origin sits (30 - lh) / 2 below the top at
  // -10, and each further line is lh lower.
  const int y0 = -10 - (30 - lh) / 2;
  struct Case {
    int alignment;
    int x0, x1;
  } cases[] = {{0, 10 + (100 - w2) / 2, 10 + (100 - w4) / 2}, {1, 14, 14}, {2, 10 + 100 - 2 - w2 - 2, 10 + 100 - 2 - w4 - 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alignment);
    t.alignment = c.alignment;
    const auto at = t.LineOrigins(fm);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[0], (POINT{c.x0, y0}));
    EXPECT_EQ(at[1], (POINT{c.x1, y0 - lh}));
  }
}

TEST(DrawText, RecalcSizeGrowsUpwardFromTheBottomEdge) {
  auto d = Defaults();
  d.lineWidth = 1;
  CDrawText t(RECT{10, -50, 15, -55}, d);
  t.AddLine("a longer line");
  t.AddLine("x");
  t.RecalcSize();
  const QFontMetrics fm(FontFromLogFont(t.font));
  EXPECT_EQ(t.position.bottom, -55);
  EXPECT_EQ(t.position.left, 10);
  // Width is the widest line plus 2 on each side plus 4 more, and height is both lines plus the
  // same margins; left and bottom stay where they were.
  EXPECT_EQ(t.position.right, 10 + 2 + fm.horizontalAdvance("a longer line") + 2 + 4);
  EXPECT_EQ(t.position.top, -55 + 2 + (fm.height() + fm.leading()) * 2 + 2 + 4);
  const RECT grown = t.position;
  t.RemoveAllLines();
  t.AddLine("x");
  t.RecalcSize();
  // Fewer and shorter lines leave the grown box unchanged.
  EXPECT_EQ(t.position, grown);  // never shrinks
}

TEST(DrawText, NoFrameIsHitAnywhereInItsBoxAndDrawsOnlyText) {
  auto d = Defaults();
  d.textFrameShape = 3;
  d.noFill = 1;
  CDrawText t(RECT{10, -10, 60, -40}, d);
  // Frame shape 3 from the defaults becomes the object's shape; it draws no frame.
  EXPECT_EQ(t.shape, 3);
  // Without a frame, any point inside the box still hits.
  EXPECT_TRUE(t.Intersects(RECT{11, -11, 12, -12}));
  EXPECT_FALSE(t.Intersects(RECT{70, -11, 71, -12}));
  QImage img = Blank(80, 60);
  {
    QPainter p(&img);
    p.setWorldTransform(ImageToDevice());
    t.Draw(p);
  }
  EXPECT_EQ(Inked(img, 0, 0, 79, 59), 0);  // no lines and no frame
  t.AddLine("Hi");
  {
    QPainter p(&img);
    p.setWorldTransform(ImageToDevice());
    t.Draw(p);
  }
  EXPECT_GT(Inked(img, 11, 11, 59, 39), 0);
  // Ink appears inside the box once there is text, but the top edge row stays blank.
  EXPECT_EQ(Inked(img, 10, 10, 60, 10), 0);  // still no frame line
}

TEST(DrawText, CloneTakesTheCurrentTextDefaults) {
  auto d = Defaults();
  CDrawText t(RECT{0, 0, 5, -5}, d);
  t.alignment = 2;
  t.textColour = RGB(1, 2, 3);
  t.SetFrameShape(2);
  t.AddLine("kept");
  d.textAlignment = 1;
  d.textColour = RGB(9, 9, 9);
  d.font = Font("DejaVu Serif", -20);
  auto c = t.Clone(d);
  auto& ct = static_cast<CDrawText&>(*c);
  // Alignment, colour and font come from the new defaults; frame shape, shape and lines come from
  // the source object.
  EXPECT_EQ(ct.alignment, 1);
  EXPECT_EQ(ct.textColour, RGB(9, 9, 9));
  EXPECT_EQ(ct.font.lfHeight, -20);
  EXPECT_EQ(ct.frameShape, 2);
  EXPECT_EQ(ct.shape, 2);
  EXPECT_EQ(ct.lines, t.lines);
}

TEST(ScaleBar, BarLengthFromLengthAndScale) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double length, upp;
    int32_t want;
  } cases[] = {
      {100, 1, 100},  {100, 0.5, 200}, {1, 3, 0},   {100, 0, 0},
      {100, -1, 0},   {-5, 1, 0},      {std::nan(""), 1, 0}, {100, inf, 0},
      {1e300, 1e-300, CDrawMicrometer::kMaxBarLength},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " / " << c.upp);
    EXPECT_EQ(CDrawMicrometer::BarLengthFor(c.length, c.upp), c.want);
  }
}

TEST(ScaleBar, NarrowBoxIsOverhungByTheCentredBar) {
  // The box spans x 140 to 160, centre 150, and its bottom at -40 is row 40.
  CDrawMicrometer m(RECT{140, -20, 160, -40}, Defaults(), Font("DejaVu Sans", -12));
  EXPECT_EQ(m.barLength, 100);
  m.SetScale(100, 0.5);
  ASSERT_EQ(m.barLength, 200);
  // With the description cleared, only the bar and its ticks are drawn.
  m.description.clear();
  QImage img = Blank(300, 60);
  {
    QPainter p(&img);
    p.setWorldTransform(ImageToDevice());
    m.Draw(p);
  }
  // The bar runs from 150 - 100 to 150 + 100 on row 40, 3 pixels thick; ticks reach up 12.
  EXPECT_GT(Inked(img, 50, 39, 52, 41), 0);
  EXPECT_GT(Inked(img, 248, 39, 250, 41), 0);
  // Nothing left of the bar, so the 200-pixel bar is centred on 150 even though the box is only 20
  // wide.
  EXPECT_EQ(Inked(img, 0, 35, 46, 45), 0);
  EXPECT_EQ(Inked(img, 254, 35, 299, 45), 0);
  EXPECT_GT(Inked(img, 49, 28, 51, 30), 0);  // the left tick
  EXPECT_EQ(Inked(img, 100, 28, 200, 36), 0);
}

// Every kind of annotation on one picture: each inks its own box. Set TESK_ANNOTATION_PNG to a
// path to keep the picture for a look.
TEST(Gallery, EveryKindDrawsInItsBox) {
  auto d = Defaults();
  d.lineWidth = 2;
  d.lineColour = RGB(0, 0, 160);
  std::vector<std::unique_ptr<CDrawObj>> objs;
  auto rect = [&](int shape, RECT r, int style = 0) {
    auto o = std::make_unique<CDrawRect>(r, d);
    o->shape = shape;
    o->lineStyle = style;
    objs.push_back(std::move(o));
  };
  rect(kRectangle, {10, -10, 90, -70}, 0);
  rect(kRectangle, {110, -10, 190, -70}, 3);
  rect(kRoundRectangle, {210, -10, 290, -70});
  rect(kEllipse, {310, -10, 390, -70});
  rect(kLine, {10, -90, 90, -150}, 1);
  rect(kArrow, {110, -150, 190, -90});
  for (int type = 1; type <= 5; ++type) {
    // Each arrow type gets its own 20-wide column, 35 apart, with the same type at both ends.
    auto a = std::make_unique<CDrawRect>(RECT{210 + 35 * (type - 1), -90, 230 + 35 * (type - 1), -150}, d);
    a->shape = kArrow;
    a->endArrowType = type;
    a->startArrowType = type;
    objs.push_back(std::move(a));
  }
  auto poly = std::make_unique<CDrawPoly>(RECT{}, d);
  for (POINT p : {POINT{20, -170}, POINT{80, -170}, POINT{30, -230}, POINT{50, -160}, POINT{70, -230}}) poly->AppendPoint(p, nullptr);
  objs.push_back(std::move(poly));
  // The text and scale-bar boxes start 5 high; RecalcSize sizes them to their contents.
  auto text = std::make_unique<CDrawText>(RECT{110, -230, 190, -235}, d);
  text->AddLine("Nucleus");
  text->AddLine("cell 12");
  text->textColour = RGB(160, 0, 0);
  text->RecalcSize();
  objs.push_back(std::move(text));
  auto round = std::make_unique<CDrawText>(RECT{210, -230, 290, -235}, d);
  round->SetFrameShape(kRoundRectangle);
  round->AddLine("rounded");
  round->RecalcSize();
  objs.push_back(std::move(round));
  auto bar = std::make_unique<CDrawMicrometer>(RECT{300, -230, 390, -235}, d, Font("DejaVu Sans", -12));
  bar->SetScale(50, 1);
  bar->description = "50 um";
  bar->RecalcSize();
  objs.push_back(std::move(bar));

  QImage img = Blank(400, 250);
  {
    QPainter p(&img);
    p.setWorldTransform(ImageToDevice());
    for (const auto& o : objs) o->Draw(p);
  }
  for (size_t i = 0; i < objs.size(); ++i) {
    // After NormalizedRect, bottom is not below top, so -bottom and -top are the first and last
    // image rows of the box.
    const RECT r = NormalizedRect(objs[i]->position);
    EXPECT_GT(Inked(img, r.left, -r.bottom, r.right, -r.top), 0) << i;
  }
  // Only saved when the variable names a path.
  if (const char* path = std::getenv("TESK_ANNOTATION_PNG")) img.save(QString::fromLocal8Bit(path));
}

}  // namespace
}  // namespace tesk
