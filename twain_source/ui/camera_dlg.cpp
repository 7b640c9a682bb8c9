/*
 * Builds and runs a data source's camera dialog: exposure, gain, goal brightness and temperature
 * sliders, each with minimum, current and maximum fields, plus radio groups, check boxes and
 * buttons for the other camera settings, capture and the white-balance and enhance sub-dialogs.
 * Every handler that touches the camera goes through Guarded, which takes the source's entry lock,
 * retries on a short timer while another holder has it, and runs the work directly when HeldHere
 * reports the lock as already held. InitDialog copies the camera's values into the controls and
 * cached fields and starts a one-second timer; later handlers update those fields and redraw
 * through ShowValues. The m_last fields keep each slider's last applied position so a repeated
 * signal at that position does not reach the camera. Closing, Escape and Cancel all become a close
 * request to the source.
 */
#include "twain_source/ui/camera_dlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "twain_source/my_ds.h"
#include "twain_source/ui/preview_wnd.h"
#include "twain_source/ui/slider_scales.h"

namespace tesk::twain {
namespace {

// Delay in milliseconds before Guarded tries the entry lock again.
constexpr int kRetryMs = 5;

QSlider* MakeSlider(int id, int page, int line) {
  auto* s = Tag(new QSlider(Qt::Horizontal), id);
  s->setPageStep(page);
  s->setSingleStep(line);
  return s;
}

QLineEdit* MakeEdit(int id, bool readOnly) {
  auto* e = Tag(new QLineEdit, id);
  e->setReadOnly(readOnly);
  e->setMaximumWidth(80);
  return e;
}

// Minimum, current and maximum fields beside a slider.
QWidget* SliderRow(QSlider* slider, QLineEdit* edits[3]) {
  // The slider spans the three columns of the first grid row; the fields sit below it as minimum,
  // current, maximum.
  auto* row = new QWidget;
  auto* grid = new QGridLayout(row);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(slider, 0, 0, 1, 3);
  for (int i = 0; i < 3; ++i) grid->addWidget(edits[i], 1, i);
  return row;
}

// Truncates toward zero, so 12.9 shows as "12" and -0.5 as "0".
QString Whole(float v) { return QString::number(static_cast<int>(v)); }

// Qt stacks override cursors, so every set must be matched by exactly one restore.
void SetWaitCursor(bool on) {
  if (on)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

// Restores the cursor on every way out of a handler, early returns included.
struct WaitCursor {
  WaitCursor() { SetWaitCursor(true); }
  ~WaitCursor() { SetWaitCursor(false); }
};

}  // namespace

// Searches all descendants in findChildren order and returns the first match; a widget with no
// controlId property reads as 0, so asking for id 0 returns the first untagged widget.
QWidget* FindControl(QWidget* dialog, int id) {
  for (QWidget* w : dialog->findChildren<QWidget*>())
    if (w->property("controlId").toInt() == id) return w;
  return nullptr;
}

CCameraDlg::CCameraDlg(const DsFamilyTraits& traits, DialogSession& session)
    : QDialog(nullptr), m_traits(traits), m_session(session) {
  Tag(this, 1200);
  setWindowTitle(traits.name);
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
  // Not waited for: the handler that warns holds the entry lock.
  warn = [this](const QString& text) {
    // open() does not wait, and WA_DeleteOnClose frees the box once it is dismissed.
    auto* box = new QMessageBox(QMessageBox::Warning, m_traits.name, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  };
  auto* top = new QVBoxLayout(this);

  auto* captureRow = new QHBoxLayout;
  // The first button passes mode 1 to OnCapture and the fast one passes 0; both values go straight
  // to SetCaptureMode.
  m_capture = Tag(new QPushButton(traits.hasStill ? "Capture Full" : "Capture"), 1);
  captureRow->addWidget(m_capture);
  connect(m_capture, &QPushButton::clicked, this, [this] { OnCapture(1); });
  if (traits.hasStill) {
    m_captureFast = Tag(new QPushButton("Capture Fast"), 1350);
    captureRow->addWidget(m_captureFast);
    connect(m_captureFast, &QPushButton::clicked, this, [this] { OnCapture(0); });
  }
  if (traits.hasAveraging) {
    captureRow->addWidget(new QLabel("Frame Averaging"));
    m_averaging = Tag(new QSpinBox, 1317);
    m_averaging->setRange(1, 255);
    captureRow->addWidget(m_averaging);
    connect(m_averaging, &QSpinBox::valueChanged, this, [this](int v) {
      Guarded([this, v] {
        // The camera is checked inside the work because the work may run after a retry, when the
        // camera may have closed.
        if (m_session.camera) m_session.camera->SetAveraging(v);
      });
    });
  }
  auto* set = Tag(new QPushButton("Set"), 1325);
  captureRow->addWidget(set);
  connect(set, &QPushButton::clicked, this, [this] { Guarded([this] { OnSet(); }); });
  top->addLayout(captureRow);

  // Adds a titled group box to the top layout and returns the layout inside it.
  auto group = [&](const char* title) {
    auto* g = new QGroupBox(title);
    top->addWidget(g);
    return new QVBoxLayout(g);
  };
  m_exposureSlider = MakeSlider(1251, 1000, 10);
  m_exposureEdit[0] = MakeEdit(1254, true);
  m_exposureEdit[1] = MakeEdit(1255, false);
  m_exposureEdit[2] = MakeEdit(1256, true);
  group("Exposure (ms)")->addWidget(SliderRow(m_exposureSlider, m_exposureEdit));
  m_gainSlider = MakeSlider(1257, 8, 1);
  m_gainEdit[0] = MakeEdit(1258, true);
  m_gainEdit[1] = MakeEdit(1259, false);
  m_gainEdit[2] = MakeEdit(1260, true);
  group("Gain")->addWidget(SliderRow(m_gainSlider, m_gainEdit));

  // Button ids in the group are positions in the list (0, 1, 2), not control ids, so "50Hz" is id
  // 1; idClicked passes that index, and InitDialog uses the camera's values directly as such
  // indices.
  auto radios = [&](QVBoxLayout* box, std::initializer_list<std::pair<int, const char*>> items) {
    auto* bg = new QButtonGroup(this);
    auto* row = new QHBoxLayout;
    int index = 0;
    for (const auto& [id, text] : items) {
      auto* r = Tag(new QRadioButton(text), id);
      bg->addButton(r, index++);
      row->addWidget(r);
    }
    box->addLayout(row);
    return bg;
  };
  m_light = radios(group("Light Source Frequency"), {{1308, "DC"}, {1309, "50Hz"}, {1310, "60Hz"}});

  auto* ae = group("Continuous Auto Exposure");
  m_enableAE = Tag(new QCheckBox("Enable"), 1306);
  ae->addWidget(m_enableAE);
  ae->addWidget(new QLabel("Goal Brightness"));
  m_goalSlider = MakeSlider(1320, 16, 1);
  // The goal range 0 to 255 matches the check in OnSet.
  m_goalSlider->setRange(0, 255);
  auto* goalRow = new QHBoxLayout;
  goalRow->addWidget(new QLabel("0"));
  goalRow->addWidget(m_goalSlider);
  goalRow->addWidget(new QLabel("255"));
  m_goalEdit = MakeEdit(1334, false);
  goalRow->addWidget(m_goalEdit);
  ae->addLayout(goalRow);

  auto* wb = group("White Balance");
  auto* wbRow = new QHBoxLayout;
  auto* area = Tag(new QPushButton("Area Based"), 1301);
  auto* manual = Tag(new QPushButton("Manual"), 1319);
  auto* global = Tag(new QPushButton("Global"), 1269);
  wbRow->addWidget(area);
  wbRow->addWidget(manual);
  wbRow->addWidget(global);
  wb->addLayout(wbRow);

  auto* kelvin = group("Light Source Temperature (Kelvin)");
  m_kelvinSlider = MakeSlider(1328, 8, 1);
  m_kelvinEdit[0] = MakeEdit(1329, true);
  m_kelvinEdit[1] = MakeEdit(1330, false);
  m_kelvinEdit[2] = MakeEdit(1331, true);
  kelvin->addWidget(SliderRow(m_kelvinSlider, m_kelvinEdit));
  m_kelvinOn = Tag(new QCheckBox("Apply to White Balance"), 1327);
  kelvin->addWidget(m_kelvinOn);

  // A maxBinning of 2 gives three choices and 1 gives two; any other value builds no group and
  // leaves m_binning null, which InitDialog and the connections below check.
  if (traits.maxBinning == 2)
    m_binning = radios(group("Binning && Subsampling"), {{1321, "None"}, {1322, "2x"}, {1323, "4x"}});
  else if (traits.maxBinning == 1)
    m_binning = radios(group("Subsampling"), {{1321, "None"}, {1322, "2x"}});

  auto* flip = group("Flip");
  auto* flipRow = new QHBoxLayout;
  m_flipH = Tag(new QCheckBox("Horizontal"), 1311);
  m_flipV = Tag(new QCheckBox("Vertical"), 1312);
  flipRow->addWidget(m_flipH);
  flipRow->addWidget(m_flipV);
  flip->addLayout(flipRow);
  m_display = radios(group("Display Mode"), {{1332, "Browse"}, {1333, "Focus"}});

  auto* bottom = new QHBoxLayout;
  auto* enhance = Tag(new QPushButton("Enhance"), 1347);
  auto* toggle = Tag(new QPushButton("Toggle Auto Exposure"), 1037);
  bottom->addWidget(enhance);
  bottom->addWidget(toggle);
  top->addLayout(bottom);

  // The position is captured by value because Guarded may run the work later from a timer.
  connect(m_exposureSlider, &QSlider::valueChanged, this, [this](int p) { Guarded([=, this] { OnExposureSlider(p); }); });
  connect(m_gainSlider, &QSlider::valueChanged, this, [this](int p) { Guarded([=, this] { OnGainSlider(p); }); });
  connect(m_goalSlider, &QSlider::valueChanged, this, [this](int p) { Guarded([=, this] { OnGoalSlider(p); }); });
  connect(m_kelvinSlider, &QSlider::valueChanged, this, [this](int p) { Guarded([=, this] { OnKelvinSlider(p); }); });
  connect(m_light, &QButtonGroup::idClicked, this, [this](int id) { Guarded([=, this] { OnLightSource(id); }); });
  connect(m_display, &QButtonGroup::idClicked, this, [this](int id) { Guarded([=, this] { OnDisplayMode(id); }); });
  if (m_binning)
    connect(m_binning, &QButtonGroup::idClicked, this, [this](int id) { Guarded([=, this] { OnBinning(id); }); });
  connect(m_flipH, &QCheckBox::clicked, this, [this] { Guarded([this] { OnFlip(); }); });
  connect(m_flipV, &QCheckBox::clicked, this, [this] { Guarded([this] { OnFlip(); }); });
  connect(m_enableAE, &QCheckBox::clicked, this, [this] { Guarded([this] { OnEnableAE(); }); });
  connect(toggle, &QPushButton::clicked, this, [this] { Guarded([this] { OnToggleAE(); }); });
  connect(m_kelvinOn, &QCheckBox::clicked, this, [this] {
    Guarded([this] {
      if (m_session.camera) m_session.camera->SetKelvinOn(m_kelvinOn->isChecked());
    });
  });
  connect(global, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      if (!m_session.camera) return;
      WaitCursor wait;
      m_session.camera->WhiteBalanceFull();
    });
  });
  connect(area, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      // Area-based balance only switches the preview into pick mode; nothing is sent to the camera
      // here.
      if (m_session.preview) m_session.preview->SetPickMode(true);
    });
  });
  // The sub-dialogs are window-modal and not waited for: the entry lock is let go as soon
  // as they are open, and each of their handlers takes it again.
  auto openModal = [](QDialog* dlg) {
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->open();
  };
  connect(manual, &QPushButton::clicked, this, [this, openModal] {
    Guarded([this, openModal] {
      // The sub-dialog gets this dialog as owner and reaches the camera through it.
      if (m_session.camera) openModal(new CWhiteBalanceDlg(m_traits, this));
    });
  });
  connect(enhance, &QPushButton::clicked, this, [this, openModal] {
    Guarded([this, openModal] {
      if (m_session.camera) openModal(new CEnhanceDlg(this));
    });
  });
  auto shortcut = [this](const char* keys, std::function<void()> f) {
    connect(new QShortcut(QKeySequence(keys), this), &QShortcut::activated, this, f);
  };
  // Ctrl+C calls OnCapture, which takes the lock itself; Ctrl+W and Ctrl+E click their buttons, so
  // they run exactly the buttons' handlers.
  shortcut("Ctrl+C", [this] { OnCapture(1); });
  shortcut("Ctrl+W", [global] { global->click(); });
  shortcut("Ctrl+E", [toggle] { toggle->click(); });
  // The dialog always opens at the screen's top-left corner.
  move(0, 0);
}

