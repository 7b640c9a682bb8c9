#include "twain_source/ui/family_source.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "twain_source/ds_camera.h"
#include "twain_source/ui/camera_dlg.h"
#include "twain_source/ui/preview_wnd.h"
#include "twain_source/ui/ui_thread.h"

namespace tesk::twain {
namespace {

// What the camera, its window and the dialog share; it lives as long as the source.
struct FamilyState {
  const darv::DriverTable* driver;
  LibraryValues values;  // kept from one enable to the next
  DialogSession session;
};

// The source's camera: the driver-backed camera and, with a user interface, its live
// preview window. Without one no window is made; the camera lays out for the window's
// first size all the same.
class SourceCamera : public DsCamera {
 public:
  explicit SourceCamera(std::shared_ptr<FamilyState> state)
      : m_state(std::move(state)),
        m_camera(*m_state->driver, m_state->values, SettingsPath(m_state->driver->family)) {}
  ~SourceCamera() override { Close(); }

  bool Open(bool showPreview) override {
    UiThread& ui = SourceUiThread();
    // Without a display the camera opens all the same; the dialog then cannot be made and
    // the enable fails on that, not on a missing camera.
    if (showPreview && ui.Run([&] {
          m_window = new CPreviewWnd(TraitsOf(m_state->driver->family));
          m_window->PlaceAtTopRight();
          m_window->show();
        }))
      m_camera.SetOwner(m_window);
    if (!m_camera.OpenCamera()) {
      DeleteWindow();
      return false;
    }
    if (m_window) ui.Run([&] { m_window->SetCamera(&m_camera); });
    m_state->session.camera = &m_camera;
    m_state->session.preview = m_window;
    return true;
  }

  void Close() override {
    m_state->session.camera = nullptr;
    m_state->session.preview = nullptr;
    if (m_window) SourceUiThread().Run([&] { m_window->SetCamera(nullptr); });
    m_camera.Close();  // saves the settings, joins the worker
    DeleteWindow();
  }

  bool IsOpen() const override { return m_camera.IsOpen(); }
  int FrameWidth() const override { return m_camera.FrameWidth(); }
  int FrameHeight() const override { return m_camera.FrameHeight(); }
  bool SnapFrame(BITMAPINFOHEADER* header, std::vector<uint8_t>* pixels) override {
    return m_camera.SnapFrame(header, pixels);
  }
  std::string WhyNotOpen() const override { return m_camera.WhyNotOpen(); }

 private:
  void DeleteWindow() {
    if (!m_window) return;
    m_camera.SetOwner(nullptr);
    SourceUiThread().Run([&] { delete m_window; });
    m_window = nullptr;
    SourceUiThread().StopWhenIdle();
  }

  std::shared_ptr<FamilyState> m_state;
  CDsCamera m_camera;
  CPreviewWnd* m_window = nullptr;  // owned, deleted on the window thread
};

class CameraDialogUi : public DsUserInterface {
 public:
  explicit CameraDialogUi(std::shared_ptr<FamilyState> state) : m_state(std::move(state)) {}
  ~CameraDialogUi() override { Destroy(); }

  bool Create() override {
    return SourceUiThread().Run([&] {
      if (!m_dialog) m_dialog = new CCameraDlg(TraitsOf(m_state->driver->family), m_state->session);
      m_dialog->InitDialog();
    });
  }
  void Show() override {
    SourceUiThread().Run([&] {
      if (!m_dialog) return;
      m_dialog->show();
      // Painted now, so that what the toolkit makes for painting exists before the source
      // registers its clean-up at exit (ds_entry.cpp).
      QCoreApplication::processEvents();
    });
  }
  void Destroy() override {
    if (!m_dialog) return;
    SourceUiThread().Run([&] { delete m_dialog; });
    m_dialog = nullptr;
    SourceUiThread().StopWhenIdle();
  }
  bool HasWindow() const override { return m_dialog != nullptr; }
  // Linux hosts pass no window events: the dialog has its own event loop.
  bool ProcessEvent(void*) override { return false; }

 private:
  std::shared_ptr<FamilyState> m_state;
  CCameraDlg* m_dialog = nullptr;  // deleted on the window thread
};

}  // namespace

std::unique_ptr<CMyDS> MakeFamilySource(const darv::DriverTable& driver) {
  SourceUiThread();  // made first, so that it outlives the source
  auto state = std::make_shared<FamilyState>();
  state->driver = &driver;
  const DsFamilyTraits& traits = TraitsOf(driver.family);
  FamilyConfig config;
  config.family = traits.name;
  config.noCameraText = std::string("Please attach an ") + traits.name + " camera!";
  config.cameraFactory = [state] { return std::make_unique<SourceCamera>(state); };
  config.messageBox = [](const std::string& text, const std::string& caption) {
    // On a screen the user sees it; without one (or off screen) it goes to the error output.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool offscreen = platform && std::string(platform) == "offscreen";
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    const bool onScreen = !offscreen && (QGuiApplication::instance()
                                             ? QGuiApplication::platformName() != "offscreen"
                                             : display);
    if (onScreen && SourceUiThread().Run([&] {
          QMessageBox::warning(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
        })) {
      SourceUiThread().StopWhenIdle();
      return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  };
  config.dialogFactory = [state](CMyDS&) { return std::make_unique<CameraDialogUi>(state); };
  auto ds = std::make_unique<CMyDS>(std::move(config));
  state->session.ds = ds.get();
  return ds;
}

}  // namespace tesk::twain
