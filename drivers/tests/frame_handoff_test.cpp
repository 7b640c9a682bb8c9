// The newest-frame handoff between the acquisition thread and the bitmap exports: a
// caller that asks for bitmaps without pause costs the thread no frame and never gets the
// same frame twice, and the steps that change samples leave the taken frame as it came
// for the exports that measure it.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/tests/darv_test_support.h"
#include "platform/endian.h"

namespace tesk::darv::testing {
namespace {

struct HandoffCase {
  sim::Family family;
  const char* camera;
  CAM_RESULT (*getBitmap)(DARV_BITMAPINFOHEADER*, uint8_t*);
  CAM_RESULT (*setGamma)(const float*);
  bool codedBytes;  // raw frames of one byte a sample: the coded scene numbers them
};

const HandoffCase kHandoffCases[] = {
    {sim::Family::Tarn, "tarn:2a1tq", &Tarn_GetBitmap, &Tarn_SetGamma, true},
    {sim::Family::Welk, "welk:2b1tq", &Welk_GetBitmap, &Welk_SetGamma, true},
    {sim::Family::Quor, "quor:2c1tq", &Quor_GetVideoBitmap, &Quor_SetGamma, false},
};

// The coded frame number of the frame taken last, -1 when its bytes are not one whole
// coded frame (changed by processing, or torn). Only the reader lock is held: holding the
// frame lock while reading a frame would cost the thread frames.
int64_t CodedNumberOfTaken(ModuleCore& core, size_t bytes) {
  std::lock_guard readers(core.readerLock);
  const uint8_t* frame = core.TakenLocked();
  const uint64_t k = LoadLE32(frame);
  for (size_t i = 4; i < bytes; ++i)
    if (frame[i] != static_cast<uint8_t>((k + i) % 251)) return -1;
  return static_cast<int64_t>(k);
}

TEST(DarvFrameHandoff, AReaderWithoutPauseCostsNoFrameAndNeverGetsOneTwice) {
  for (const HandoffCase& c : kHandoffCases) {
    // Plain, and with a tone curve, whose step changes samples (on a copy).
    for (const bool toned : {false, true}) {
      const FamilyApi& api = FamilyOf(c.family);
      SCOPED_TRACE(std::string(api.name) + (toned ? " toned" : " plain"));
      PrivateRuntimeFolder runtime;
      Rig rig(api, c.camera);
      rig.bus->SetScene(0, sim::Scene{sim::Scene::Kind::Coded});
      ASSERT_EQ(api.initialize(0), CAM_OK);
      const float gamma = 0.5f;
      if (toned) {
        ASSERT_EQ(c.setGamma(&gamma), CAM_OK);
      }
      DARV_BITMAPINFOHEADER header{};
      ASSERT_EQ(c.getBitmap(&header, nullptr), CAM_OK);
      const size_t w = header.biWidth, h = -header.biHeight;
      std::vector<uint8_t> bits(w * h * 3);

      // The reader holds the frame lock only for a swap, but a scheduler that stops it right
      // there (a loaded machine) makes the thread drop a frame all the same. Such a drop is
      // rare; a reader that held the lock while processing would drop frames in every round.
      constexpr int kRounds = 3;
      bool roundWithoutDrop = false;
      for (int round = 0; round < kRounds && !roundWithoutDrop; ++round) {
        const ModuleCore::FrameCounts before = api.core.Counts();
        uint64_t lastTaken = before.lastTaken;
        int64_t lastCoded = -1;
        constexpr int kBitmaps = 6;
        for (int n = 0; n < kBitmaps; ++n) {
          ASSERT_EQ(c.getBitmap(&header, bits.data()), CAM_OK) << "bitmap " << n;
          const uint64_t taken = api.core.Counts().lastTaken;
          EXPECT_GT(taken, lastTaken) << "bitmap " << n << " is a frame given before";
          lastTaken = taken;
          if (c.codedBytes) {
            // The frame as the camera sent it, whatever the pipeline did with it.
            const int64_t k = CodedNumberOfTaken(api.core, w * h);
            ASSERT_GE(k, 0) << "bitmap " << n << " left its frame changed";
            EXPECT_GT(k, lastCoded);
            lastCoded = k;
          }
        }
        const ModuleCore::FrameCounts after = api.core.Counts();
        roundWithoutDrop = after.dropped == before.dropped;
        // Six frames, each taken once (the first may have been published before the count).
        EXPECT_GE(after.lastTaken - before.lastTaken, uint64_t{kBitmaps});
      }
      EXPECT_TRUE(roundWithoutDrop)
          << "the thread dropped frames in each of " << kRounds << " rounds";
      ASSERT_EQ(api.uninitialize(), CAM_OK);
    }
  }
}

}  // namespace
}  // namespace tesk::darv::testing
