// Faults in the middle of live video, for every family over the linked driver libraries:
// an unplugged camera, a short bulk read and a stalled endpoint each reach the program as
// exactly one error event of that camera, and the camera opens and streams again once it
// is back.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "camera/ez_usb_camera.h"
#include "camera/tests/support/faulty_cameras.h"
#include "camera/tests/support/linked_driver_fixture.h"
#include "camera/tests/support/test_view.h"

namespace tesk {
namespace {

struct Family {
  int type;
  const char* device;  // what its device name holds
  const char* name;
};

void PrintTo(const Family& family, std::ostream* os) { *os << family.name; }

class StreamFaults : public testing::LinkedDrivers, public ::testing::WithParamInterface<Family> {
 protected:
  testing::FaultyCameras faults;  // before any driver call of this process
};

TEST_P(StreamFaults, EachFaultIsReportedOnceAndTheCameraOpensAgain) {
  ASSERT_TRUE(faults.Loaded());
  const Family family = GetParam();
  const struct {
    FaultyCameraFault fault;
    const char* name;
  } cases[] = {{kFaultUnplug, "unplug"}, {kFaultShortRead, "short read"}, {kFaultStall, "stall"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestView view;  // outlives the camera and so its preview thread
    auto camera = CreateCamera(family.type, 0, LinkedCameraDrivers());
    ASSERT_TRUE(camera);
    camera->SetErrorHandler(view.ErrorHandler());
    camera->StartPreviewFit(&view);
    ASSERT_TRUE(view.WaitFrames(2)) << view.Failure();
    ASSERT_EQ(faults.Break(family.device, c.fault), 1);
    ASSERT_TRUE(view.WaitFailure());
    EXPECT_EQ(view.Failure(), "Preview Frame");
    EXPECT_EQ(view.FailedCamera(), camera->GetCameraId());
    EXPECT_EQ(camera->IsOpen(), 0);
    // Nothing after it reports again: not the end of the preview, a capture or a new start.
    camera->StopPreview();
    EXPECT_FALSE(camera->SnapshotView(nullptr));
    EXPECT_FALSE(camera->Acquire(1, 1));
    camera->StartPreviewFit(&view);
    camera.reset();
    EXPECT_EQ(view.Failures(), 1);

    faults.Mend();
    testing::TestView again;
    auto reopened = CreateCamera(family.type, 0, LinkedCameraDrivers());
    ASSERT_TRUE(reopened);
    reopened->SetErrorHandler(again.ErrorHandler());
    reopened->StartPreviewFit(&again);
    EXPECT_TRUE(again.WaitFrames(2)) << again.Failure();
    reopened.reset();
    EXPECT_EQ(again.Failures(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, StreamFaults,
                         ::testing::Values(Family{kFamilyTarn, R"(\\.\Tarn00-)", "Tarn"},
                                           Family{kFamilyWelk, R"(\\?\usb#)", "Welk"},
                                           Family{kFamilyQuor, R"(\\.\Quor00-)", "Quor"}),
                         [](const ::testing::TestParamInfo<Family>& info) { return info.param.name; });

}  // namespace
}  // namespace tesk
