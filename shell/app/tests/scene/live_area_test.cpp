// The places a user picks in live video, held against the scene the camera looks at: a still
// colour gradient (red grows to the right, blue to the left, green downwards), whose colour
// tells a place from its mirrors. For a camera of each family at each flip: the square
// clicked with Area Based White Balance comes out neutral in a capture, the square clicked
// with the exposure area comes out at the auto exposure's level, and the region shown at 1:1
// is the region the view was scrolled to, in the window and in a capture.
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "camera/ez_usb_camera.h"
#include "camera/ui/camera_panels.h"
#include "camera/ui/dlg_capture.h"
#include "camera/ui/dlg_control_acquisition.h"
#include "camera/ui/dlg_control_camera.h"
#include "imaging/planar_image.h"
#include "imaging/ui/vis_fields.h"
#include "resources/control_id.h"
#include "shell/app/camera_panels_link.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/scene/scene_app.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/document/tesk_view.h"
#include "shell/document/view_measure.h"
#include "shell/document/view_mouse.h"

namespace tesk {
namespace {

using testing::Colour;
using testing::Family;
using testing::MeanOf;
using testing::WaitFor;

constexpr uint32_t kCmdMirrorHorizontal = 32796, kCmdMirrorVertical = 32797;
constexpr uint32_t kCmdAreaWhiteBalance = 32950, kCmdFitToWindow = 32892;
constexpr uint32_t kAreaAutoExposureButton = 1104, kWhiteBalanceButton = 1162;

struct Flip {
  uint32_t command;  // the mirror command that leads from the previous case to this one
  bool x, y;         // the picture's mirrors of the scene
};
// Every flip setting, each reached from the one before as a user would.
constexpr Flip kFlips[] = {{0, false, false},
                           {kCmdMirrorHorizontal, true, false},
                           {kCmdMirrorVertical, true, true},
                           {kCmdMirrorHorizontal, false, true}};
std::string Describe(const Flip& f) {
  return std::string("mirror x ") + (f.x ? "1" : "0") + " y " + (f.y ? "1" : "0");
}

// Within 15 % of grey on both ratios.
bool Neutral(const Colour& c) {
  return c.g > 0 && std::abs(c.r / c.g - 1) <= 0.15 && std::abs(c.b / c.g - 1) <= 0.15;
}

// Where on the gradient a colour lies, as fractions of the scene: red / (red + blue) grows
// from left to right, green / (red + blue) from top to bottom, whatever the brightness.
struct Place {
  double x = 0, y = 0;
};
Place PlaceOf(const Colour& c) { return {c.r / (c.r + c.b), c.g / (c.r + c.b)}; }

class LiveAreas : public testing::SceneApp, public ::testing::WithParamInterface<Family> {
 protected:
  void SetUp() override {
    SceneApp::SetUp();
    Open(GetParam().type);
  }

