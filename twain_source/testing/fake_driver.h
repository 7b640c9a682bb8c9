#pragma once
// A driver of the data source's camera that records what it is asked and answers from a
// state the test sets: frames whose every byte is the frame's number, ranges and flags.
// One per process (the driver exports are plain functions); tests reset it.
#include <vector>

#include "twain_source/ds_driver.h"

namespace tesk::twain::testing {

struct FakeDriverState {
  bool initializeFails = false;
  int model = 0x2B3;
  int initializes = 0, uninitializes = 0;
  int fullWidth = 64, fullHeight = 48;   // the sensor window at factors 1
  int stillWidth = 128, stillHeight = 96;
  int bitCount = 24;
  DsFrameFormat format{0, 0, 64, 48, 1, 1, 1, 1};
  int decimation = 1;
  float exposure = 30, exposureMin = 0.1f, exposureMax = 2000;
  float stillExposure = 0;
  float values[7] = {1, 1, 1, 1, 1, 0.5f, 0};  // global, red, green, blue, gamma, saturation, contrast
  float min[7] = {1, 0.5f, 0.5f, 0.5f, 0.2f, 0, -1}, max[7] = {4, 4, 4, 4, 5, 2, 1};
  float kelvin = 0, kelvinMin = 3000, kelvinMax = 9000;
  int hFlip = 0, vFlip = 0;
  int frames = 0;  // frames handed out (video and still)
  int fill = -1;   // from 0: every byte of every frame, instead of the frame's number
  std::vector<DsRect> whiteBalances;
  std::vector<float> globalGainsSet;
  std::vector<float> exposuresSet;
};

FakeDriverState& Fake();
// Numbers of the frames the calling thread was handed, in order.
std::vector<int>& FramesOfThisThread();
void ResetFake();
DsDriver FakeDriver(DsFamily family);
// The image size the fake's settings give.
int FakeImageWidth(DsFamily family);
int FakeImageHeight(DsFamily family);

}  // namespace tesk::twain::testing
