#pragma once
// The three camera control panels of the control panel: Camera Control (exposure, gain,
// gamma, flat field), Camera Control Extended (colour gains, saturation, contrast) and
// Image Orientation (flips, rotation). Each is bound to the current camera by
// ResetForCamera and re-reads it in UpdateFromCamera; after each change it calls its
// notify function, with which the Capture panel offers Update for the selected preset.
//
// Thread-bound: the user-interface thread.
#include <QWidget>
#include <array>
#include <functional>

#include "camera/panel_scales.h"
#include "camera/ui/panel_widgets.h"

class QButtonGroup;
class QCheckBox;
class QRadioButton;

namespace tesk {

class CEzUsbCamera;
class ICameraPanelsHost;

// A panel of the control panel: Enter and Escape never close it, and they are the panel's
// keys while it has the focus, ahead of the main window's accelerators (Escape there
// switches to full screen).
class CameraPanel : public QWidget {
 public:
  explicit CameraPanel(QWidget* parent) : QWidget(parent) {}
  void SetNotify(std::function<void()> notify) { m_notify = std::move(notify); }

 protected:
  bool CameraOpen() const;
  void NotifyCapturePanel() {
    if (m_notify) m_notify();
  }
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

  CEzUsbCamera* m_camera = nullptr;
  std::function<void()> m_notify;
};

class CDlgControlCamera : public CameraPanel {
 public:
  static constexpr uint32_t kDialogId = 177;
  enum Param { kExposure, kGain, kGamma };

  explicit CDlgControlCamera(QWidget* parent = nullptr);
  void ResetForCamera(CEzUsbCamera* camera);
  void UpdateFromCamera();
  // The continuous auto exposure's new value, from the previewing view.
  void ShowExposure(float ms);
  // Enter (and Escape): the three typed values, clamped, go to the camera.
  void OnOK();

  ParamRow& Row(Param p) { return m_rows[p]; }
  QCheckBox* FlatField() const { return m_flatField; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void OnSlider(Param p);
  void OnEdit(Param p);
  // The typed value clamped and shown; false when the text is no number (the edit then
  // shows the camera's value again).
  bool TypedValue(Param p, double* value);
  void Apply(Param p, double value);
  void OnFlatField();
  PanelScale Scale(Param p) const;

  std::array<ParamRow, 3> m_rows;
  std::array<double, 3> m_min{}, m_max{}, m_value{};
  QCheckBox* m_flatField;
};

class CDlgControlEx : public CameraPanel {
 public:
  static constexpr uint32_t kDialogId = 205;
  enum Param { kRed, kGreen, kBlue, kSaturation, kContrast };

  explicit CDlgControlEx(QWidget* parent = nullptr);
  void ResetForCamera(CEzUsbCamera* camera);
  void UpdateFromCamera();

  ParamRow& Row(Param p) { return m_rows[p]; }

 private:
  void OnSlider(Param p);
  // While typing: a number within the range takes effect, the text stays as typed.
  void OnEdit(Param p, const QString& text);
  // Enter or focus out: the number clamped into the range and shown so; a text that is no
  // number shows the current value again.
  void OnCommit(Param p);
  void Apply(Param p, double value);
  PanelScale Scale(Param p) const;
  bool Read(Param p, float* value, float* min, float* max) const;

  std::array<ParamRow, 5> m_rows;
  std::array<double, 5> m_min{}, m_max{}, m_value{};
  bool m_tarn = false;
};

class CDlgControlGeometry : public CameraPanel {
 public:
  static constexpr uint32_t kDialogId = 186;

  CDlgControlGeometry(ICameraPanelsHost& host, QWidget* parent = nullptr);
  void ResetForCamera(CEzUsbCamera* camera);
  void UpdateFromCamera();

  QRadioButton* Rotation(int index) const { return m_rotation[size_t(index)]; }
  QCheckBox* Horizontal() const { return m_horizontal; }
  QCheckBox* Vertical() const { return m_vertical; }

 private:
  void OnFlip();
  void OnRotate(int index);

  ICameraPanelsHost& m_host;
  QButtonGroup* m_rotationGroup;
  std::array<QRadioButton*, 4> m_rotation{};
  QCheckBox* m_horizontal;
  QCheckBox* m_vertical;
};

}  // namespace tesk
