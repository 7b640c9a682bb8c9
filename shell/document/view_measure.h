#pragma once
// The measurement modes of a still-image view: the Measure commands that choose a mode, the
// points clicked in client coordinates, the rubber bands that paint draws from that state,
// and the step that draws a finished measurement into the graphics plane (one undo step),
// records its values in the user's unit and adds its label.
#include "imaging/image_history.h"  // before Qt: the history has a member named like a Qt macro

#include <QColor>
#include <QPoint>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "annotation/measure_item.h"
#include "annotation/measure_options.h"
#include "annotation/measure_values.h"
#include "shell/document/tesk_view.h"

namespace tesk {

class CPointList;
class CTeskDoc;
struct SettingsGroups;

// Mouse modes beyond the measurements of measure_values.h.
enum ViewMouseMode : int {
  kModeNone = 0,
  kModeGridLines = 20,
  kModeGridCircles = 21,
  kModeLightDensity = 100,
};

// What the measurement modes need of the program around the view: its dialogs, the Guide,
// the Measurement pane, label annotations and the Field Group. The program implements it;
// tests script it.
class IMeasureUi {
 public:
  enum GridResult { kGridCancel, kGridOk, kGridUseMouse };
  virtual ~IMeasureUi() = default;
  virtual bool RunScalerTest(ScalerTestValues& values) = 0;
  virtual bool RunScaler(ScalerValues& values) = 0;
  virtual GridResult RunGrid(GridDialogState& state) = 0;
  virtual bool RunOverlaySize(OverlayValues& values) = 0;
  virtual void ShowGuidePage(const QString& page) = 0;
  // The Measurement pane.
  virtual void AddMeasurementRow(const MEASUREITEMINFO& item) = 0;
  virtual void ClearMeasurementRows() = 0;
  // A one-line label with the measure options' attributes at a client point of the view.
  virtual void AddLabel(CTeskView& view, QPoint client, const std::string& text) = 0;
  virtual void SetFieldGroupCalibration(double pixelSizeX, double pixelSizeY, double magnification) = 0;
  // A calibration change re-enables the capture panel's preset Update button.
  virtual void CalibrationChanged() = 0;

  // The rest of the view's mouse. The colour a white-balance click on a still image makes of
  // the pixel under it.
  virtual QColor WhiteBalanceTarget() { return Qt::white; }
  // A double click on a still image: a copy of it into the Field Group.
  virtual void AppendToFieldGroup(const CPlanarImage&) {}
  // A double click on live video: File > Capture.
  virtual void Capture() {}
  // The camera took the white balance (mode 11) or exposure (12) of an area: the panels that
  // show them read the camera again, and the selected preset can be updated.
  virtual void CameraAreaApplied(int /*mode*/) {}
};

// The Guide page of a mode; empty for modes without one.
QString GuidePageOfMode(int mode);

// The settings groups as the dialogs edit them, and back.
ScalerValues ScalerFromSettings(const SettingsGroups& groups);
void ScalerToSettings(const ScalerValues& values, SettingsGroups& groups);
LabelOptions LabelOptionsFromSettings(const SettingsGroups& groups);
void LabelOptionsToSettings(const LabelOptions& options, SettingsGroups& groups);
UnitCalibration UnitsFromSettings(const SettingsGroups& groups);

// The samples of Light Density: for each column of the row the largest channel value.
void GetRowProfile(const CPlanarImage& image, int row, CPointList& samples);

// The caliper figure from a to b in client coordinates: the line and a 64-pixel bar across
// each end; nothing for a line shorter than one pixel.
std::vector<std::pair<QPoint, QPoint>> CaliperFigure(QPoint a, QPoint b);

class CViewMeasure : public IViewMouseTool {
 public:
  explicit CViewMeasure(CTeskView& view);
  ~CViewMeasure() override;

  // The Measure commands of the view's message map.
  void BuildCommands(CommandMap& map);

  // Enters a mode as its Measure command does (the point list is cleared except for Light
  // Density); 0 ends the current one.
  void BeginMode(int mode);
  int Mode() const { return m_view.m_nMeasureMode; }
  void FinishMeasurement();
  void OnRightDoubleClick();

  // Commands.
  void OnClearMeasurements();
  void OnDrawGrid(int kind);
  void OnGridOptions();
  void OnOverlaySize();
  void OnMagnificationsAndUnits();
  // The grid of a mouse drag: origin and spacing in image pixels, then the grid dialog.
  void FinishGridByMouse(int kind, int originX, int originY, int spacing);

  // IViewMouseTool.
  void OnButtonDown(CTeskView& view, QPoint client, Qt::MouseButton button) override;
  void OnMouseMove(CTeskView& view, QPoint client) override;
  void OnButtonUp(CTeskView& view, QPoint client, Qt::MouseButton button) override;
  void OnDoubleClick(CTeskView& view, QPoint client, Qt::MouseButton button) override;
  void OnModeEnded(CTeskView& view) override;
  void DrawPending(CTeskView& view, QPainter& painter) override;

  // The rubber-band state, for the tests.
  QPoint LastPoint() const { return m_ptLast; }
  const std::vector<QPoint>& ProfileCurve() const { return m_profileCurve; }

 private:
  IMeasureUi* Ui() const;
  SettingsGroups& Groups() const;
  bool IsStill() const;
  double DrawScale() const;
  void AddPoint(QPoint client);
  void AddMeasurement(const MEASUREITEMINFO& item);
  void Calibrate(const CPointList& points);
  void UpdateProfile(QPoint client);
  void DrawLightDensity(QPoint client);
  // One undo step that draws into the graphics plane; nothing (and no step) when draw
  // returns 0.
  template <typename Draw>
  int EditGraphics(Draw&& draw);
  void Redraw(long hint);

  CTeskView& m_view;
  QPoint m_ptLast, m_ptUp;
  bool m_leftDown = false;
  // The live Light Density profile in client coordinates: the two band lines, then the curve.
  std::vector<QPoint> m_profileCurve;
  QPoint m_bandLeft, m_bandRight;
  int m_bandHeight = 0;
  // Profile samples, allocated once: dragging never allocates.
  std::unique_ptr<CPointList> m_samples;
};

}  // namespace tesk
