#pragma once
// The program over simulated cameras of every family that look at a still colour gradient
// (red grows to the right, blue to the left, green downwards; no noise, no drift): the data
// sources' end-to-end back end. The driver libraries take their simulated cameras from the
// first back end they load, so each program of these tests uses this one alone.
#include <QImage>
#include <QLineEdit>
#include <QRect>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>

#include "camera/ez_usb_camera.h"
#include "camera/ui/camera_panels.h"
#include "camera/ui/dlg_control_acquisition.h"
#include "camera/ui/dlg_control_camera.h"
#include "imaging/planar_image.h"
#include "imaging/ui/vis_fields.h"
#include "shell/app/camera_panels_link.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/document/tesk_view.h"

namespace tesk::testing {

struct Family {
  int type;
  const char* name;
};
inline std::ostream& operator<<(std::ostream& os, const Family& f) { return os << f.name; }

struct Colour {
  double r = 0, g = 0, b = 0;
  double Brightest() const { return std::max({r, g, b}); }
};
inline std::ostream& operator<<(std::ostream& os, const Colour& c) {
  return os << "R/G " << c.r / c.g << " B/G " << c.b / c.g << " (" << c.r << ", " << c.g << ", "
            << c.b << ")";
}

inline Colour MeanOf(const CPlanarImage& image, const QRect& area) {
  const QRect inside = area.intersected(QRect(0, 0, image.GetWidth(), image.GetHeight()));
  Colour c;
  if (inside.isEmpty()) return c;
  const int w = image.GetWidth();
  double sum[3] = {};
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      for (int k = 0; k < 3; ++k) sum[k] += image.GetPlane(k)[size_t(y) * w + x];
  const double n = double(inside.width()) * inside.height();
  return {sum[0] / n, sum[1] / n, sum[2] / n};
}

inline Colour MeanOf(const QImage& image, const QRect& area) {
  const QRect inside = area.intersected(image.rect());
  Colour c;
  if (inside.isEmpty()) return c;
  double sum[3] = {};
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      sum[0] += qRed(p);
      sum[1] += qGreen(p);
      sum[2] += qBlue(p);
    }
  const double n = double(inside.width()) * inside.height();
  return {sum[0] / n, sum[1] / n, sum[2] / n};
}

class SceneApp : public AppFixture {
 protected:
  // The program over the still gradient, showing live video of the family's camera;
  // captures of the live video size (Quor: of the full field only).
  void Open(int family) {
    env.Set("TESK_CAMERAS", "welk:2b3tq,tarn:2a1tq,quor:2c2tq");
    env.Set("TESK_SIMULATOR_PLUGIN", TESK_GRADIENT_CAMERAS_PLUGIN);
    m_app = Start();
    ASSERT_TRUE(m_app->Camera());
    CMainFrame& frame = *m_app->MainFrame();
    if (m_app->Camera()->GetFamilyType() != family) {
      bool found = false;
      for (const CameraListRow& row : EnumerateCameras(m_app->Drivers()))
        if (row.type == family) {
          found = true;
          ASSERT_TRUE(frame.SelectCamera(row));
          break;
        }
      ASSERT_TRUE(found);
    }
    ASSERT_TRUE(m_app->Camera());
    ASSERT_EQ(m_app->Camera()->GetFamilyType(), family);
    // A main window of a common size, whatever an earlier start left in the profile.
    frame.resize(1280, 960);
    m_live = frame.ActiveImageWindow();
    ASSERT_TRUE(m_live && m_live->IsPreviewing());
    auto* panels = dynamic_cast<CameraPanelsLink*>(frame.CameraPanels());
    ASSERT_TRUE(panels);
    m_panels = &panels->Panels();
    // Captures are snapshots of the live video, the frames the camera measures (Quor
    // captures the full field only, at the live exposure).
    CDlgControlAcquisition& acquisition = m_panels->Acquisition();
    if (acquisition.FullField()->isEnabled() && acquisition.FullField()->isChecked())
      acquisition.FullField()->click();
    ASSERT_EQ(acquisition.FullField()->isChecked(), family == kFamilyQuor);
    ASSERT_TRUE(WaitForNewFrames());
  }
  void TearDown() override {
    if (m_app) m_app->ExitInstance();
    m_app.reset();
  }

  CMainFrame& Frame() const { return *m_app->MainFrame(); }
  CEzUsbCamera& Camera() const { return *m_app->Camera(); }
  CTeskView& View() const { return m_live->View(); }
  int VideoWidth() const { return Camera().GetVideoWidth(); }
  int VideoHeight() const { return Camera().GetVideoHeight(); }

