#pragma once
// The measurement option dialogs (measure options, overlay size, grid options) and the
// calibration dialogs (system calibration, two-point calibration). Each edits a copy of its
// values and hands them back only on OK; a value outside its range is refused with a message
// and the dialog stays open.
#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "annotation/measure_options.h"
#include "annotation/measure_values.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace tesk {

class COptionDialog : public QDialog {
 public:
  // The widgets that carry a text of the dialog resource, with their control ids.
  const std::vector<std::pair<QWidget*, uint32_t>>& ControlIds() const { return m_ids; }
  // Where a refusal goes; by default a warning box over the dialog.
  void SetReporter(std::function<void(const QString&)> report) { m_report = std::move(report); }
  QPushButton* OkButton() const { return m_ok; }

 protected:
  COptionDialog(const QString& caption, QWidget* parent);
  template <typename W>
  W* Tag(W* widget, uint32_t id) {
    m_ids.push_back({widget, id});
    return widget;
  }
  QLineEdit* Edit(const QString& text, uint32_t id);
  QCheckBox* Check(const QString& text, uint32_t id, bool on);
  // OK and Cancel under the content.
  void FinishLayout(QVBoxLayout* layout);
  // The edit's number when it lies in lo..hi; otherwise the message, the focus on the edit,
  // and false.
  bool ReadDouble(QLineEdit* edit, double lo, double hi, double* out);
  bool ReadInt(QLineEdit* edit, int lo, int hi, int* out);
  void Refuse(QLineEdit* edit, const QString& text);

 private:
  std::vector<std::pair<QWidget*, uint32_t>> m_ids;
  std::function<void(const QString&)> m_report;
  QPushButton* m_ok = nullptr;
};

// "Measure Options" (210): decimals, label prefixes and which values are labelled.
class CDlgMeasureOptions : public COptionDialog {
 public:
  explicit CDlgMeasureOptions(const LabelOptions& options, QWidget* parent = nullptr);
  const LabelOptions& Options() const { return m_options; }
  // The Properties button (1365) opens the label attributes; disabled without it.
  void SetPropertiesHandler(std::function<void(QWidget*)> handler);
  void accept() override;

 private:
  LabelOptions m_options;
  QLineEdit* m_decimals;
  std::vector<std::pair<QLineEdit*, std::string*>> m_prefixes;
  std::vector<std::pair<QCheckBox*, bool*>> m_switches;
  QCheckBox* m_generate;
  QPushButton* m_properties;
  std::function<void(QWidget*)> m_onProperties;
};

// "Overlay Size" (196).
class CDlgOverlaySize : public COptionDialog {
 public:
  explicit CDlgOverlaySize(const OverlayValues& values, QWidget* parent = nullptr);
  const OverlayValues& Values() const { return m_values; }
  void accept() override;

 private:
  OverlayValues m_values;
  QCheckBox* m_autoZoom;
  QLineEdit* m_lineWidth;
  QLineEdit* m_textSize;
};

// "Grid Options" (231). Ends with OK (draw the chosen kind) or, after "Use Mouse", rejected
// with State().useMouse set.
class CDlgGrid : public COptionDialog {
 public:
  explicit CDlgGrid(const GridDialogState& state, QWidget* parent = nullptr);
  const GridDialogState& State() const { return m_state; }
  void accept() override;

  // The controls, for the tests.
  QLineEdit* SpacingEdit() const { return m_spacing; }
  QLineEdit* OriginXEdit() const { return m_originX; }
  QLineEdit* OriginYEdit() const { return m_originY; }
  QRadioButton* PixelRadio() const { return m_pixel; }
  QRadioButton* MetricRadio() const { return m_metric; }
  QRadioButton* KindRadio(int kind) const { return kind ? m_circular : m_rectangular; }
  QPushButton* OriginButton(int i) const { return m_origins[size_t(i)]; }
  QPushButton* UseMouseButton() const { return m_useMouse; }

 private:
  int Units() const;
  void Show();
  // The edits into the kind's values; false (with the message) when one is refused.
  bool TakeBack(int kind);
  void OnKind(int kind);

  GridDialogState m_state;
  int m_currentKind = 0;
  int m_shownUnits = kGridPixel;
  std::array<QString, 3> m_shownTexts;  // origin x, origin y, spacing as last shown
  QLineEdit *m_spacing, *m_originX, *m_originY;
  QRadioButton *m_pixel, *m_metric, *m_rectangular, *m_circular;
  std::vector<QPushButton*> m_origins;
  QPushButton* m_useMouse;
};

// "System Micrometer" (139): the system calibration.
class CDlgScaler : public COptionDialog {
 public:
  explicit CDlgScaler(const ScalerValues& values, QWidget* parent = nullptr);
  const ScalerValues& Values() const { return m_values; }
  void accept() override;

 private:
  ScalerValues m_values;
  QLineEdit *m_pixelSize, *m_magnification, *m_micronsPerUnit, *m_linearUnit, *m_squareUnit;
  QCheckBox *m_openImages, *m_fieldGroup;
};

// "Micrometer Calibration" (143): the known length between the two clicked points.
class CDlgScalerTest : public COptionDialog {
 public:
  explicit CDlgScalerTest(const ScalerTestValues& values, QWidget* parent = nullptr);
  const ScalerTestValues& Values() const { return m_values; }
  void accept() override;

 private:
  ScalerTestValues m_values;
  QLineEdit *m_knownLength, *m_magnification, *m_micronsPerUnit, *m_linearUnit, *m_squareUnit;
};

}  // namespace tesk
