// The program from the sensor to the screen and to its files: a camera looking at a still
// scene whose mark (a letter F near its top-left corner) tells upright from any mirror shows
// it upright in the live window, in what File > Capture adds to the Field Group and in the
// file it saves, and each mirror command turns exactly its axis in all of them.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <filesystem>
#include <string>

#include "camera/capture_control.h"
#include "camera/driver_table.h"
#include "camera/ez_usb_camera.h"
#include "camera/ui/dlg_control_acquisition.h"
#include "drivers/Darv_Welk.h"
#include "drivers/welk/welk_module.h"
#include "imaging/planar_image.h"
#include "imaging/ui/vis_fields.h"
#include "platform/testing/temp_dir.h"
#include "shell/app/control_panel.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/sim/welk_bus_fixture.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/document/tesk_view.h"
#include "simulator/camera_list.h"
#include "simulator/sim_bus.h"
#include "simulator/testing/mark_probe.h"

namespace tesk {
namespace {

using sim::testing::MarkReading;
using sim::testing::Mirror;
using sim::testing::ReadMark;
using testing::WaitFor;

class LiveOrientation : public testing::WelkBusFixture {
 protected:
  void SetUp() override {
    WelkBusFixture::SetUp();
    UseBus("welk:2b3tq");
    m_bus->SetScene(0, sim::Scene{sim::Scene::Kind::Gradient});
  }
};

MarkReading MarkOf(const QImage& image) {
  return ReadMark(image.width(), image.height(), [&](int x, int y) {
    const QRgb p = image.pixel(x, y);
    return qRed(p) + qGreen(p) + qBlue(p);
  });
}

TEST_F(LiveOrientation, LiveCaptureAndSavedFileShowTheSceneAsTheMirrorCommandsTurnIt) {
  auto app = Start(WelkOnly());
  CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(app->Camera());
  CEzUsbCamera& camera = *app->Camera();
  CImageWindow* live = frame.ActiveImageWindow();
  ASSERT_TRUE(live && live->IsPreviewing());
  CDlgControlAcquisition* acquisition = nullptr;
  for (int group = 0; group < 8 && !acquisition; ++group)
    acquisition = dynamic_cast<CDlgControlAcquisition*>(frame.ControlPanel()->GroupContent(group));
  ASSERT_TRUE(acquisition);
  tesk::testing::TempDir files;

  struct Case {
    const char* name;
    uint32_t command;  // 0: none; else the mirror command applied before this case
    Mirror mirror;
  };
  const Case cases[] = {
      {"unmirrored", 0, {false, false}},
      {"Mirror Horizontal", 32796, {true, false}},
      {"Mirror Vertical", 32797, {true, true}},
      {"Mirror Diagonal", 32798, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.command) {
      ASSERT_TRUE(frame.CommandState(c.command).enabled);
      frame.OnCommand(c.command);
    }
    EXPECT_EQ(camera.GetMirrorX(), c.mirror.x);
    EXPECT_EQ(camera.GetMirrorY(), c.mirror.y);
    // Frames made after the change: wait for several more to be shown.
    const int shown = live->FramesShown();
    ASSERT_TRUE(WaitFor([&] { return live->FramesShown() >= shown + 4; }));
    const DisplayRect d = camera.GetDisplayRect();
    const QImage shot = live->View().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The video's width is a multiple of 4 and may reach past the client area by a pixel or two.
    const QRect video = QRect(d.x, d.y, d.width, d.height).intersected(shot.rect());
    ASSERT_GE(video.width(), 20);
    ASSERT_GE(video.height(), 20);
    const MarkReading inWindow = MarkOf(shot.copy(video));
    EXPECT_TRUE(inWindow.Clear()) << inWindow;
    EXPECT_EQ(inWindow.mirror, c.mirror) << "live window: " << inWindow;

    // File > Capture into the Field Group and a file.
    const std::filesystem::path saved =
        files.path() / (std::string("captured-") + std::to_string(c.command) + ".png");
    acquisition->Target()->button(kCaptureToBoth)->setChecked(true);
    acquisition->Path()->setText(QString::fromStdString(saved.string()));
    CVisFields* fields = frame.FieldImages()->List();
    ASSERT_TRUE(fields);
    const int before = fields->GetCount();
    ASSERT_TRUE(frame.CommandState(32857).enabled);
    frame.OnCommand(32857);
    ASSERT_EQ(fields->GetCount(), before + 1);
    const std::unique_ptr<CPlanarImage> field = fields->GetImage(before);
    ASSERT_TRUE(field);
    const int w = field->GetWidth();
    const uint8_t *R = field->GetPlane(0), *G = field->GetPlane(1), *B = field->GetPlane(2);
    const MarkReading inField = ReadMark(w, field->GetHeight(), [&](int x, int y) {
      const size_t i = size_t(y) * w + x;
      return R[i] + G[i] + B[i];
    });
    EXPECT_EQ(inField.mirror, c.mirror) << "Field Group image: " << inField;
    const QImage file(QString::fromStdString(saved.string()));
    ASSERT_FALSE(file.isNull()) << saved;
    const MarkReading inFile = MarkOf(file);
    EXPECT_EQ(inFile.mirror, c.mirror) << "saved file: " << inFile;
  }
}

}  // namespace
}  // namespace tesk