// Runs work under the source's entry lock and releases it afterwards; m_session.ds must be set,
// since it is dereferenced before anything else.
void CCameraDlg::Guarded(std::function<void()> work) {
  CMyDS& ds = *m_session.ds;
  // A handler run from inside a triplet or another handler of this thread: under that hold.
  if (ds.HeldHere()) return work();
  if (!ds.TryEnter()) {
    // The work is moved into a timer tied to this dialog, so a destroyed dialog drops it;
    // otherwise it retries every 5 ms until TryEnter succeeds.
    QTimer::singleShot(kRetryMs, this, [this, work = std::move(work)] { Guarded(work); });
    return;
  }
  work();
  ds.Leave();
}

// Without a camera the whole dialog is disabled; with one it is re-enabled, so this can be called
// again after a camera opens.
void CCameraDlg::InitDialog() {
  CDsCamera* camera = m_session.camera;
  if (!camera) {
    setEnabled(false);
    return;
  }
  setEnabled(true);
  // Blocking the sliders keeps the loading of ranges and values from running their handlers and
  // writing back to the camera.
  const QSignalBlocker b1(m_exposureSlider), b2(m_gainSlider), b3(m_goalSlider), b4(m_kelvinSlider);
  if (m_averaging) {
    const QSignalBlocker b(m_averaging);
    m_averaging->setValue(camera->GetAveraging());
  }
  LoadExposure();
  camera->Get(CDsCamera::Param::GlobalGain, &m_gain, &m_gainMin, &m_gainMax);
  m_gainSlider->setRange(scales::GainPosition(m_gainMin), scales::GainPosition(m_gainMax));
  // m_lastGain gets the same position as the slider, so only a real move later reaches
  // OnGainSlider's camera call.
  m_gainSlider->setValue(m_lastGain = scales::GainPosition(m_gain));
  // The light source value is used as a button index, 0 to 2 in the order DC, 50Hz, 60Hz.
  m_light->button(camera->GetLightSource())->setChecked(true);
  m_goalSlider->setValue(m_lastGoal = camera->GetGoal());
  m_enableAE->setChecked(camera->GetContinuousAE());
  camera->GetKelvinRange(&m_kelvinMin, &m_kelvinMax);
  m_kelvin = camera->GetKelvin();
  m_kelvinSlider->setRange(scales::KelvinPosition(m_kelvinMin), scales::KelvinPosition(m_kelvinMax));
  m_kelvinSlider->setValue(m_lastKelvin = scales::KelvinPosition(m_kelvin));
  m_kelvinOn->setChecked(camera->GetKelvinOn());
  if (m_binning) m_binning->button(camera->GetBinning())->setChecked(true);
  int h = 0, v = 0;
  camera->GetFlip(&h, &v);
  m_flipH->setChecked(h != 0);
  m_flipV->setChecked(v != 0);
  m_display->button(camera->GetZoomMode())->setChecked(true);
  setWindowTitle(QString::fromStdString(camera->GetCameraIdText()));
  if (m_traits.hasStill) {
    // With a still mode, the full capture shows the still size and the fast one the image size.
    m_capture->setText(QStringLiteral("Capture %1x%2 High Quality").arg(camera->StillWidth()).arg(camera->StillHeight()));
    m_captureFast->setText(QStringLiteral("Capture %1x%2").arg(camera->GetImageWidth()).arg(camera->GetImageHeight()));
  }
  // The timer is started only once; m_timer stays non-zero afterwards.
  if (!m_timer) m_timer = startTimer(1000);
  ShowValues();
}

