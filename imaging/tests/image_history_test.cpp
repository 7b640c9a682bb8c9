/*
 * Tests an undo history that keeps its images in a fixed ring of slots, driving it through Edit,
 * Undo and Redo and checking the current slot index and a one-byte mark. Each Edit callback reads
 * a source image and writes a separate target, and the result becomes the next slot. Display
 * flags, calibration and burn-in are checked as state that moves with undo steps. Serialize is
 * exercised with both a writing and a reading archive.
 */
#include "imaging/image_history.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/archive.h"

namespace tesk {

namespace {

// Builds a 4x2 single-plane image whose first byte of plane 0 is v. The tests read that byte back
// as a mark to tell history states apart.
std::unique_ptr<CPlanarImage> Marked(uint8_t v) {
  auto img = std::make_unique<CPlanarImage>(4, 2, 1);
  img->GetPlane(0)[0] = v;
  return img;
}

uint8_t Mark(const CImageHistory& h) { return h.GetCurrentImage()->GetPlane(0)[0]; }

// Writes v as the new state's mark.
void EditTo(CImageHistory& h, uint8_t v) {
  h.Edit([v](const CPlanarImage&, CPlanarImage& t) {
    t.GetPlane(0)[0] = v;
    return 1;
  });
}

TEST(ImageHistory, RingOfSixWrapsAndStepsRound) {
  CImageHistory h(6, Marked(0));
  EXPECT_FALSE(h.CanUndo());
  EXPECT_FALSE(h.CanRedo());
  // Five edits from slot 0 fill slots 1 to 5, so the ring of six is full but has not wrapped yet.
  for (uint8_t v = 1; v <= 5; ++v) EditTo(h, v);
  EXPECT_EQ(h.GetCurrentIndex(), 5);
  EditTo(h, 6);  // sixth edit overwrites slot 0: the first image is gone
  EXPECT_EQ(h.GetCurrentIndex(), 0);
  EXPECT_EQ(Mark(h), 6);
  ASSERT_TRUE(h.CanUndo());
  h.Undo();
  EXPECT_EQ(h.GetCurrentIndex(), 5);
  EXPECT_EQ(Mark(h), 5);
  // A full ring steps round in either direction.
  for (int i = 0; i < 5; ++i) h.Undo();
  // From slot 5, five undos pass through slots 4, 3, 2 and 1 and land on slot 0, which now holds
  // mark 6. A redo from there reaches slot 1 with mark 1.
  EXPECT_EQ(h.GetCurrentIndex(), 0);
  EXPECT_EQ(Mark(h), 6);
  h.Redo();
  EXPECT_EQ(Mark(h), 1);
}

TEST(ImageHistory, NewEditAfterUndoKeepsLaterSlots) {
  CImageHistory h(6, Marked(0));
  EditTo(h, 1);
  EditTo(h, 2);
  h.Undo();
  h.Undo();
  EXPECT_EQ(h.GetCurrentIndex(), 0);
  // Index 0 after two undos. Editing writes slot 1 but leaves slot 2 with mark 2 in place, so redo
  // can still reach it.
  EditTo(h, 9);
  EXPECT_EQ(h.GetCurrentIndex(), 1);
  EXPECT_EQ(Mark(h), 9);
  ASSERT_TRUE(h.CanRedo());
  h.Redo();
  EXPECT_EQ(Mark(h), 2);
  h.Redo();  // slot 3 is empty
  EXPECT_EQ(h.GetCurrentIndex(), 2);
}

TEST(ImageHistory, EditStartsFromExactCopyOfSource) {
  auto img = std::make_unique<CPlanarImage>(5, 3, 3);
  for (int c = 0; c < 3; ++c) std::memset(img->GetPlane(c), 40 + c, 15);
  img->GetLabelPlane()[2] = 3;
  CImageHistory h(3, std::move(img));
  const int rc = h.Edit([](const CPlanarImage& s, CPlanarImage& t) {
    EXPECT_NE(&s, &t);
    t.GetGraphicsPlane()[7] = 1;
    return 0;  // an operation that reports it could not run still makes a step
  });
  // The callback's return value comes back from Edit unchanged, and the step is taken even though
  // it returned 0.
  EXPECT_EQ(rc, 0);
  const CPlanarImage* cur = h.GetCurrentImage();
  EXPECT_EQ(h.GetCurrentIndex(), 1);
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 15; ++i) ASSERT_EQ(cur->GetPlane(c)[i], 40 + c);
  }
  EXPECT_EQ(cur->GetLabelPlane()[2], 3);
  EXPECT_EQ(cur->GetGraphicsPlane()[7], 1);
  // Slot 0 has no graphics after the edit, which shows the callback wrote into a copy rather than
  // into the source.
  EXPECT_FALSE(h.GetSlot(0)->HasGraphics());
}

