/*
 * Measures and annotates still images with the mouse through a tool that the view routes its mouse
 * events to once a mode is chosen. Mode commands call BeginMode, which sets the tool on the view;
 * button and move events collect client points in the view's m_measurePoints and rubber-band
 * positions, and DrawPending paints them with XOR. FinishMeasurement converts the points to image
 * coordinates, draws the figure into a copy of the graphics plane and commits it through
 * EditGraphics as one history edit, then adds records, table rows and a label. Grids, calibration
 * and the Light Density profile follow the same path, and free helpers convert between the
 * settings groups and the dialog value structs.
 */
#include "shell/document/view_measure.h"

#include <QApplication>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/image_matrix.h"
#include "imaging/point_list.h"
#include "platform/ui/wait_cursor.h"
#include "shell/core/settings_groups.h"
#include "shell/document/document_host.h"
#include "shell/document/tesk_doc.h"

namespace tesk {

namespace {

// Radius in client pixels of the circles that mark Counting and Circle points while they are
// collected.
constexpr int kMarkRadius = 4;
constexpr int kProfileBand = 128;  // the profile's zero line lies this far below its row

struct ModeCommand {
  uint32_t id;
  int mode;
};
// Each entry gets a handler that begins its mode and an updater that enables it on stills and
// checks it while that mode is active.
constexpr ModeCommand kModeCommands[] = {
    {32840, kModeLightDensity}, {32842, kModeCounting},      {32843, kModeAngle},
    {32844, kModePolyline},     {32845, kModeCircle},        {32846, kModeAreaPerimeter},
    {32847, kModeCaliper},      {32873, kModePolygon},       {32861, kModeCalibrate},
};

// The grid dialog over the stored grids, for an image, in the system's linear unit.
GridDialogState GridState(const SettingsGroups& groups, const CPlanarImage& image) {
  GridDialogState state;
  state.values.originX = groups.grid.originX;
  state.values.originY = groups.grid.originY;
  state.values.spacing = groups.grid.spacing;
  state.imageWidth = image.GetWidth();
  state.imageHeight = image.GetHeight();
  const MeterSettings& m = groups.meter;
  // Only the X pixel size is used. Example: pixelSizeX 0.5 with micronsPerUnit 1000 gives 0.0005
  // units per pixel; a zero or negative micronsPerUnit leaves the pixel size as it is.
  state.unitsPerPixel = m.micronsPerUnit > 0 ? m.pixelSizeX / m.micronsPerUnit : m.pixelSizeX;
  state.unitName = m.linearUnit;
  return state;
}

void StoreGrid(const GridDialogState& state, SettingsGroups& groups) {
  groups.grid.originX = state.values.originX;
  groups.grid.originY = state.values.originY;
  // Only the grid values go back to the settings; the dialog's kind and image size are not stored.
  groups.grid.spacing = state.values.spacing;
}

// Euclidean distance: (0,0) to (3,4) is 5.
double Distance(QPoint a, QPoint b) { return std::hypot(double(b.x() - a.x()), double(b.y() - a.y())); }

}  // namespace

QString GuidePageOfMode(int mode) {
  // Maps a mode to its help page; any mode not listed returns a null QString.
  switch (mode) {
    case kModeCalibrate: return QStringLiteral("Calibrate.htm");
    case 11: return QStringLiteral("ColorBalance.htm");
    case 12: return QStringLiteral("AAE.htm");
    case kModeGridLines: return QStringLiteral("Grid-Rect.htm");
    case kModeGridCircles: return QStringLiteral("Grid-Disk.htm");
    case kModeLightDensity: return QStringLiteral("Profile.htm");
    case kModeCounting: return QStringLiteral("Counting.htm");
    case kModeAngle: return QStringLiteral("Angle.htm");
    case kModePolyline: return QStringLiteral("Polyline.htm");
    case kModeCircle: return QStringLiteral("Circle.htm");
    case kModeAreaPerimeter: return QStringLiteral("AreaPerimeter.htm");
    case kModeCaliper: return QStringLiteral("Caliper.htm");
    case kModePolygon: return QStringLiteral("AreaPerimeter-Polygon.htm");
    default: return {};
  }
}

ScalerValues ScalerFromSettings(const SettingsGroups& groups) {
  const MeterSettings& m = groups.meter;
  ScalerValues v;
  v.pixelSizeX = m.pixelSizeX;
  v.pixelSizeY = m.pixelSizeY;
  v.magnification = m.magnification;
  v.micronsPerUnit = m.micronsPerUnit;
  v.linearUnit = m.linearUnit;
  v.squareUnit = m.squareUnit;
  return v;
}

// The exact inverse of ScalerFromSettings, field by field.
void ScalerToSettings(const ScalerValues& v, SettingsGroups& groups) {
  MeterSettings& m = groups.meter;
  m.pixelSizeX = v.pixelSizeX;
  m.pixelSizeY = v.pixelSizeY;
  m.magnification = v.magnification;
  m.micronsPerUnit = v.micronsPerUnit;
  m.linearUnit = v.linearUnit;
  m.squareUnit = v.squareUnit;
}

LabelOptions LabelOptionsFromSettings(const SettingsGroups& groups) {
  const MeasureSettings& s = groups.measure;
  LabelOptions o;
  // The stored integer flags become booleans: any nonzero value means on.
  o.generate = s.generate != 0;
  o.decimals = s.decimals;
  o.anglePrefix = s.anglePrefix;
  o.totalPrefix = s.totalPrefix;
  o.meanPrefix = s.meanPrefix;
  o.radiusPrefix = s.radiusPrefix;
  o.areaPrefix = s.areaPrefix;
  o.diameterPrefix = s.diameterPrefix;
  o.perimeterPrefix = s.perimeterPrefix;
  o.lengthPrefix = s.lengthPrefix;
  o.area = s.labelArea != 0;
  o.perimeter = s.labelPerimeter != 0;
  o.total = s.labelTotal != 0;
  o.mean = s.labelMean != 0;
  o.radius = s.labelRadius != 0;
  o.diameter = s.labelDiameter != 0;
  return o;
}

void LabelOptionsToSettings(const LabelOptions& o, SettingsGroups& groups) {
  MeasureSettings& s = groups.measure;
  s.generate = o.generate;
  // Decimals are the one value limited on the way back, to kMinDecimals..kMaxDecimals.
  s.decimals = std::clamp(o.decimals, kMinDecimals, kMaxDecimals);
  s.anglePrefix = o.anglePrefix;
  s.totalPrefix = o.totalPrefix;
  s.meanPrefix = o.meanPrefix;
  s.radiusPrefix = o.radiusPrefix;
  s.areaPrefix = o.areaPrefix;
  s.diameterPrefix = o.diameterPrefix;
  s.perimeterPrefix = o.perimeterPrefix;
  s.lengthPrefix = o.lengthPrefix;
  s.labelArea = o.area;
  s.labelPerimeter = o.perimeter;
  s.labelTotal = o.total;
  s.labelMean = o.mean;
  s.labelRadius = o.radius;
  s.labelDiameter = o.diameter;
}

UnitCalibration UnitsFromSettings(const SettingsGroups& groups) {
  return {groups.meter.micronsPerUnit, groups.meter.linearUnit, groups.meter.squareUnit};
}

void GetRowProfile(const CPlanarImage& image, int row, CPointList& samples) {
  // The list is cleared first, so an empty image or a row outside 0..height-1 leaves it empty.
  samples.Clear();
  const int w = image.GetWidth(), channels = image.GetChannels();
  if (image.IsEmpty() || row < 0 || row >= image.GetHeight()) return;
  const size_t offset = size_t(row) * size_t(w);
  // At most kCapacity samples are taken, one per column from x = 0.
  for (int x = 0; x < w && x < CPointList::kCapacity; ++x) {
    int value = 0;
    // Each sample is the largest value over all planes: a pixel with planes 10, 200 and 50 gives
    // 200.
    for (int c = 0; c < channels; ++c) value = std::max<int>(value, image.GetPlane(c)[offset + size_t(x)]);
    samples.Add(x, value);
  }
}

std::vector<std::pair<QPoint, QPoint>> CaliperFigure(QPoint a, QPoint b) {
  const double l = Distance(a, b);
  // Below one pixel no direction exists, and the division below would blow up; no figure is drawn.
  if (l < 1.0) return {};
  // (j, k) is the segment's perpendicular scaled to 32 pixels. Example: a=(0,0), b=(100,0) gives
  // l=100, j=0, k=32, so the crossbars run from (0,32) to (0,-32) and from (100,32) to (100,-32).
  const int j = int(double(a.y() - b.y()) / l * 32.0);
  const int k = int(double(b.x() - a.x()) / l * 32.0);
  const QPoint o(j, k);
  return {{a, b}, {a + o, a - o}, {b + o, b - o}};
}

// ---- the tool -------------------------------------------------------------------------------

CViewMeasure::CViewMeasure(CTeskView& view) : m_view(view), m_samples(std::make_unique<CPointList>()) {}

CViewMeasure::~CViewMeasure() = default;

IMeasureUi* CViewMeasure::Ui() const { return m_view.Doc().Host().MeasureUi(); }
SettingsGroups& CViewMeasure::Groups() const { return m_view.Doc().Host().Groups(); }
bool CViewMeasure::IsStill() const { return m_view.Doc().HasHistory(); }

// With auto zoom on, marks and text are drawn at the display zoom; otherwise at scale 1.
double CViewMeasure::DrawScale() const { return Groups().overlay.autoZoom ? m_view.DisplayZoom() : 1.0; }

void CViewMeasure::BuildCommands(CommandMap& m) {
  const auto still = [this](CmdUI& ui) { ui.Enable(IsStill()); };
  for (const ModeCommand& c : kModeCommands) {
    m.On(c.id, [this, mode = c.mode](uint32_t) { BeginMode(mode); });
    m.OnUpdate(c.id, [this, mode = c.mode](CmdUI& ui) {
      ui.Enable(IsStill());
      ui.SetCheck(Mode() == mode);
    });
  }
  // Ends the current mode; enabled only while one is active.
  m.On(32975, [this](uint32_t) { BeginMode(kModeNone); });
  m.OnUpdate(32975, [this](CmdUI& ui) { ui.Enable(IsStill() && Mode() != kModeNone); });
  m.On(32848, [this](uint32_t) { OnClearMeasurements(); });
  m.OnUpdate(32848, still);
  m.On(32834, [this](uint32_t) { OnDrawGrid(0); });
  m.OnUpdate(32834, still);
  m.On(32836, [this](uint32_t) { OnDrawGrid(1); });
  m.OnUpdate(32836, still);
  m.On(32838, [this](uint32_t) { OnGridOptions(); });
  m.OnUpdate(32838, still);
  m.On(32987, [this](uint32_t) { OnOverlaySize(); });
  // Overlay Size and the magnifications dialog stay enabled in live video too.
  m.OnUpdate(32987, [](CmdUI& ui) { ui.Enable(); });
  m.On(32914, [this](uint32_t) { OnMagnificationsAndUnits(); });
  m.OnUpdate(32914, [](CmdUI& ui) { ui.Enable(); });
}

void CViewMeasure::BeginMode(int mode) {
  // Live video has no image history to measure on.
  if (!IsStill()) return;
  const bool wasActive = Mode() != kModeNone;
  // Ends whatever mouse mode the view had before the new one is set.
  m_view.EndMouseMode();
  // The marks of the mode that ends go with a repaint.
  if (wasActive) m_view.viewport()->update();
  m_leftDown = false;
  m_profileCurve.clear();
  if (mode == kModeNone) {
    m_view.m_measurePoints.clear();
    return;
  }
  if (IMeasureUi* ui = Ui()) ui->ShowGuidePage(GuidePageOfMode(mode));
  // Entering Light Density keeps the collected points; every other mode starts with none.
  if (mode != kModeLightDensity) m_view.m_measurePoints.clear();
  // From here the view sends its mouse events to this tool for the chosen mode.
  m_view.SetMouseTool(mode, this);
  m_view.viewport()->setCursor(Qt::CrossCursor);
}

void CViewMeasure::OnModeEnded(CTeskView& view) {
  // A mode change never finishes a measurement: its points are dropped.
  view.m_measurePoints.clear();
  m_profileCurve.clear();
  m_leftDown = false;
  view.viewport()->unsetCursor();
}

void CViewMeasure::AddPoint(QPoint client) {
  // Points beyond kCapacity are dropped without notice, which also caps a long freehand trace.
  if (m_view.m_measurePoints.size() < size_t(CPointList::kCapacity)) m_view.m_measurePoints.push_back(client);
}

void CViewMeasure::OnButtonDown(CTeskView& view, QPoint p, Qt::MouseButton button) {
  if (button != Qt::LeftButton || !IsStill()) return;
  m_leftDown = true;
  m_ptLast = p;
  m_ptUp = p;
  // n is the count before this press, so n + 1 is the count after it.
  const size_t n = view.m_measurePoints.size();
  switch (Mode()) {
    case kModeCalibrate:
    case kModeCaliper:
      AddPoint(p);
      // Calibrate and Caliper finish on the second point, Angle and Circle on the third; the
      // collecting modes wait for a release or a right double click.
      if (n + 1 == 2) FinishMeasurement();
      break;
    case kModeAngle:
    case kModeCircle:
      AddPoint(p);
      if (n + 1 == 3) FinishMeasurement();
      break;
    case kModeCounting:
    case kModePolyline:
    case kModeAreaPerimeter:
    case kModePolygon:
      AddPoint(p);
      break;
    case kModeLightDensity:
      // Light Density redraws its rubber-band profile for the pressed row and commits it on
      // release.
      UpdateProfile(p);
      break;
    default:
      break;  // the grid drag starts at m_ptLast
  }
  view.viewport()->update();
}

void CViewMeasure::OnMouseMove(CTeskView& view, QPoint p) {
  if (!IsStill()) return;
  const std::vector<QPoint>& points = view.m_measurePoints;
  switch (Mode()) {
    case kModeCalibrate:
    case kModeCaliper:
      // The loose end follows the mouse once the first point exists, but only away from that
      // point.
      if (points.size() == 1 && p != points[0]) m_ptLast = p;
      break;
    case kModeGridLines:
    case kModeGridCircles:
      // While dragging a grid, m_ptUp tracks the far corner; the press point stays in m_ptLast.
      if (m_leftDown) m_ptUp = p;
      break;
    case kModeLightDensity:
      if (m_leftDown) UpdateProfile(p);
      break;
    case kModeAngle:
      if (points.size() == 1 || points.size() == 2) m_ptLast = p;
      break;
    case kModePolyline:
    case kModePolygon:
      if (!points.empty()) m_ptLast = p;
      break;
    case kModeAreaPerimeter:
      if (m_leftDown) AddPoint(p);  // the freehand trace
      break;
    default:
      // Other modes leave the viewport alone.
      return;
  }
  view.viewport()->update();
}

void CViewMeasure::OnButtonUp(CTeskView& view, QPoint p, Qt::MouseButton button) {
  if (button != Qt::LeftButton || !IsStill()) return;
  m_leftDown = false;
  switch (Mode()) {
    case kModeGridLines:
    case kModeGridCircles: {
      const int kind = Mode() == kModeGridCircles ? 1 : 0;
      m_ptUp = p;
      // Both corners are converted to image coordinates before measuring the drag.
      int ux = m_ptUp.x(), uy = m_ptUp.y(), lx = m_ptLast.x(), ly = m_ptLast.y();
      view.ClientToImage(ux, uy);
      view.ClientToImage(lx, ly);
      // The spacing is the larger of the two offsets: a drag from (10,10) to (40,25) in image
      // pixels gives 30.
      const int d = std::max(std::abs(ux - lx), std::abs(uy - ly));
      // The mouse mode ends before the grid dialog opens, so the rubber band is gone behind it.
      view.EndMouseMode();
      view.viewport()->update();
      // A drag of one pixel or less asks for nothing.
      if (d > 1) FinishGridByMouse(kind, lx, ly, d);
      break;
    }
    case kModeLightDensity:
      DrawLightDensity(p);
      break;
    case kModeAreaPerimeter:
      // A freehand trace ends when the button is released.
      FinishMeasurement();
      break;
    default:
      break;
  }
}

void CViewMeasure::OnDoubleClick(CTeskView& view, QPoint p, Qt::MouseButton button) {
  // The second press of a double click.
  if (button == Qt::RightButton) {
    // A right double click ends a measurement in any mode.
    OnRightDoubleClick();
  } else if (button == Qt::LeftButton) {
    // Counting and the other collecting modes take the second click as a point too.
    OnButtonDown(view, p, button);
  }
}

void CViewMeasure::OnRightDoubleClick() {
  if (!IsStill() || Mode() == kModeNone) return;
  // Counting and Polyline points are measured first, then the mode ends and the points go.
  FinishMeasurement();
  m_view.EndMouseMode();
  m_view.m_measurePoints.clear();
  m_view.viewport()->update();
}

// ---- finishing -------------------------------------------------------------------------------

template <typename Draw>
int CViewMeasure::EditGraphics(Draw&& draw) {
  CImageHistory* history = m_view.Doc().History();
  if (!history) return 0;
  // The drawing goes into a copy of the graphics plane, and history->Edit runs only when it
  // succeeded, so a refused figure leaves no undo step.
  std::unique_ptr<CImageMatrix> plane = history->GetCurrentImage()->GetGraphicsMatrix();
  if (!plane || !draw(*plane)) return 0;
  history->Edit([&](const CPlanarImage&, CPlanarImage& target) { return target.SetGraphicsPlane(*plane); });
  // Reports 1 once the drawing succeeded; the Edit's own result is not consulted.
  return 1;
}

void CViewMeasure::Redraw(long hint) {
  CTeskDoc& doc = m_view.Doc();
  doc.UpdateAllViews(nullptr, hint);
  // Every measurement or drawing also marks the document as differing from its file.
  doc.SetModifiedFlag(true);
}

void CViewMeasure::AddMeasurement(const MEASUREITEMINFO& item) {
  m_view.Doc().m_measurements.push_back(item);
  if (IMeasureUi* ui = Ui()) ui->AddMeasurementRow(item);
}

void CViewMeasure::FinishMeasurement() {
  CImageHistory* history = m_view.Doc().History();
  if (!history) return;
  const int mode = Mode();
  const SettingsGroups& groups = Groups();
  const double s = DrawScale();
  const double textSize = groups.overlay.textSize;
  const int lineWidth = groups.overlay.lineWidth;

  CPointList points;
  // The view keeps client coordinates; each is converted to image coordinates before measuring.
  for (const QPoint& c : m_view.m_measurePoints) {
    int x = c.x(), y = c.y();
    m_view.ClientToImage(x, y);
    points.Add(x, y);
  }
  if (mode == kModeCalibrate) {
    // Calibration ends the mode and drops its points before its dialog opens, whatever the
    // dialog's answer.
    m_view.EndMouseMode();
    m_view.m_measurePoints.clear();
    Calibrate(points);
    return;
  }

  // The image's own calibration scales lengths and areas; the defaults stand only if the history
  // supplies none.
  double px = 1.0, py = 1.0, magnification = 0.0;
  history->GetCalibration(&px, &py, &magnification);
  MeasuredValues v;
  int ok = 0;
  switch (mode) {
    case kModeCounting: {
      int count = 0;
      ok = EditGraphics([&](CImageMatrix& g) { return g.MeasureCount(points, &count, s, textSize, lineWidth); });
      v.first = count;
      break;
    }
    case kModeAngle:
      ok = EditGraphics([&](CImageMatrix& g) { return g.MeasureAngle(points, &v.first, s, lineWidth); });
      break;
    case kModePolyline:
      ok = EditGraphics(
          [&](CImageMatrix& g) { return g.MeasurePolyline(points, &v.first, &v.second, px, py, s, lineWidth); });
      break;
    case kModeCircle:
      ok = EditGraphics([&](CImageMatrix& g) { return g.MeasureRadius(points, &v.first, px, py, s, lineWidth); });
      break;
    case kModeAreaPerimeter:
    case kModePolygon:
      ok = EditGraphics(
          [&](CImageMatrix& g) { return g.MeasureArea(points, &v.first, &v.second, px, py, s, lineWidth); });
      break;
    case kModeCaliper:
      ok = EditGraphics([&](CImageMatrix& g) { return g.MeasureLength(points, &v.first, px, py, s, lineWidth); });
      break;
    default:
      // Modes without a measurement leave points and marks as they are.
      return;
  }
  if (ok) {
    const UnitCalibration units = UnitsFromSettings(groups);
    // The records and the label use the current unit settings; the label sits at the last
    // rubber-band position, in client coordinates.
    for (const MEASUREITEMINFO& item : MeasurementRecords(mode, v, units)) AddMeasurement(item);
    if (const auto label = MeasurementLabel(mode, v, LabelOptionsFromSettings(groups), units))
      if (IMeasureUi* ui = Ui()) ui->AddLabel(m_view, m_ptLast, *label);
  }
  // Counting and Polyline collect on until the right double click.
  if (mode != kModeCounting && mode != kModePolyline) m_view.m_measurePoints.clear();
  // A refused measurement changed nothing: only its marks go.
  if (ok)
    Redraw(kHintRedraw);
  else
    m_view.viewport()->update();
}

void CViewMeasure::Calibrate(const CPointList& points) {
  // Needs exactly the two points of the calibration segment; the points must differ by a positive
  // distance.
  if (points.GetCount() != 2) return;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  points.GetAt(0, &x0, &y0);
  points.GetAt(1, &x1, &y1);
  const double distance = Distance({x0, y0}, {x1, y1});
  IMeasureUi* ui = Ui();
  if (!(distance > 0.0) || !ui) return;
  ScalerTestValues test;
  // A cancelled test, or one whose micronsPerUnit is not positive, leaves the calibration
  // unchanged.
  if (!ui->RunScalerTest(test) || !(test.micronsPerUnit > 0.0)) return;
  const auto pixelSize = CalibratedPixelSize(test.knownLength, test.micronsPerUnit, distance);
  if (!pixelSize) return;
  MeterSettings& meter = Groups().meter;
  meter.linearUnit = test.linearUnit;
  meter.squareUnit = test.squareUnit;
  meter.micronsPerUnit = test.micronsPerUnit;
  meter.magnification = test.magnification;
  // One value serves both axes, since the segment gives a single length per pixel.
  meter.pixelSizeX = meter.pixelSizeY = *pixelSize;
  // The current image's calibration is set too, so its next measurements use the new pixel size.
  m_view.Doc().History()->SetCalibration(&*pixelSize, &*pixelSize, &test.magnification);
  ui->CalibrationChanged();
  Redraw(kHintRedraw);
}

// ---- Light Density ----------------------------------------------------------------------------

void CViewMeasure::UpdateProfile(QPoint client) {
  // Only the image row under the press matters; x is converted but not used for the profile.
  CImageHistory* history = m_view.Doc().History();
  int x = client.x(), y = client.y();
  m_view.ClientToImage(x, y);
  CPointList& samples = *m_samples;
  GetRowProfile(*history->GetCurrentImage(), y, samples);
  m_profileCurve.clear();
  const int count = samples.GetCount();
  if (count == 0) return;
  const auto sample = [&](int i) {
    int sx = 0, v = 0;
    samples.GetAt(i, &sx, &v);
    return v;
  };
  // The curve's band is anchored to the client row of the mouse, not the image row.
  const int row = client.y();
  if (m_view.IsFitToWindow()) {
    const QRect fit = m_view.FitRect();
    const double zoom = m_view.DisplayZoom();
    // In fit mode the band and the sample heights shrink with the zoom: at zoom 2 the band is 64
    // pixels and a sample of 200 rises 100 pixels.
    m_bandHeight = int(kProfileBand / zoom);
    m_bandLeft = QPoint(fit.x(), row);
    m_bandRight = QPoint(fit.x() + fit.width(), row);
    const int base = row + m_bandHeight;
    m_profileCurve.push_back({fit.x(), base - int(sample(0) / zoom)});
    const int fw = fit.width();
    // Above zoom 1 the curve takes one point per screen column of the fit rectangle. Example: fw =
    // 400 and 800 samples; column 200 reads sample int(200 / 399 × 799) = 400.
    if (zoom > 1.0) {
      for (int i = 1; i <= fw - 1; ++i)
        m_profileCurve.push_back({fit.x() + i, base - int(sample(int(double(i) / (fw - 1) * (count - 1))) / zoom)});
    } else {
      // Otherwise each sample gets a point, spread across the fit rectangle's width.
      for (int i = 1; i <= count - 1; ++i)
        m_profileCurve.push_back({fit.x() + int(double(i) / (count - 1) * (fw - 1)), base - int(sample(i) / zoom)});
    }
  } else {
    const int cw = m_view.ComposedClientWidth(), cx = m_view.CentreX();
    // Unfitted, one sample is one client pixel and the band is the full 128 pixels, with the image
    // centred on the client area shifted by the centre X.
    m_bandHeight = kProfileBand;
    m_bandLeft = QPoint(cw / 2 - cx, row);
    m_bandRight = QPoint(cw / 2 + m_view.ImageWidth() - cx, row);
    for (int i = 0; i < count; ++i) m_profileCurve.push_back({cw / 2 + i - cx, row + kProfileBand - sample(i)});
  }
}

void CViewMeasure::DrawLightDensity(QPoint client) {
  CImageHistory* history = m_view.Doc().History();
  int x = client.x(), y = client.y();
  m_view.ClientToImage(x, y);
  CPointList& samples = *m_samples;
  GetRowProfile(*history->GetCurrentImage(), y, samples);
  const double s = DrawScale();
  const int lineWidth = Groups().overlay.lineWidth;
  m_profileCurve.clear();
  if (!EditGraphics([&](CImageMatrix& g) {
        // A row outside the graphics plane draws nothing and leaves no undo step.
        if (y < 0 || y >= g.GetHeight()) return 0;
        g.DrawProfile(y, samples, s, lineWidth);
        return 1;
      }))
    return;
  Redraw(kHintRedraw);
}

// ---- commands ---------------------------------------------------------------------------------

void CViewMeasure::OnClearMeasurements() {
  CTeskDoc& doc = m_view.Doc();
  if (!doc.HasHistory()) return;
  // Ends any active measurement first, so no pending points survive the clear.
  BeginMode(kModeNone);
  WaitCursor wait;
  std::vector<CDrawObj*> labels;
  for (const auto& object : doc.Annotations())
    if (object->isMeasurementLabel) labels.push_back(object.get());
  for (CDrawObj* label : labels) doc.RemoveObject(label);  // the returned owner deletes it
  doc.m_measurements.clear();
  if (IMeasureUi* ui = Ui()) ui->ClearMeasurementRows();
  doc.History()->Edit([](const CPlanarImage&, CPlanarImage& target) {
    // Zeroing the graphics plane inside an Edit makes the clear one undo step.
    if (uint8_t* g = target.GetGraphicsPlane()) std::memset(g, 0, target.GetPlaneSize());
    return 1;
  });
  Redraw(kHintImageChanged);
}

void CViewMeasure::OnDrawGrid(int kind) {
  CImageHistory* history = m_view.Doc().History();
  if (!history) return;
  const SettingsGroups& groups = Groups();
  // Kind 1 selects the circle grid, anything else the line grid, indexing the stored origin and
  // spacing.
  const size_t k = kind == 1 ? 1 : 0;
  const int lineWidth = groups.overlay.lineWidth;
  history->Edit([&](const CPlanarImage&, CPlanarImage& target) {
    std::unique_ptr<CImageMatrix> plane = target.GetGraphicsMatrix();
    if (!plane) return 0;
    plane->DrawGrid(int(k), groups.grid.originX[k], groups.grid.originY[k], groups.grid.spacing[k], lineWidth);
    return target.SetGraphicsPlane(*plane);
  });
  Redraw(kHintImageChanged);
}

void CViewMeasure::OnGridOptions() {
  CImageHistory* history = m_view.Doc().History();
  IMeasureUi* ui = Ui();
  if (!history || !ui) return;
  SettingsGroups& groups = Groups();
  GridDialogState state = GridState(groups, *history->GetCurrentImage());
  const IMeasureUi::GridResult result = ui->RunGrid(state);
  // Cancel stores nothing; OK stores and draws; any other answer stores and lets the user drag the
  // grid with the mouse.
  if (result == IMeasureUi::kGridCancel) return;
  StoreGrid(state, groups);
  if (result == IMeasureUi::kGridOk) {
    OnDrawGrid(state.kind);
    return;
  }
  BeginMode(state.kind == 1 ? kModeGridCircles : kModeGridLines);
}

void CViewMeasure::FinishGridByMouse(int kind, int originX, int originY, int spacing) {
  IMeasureUi* ui = Ui();
  CImageHistory* history = m_view.Doc().History();
  if (!ui || !history) return;
  SettingsGroups& groups = Groups();
  const size_t k = kind == 1 ? 1 : 0;
  GridDialogState state = GridState(groups, *history->GetCurrentImage());
  state.values.originX[k] = originX;
  state.values.originY[k] = originY;
  // A dragged spacing is held to the grid's allowed range before the dialog shows it.
  state.values.spacing[k] = std::clamp(spacing, GridValues::kMinSpacing, GridValues::kMaxSpacing);
  state.kind = int(k);
  state.fromMouse = true;
  // The grid from the mouse is stored and drawn only if the user confirms it with OK.
  if (ui->RunGrid(state) != IMeasureUi::kGridOk) return;
  StoreGrid(state, groups);
  OnDrawGrid(state.kind);
}

void CViewMeasure::OnOverlaySize() {
  IMeasureUi* ui = Ui();
  if (!ui) return;
  OverlaySizeSettings& o = Groups().overlay;
  OverlayValues v{o.autoZoom != 0, o.lineWidth, o.textSize};
  if (!ui->RunOverlaySize(v)) return;
  o.autoZoom = v.autoZoom;
  // Line width and text size are kept within their ranges; auto zoom is stored as given.
  o.lineWidth = std::clamp(v.lineWidth, kMinLineWidth, kMaxLineWidth);
  o.textSize = std::clamp(v.textSize, kMinTextSize, kMaxTextSize);
}

void CViewMeasure::OnMagnificationsAndUnits() {
  IMeasureUi* ui = Ui();
  if (!ui) return;
  SettingsGroups& groups = Groups();
  ScalerValues v = ScalerFromSettings(groups);
  const double before = v.magnification;
  // The magnification before the dialog is needed to rescale the pixel sizes after it.
  if (!ui->RunScaler(v)) return;
  // A lens change scales the pixel size.
  v.pixelSizeX = RescaledPixelSize(v.pixelSizeX, before, v.magnification);
  v.pixelSizeY = RescaledPixelSize(v.pixelSizeY, before, v.magnification);
  ScalerToSettings(v, groups);
  ui->CalibrationChanged();
  if (v.applyToFieldGroup) ui->SetFieldGroupCalibration(v.pixelSizeX, v.pixelSizeY, v.magnification);
  // Without that option only the settings, and perhaps the Field Group, change; open images keep
  // their calibration.
  if (!v.applyToOpenImages) return;
  for (CDocument* document : m_view.Doc().Host().Documents()) {
    auto* doc = dynamic_cast<CTeskDoc*>(document);
    // Only documents with an image history are recalibrated; live views are skipped.
    if (!doc || !doc->HasHistory()) continue;
    doc->History()->SetCalibration(&v.pixelSizeX, &v.pixelSizeY, &v.magnification);
    doc->UpdateAllViews(nullptr, kHintRedraw);
    doc->SetModifiedFlag(true);
  }
}

// ---- rubber bands -----------------------------------------------------------------------------

void CViewMeasure::DrawPending(CTeskView& view, QPainter& painter) {
  const SettingsGroups& groups = Groups();
  const auto& c = groups.colors.colors[kGraphicsOverlayColor];
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  // XOR lets the rubber band show against any background colour; the pen takes the overlay colour
  // and at least 1 pixel of width.
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.setPen(QPen(QColor(c[0], c[1], c[2]), std::max(1, int(groups.overlay.lineWidth))));
  painter.setBrush(Qt::NoBrush);
  const std::vector<QPoint>& points = view.m_measurePoints;
  const auto polyline = [&](bool toLast) {
    // One polyline, so that XOR paints each joint once. (A std::vector copy here trips a false
    // GCC 12 -O3 warning.)
    QPolygon line(points.begin(), points.end());
    if (toLast) line << m_ptLast;
    if (line.size() >= 2) painter.drawPolyline(line);
  };
  switch (Mode()) {
    case kModeCalibrate:
    case kModeCaliper:
      // The caliper figure appears once the first point exists and the mouse has moved off it.
      if (points.size() == 1 && m_ptLast != points[0])
        for (const auto& [a, b] : CaliperFigure(points[0], m_ptLast)) painter.drawLine(a, b);
      break;
    case kModeCounting:
    case kModeCircle:
      for (const QPoint& p : points) painter.drawEllipse(p, kMarkRadius, kMarkRadius);
      break;
    case kModeAngle:
    case kModePolyline:
    case kModePolygon:
      // Angle, Polyline and Polygon draw their points joined to the loose end that follows the
      // mouse.
      if (!points.empty()) polyline(true);
      break;
    case kModeAreaPerimeter:
      polyline(false);
      break;
    case kModeLightDensity:
      if (!m_profileCurve.empty()) {
        // The band's zero line at m_bandHeight below the row, then the row itself, then the curve.
        painter.drawLine(m_bandRight + QPoint(0, m_bandHeight), m_bandLeft + QPoint(0, m_bandHeight));
        painter.drawLine(m_bandRight, m_bandLeft);
        painter.drawPolyline(m_profileCurve.data(), int(m_profileCurve.size()));
      }
      break;
    case kModeGridLines:
    case kModeGridCircles: {
      // The grid preview exists only while the button is held.
      if (!m_leftDown) break;
      const QPoint o = m_ptLast;
      const int d = std::max(std::abs(m_ptUp.x() - o.x()), std::abs(m_ptUp.y() - o.y()));
      const int cw = view.ComposedClientWidth(), ch = view.ComposedClientHeight();
      if (Mode() == kModeGridLines && d > 1) {
        // The first line sits at the press position reduced by whole spacings: press x 70 with
        // spacing 30 starts at 10, then 40, 70 and on to the edge.
        for (int x = o.x() - (o.x() / d) * d; x < cw; x += d) painter.drawLine(x, 0, x, ch);
        for (int y = o.y() - (o.y() / d) * d; y < ch; y += d) painter.drawLine(0, y, cw, y);
      } else if (Mode() == kModeGridCircles && d >= 2) {
        // Until the circle's bounding box covers the client area.
        for (int r = d;; r += d) {
          painter.drawEllipse(o, r, r);
          // Stops once the circle's bounding box reaches all four client edges, so even a press in
          // a corner ends.
          if (o.x() - r <= 0 && o.y() - r <= 0 && o.x() + r >= cw && o.y() + r >= ch) break;
        }
      }
      break;
    }
    default:
      break;
  }
  painter.restore();
}

}  // namespace tesk