// Callers check the camera first; this reloads exposure value and range and sets the slider
// without signalling.
void CCameraDlg::LoadExposure() {
  m_session.camera->GetExposure(&m_exposure, &m_exposureMin, &m_exposureMax);
  const QSignalBlocker b(m_exposureSlider);
  m_exposureSlider->setRange(scales::ExposurePosition(m_exposureMin), scales::ExposurePosition(m_exposureMax));
  m_exposureSlider->setValue(m_lastExposure = scales::ExposurePosition(m_exposure));
}

// Every field comes from the cached members except the goal, which is read from the camera each
// time.
void CCameraDlg::ShowValues() {
  m_exposureEdit[0]->setText(Whole(m_exposureMin));
  m_exposureEdit[1]->setText(QString::number(m_exposure, 'f', 2));
  m_exposureEdit[2]->setText(Whole(m_exposureMax));
  m_gainEdit[0]->setText(TwoDecimals(m_gainMin));
  m_gainEdit[1]->setText(QString::number(m_gain, 'f', 2));
  m_gainEdit[2]->setText(TwoDecimals(m_gainMax));
  m_kelvinEdit[0]->setText(Whole(m_kelvinMin));
  m_kelvinEdit[1]->setText(Whole(m_kelvin));
  m_kelvinEdit[2]->setText(Whole(m_kelvinMax));
  if (m_session.camera) m_goalEdit->setText(QString::number(m_session.camera->GetGoal()));
}

