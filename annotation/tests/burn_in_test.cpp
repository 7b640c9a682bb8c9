// Burning annotations in: the image takes exactly the 1:1 rendering, as one undo step.
#include "annotation/burn_in.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace tesk {
namespace {

// Every byte is i * 7 cut to eight bits (i = 37 gives 259, stored as 3), so the pixels vary and a
// burn that writes anything visible changes them.
std::unique_ptr<CImageHistory> History(int w, int h) {
  std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(i * 7);
  return std::make_unique<CImageHistory>(4, std::make_unique<CPlanarImage>(w, h, 3, bgr.data()));
}

// Joins the channel planes in order, each width * height bytes, so two images compare equal only
// when every channel matches.
std::vector<uint8_t> Planes(const CPlanarImage& img) {
  std::vector<uint8_t> out;
  for (int c = 0; c < img.GetChannels(); ++c) {
    const uint8_t* p = img.GetPlane(c);
    out.insert(out.end(), p, p + static_cast<size_t>(img.GetWidth()) * img.GetHeight());
  }
  return out;
}

TEST(BurnIn, ImageTakesTheOneToOneRenderingAndUndoRestoresIt) {
  auto history = History(48, 32);
  // Snapshot taken before burning; it is compared after the burn, to prove something changed, and
  // after the undo, to prove it was restored.
  const std::vector<uint8_t> before = Planes(*history->GetCurrentImage());
  ANNOTATIONDEFAULTS d;
  d.lineWidth = 2;
  d.lineColour = RGB(255, 0, 0);
  // Document y grows upward, so top -4 is image row 4; the check on plane 0 at row 4, column 10
  // reads this rectangle's top edge.
  CDrawRect rect(RECT{4, -4, 30, -20}, d);
  CDrawRect line(RECT{0, -31, 47, 0}, d);
  line.shape = kLine;
  const std::vector<const CDrawObj*> objs{&rect, &line};

  int w = 0, h = 0;
  // The expected picture is rendered from the image as it stands before the burn, because the burn
  // replaces that image.
  const uint8_t* bgr = history->RenderRgb(&w, &h);
  const QImage expected = RenderAnnotations(bgr, w, h, objs);
  ASSERT_EQ(BurnAnnotations(*history, objs), 1);

  const CPlanarImage& img = *history->GetCurrentImage();
  ASSERT_EQ(img.GetChannels(), 3);
  int differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb e = expected.pixel(x, y);
      const size_t o = static_cast<size_t>(y) * w + x;
      // Planes 0, 1 and 2 are compared with red, green and blue.
      differing += img.GetPlane(0)[o] != qRed(e) || img.GetPlane(1)[o] != qGreen(e) || img.GetPlane(2)[o] != qBlue(e);
    }
  EXPECT_EQ(differing, 0);
  // Without this, a burn that changed nothing would still pass when the expected rendering
  // happened to equal the old image.
  EXPECT_NE(Planes(img), before);
  EXPECT_EQ(img.GetPlane(0)[static_cast<size_t>(4) * w + 10], 255);  // the rectangle's top edge in red

  ASSERT_TRUE(history->CanUndo());
  // A single undo must bring back the exact snapshot, so the burn is one history step.
  history->Undo();
  EXPECT_EQ(Planes(*history->GetCurrentImage()), before);
}

// The burned picture carries the graphics plane in the colours the view shows it in.
TEST(BurnIn, GraphicsBurnInTheGivenOverlayColours) {
  auto history = History(16, 16);
  CPlanarImage& image = *history->GetCurrentImage();
  // Every graphics byte is set to 1 so every pixel carries graphics once they are shown.
  std::memset(image.GetGraphicsPlane(), 1, image.GetPlaneSize());
  history->SetShowGraphics(1);
  OverlayPalette colors = DefaultOverlayPalette();
  // All entries get one colour, so the result does not depend on which entry value 1 selects.
  for (auto& c : colors) c = {40, 150, 220};
  int w = 0, h = 0;
  const uint8_t* shown = history->RenderRgb(&w, &h, colors);
  // The first three bytes of the rendering are the top-left pixel; the checks below read them in
  // the order blue, green, red.
  const std::vector<uint8_t> expected(shown, shown + 3);
  const uint8_t* builtIn = history->RenderRgb(&w, &h);
  // If the built-in palette gave the same pixel, the test could not tell which palette the burn
  // used.
  ASSERT_NE(std::vector<uint8_t>(builtIn, builtIn + 3), expected);

  ANNOTATIONDEFAULTS d;
  // Placed near the far corner so the top-left pixel stays free of annotation ink.
  CDrawRect far(RECT{12, -12, 15, -15}, d);
  ASSERT_EQ(BurnAnnotations(*history, {&far}, colors), 1);
  const CPlanarImage& burned = *history->GetCurrentImage();
  // Blue, green, red of the top-left pixel, which no annotation covers.
  EXPECT_EQ(burned.GetPlane(2)[0], expected[0]);
  EXPECT_EQ(burned.GetPlane(1)[0], expected[1]);
  EXPECT_EQ(burned.GetPlane(0)[0], expected[2]);
}

}  // namespace
}  // namespace tesk
