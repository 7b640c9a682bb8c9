/*
 * Gives measurement tests a real child frame whose host swaps the measurement dialogs for
 * ScriptedMeasureUi, which records what each dialog is given and answers with values the test set
 * beforehand. MeasureHost hands out that UI and exposes the base host's settings groups.
 * GreyHistory builds a uniform calibrated image. MeasureWindow shows it at 1:1 and turns image
 * pixel coordinates into client points, so Click, Move and RightDoubleClick reach the viewport as
 * ordinary Qt mouse events.
 */
#pragma once
// An image window at 1:1 over a host whose measurement dialogs answer from the test's
// script, with the mouse driven through the view's own event handlers.
#include "imaging/image_history.h"  // before Qt

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/document/child_frame.h"
#include "shell/document/document_host.h"
#include "shell/document/tesk_doc.h"
#include "shell/document/view_measure.h"

namespace tesk::testing {

// An unset optional answer plays a cancelled dialog: the method returns false and leaves the
// caller's values as they were.
struct ScriptedMeasureUi : IMeasureUi {
  bool RunScalerTest(ScalerTestValues& v) override {
    ++scalerTests;
    if (!scalerTestAnswer) return false;
    v = *scalerTestAnswer;
    return true;
  }
  // The offered values are kept before being overwritten, so a test can check both what the dialog
  // was shown and what the code did with the answer.
  bool RunScaler(ScalerValues& v) override {
    scalerShown = v;
    if (!scalerAnswer) return false;
    v = *scalerAnswer;
    return true;
  }
  // States are kept in call order, and the result is gridAnswer, which cancels unless the test
  // sets it.
  GridResult RunGrid(GridDialogState& state) override {
    grids.push_back(state);
    return gridAnswer;
  }
  bool RunOverlaySize(OverlayValues&) override { return false; }
  void ShowGuidePage(const QString& page) override { guide.push_back(page.toStdString()); }
  void AddMeasurementRow(const MEASUREITEMINFO& item) override { rows.push_back(item); }
  void ClearMeasurementRows() override { rows.clear(); }
  void AddLabel(CTeskView&, QPoint client, const std::string& text) override { labels.push_back({client, text}); }
  void SetFieldGroupCalibration(double px, double py, double mag) override { fieldGroup = {px, py, mag}; }
  void CalibrationChanged() override { ++calibrationChanges; }
  QColor WhiteBalanceTarget() override { return whiteBalanceTarget; }
  void AppendToFieldGroup(const CPlanarImage& image) override {
    appended.push_back({image.GetWidth(), image.GetHeight()});
  }
  void Capture() override { ++captures; }
  void CameraAreaApplied(int mode) override { areasApplied.push_back(mode); }

  std::optional<ScalerTestValues> scalerTestAnswer;
  std::optional<ScalerValues> scalerAnswer;
  ScalerValues scalerShown;
  GridResult gridAnswer = kGridCancel;
  std::vector<GridDialogState> grids;
  int scalerTests = 0, calibrationChanges = 0;
  std::vector<std::string> guide;
  std::vector<MEASUREITEMINFO> rows;
  std::vector<std::pair<QPoint, std::string>> labels;
  std::vector<double> fieldGroup;
  QColor whiteBalanceTarget = Qt::white;
  std::vector<std::pair<int, int>> appended;  // sizes of the images put into the Field Group
  int captures = 0;
  std::vector<int> areasApplied;
};

class MeasureHost : public QuietDocumentHost {
 public:
  IMeasureUi* MeasureUi() override { return &ui; }
  CEzUsbCamera* Camera() override { return camera; }

  // A reference to the groups the base host returns, so a test changes the host's own settings and
  // not a copy.
  SettingsGroups& groups = Groups();
  ScriptedMeasureUi ui;
  CEzUsbCamera* camera = nullptr;
};

// A grey image of the given size with the given calibration.
inline std::unique_ptr<CImageHistory> GreyHistory(int w, int h, double pixelSize = 1.0, uint8_t level = 100) {
  std::vector<uint8_t> bgr(size_t(w) * size_t(h) * 3, level);
  auto image = std::make_unique<CPlanarImage>(w, h, 3, bgr.data());
  // The same pixel size is set for x and y, with no magnification.
  image->SetCalibration(&pixelSize, &pixelSize, nullptr);
  return std::make_unique<CImageHistory>(6, std::move(image));
}

class MeasureWindow {
 public:
  // The window shows the image at 1:1 in a client that holds all of it.
  MeasureWindow(MeasureHost& host, std::unique_ptr<CImageHistory> history)
      : frame(std::make_unique<CChildFrame>(host, std::move(history))) {
    const CPlanarImage* image = frame->Doc().History()->GetCurrentImage();
    frame->resize(image->GetWidth() + 80, image->GetHeight() + 80);
    frame->show();
    View().OnInitialUpdate();
    View().OnViewFitToWindow();
    QApplication::processEvents();
    // Marked unmodified only after showing and fitting, so the setup steps do not count as an
    // edit.
    frame->SetModified(false);
  }
  CTeskView& View() const { return frame->View(); }
  CTeskDoc& Doc() const { return frame->Doc(); }
  CImageHistory& History() const { return *Doc().History(); }

  // The client point that shows image pixel (x, y).
  QPoint Client(int x, int y) const {
    int ox = 0, oy = 0;
    // The client origin is converted in place to the image pixel it shows; at 1:1 a pixel's client
    // point is the difference, e.g. an origin showing pixel (5, 3) puts pixel (10, 10) at client
    // (5, 7).
    View().ClientToImage(ox, oy);
    return {x - ox, y - oy};
  }
  void Send(QEvent::Type type, QPoint image, Qt::MouseButton button = Qt::LeftButton,
            Qt::MouseButtons held = Qt::NoButton) const {
    const QPointF client = Client(image.x(), image.y());
    QMouseEvent e(type, client, View().viewport()->mapToGlobal(client), button, held, Qt::NoModifier);
    QApplication::sendEvent(View().viewport(), &e);
  }
  void Click(QPoint image) const {
    Send(QEvent::MouseButtonPress, image, Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, image);
  }
  void Move(QPoint image, Qt::MouseButtons held = Qt::NoButton) const {
    Send(QEvent::MouseMove, image, Qt::NoButton, held);
  }
  // Qt delivers a double click as press, release, then a double-click event in place of the second
  // press, followed by its release.
  void RightDoubleClick(QPoint image) const {
    Send(QEvent::MouseButtonPress, image, Qt::RightButton, Qt::RightButton);
    Send(QEvent::MouseButtonRelease, image, Qt::RightButton);
    Send(QEvent::MouseButtonDblClick, image, Qt::RightButton, Qt::RightButton);
    Send(QEvent::MouseButtonRelease, image, Qt::RightButton);
  }
  // An ASSERT failure inside this helper ends only the helper, not the calling test.
  void Command(uint32_t id) const { ASSERT_TRUE(RouteCommand(CommandRoute{&View().Commands(), &Doc().Commands()}, id)); }
  // Non-zero bytes of the current graphics plane.
  size_t GraphicsMarks() const {
    const CPlanarImage* image = History().GetCurrentImage();
    const uint8_t* g = image->GetGraphicsPlane();
    size_t n = 0;
    for (size_t i = 0; i < image->GetPlaneSize(); ++i) n += g[i] != 0;
    return n;
  }

  std::unique_ptr<CChildFrame> frame;
};

}  // namespace tesk::testing