void CCameraDlg::OnExposureSlider(int pos) {
  // A signal at the already applied position does nothing.
  if (!m_session.camera || pos == m_lastExposure) return;
  m_lastExposure = pos;
  WaitCursor wait;
  m_session.camera->SetExposure(static_cast<float>(scales::ExposureValue(pos)));
  // The exposure is read back, since the camera may not keep exactly the value sent.
  m_session.camera->GetExposure(&m_exposure);
  ShowValues();
}

void CCameraDlg::OnGainSlider(int pos) {
  if (!m_session.camera || pos == m_lastGain) return;
  m_lastGain = pos;
  WaitCursor wait;
  // Unlike exposure, the gain shown is the computed value, not one read back.
  m_gain = static_cast<float>(scales::GainValue(pos));
  m_session.camera->Set(CDsCamera::Param::GlobalGain, m_gain);
  ShowValues();
}

void CCameraDlg::OnGoalSlider(int pos) {
  if (!m_session.camera || pos == m_lastGoal) return;
  m_lastGoal = pos;
  // The goal slider's position is the goal itself, 0 to 255.
  m_session.camera->SetGoal(pos);
  ShowValues();
}

void CCameraDlg::OnKelvinSlider(int pos) {
  if (!m_session.camera || pos == m_lastKelvin) return;
  m_lastKelvin = pos;
  WaitCursor wait;
  m_session.camera->SetKelvin(static_cast<float>(scales::KelvinValue(pos)));
  m_kelvin = m_session.camera->GetKelvin();
  ShowValues();
}

