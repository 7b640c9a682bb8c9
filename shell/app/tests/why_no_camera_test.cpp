// A camera that is plugged in but cannot be opened: the window says which case it is, at
// start and again from File > Select Camera, in the chosen language, instead of showing an
// empty video window with every control disabled.
#include <QMessageBox>
#include <cstdlib>
#include <filesystem>

#include "camera/driver_table.h"
#include "platform/camera_access.h"
#include "platform/testing/test_process.h"
#include "resources/ui_data.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/support/app_fixture.h"

namespace tesk::testing {
namespace {

class WhyNoCamera : public AppFixture {
 protected:
  void SetUp() override {
    env.Unset("TESK_CAMERAS");  // the cameras on USB, as the program meets them on a desk
    env.Set("TESK_USB_PLUGIN", TESK_REFUSED_CAMERAS_PLUGIN);
  }
  // The driver libraries take the devices of their process once, when first used: where
  // another test of the process opened simulated cameras, they still see those. True in a
  // process started for this test alone; elsewhere, runs the test there and reports it.
  static bool InItsOwnProcess() {
    static constexpr const char* kAlone = "TESK_TEST_ALONE";
    if (std::getenv(kAlone)) return true;
    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    const std::string name = std::string(test.test_suite_name()) + "." + test.name();
    const ProcessResult run = RunProcess({self, "--gtest_filter=" + name}, {{kAlone, "1"}});
    EXPECT_TRUE(run.exited && run.status == 0) << run.output;
    EXPECT_NE(run.output.find("[       OK ] " + name), std::string::npos) << run.output;
    return false;
  }
};

TEST_F(WhyNoCamera, TheWindowSaysWhyAtStartAndFromSelectCamera) {
  if (!InItsOwnProcess()) return;
  struct Case {
    const char* refused;
    std::vector<QString> says;  // each in the message, in this order
    bool box;                   // the user has something to do: a message box as well
  };
  const Case cases[] = {
      {"none", {"No camera was found.", "usb_cameras.txt"}, false},
      {"denied",
       {"046d:0825 on USB port 2-1.4", "permission denied",
        "/usr/lib/udev/rules.d/70-tesk-cameras.rules", "sudo udevadm control --reload", "plugdev"},
       true},
      {"unlisted",
       {"046d:0825 on USB port 2-1.4", "permission denied",
        "add the line\nSUBSYSTEM==\"usb\", ATTR{idVendor}==\"046d\", ATTR{idProduct}==\"0825\"\n",
        "sudo udevadm control --reload"},
       true},
      {"busy", {"The camera 046d:0825 on USB port 2-1.4 is in use by another program."}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    env.Set("TESK_REFUSED_CAMERA", c.refused);
    QStringList boxes;
    ModalAnswers answers([&](QWidget& modal) {
      if (auto* box = qobject_cast<QMessageBox*>(&modal)) boxes << box->text();
      modal.close();
    });
    AppOptions options = InteractiveOptions();
    options.drivers = LinkedCameraDrivers();
    auto app = Start(options);
    ASSERT_EQ(app->Camera(), nullptr);
    CMainFrame& frame = *app->MainFrame();
    auto told = [&](const QString& text) {
      qsizetype at = 0;
      for (const QString& part : c.says) {
        at = text.indexOf(part, at);
        if (at < 0) return false;
      }
      return true;
    };
    ASSERT_TRUE(WaitFor([&] { return told(frame.StatusPaneText(0)); }))
        << frame.StatusPaneText(0).toStdString();
    // Where the picture would be, the empty video window says it too.
    EXPECT_TRUE(told(frame.LiveNote())) << frame.LiveNote().toStdString();
    if (c.box) {
      ASSERT_TRUE(WaitFor([&] { return boxes.size() == 1; }));
      EXPECT_TRUE(told(boxes[0])) << boxes[0].toStdString();
    }
    // The status bar moves on; File > Select Camera says it again.
    frame.SetMessageText(QStringLiteral("Ready"));
    frame.OnCommand(32986);
    ASSERT_TRUE(WaitFor([&] { return told(frame.StatusPaneText(0)); }))
        << frame.StatusPaneText(0).toStdString();
    if (c.box) {
      ASSERT_TRUE(WaitFor([&] { return boxes.size() == 2; }));
      EXPECT_TRUE(told(boxes[1])) << boxes[1].toStdString();
    } else {
      EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    }
    app->ExitInstance();
  }
}

// The program's texts and the English ones of the data sources and the capture filter are the
// same words, so a user reads one explanation wherever the camera is refused.
TEST_F(WhyNoCamera, TheStringTableHasTheDataSourcesWords) {
  auto app = Start();
  const CameraAccessTexts english = EnglishCameraAccessTexts();
  const std::pair<uint32_t, std::string> texts[] = {
      {res::IDS_NO_CAMERA_FOUND, english.noCamera},
      {res::IDS_USB_CAMERA, english.camera},
      {res::IDS_CAMERA_DENIED, english.denied},
      {res::IDS_CAMERA_DENIED_ADD_RULE, english.deniedAddLine},
      {res::IDS_CAMERA_IN_USE, english.busy},
      {res::IDS_CAMERA_OPEN_FAILS, english.fails},
      {res::IDS_CAMERA_NO_ANSWER, english.noAnswer},
  };
  for (const auto& [id, text] : texts) EXPECT_EQ(app->LangText(id).toStdString(), text) << id;
  app->ExitInstance();
}

}  // namespace
}  // namespace tesk::testing
