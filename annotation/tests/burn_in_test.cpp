// Burning annotations in: the image takes exactly the 1:1 rendering, as one undo step.
#include "annotation/burn_in.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tesk {
namespace {

std::unique_ptr<CImageHistory> History(int w, int h) {
  std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(i * 7);
  return std::make_unique<CImageHistory>(4, std::make_unique<CPlanarImage>(w, h, 3, bgr.data()));
}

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
  const std::vector<uint8_t> before = Planes(*history->GetCurrentImage());
  ANNOTATIONDEFAULTS d;
  d.lineWidth = 2;
  d.lineColour = RGB(255, 0, 0);
  CDrawRect rect(RECT{4, -4, 30, -20}, d);
  CDrawRect line(RECT{0, -31, 47, 0}, d);
  line.shape = kLine;
  const std::vector<const CDrawObj*> objs{&rect, &line};

  int w = 0, h = 0;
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
      differing += img.GetPlane(0)[o] != qRed(e) || img.GetPlane(1)[o] != qGreen(e) || img.GetPlane(2)[o] != qBlue(e);
    }
  EXPECT_EQ(differing, 0);
  EXPECT_NE(Planes(img), before);
  EXPECT_EQ(img.GetPlane(0)[static_cast<size_t>(4) * w + 10], 255);  // the rectangle's top edge in red

  ASSERT_TRUE(history->CanUndo());
  history->Undo();
  EXPECT_EQ(Planes(*history->GetCurrentImage()), before);
}

}  // namespace
}  // namespace tesk
