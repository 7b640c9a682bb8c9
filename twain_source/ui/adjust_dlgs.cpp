// The modal dialogs of the camera dialog: manual white balance and enhance.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <utility>
#include <vector>

#include "twain_source/ui/camera_dlg.h"
#include "twain_source/ui/slider_scales.h"

namespace tesk::twain {
namespace {

// One slider with its minimum, current and maximum fields, on a grid row.
template <typename Row>
void AddRow(QGridLayout* grid, int at, const char* label, Row& row, int slider, const int edits[3],
            int page) {
  // The row type must have a slider and three line edits; page step is the caller's choice and
  // single step is 1, and only the middle (current) field can be typed into, which is the field
  // the dialogs' OnSet reads.
  grid->addWidget(new QLabel(label), at, 0);
  row.slider = Tag(new QSlider(Qt::Horizontal), slider);
  row.slider->setPageStep(page);
  row.slider->setSingleStep(1);
  grid->addWidget(row.slider, at, 1);
  for (int i = 0; i < 3; ++i) {
    row.edit[i] = Tag(new QLineEdit, edits[i]);
    row.edit[i]->setReadOnly(i != 1);
    row.edit[i]->setMaximumWidth(70);
    grid->addWidget(row.edit[i], at, 2 + i);
  }
}

// OK, Cancel, Set and Reset under the rows.
template <typename Dlg>
void AddButtons(Dlg* dlg, QVBoxLayout* top) {
  auto* row = new QHBoxLayout;
  auto* ok = new QPushButton("OK");
  auto* cancel = new QPushButton("Cancel");
  // Set and Reset reach the dialog through its OnSet and OnReset, so each Dlg passed in must
  // provide both.
  auto* set = Tag(new QPushButton("Set"), 1325);
  auto* reset = Tag(new QPushButton("Reset"), 1324);
  for (auto* b : {ok, cancel, set, reset}) row->addWidget(b);
  top->addLayout(row);
  QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
  QObject::connect(set, &QPushButton::clicked, dlg, [dlg] { dlg->OnSet(); });
  QObject::connect(reset, &QPushButton::clicked, dlg, [dlg] { dlg->OnReset(); });
}

// Runs `work` with the owner's camera under the entry lock, now or a moment later; not once
// the dialog is gone or while no camera is open.
template <typename Work>
void WithCamera(QDialog* dialog, CCameraDlg* owner, Work work) {
  // The QPointer turns null once the dialog is deleted, and Guarded may run the work later from a
  // timer, so the check keeps deferred work away from a destroyed dialog.
  QPointer<QDialog> alive(dialog);
  owner->Guarded([alive, owner, work] {
    if (!alive) return;
    // The camera is looked up again when the work runs, because it may have closed since the
    // click.
    if (CDsCamera* camera = owner->Camera()) work(*camera);
  });
}

// Cancel: the values of opening again, also when the lock comes free only after the
// dialog has gone.
template <typename Rows>
void RestoreInitial(CCameraDlg* owner, const Rows& rows) {
  // Parameter and initial value are copied out and moved into the lambda, so the work holds no
  // reference into the dialog's rows.
  std::vector<std::pair<CDsCamera::Param, float>> values;
  for (const auto& row : rows) values.emplace_back(row.param, row.initial);
  owner->Guarded([owner, values = std::move(values)] {
    if (CDsCamera* camera = owner->Camera())
      for (const auto& [param, value] : values) camera->Set(param, value);
  });
}

}  // namespace

CWhiteBalanceDlg::CWhiteBalanceDlg(const DsFamilyTraits& traits, CCameraDlg* owner)
    : QDialog(owner), m_traits(traits), m_owner(owner) {
  Tag(this, 1049);
  setWindowTitle("Manual White Balance");
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  top->addLayout(grid);
  struct ChannelDef {
    CDsCamera::Param param;
    const char* label;
    int slider;
    int edits[3];
  };
  // Red and Blue always get rows and Green only when the family has a green gain, so there are two
  // or three channels; each row goes to grid row m_channels.size(), keeping them packed.
  std::vector<ChannelDef> defs = {{CDsCamera::Param::RedGain, "Red", 1335, {1336, 1337, 1338}}};
  if (traits.hasGreenGain) defs.push_back({CDsCamera::Param::GreenGain, "Green", 1345, {1339, 1340, 1341}});
  defs.push_back({CDsCamera::Param::BlueGain, "Blue", 1346, {1342, 1343, 1344}});
  for (const ChannelDef& s : defs) {
    Channel c;
    c.param = s.param;
    AddRow(grid, static_cast<int>(m_channels.size()), s.label, c, s.slider, s.edits, 4);
    m_channels.push_back(c);
  }
  AddButtons(this, top);
  // With no camera the dialog is still built but disabled, and reject then skips restoring values.
  CDsCamera* camera = owner->Camera();
  if (!camera) {
    setEnabled(false);
    return;
  }
  for (Channel& c : m_channels) {
    // The value read here is kept in initial for Cancel; min and max are kept for the range and
    // the read-only fields.
    camera->Get(c.param, &c.initial, &c.min, &c.max);
    const QSignalBlocker b(c.slider);
    // Tarn cameras map their minimum and maximum through separate functions; other families map
    // both ends through the one colour-gain scale.
    if (traits.family == DsFamily::Tarn)
      c.slider->setRange(scales::TarnGainMinPosition(c.min), scales::TarnGainMaxPosition(c.max));
    else
      c.slider->setRange(scales::ColourGainPosition(c.min), scales::ColourGainPosition(c.max));
    // Only opening passes true to Position; OnSet and OnReset pass false.
    c.slider->setValue(Position(c.initial, true));
    // Slider and parameter are copied because the loop variable is a reference into m_channels,
    // which must not be captured.
    QSlider* slider = c.slider;
    const CDsCamera::Param param = c.param;
    connect(slider, &QSlider::valueChanged, this, [this, param](int pos) {
      WithCamera(this, m_owner, [this, param, pos](CDsCamera& cam) {
        // The slider position becomes a gain through the family's scale, and ShowValues then shows
        // what the camera stored, which may differ from what was sent.
        cam.Set(param, static_cast<float>(Value(pos)));
        ShowValues(cam);
      });
    });
  }
  ShowValues(*camera);
}

int CWhiteBalanceDlg::Position(double gain, bool atOpening) const {
  return m_traits.family == DsFamily::Tarn ? scales::TarnGainPosition(gain, atOpening)
                                           : scales::ColourGainPosition(gain);
}

double CWhiteBalanceDlg::Value(int pos) const {
  return m_traits.family == DsFamily::Tarn ? scales::TarnGainValue(pos) : scales::ColourGainValue(pos);
}

// Minimum and maximum come from the values read at opening; the current field shows the camera's
// stored value to three decimals.
void CWhiteBalanceDlg::ShowValues(CDsCamera& camera) {
  for (Channel& c : m_channels) {
    c.edit[0]->setText(TwoDecimals(c.min));
    c.edit[1]->setText(QString::number(camera.Stored(c.param), 'f', 3));
    c.edit[2]->setText(TwoDecimals(c.max));
  }
}

// Any channel whose current field does not parse is skipped and keeps its camera value; ShowValues
// then writes the stored value back into that field, so typing "abc" simply reverts.
void CWhiteBalanceDlg::OnSet() {
  WithCamera(this, m_owner, [this](CDsCamera& camera) {
    for (Channel& c : m_channels) {
      bool ok = false;
      const float v = c.edit[1]->text().toFloat(&ok);
      if (!ok) continue;
      camera.Set(c.param, v);
      // Blocking the slider keeps the move from firing valueChanged and sending the camera a
      // second, rounded value.
      const QSignalBlocker b(c.slider);
      c.slider->setValue(Position(camera.Stored(c.param), false));
    }
    ShowValues(camera);
  });
}

void CWhiteBalanceDlg::OnReset() {
  WithCamera(this, m_owner, [this](CDsCamera& camera) {
    for (Channel& c : m_channels) {
      // Every channel gets the same gain, 2.0, and its slider moves to that position without
      // signalling.
      camera.Set(c.param, 2.0f);
      const QSignalBlocker b(c.slider);
      c.slider->setValue(Position(2.0, false));
    }
    ShowValues(camera);
  });
}

// Cancel and Escape land here; OK goes through accept and keeps the current values. Only an
// enabled dialog had a camera at opening and so has initial values to put back.
void CWhiteBalanceDlg::reject() {
  if (isEnabled()) RestoreInitial(m_owner, m_channels);
  QDialog::reject();
}

// The rows are built in the fixed order Gamma, Saturation, Contrast, which OnReset's table of
// defaults depends on.
CEnhanceDlg::CEnhanceDlg(CCameraDlg* owner) : QDialog(owner), m_owner(owner) {
  Tag(this, 1048);
  setWindowTitle("Enhance");
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  top->addLayout(grid);
  const int gamma[3] = {1275, 1276, 1277}, saturation[3] = {1279, 1280, 1290},
            contrast[3] = {1314, 1315, 1316};
  // One Row is reused: AddRow replaces its slider and fields each time, and push_back stores a
  // copy before the next call.
  Row r;
  r.param = CDsCamera::Param::Gamma;
  AddRow(grid, 0, "Gamma", r, 1274, gamma, 10);
  m_rows.push_back(r);
  r.param = CDsCamera::Param::Saturation;
  AddRow(grid, 1, "Saturation", r, 1278, saturation, 10);
  m_rows.push_back(r);
  r.param = CDsCamera::Param::Contrast;
  AddRow(grid, 2, "Contrast", r, 1313, contrast, 10);
  m_rows.push_back(r);
  AddButtons(this, top);
  CDsCamera* camera = owner->Camera();
  if (!camera) {
    setEnabled(false);
    return;
  }
  for (Row& row : m_rows) {
    camera->Get(row.param, &row.initial, &row.min, &row.max);
    const QSignalBlocker b(row.slider);
    switch (row.param) {
      case CDsCamera::Param::Gamma:
        row.slider->setRange(scales::GammaMinPosition(row.min), scales::GammaMaxPosition(row.max));
        row.slider->setValue(scales::GammaPosition(row.initial));
        break;
      case CDsCamera::Param::Saturation:
        row.slider->setRange(scales::SaturationPosition(row.min), scales::SaturationPosition(row.max));
        row.slider->setValue(scales::SaturationPosition(row.initial));
        break;
      // The default branch is Contrast, the only other row.
      default:
        row.slider->setRange(scales::ContrastPosition(row.min), scales::ContrastPosition(row.max));
        row.slider->setValue(scales::ContrastPosition(row.initial));
        break;
    }
    const CDsCamera::Param param = row.param;
    connect(row.slider, &QSlider::valueChanged, this, [this, param](int pos) {
      // The position is turned into a value before taking the lock, and the value is captured so
      // the deferred work needs only it.
      const double v = param == CDsCamera::Param::Gamma        ? scales::GammaValue(pos)
                       : param == CDsCamera::Param::Saturation ? scales::SaturationValue(pos)
                                                               : scales::ContrastValue(pos);
      WithCamera(this, m_owner, [this, param, v](CDsCamera& cam) {
        cam.Set(param, static_cast<float>(v));
        ShowValues(cam);
      });
    });
  }
  ShowValues(*camera);
}

void CEnhanceDlg::ShowValues(CDsCamera& camera) {
  for (Row& row : m_rows) {
    // Unlike white balance, minimum and maximum are shown with QString::number's default
    // formatting.
    row.edit[0]->setText(QString::number(row.min));
    row.edit[1]->setText(QString::number(camera.Stored(row.param), 'f', 3));
    row.edit[2]->setText(QString::number(row.max));
  }
}

namespace {
// The same mapping from value to position that the constructor uses for each row.
int EnhancePosition(CDsCamera::Param p, double v) {
  return p == CDsCamera::Param::Gamma        ? scales::GammaPosition(v)
         : p == CDsCamera::Param::Saturation ? scales::SaturationPosition(v)
                                             : scales::ContrastPosition(v);
}
}  // namespace

void CEnhanceDlg::OnSet() {
  WithCamera(this, m_owner, [this](CDsCamera& camera) {
    for (Row& row : m_rows) {
      bool ok = false;
      const float v = row.edit[1]->text().toFloat(&ok);
      if (!ok) continue;
      camera.Set(row.param, v);
      const QSignalBlocker b(row.slider);
      row.slider->setValue(EnhancePosition(row.param, camera.Stored(row.param)));
    }
    ShowValues(camera);
  });
}

void CEnhanceDlg::OnReset() {
  WithCamera(this, m_owner, [this](CDsCamera& camera) {
    // Indexed by row position, so Gamma gets 1.0, Saturation 0.5 and Contrast 0.0; this relies on
    // the constructor's order of the three rows.
    const float defaults[3] = {1.0f, 0.5f, 0.0f};
    for (size_t i = 0; i < m_rows.size(); ++i) {
      camera.Set(m_rows[i].param, defaults[i]);
      const QSignalBlocker b(m_rows[i].slider);
      m_rows[i].slider->setValue(EnhancePosition(m_rows[i].param, defaults[i]));
    }
    ShowValues(camera);
  });
}

// As with white balance, values are put back only if the dialog was enabled, meaning a camera
// existed at opening.
void CEnhanceDlg::reject() {
  if (isEnabled()) RestoreInitial(m_owner, m_rows);
  QDialog::reject();
}

}  // namespace tesk::twain