  void ApplyFlip(const Flip& flip) {
    if (flip.command) {
      ASSERT_TRUE(Frame().CommandState(flip.command).enabled);
      Frame().OnCommand(flip.command);
    }
    ASSERT_EQ(Camera().GetMirrorX(), int(flip.x));
    ASSERT_EQ(Camera().GetMirrorY(), int(flip.y));
    ASSERT_TRUE(WaitForNewFrames());
  }
  // The picture's pixel at the given fractions of the scene, under the flip.
  QPoint PictureAt(double sceneX, double sceneY, const Flip& flip) const {
    return {int((flip.x ? 1 - sceneX : sceneX) * VideoWidth()),
            int((flip.y ? 1 - sceneY : sceneY) * VideoHeight())};
  }
  // A left click on the view where it shows the picture's pixel nearest to the given one;
  // the pixel it shows.
  QPoint ClickOnPicture(QPoint picture) {
    CTeskView& view = View();
    QPoint shown;
    const QPoint client = ClientOf(picture, &shown);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(
          type, QPointF(client), view.viewport()->mapToGlobal(QPointF(client)), Qt::LeftButton,
          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(view.viewport(), &e);
    }
    return shown;
  }
  // The click of an area mode on the picture's pixel, then a capture once live video has
  // shown frames taken after it; the pixel clicked goes to `clicked`.
  std::unique_ptr<CPlanarImage> ClickThenCapture(QPoint picture, QPoint* clicked) {
    *clicked = ClickOnPicture(picture);
    EXPECT_EQ(View().m_nMeasureMode, kModeNone);
    if (!WaitForNewFrames()) {
      ADD_FAILURE() << "no new frames after the click";
      return nullptr;
    }
    return Capture();
  }
  // The mean colour of the measured square around a pixel of the picture, in a capture.
  Colour MeanAround(const CPlanarImage& capture, QPoint picture) {
    return MeanOf(capture, SquareIn(capture, picture, VideoWidth(), VideoHeight()));
  }
  // The measured square of the picture (side 64 around the point) in a capture of the whole
  // field, whatever its resolution.
  static QRect SquareIn(const CPlanarImage& capture, QPoint picture, int videoWidth,
                        int videoHeight) {
    const double sx = double(capture.GetWidth()) / videoWidth,
                 sy = double(capture.GetHeight()) / videoHeight;
    // The inner 48 x 48: the edges of a square clicked on a gradient are the least certain.
    return QRect(int((picture.x() - 24) * sx), int((picture.y() - 24) * sy), int(48 * sx),
                 int(48 * sy));
  }
};

// Each place is green rather than red or blue, so that white balance reaches grey by raising
// red and blue (Welk and Quor gains go no lower than one), and unlike its mirrors. Two places
// in turn, so that every balance has to move the gains.
TEST_P(LiveAreas, AreaWhiteBalanceMakesTheClickedPlaceNeutral) {
  const Place places[] = {{0.40, 0.80}, {0.60, 0.85}};
  Expose();
  int k = 0;
  for (const Flip& flip : kFlips) {
    SCOPED_TRACE(Describe(flip));
    ApplyFlip(flip);
    const Place scene = places[k++ % 2];
    ASSERT_TRUE(Frame().CommandState(kCmdAreaWhiteBalance).enabled);
    Frame().OnCommand(kCmdAreaWhiteBalance);
    ASSERT_EQ(View().m_nMeasureMode, kModeWhiteBalanceArea);
    QPoint clicked;
    const std::unique_ptr<CPlanarImage> captured =
        ClickThenCapture(PictureAt(scene.x, scene.y, flip), &clicked);
    ASSERT_TRUE(captured);
    const Colour atClick = MeanAround(*captured, clicked);
    const Colour atUpDown =
        MeanAround(*captured, QPoint(clicked.x(), VideoHeight() - 1 - clicked.y()));
    const Colour atLeftRight =
        MeanAround(*captured, QPoint(VideoWidth() - 1 - clicked.x(), clicked.y()));
    EXPECT_TRUE(Neutral(atClick)) << "clicked place: " << atClick
                                  << "; its vertical mirror: " << atUpDown
                                  << "; its horizontal mirror: " << atLeftRight;
    // The scene tells the place from its mirrors: they cannot be grey together.
    EXPECT_FALSE(Neutral(atUpDown)) << atUpDown;
    EXPECT_FALSE(Neutral(atLeftRight)) << atLeftRight;
  }
}

// The loop aims the brightest raw channel of the region at 2.5 x its target (70 with the
// capture panel's offset at 0) above a black level of 10: 185 of 255 (Quor: 2877 of 4095,
// 180 of 255). A dark place near the gradient's top middle, whose brightest channel is about
// half of that of its vertical mirror, and that mirror, a bright place.
TEST_P(LiveAreas, ExposureAreaBringsTheClickedPlaceToTheLevel) {
  QPushButton *area = nullptr, *wholeBalance = nullptr;
  for (QPushButton* b : m_panels->Capture().findChildren<QPushButton*>()) {
    if (ControlId(b) == kAreaAutoExposureButton) area = b;
    if (ControlId(b) == kWhiteBalanceButton) wholeBalance = b;
  }
  ASSERT_TRUE(area && wholeBalance);
  // The whole picture balanced first: a camera's own colour gains may make one channel the
  // brightest everywhere, which would leave the gradient's top as bright as its bottom.
  Expose();
  wholeBalance->click();
  // Every family reaches the level at both places within its exposure range at this gain.
  ASSERT_NEAR(Type(CDlgControlCamera::kGain, 6), 6, 0.01);
  const struct {
    const char* name;
    Place scene;
  } places[] = {{"dark place", {0.5, 0.1}}, {"bright place", {0.5, 0.9}}};
  for (const Flip& flip : kFlips) {
    SCOPED_TRACE(Describe(flip));
    ApplyFlip(flip);
    for (const auto& p : places) {
      SCOPED_TRACE(p.name);
      area->click();
      ASSERT_EQ(View().m_nMeasureMode, kModeExposureArea);
      QPoint clicked;
      const std::unique_ptr<CPlanarImage> captured =
          ClickThenCapture(PictureAt(p.scene.x, p.scene.y, flip), &clicked);
      ASSERT_TRUE(captured);
      const Colour atClick = MeanAround(*captured, clicked);
      float exposure = 0;
      Camera().GetExposure(&exposure);
      // Within a fifth: the square's mean stands for the loop's brightest Bayer channel, and
      // a place measured at its mirror lands at about half or twice the level.
      EXPECT_NEAR(atClick.Brightest(), 185, 37) << atClick << " at exposure " << exposure << " ms";
    }
  }
}

// At 1:1 the view shows, and a capture of the view holds, the part of the picture the view
// was scrolled to: a quarter in from the left and a third from the top.
TEST_P(LiveAreas, TheRegionShownIsTheRegionScrolledTo) {
  CTeskView& view = View();
  // The whole picture balanced first, so that the colour reads as the place on the gradient
  // whatever colour gains the camera starts with.
  QPushButton* wholeBalance = nullptr;
  for (QPushButton* b : m_panels->Capture().findChildren<QPushButton*>())
    if (ControlId(b) == kWhiteBalanceButton) wholeBalance = b;
  ASSERT_TRUE(wholeBalance);
  Expose();
  wholeBalance->click();
  ASSERT_TRUE(Frame().CommandState(kCmdFitToWindow).enabled);
  Frame().OnCommand(kCmdFitToWindow);
  ASSERT_FALSE(view.IsFitToWindow());
  const int cw = view.viewport()->width(), ch = view.viewport()->height();
  const int cx = std::max(cw / 2, VideoWidth() / 4), cy = std::max(ch / 2, VideoHeight() / 3);
  ASSERT_LE(cx + cw / 2, VideoWidth());
  ASSERT_LE(cy + ch / 2, VideoHeight());
  view.horizontalScrollBar()->setValue(cx);
  view.verticalScrollBar()->setValue(cy);
  ASSERT_EQ(view.CentreX(), cx);
  ASSERT_EQ(view.CentreY(), cy);
  const QRect region(cx - cw / 2, cy - ch / 2, cw, ch);  // in the picture
  // Quor captures the full field only; the others capture what the view shows.
  const bool capturesTheView = GetParam().type != kFamilyQuor;
  // Bands along the edges of a picture of the given size, 16 pixels deep, 24 in from the
  // corners; each tells where the picture's edge lies across it.
  struct Band {
    const char* edge;
    QRect in;
    bool across;  // top and bottom: rows; left and right: columns
  };
  const auto bandsOf = [](QSize size) {
    const int w = size.width(), h = size.height();
    return std::array<Band, 4>{Band{"top", QRect(24, 0, w - 48, 16), true},
                               Band{"bottom", QRect(24, h - 16, w - 48, 16), true},
                               Band{"left", QRect(0, 24, 16, h - 48), false},
                               Band{"right", QRect(w - 16, 24, 16, h - 48), false}};
  };
  // Green against red and blue tells the row to within a few hundredths; red against blue
  // tells the column less closely, but a mirrored column still lies a third or more away.
  const auto expectAt = [](const Band& band, const Place& seen, const Place& expected,
                           const char* where) {
    if (band.across) EXPECT_NEAR(seen.y, expected.y, 0.04) << where;
    else EXPECT_NEAR(seen.x, expected.x, 0.1) << where;
  };
  // The place of the scene that a band of the region shows, as fractions of the scene: the
  // gradient's green scale is the picture's height; its red and blue scale reaches a little
  // past the picture's width.
  const auto sceneOf = [&](const QRect& inRegion, const Flip& flip) {
    const QRect inPicture = inRegion.translated(region.topLeft());
    const double px = (inPicture.left() + inPicture.right() + 1) / 2.0 / VideoWidth();
    const double py = (inPicture.top() + inPicture.bottom() + 1) / 2.0 / VideoHeight();
    return Place{flip.x ? 1 - px : px, flip.y ? 1 - py : py};
  };
  for (const Flip& flip : kFlips) {
    SCOPED_TRACE(Describe(flip));
    ApplyFlip(flip);
    const DisplayRect d = Camera().GetDisplayRect();
    ASSERT_EQ(QSize(d.width, d.height), region.size());
    const QImage shown = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const Band& band : bandsOf(region.size())) {
      SCOPED_TRACE(band.edge);
      const Place expected = sceneOf(band.in, flip);
      expectAt(band, PlaceOf(MeanOf(shown, band.in.translated(d.x, d.y))), expected, "live window");
    }
    if (!capturesTheView) continue;
    const std::unique_ptr<CPlanarImage> captured = Capture();
    ASSERT_TRUE(captured);
    // The captured image may be a few pixels narrower or lower than the region: its sizes
    // are rounded down to a multiple of 8.
    const QSize size(captured->GetWidth(), captured->GetHeight());
    EXPECT_LE(region.width() - size.width(), 7);
    EXPECT_LE(region.height() - size.height(), 7);
    for (const Band& band : bandsOf(size)) {
      SCOPED_TRACE(band.edge);
      const Place expected = sceneOf(band.in, flip);
      expectAt(band, PlaceOf(MeanOf(*captured, band.in)), expected, "capture");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Families, LiveAreas,
                         ::testing::Values(Family{kFamilyWelk, "Welk"}, Family{kFamilyTarn, "Tarn"},
                                           Family{kFamilyQuor, "Quor"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tesk
