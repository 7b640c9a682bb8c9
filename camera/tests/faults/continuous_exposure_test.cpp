// Continuous auto exposure on a streaming Quor camera, over the linked driver library and
// the simulated sensor: each correcting step programs the one exposure it sets and posts,
// never the probe exposures of a range read, so no field made at a probe can reach the
// view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "camera/ez_usb_camera.h"
#include "camera/tests/support/faulty_cameras.h"
#include "camera/tests/support/linked_driver_fixture.h"
#include "camera/tests/support/test_view.h"

namespace tesk {
namespace {

class ContinuousExposure : public testing::LinkedDrivers {
 protected:
  testing::FaultyCameras cameras;  // before any driver call of this process
};

int ExposurePosts(testing::TestView& view) {
  const auto values = view.Values();
  return static_cast<int>(std::count_if(
      values.begin(), values.end(), [](const auto& v) { return v.first == kCameraValueExposure; }));
}

TEST_F(ContinuousExposure, QuorStepsProgramOnlyTheExposuresTheyPost) {
  ASSERT_TRUE(cameras.Loaded());
  testing::TestView view;  // outlives the camera and so its preview thread
  auto camera = CreateCamera(kFamilyQuor, 0, LinkedCameraDrivers());
  ASSERT_TRUE(camera);
  camera->SetErrorHandler(view.ErrorHandler());
  float shortest = 0.0f;  // far below the goal: every step corrects
  ASSERT_TRUE(camera->SetExposure(&shortest));
  ASSERT_EQ(cameras.Record(R"(\\.\Quor00-)"), 1);
  camera->SetContinuousAutoExposure(1);
  camera->StartPreviewFit(&view);
  // Steps come every sixth frame, however slowly the frames come on a loaded machine; the
  // limit only ends a wait that hangs.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (ExposurePosts(view) < 3 && view.Failure().empty() &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  camera->StopPreview();
  ASSERT_TRUE(view.Failure().empty()) << view.Failure();
  const int posts = ExposurePosts(view);
  ASSERT_GE(posts, 3);
  // Bank-0 register 99 is the shutter: one write a step.
  EXPECT_EQ(cameras.CountRequests(0xB5, 99), posts);
}

}  // namespace
}  // namespace tesk
