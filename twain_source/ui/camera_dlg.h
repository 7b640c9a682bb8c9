#pragma once
// The camera dialog of the data source and its two modal sub-dialogs. They live on the
// source's window thread (ui_thread.h); every handler first takes the source's entry lock,
// which DS_Entry holds for each triplet. A handler that finds the lock taken tries again
// from the event loop a moment later, so that the window thread keeps serving the
// application's thread, which may be waiting for it while holding the lock. No modal loop
// runs under the lock: the sub-dialogs and message boxes are window-modal and not waited
// for, so that a call of the application that comes while one is open is answered at once.
#include <QDialog>
#include <QPointer>
#include <functional>

#include "twain_source/ds_camera.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace tesk::twain {

class CMyDS;
class CPreviewWnd;

// What the dialogs reach: the camera and preview of the enabled source (null while none
// is open), the source for captures and close requests, and its entry lock.
struct DialogSession {
  CMyDS* ds = nullptr;
  CDsCamera* camera = nullptr;
  CPreviewWnd* preview = nullptr;
};

// Every control carries its resource number (the "controlId" property) and is named after it.
template <typename W>
W* Tag(W* w, int id) {
  w->setProperty("controlId", id);
  w->setObjectName(QStringLiteral("c%1").arg(id));
  return w;
}
QWidget* FindControl(QWidget* dialog, int id);
// A limit beside a slider: two decimals, cut toward zero.
inline QString TwoDecimals(float v) { return QString::number(static_cast<int>(v * 100) / 100.0, 'f', 2); }

class CCameraDlg : public QDialog {
 public:
  CCameraDlg(const DsFamilyTraits& traits, DialogSession& session);

  // Runs `work` under the source's entry lock, now or a moment later.
  void Guarded(std::function<void()> work);
  // The open camera, null while none is; read it under the entry lock.
  CDsCamera* Camera() const { return m_session.camera; }
  const DsFamilyTraits& Traits() const { return m_traits; }
  // Text of the range check failure; a message box unless tests replace it.
  std::function<void(const QString&)> warn;

  void InitDialog();  // from the camera's values
  void OnSet();
  void OnTimer();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void timerEvent(QTimerEvent*) override { Guarded([this] { OnTimer(); }); }
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  void ShowValues();
  void OnExposureSlider(int pos);
  void OnGainSlider(int pos);
  void OnGoalSlider(int pos);
  void OnKelvinSlider(int pos);
  void OnLightSource(int id);
  void OnFlip();
  void OnDisplayMode(int id);
  void OnBinning(int id);
  void OnEnableAE();
  void OnToggleAE();
  void OnCapture(int mode);
  void LoadExposure();

  const DsFamilyTraits& m_traits;
  DialogSession& m_session;
  int m_timer = 0;
  float m_exposure = 0, m_exposureMin = 0, m_exposureMax = 0;
  float m_gain = 0, m_gainMin = 0, m_gainMax = 0;
  float m_kelvin = 0, m_kelvinMin = 0, m_kelvinMax = 0;
  int m_lastExposure = -1, m_lastGain = -1, m_lastGoal = -1, m_lastKelvin = -1;

  QPushButton* m_capture = nullptr;
  QPushButton* m_captureFast = nullptr;
  QSpinBox* m_averaging = nullptr;
  QSlider *m_exposureSlider, *m_gainSlider, *m_goalSlider, *m_kelvinSlider;
  QLineEdit *m_exposureEdit[3], *m_gainEdit[3], *m_kelvinEdit[3], *m_goalEdit;
  QButtonGroup *m_light, *m_display, *m_binning = nullptr;
  QCheckBox *m_enableAE, *m_kelvinOn, *m_flipH, *m_flipV;

  friend class CameraDlgTest;
};

// "Manual White Balance": red, green (not in the Tarn build) and blue gains. Made under the
// entry lock (it reads the camera's values); each of its handlers takes the lock through
// the camera dialog it belongs to and finds the camera there.
class CWhiteBalanceDlg : public QDialog {
 public:
  CWhiteBalanceDlg(const DsFamilyTraits& traits, CCameraDlg* owner);
  void OnSet();
  void OnReset();
  void reject() override;  // "Cancel": the gains of opening again

 private:
  int Position(double gain, bool atOpening) const;
  double Value(int pos) const;
  void ShowValues(CDsCamera& camera);
  const DsFamilyTraits& m_traits;
  CCameraDlg* m_owner;
  struct Channel {
    CDsCamera::Param param;
    QSlider* slider = nullptr;
    QLineEdit* edit[3] = {};
    float initial = 0, min = 0, max = 0;
  };
  std::vector<Channel> m_channels;
};

// "Enhance": gamma, saturation and contrast; reaches the camera as the white balance does.
class CEnhanceDlg : public QDialog {
 public:
  explicit CEnhanceDlg(CCameraDlg* owner);
  void OnSet();
  void OnReset();
  void reject() override;

 private:
  void ShowValues(CDsCamera& camera);
  CCameraDlg* m_owner;
  struct Row {
    CDsCamera::Param param;
    QSlider* slider = nullptr;
    QLineEdit* edit[3] = {};
    float initial = 0, min = 0, max = 0;
  };
  std::vector<Row> m_rows;
};

}  // namespace tesk::twain