void CCameraDlg::OnTimer() {
  CDsCamera* camera = m_session.camera;
  // Only with continuous auto exposure on does the slider follow the camera's exposure.
  if (!camera || !camera->GetContinuousAE()) return;
  camera->GetExposure(&m_exposure);
  {
    const QSignalBlocker b(m_exposureSlider);
    m_exposureSlider->setValue(m_lastExposure = scales::ExposurePosition(m_exposure));
  }
  camera->SetContinuousAE(true);  // one step on the next frame
  // Only the current field changes; "%.2f" matches ShowValues' two decimals.
  m_exposureEdit[1]->setText(QString::asprintf("%.2f", m_exposure));
}

void CCameraDlg::OnLightSource(int id) {
  if (!m_session.camera) return;
  m_session.camera->SetLightSource(id);
  // Exposure is reloaded so slider, range and fields show what the camera reports after the
  // change.
  LoadExposure();
  ShowValues();
}

void CCameraDlg::OnFlip() {
  if (m_session.camera) m_session.camera->SetFlip(m_flipH->isChecked(), m_flipV->isChecked());
}

void CCameraDlg::OnDisplayMode(int id) {
  if (m_session.camera) m_session.camera->PreviewLayout(id);
}

void CCameraDlg::OnBinning(int id) {
  if (!m_session.camera) return;
  WaitCursor wait;
  m_session.camera->SetBinning(id);
  // The preview layout is redone before exposure is reloaded, since the new binning is already in
  // force.
  m_session.camera->PreviewLayout();
  LoadExposure();
  ShowValues();
}

