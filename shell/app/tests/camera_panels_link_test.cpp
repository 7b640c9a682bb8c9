// The camera panels in the program: they take the control panel's groups and follow the
// camera, File > Capture reaches the Field Group, and the default preset written at exit
// carries the system calibration.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>

#include "camera/camera_events.h"
#include "camera/camera_preset.h"
#include "camera/ez_usb_camera.h"
#include "camera/ui/dlg_capture.h"
#include "camera/ui/dlg_control_camera.h"
#include "shell/app/control_panel.h"
#include "shell/app/document_host_link.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/support/app_fixture.h"

namespace tesk {
namespace {

using testing::AppFixture;

constexpr uint32_t kFileCapture = 32857;
constexpr uint32_t kExportPresets = 33055;

TEST_F(AppFixture, CameraPanelsFillTheGroupsAndFileCaptureReachesTheFieldGroup) {
  auto app = Start();
  ASSERT_TRUE(app->Camera());
  CMainFrame* frame = app->MainFrame();
  auto* capture = dynamic_cast<CDlgCapture*>(frame->ControlPanel()->GroupContent(1));
  auto* control = dynamic_cast<CDlgControlCamera*>(frame->ControlPanel()->GroupContent(3));
  ASSERT_TRUE(capture && control);
  EXPECT_TRUE(capture->isEnabled());
  EXPECT_TRUE(control->isEnabled());
  EXPECT_FALSE(frame->CommandState(kExportPresets).enabled);  // no presets of this camera yet

  const int before = frame->FieldGroup().ImageCount();
  ASSERT_TRUE(frame->CommandState(kFileCapture).enabled);
  frame->OnCommand(kFileCapture);  // the capture options start with the Field Group
  EXPECT_EQ(frame->FieldGroup().ImageCount(), before + 1);

  // What the previewing view passes on: the focus meter holds at its end, and the exposure
  // continuous auto exposure chose moves the slider.
  frame->CameraPanels()->CameraValue(kCameraValueFocus, 500);
  EXPECT_EQ(capture->FocusMeter()->value(), 300);
  frame->CameraPanels()->CameraValue(kCameraValueExposure, 25);
  EXPECT_EQ(control->Row(CDlgControlCamera::kExposure).slider->value(), 2500);
  EXPECT_EQ(control->Row(CDlgControlCamera::kExposure).value->text(), "25.00");

  // The focus value the preview thread posts to the live window reaches the meter.
  CImageWindow* live = frame->ActiveImageWindow();
  ASSERT_TRUE(live && live->IsLiveView());
  live->EnablePreview(false);  // only the test's value comes
  PostCameraMessage(&live->View(), WM_CAMERA_VALUE, kCameraValueFocus, 123,
                    app->Camera()->GetCameraId());
  EXPECT_TRUE(testing::WaitFor([&] { return capture->FocusMeter()->value() == 123; }));

  // A mirror set from the live window shows in the orientation panel.
  auto* geometry = dynamic_cast<CDlgControlGeometry*>(frame->ControlPanel()->GroupContent(4));
  ASSERT_TRUE(geometry);
  app->Camera()->SetMirror(1, 0);
  app->DocHost().CameraSettingsChanged();
  EXPECT_TRUE(geometry->Horizontal()->isChecked());
  EXPECT_FALSE(geometry->Vertical()->isChecked());

  frame->CloseCurrentCamera();
  EXPECT_FALSE(capture->isEnabled());
  EXPECT_FALSE(control->isEnabled());
  EXPECT_FALSE(frame->CommandState(kFileCapture).enabled);
  app->ExitInstance();
}

TEST_F(AppFixture, TheDefaultPresetWrittenAtExitCarriesTheSystemCalibration) {
  auto app = Start();
  ASSERT_TRUE(app->Camera());
  const std::filesystem::path file = app->DefaultPresetPath(*app->Camera());
  MeterSettings& meter = app->m_groups.meter;
  meter.pixelSizeX = 0.5;
  meter.pixelSizeY = 0.25;
  meter.magnification = 40.0;
  meter.linearUnit = "mm";
  meter.squareUnit = "mm2";
  meter.micronsPerUnit = 1000.0;
  app->ExitInstance();
  CCameraPreset preset;
  ASSERT_TRUE(ReadPresetFile(file, preset));
  EXPECT_EQ(preset.pixelSizeX, 0.5);
  EXPECT_EQ(preset.pixelSizeY, 0.25);
  EXPECT_EQ(preset.magnification, 40.0);
  EXPECT_EQ(preset.linearUnit, "mm");
  EXPECT_EQ(preset.squareUnit, "mm2");
  EXPECT_EQ(preset.micrometresPerUnit, 1000.0);
}

}  // namespace
}  // namespace tesk