  // Frames made after whatever the test just changed: the first one may predate it.
  bool WaitForNewFrames() {
    const int shown = m_live->FramesShown();
    return WaitFor([&] { return m_live->FramesShown() >= shown + 3; });
  }
  // A value typed into the Camera Control panel (exposure in ms, gain); the value the camera
  // took.
  double Type(CDlgControlCamera::Param param, double value) {
    QLineEdit* edit = m_panels->Camera().Row(param).value;
    edit->setText(QString::number(value, 'f', 2));
    edit->editingFinished();
    float now = 0;
    if (param == CDlgControlCamera::kGain) Camera().GetGain(&now);
    else Camera().GetExposure(&now);
    EXPECT_TRUE(WaitForNewFrames());
    return now;
  }
  // The brightest channel of the live window's fitted picture, at its corners (where each
  // channel of the gradient is fullest).
  double BrightestShown() {
    const QImage shown = View().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    double brightest = 0;
    for (const QPoint corner : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)}) {
      const QPoint picture(int((0.04 + 0.92 * corner.x()) * VideoWidth()),
                           int((0.04 + 0.92 * corner.y()) * VideoHeight()));
      const QPoint client = ClientOf(picture);
      brightest =
          std::max(brightest, MeanOf(shown, QRect(client - QPoint(3, 3), QSize(7, 7))).Brightest());
    }
    return brightest;
  }
  // Gain and exposure typed so that the picture's brightest place shows at about 200 of
  // 255, whatever an earlier start left: nothing is clipped, and a level or two does not
  // count.
  void Expose() {
    ASSERT_TRUE(View().IsFitToWindow());
    float exposure = 0, maxExposure = 0, maxGain = 0;
    Type(CDlgControlCamera::kGain, 1.0);
    for (int round = 0; round < 4; ++round) {
      ASSERT_TRUE(Camera().GetExposure(&exposure, nullptr, &maxExposure));
      float gain = 0;
      ASSERT_TRUE(Camera().GetGain(&gain, nullptr, &maxGain));
      const double level = BrightestShown();
      if (level > 150 && level < 230) return;
      // Clipped: a quarter of the light first; otherwise the light that gives 200, from a
      // longer exposure up to most of the range, the rest from the gain.
      const double wanted =
          level >= 250 ? exposure * gain / 4 : exposure * gain * 200 / std::max(level, 1.0);
      const double e = Type(CDlgControlCamera::kExposure, std::min(wanted, 0.8 * maxExposure));
      Type(CDlgControlCamera::kGain, std::clamp(wanted / e, 1.0, double(maxGain)));
    }
    FAIL() << "the picture's brightest place shows at " << BrightestShown();
  }
  // The view's client point that shows the picture's pixel nearest to the given one; that
  // pixel in *shown.
  QPoint ClientOf(QPoint picture, QPoint* shown = nullptr) const {
    CTeskView& view = View();
    QPoint client, at;
    int best = INT32_MAX;
    for (int cx = 0; cx < view.viewport()->width(); ++cx) {
      int x = cx, y = 0;
      if (view.ClientToImage(x, y) && std::abs(x - picture.x()) < best)
        best = std::abs(x - picture.x()), client.setX(cx), at.setX(x);
    }
    best = INT32_MAX;
    for (int cy = 0; cy < view.viewport()->height(); ++cy) {
      int x = 0, y = cy;
      if (view.ClientToImage(x, y) && std::abs(y - picture.y()) < best)
        best = std::abs(y - picture.y()), client.setY(cy), at.setY(y);
    }
    if (shown) *shown = at;
    return client;
  }
  // File > Capture into the Field Group; the image it added.
  std::unique_ptr<CPlanarImage> Capture() {
    CVisFields* fields = Frame().FieldGroupList();
    EXPECT_TRUE(fields);
    if (!fields) return nullptr;
    const int before = fields->GetCount();
    EXPECT_TRUE(Frame().CommandState(kCmdFileCapture).enabled);
    Frame().OnCommand(kCmdFileCapture);
    EXPECT_EQ(fields->GetCount(), before + 1);
    if (fields->GetCount() != before + 1) return nullptr;
    std::unique_ptr<CPlanarImage> image = fields->GetImage(before);
    // Looked at, it leaves the Field Group, which has room for a few full fields only.
    fields->SelectItem(before);
    fields->ClearSelected();
    EXPECT_EQ(fields->GetCount(), before);
    return image;
  }

  static constexpr uint32_t kCmdFileCapture = 32857;
  std::unique_ptr<CTeskApp> m_app;
  CImageWindow* m_live = nullptr;
  CCameraPanels* m_panels = nullptr;
};

}  // namespace tesk::testing
