#pragma once
// The program's side of the measurement modes: the option and calibration dialogs re-texted
// in the current language, the Guide pages in the Help Desk, the measurement labels, the
// Field Group's calibration, and Measure > Measure Options.
#include "imaging/image_history.h"  // before Qt

#include <QColor>
#include <functional>
#include <optional>

#include "annotation/property_values.h"
#include "shell/document/view_measure.h"

namespace tesk {

class CTeskApp;
struct MeasureSettings;

// The target colour of a white-balance click on a still image: with a camera, the temperature
// colour within 10 kelvin of the one it reports (white when it reports none or no colour is
// that near); without a camera, the colour chosen on Adjust > Image Temperature.
QColor WhiteBalanceTargetColour(bool hasCamera, std::optional<float> kelvin, const QColor& chosen);

// Label attributes of the "Measure" group <-> the Properties sheet's values.
LabelAttributes LabelAttributesFromSettings(const MeasureSettings& s);
void LabelAttributesToSettings(const LabelAttributes& a, MeasureSettings& s);

class MeasureLink : public IMeasureUi {
 public:
  explicit MeasureLink(CTeskApp& app) : m_app(app) {}

  bool RunScalerTest(ScalerTestValues& values) override;
  bool RunScaler(ScalerValues& values) override;
  GridResult RunGrid(GridDialogState& state) override;
  bool RunOverlaySize(OverlayValues& values) override;
  void ShowGuidePage(const QString& page) override;
  void AddMeasurementRow(const MEASUREITEMINFO& item) override;
  void ClearMeasurementRows() override;
  void AddLabel(CTeskView& view, QPoint client, const std::string& text) override;
  void SetFieldGroupCalibration(double pixelSizeX, double pixelSizeY, double magnification) override;
  void CalibrationChanged() override;
  QColor WhiteBalanceTarget() override;
  void AppendToFieldGroup(const CPlanarImage& image) override;
  void Capture() override;
  void CameraAreaApplied(int mode) override;

  // Measure > Measure Options: the label options into the "Measure" group on OK.
  void OnMeasureOptions();

  // The Measurement pane's rows, connected by the pane when it is built.
  std::function<void(const MEASUREITEMINFO&)> onRowAdded;
  std::function<void()> onRowsCleared;

 private:
  CTeskApp& m_app;
};

}  // namespace tesk