TEST(ImageHistory, DisplayFlagsTravelWithEdits) {
  CImageHistory h(4, Marked(0));
  EXPECT_EQ(h.GetShowGraphics(), 1);
  EXPECT_EQ(h.GetLabelMode(), 128);
  // The graphics byte is written straight into slot 0 before the edit, so the copied slot 1
  // carries it.
  h.GetCurrentImage()->GetGraphicsPlane()[0] = 1;
  h.SetShowGraphics(0);
  h.SetLabelMode(6);
  EditTo(h, 1);
  EXPECT_EQ(h.GetShowGraphics(), 0);
  EXPECT_EQ(h.GetLabelMode(), 6);
  int w, hh;
  // Mark 1 is byte 0 of plane 0, so with graphics hidden the first rendered byte shows that mark.
  const uint8_t* rgb = h.RenderRgb(&w, &hh);
  EXPECT_EQ(rgb[0], 1);  // graphics not shown
  h.SetShowGraphics(1);
  rgb = h.RenderRgb(&w, &hh);
  EXPECT_EQ(rgb[0], DefaultOverlayPalette()[10][0]);
  // Undo returns to slot 0, whose flag was set to 0 before the edit. Redo brings back the 1 set on
  // slot 1.
  h.Undo();
  EXPECT_EQ(h.GetShowGraphics(), 0);  // the flag stored for the old slot
  h.Redo();
  EXPECT_EQ(h.GetShowGraphics(), 1);
}

TEST(ImageHistory, DepthOneNeverEditsInPlace) {
  CImageHistory h(1, Marked(4));
  EditTo(h, 5);
  EXPECT_EQ(Mark(h), 5);
  EXPECT_FALSE(h.CanUndo());
  EXPECT_FALSE(h.CanRedo());
  h.Undo();
  EXPECT_EQ(Mark(h), 5);
  // The operation saw an untouched source while writing its target.
  h.Edit([](const CPlanarImage& s, CPlanarImage& t) {
    t.GetPlane(0)[0] = 77;
    EXPECT_EQ(s.GetPlane(0)[0], 5);
    return 1;
  });
  EXPECT_EQ(Mark(h), 77);
}

TEST(ImageHistory, DepthIsClamped) {
  // A depth of 0 is raised to 1 and a depth of 40 is lowered to 16.
  EXPECT_EQ(CImageHistory(0, Marked(0)).GetDepth(), 1);
  EXPECT_EQ(CImageHistory(40, Marked(0)).GetDepth(), 16);
}

TEST(ImageHistory, SerializeStoresTheCurrentImage) {
  CImageHistory h(3, Marked(1));
  EditTo(h, 2);
  tesk::ArchiveWriter w;
  ASSERT_EQ(h.Serialize(w), 1);
  tesk::ArchiveReader r(w.Take());
  CPlanarImage back;
  ASSERT_EQ(back.Serialize(r), 1);
  EXPECT_EQ(back.GetPlane(0)[0], 2);

  // A reader over the written bytes makes Serialize return 0, consume nothing and leave the
  // current image as it was.
  tesk::ArchiveReader loading(w.bytes());
  EXPECT_EQ(h.Serialize(loading), 0);
  EXPECT_EQ(loading.position(), 0u);
  EXPECT_EQ(Mark(h), 2);
}

TEST(ImageHistory, CalibrationAndBurnInAreUndoSteps) {
  CImageHistory h(3, Marked(1));
  const double px = 0.5;
  // Only x is given. y reads back as 1.0, and undo restores x to 1.0, so setting calibration
  // counts as its own step.
  h.SetCalibration(&px, nullptr, nullptr);
  double x, y, m;
  h.GetCalibration(&x, &y, &m);
  EXPECT_EQ(x, 0.5);
  EXPECT_EQ(y, 1.0);
  h.Undo();
  h.GetCalibration(&x, &y, &m);
  EXPECT_EQ(x, 1.0);

  // A 24-byte buffer holds three bytes for each of the 4x2 pixels, all set to 200. Burning it in
  // makes the image three-channel, and undo returns it to one channel.
  std::vector<uint8_t> bits(4 * 2 * 3, 200);
  EXPECT_EQ(h.BurnIn(BURNBITMAP{4, 2, 24, 12, bits.data()}), 1);
  EXPECT_EQ(h.GetCurrentImage()->GetChannels(), 3);
  h.Undo();
  EXPECT_EQ(h.GetCurrentImage()->GetChannels(), 1);
}

}  // namespace

}  // namespace tesk