void CCameraDlg::OnEnableAE() {
  if (m_session.camera) m_session.camera->SetContinuousAE(m_enableAE->isChecked());
}

void CCameraDlg::OnToggleAE() {
  if (!m_session.camera) return;
  // setChecked emits no clicked signal, so OnEnableAE does not also run; the new state is applied
  // on the next line.
  m_enableAE->setChecked(!m_enableAE->isChecked());
  m_session.camera->SetContinuousAE(m_enableAE->isChecked());
}

// Takes the lock itself, so shortcuts and buttons can call it directly.
void CCameraDlg::OnCapture(int mode) {
  Guarded([this, mode] {
    if (!m_session.camera) return;
    WaitCursor wait;
    m_session.camera->SetCaptureMode(mode);
    m_session.ds->Capture();
    // Brings the dialog back to the front after the capture.
    activateWindow();
  });
}

void CCameraDlg::OnSet() {
  CDsCamera* camera = m_session.camera;
  if (!camera) return;
  bool goalOk = false;
  const int goal = m_goalEdit->text().toInt(&goalOk);
  // A bad goal stops the whole Set: no other field is applied, so typing 300 leaves exposure, gain
  // and temperature unchanged too.
  if (!goalOk || goal < 0 || goal > 255) {
    warn("Please enter an integer between 0 and 255.");
    return;
  }
  bool ok = false;
  if (const float v = m_exposureEdit[1]->text().toFloat(&ok); ok) {
    // A field that does not parse is skipped; a parsed value is clamped to the range read at
    // opening, so 99999 with a maximum of 2000 sends 2000.
    camera->SetExposure(std::clamp(v, m_exposureMin, m_exposureMax));
    camera->GetExposure(&m_exposure);
  }
  if (const float v = m_gainEdit[1]->text().toFloat(&ok); ok) {
    m_gain = std::clamp(v, m_gainMin, m_gainMax);
    camera->Set(CDsCamera::Param::GlobalGain, m_gain);
  }
  camera->SetGoal(goal);
  if (const float v = m_kelvinEdit[1]->text().toFloat(&ok); ok) {
    camera->SetKelvin(std::clamp(v, m_kelvinMin, m_kelvinMax));
    m_kelvin = camera->GetKelvin();
  }
  if (m_averaging) camera->SetAveraging(m_averaging->value());
  // The sliders move without signalling, and the m_last fields follow, so no handler re-sends
  // these values.
  const QSignalBlocker b1(m_exposureSlider), b2(m_gainSlider), b3(m_goalSlider), b4(m_kelvinSlider);
  m_exposureSlider->setValue(m_lastExposure = scales::ExposurePosition(m_exposure));
  m_gainSlider->setValue(m_lastGain = scales::GainPosition(m_gain));
  m_goalSlider->setValue(m_lastGoal = goal);
  m_kelvinSlider->setValue(m_lastKelvin = scales::KelvinPosition(m_kelvin));
  ShowValues();
}

void CCameraDlg::keyPressEvent(QKeyEvent* e) {
  // Escape goes to reject, which asks for a close instead of hiding the dialog.
  if (e->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  QDialog::keyPressEvent(e);
}

void CCameraDlg::closeEvent(QCloseEvent* e) {
  // The close is ignored so the window stays until the source is closed.
  e->ignore();
  reject();
}

// Closing asks the application to close the source; the dialog stays until it does.
void CCameraDlg::reject() {
  Guarded([this] {
    // The close request is sent only when a source is attached.
    if (m_session.ds) m_session.ds->RequestClose();
  });
}

}  // namespace tesk::twain
