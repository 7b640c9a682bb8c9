/*
 * Builds the Qt window of the camera control property page and the COM object that hosts it.
 * SetObjects hands the page's model its camera control object. Activate has the model read the
 * camera first, then builds a CameraControlWidget and calls Refresh, which copies the model's
 * slider ranges, positions and texts into the controls. After that, slider moves go through Moved
 * to the model, the buttons call model commands, and the flip boxes send both states together.
 * Deactivate destroys the window, and SetObjects with a count of zero disconnects the model.
 */
#include "capture_filter/ui/camera_control_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace tesk::vandrel {
namespace {

using Slider = CameraControlPageModel::Slider;

// Each control's object name is its resource id in decimal, which is how the window is searched
// with findChild.
QLineEdit* ReadOnlyEdit(int id, Qt::Alignment alignment, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::number(id));
  edit->setReadOnly(true);
  edit->setAlignment(alignment);
  edit->setMaximumWidth(70);
  return edit;
}

QPushButton* Button(int id, const char* text, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::number(id));
  return button;
}

// Holds one row per slider: which slider, its label, and the ids of its track and its minimum,
// value and maximum edits.
struct SliderIds {
  Slider slider;
  const char* label;
  int track, min, value, max;
};
// The order of this table is the order of rows in the grid; the button row is placed right after
// the Exposure entry.
constexpr SliderIds kSliders[] = {
    {Slider::Exposure, "Exposure (ms)", 1007, 1002, 1003, 1004},
    {Slider::Gain, "Gain", 1000, 1008, 1009, 1010},
    {Slider::Gamma, "Gamma", 1011, 1012, 1013, 1014},
    {Slider::Saturation, "Saturation", 1015, 1016, 1017, 1018},
};

}  // namespace

CameraControlWidget::CameraControlWidget(CameraControlPageModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  int row = 0;
  for (const SliderIds& ids : kSliders) {
    // The Slider value indexes the four-element widget arrays, so it must lie in 0..3.
    const int i = static_cast<int>(ids.slider);
    grid->addWidget(new QLabel(QString::fromLatin1(ids.label), this), row, 0, 1, 3);
    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(QString::number(ids.track));
    slider->setSingleStep(1);
    slider->setPageStep(10);
    m_sliders[i] = slider;
    grid->addWidget(slider, row + 1, 0, 1, 3);
    m_min[i] = ReadOnlyEdit(ids.min, Qt::AlignLeft, this);
    m_value[i] = ReadOnlyEdit(ids.value, Qt::AlignHCenter, this);
    m_max[i] = ReadOnlyEdit(ids.max, Qt::AlignRight, this);
    grid->addWidget(m_min[i], row + 2, 0, Qt::AlignLeft);
    grid->addWidget(m_value[i], row + 2, 1, Qt::AlignHCenter);
    grid->addWidget(m_max[i], row + 2, 2, Qt::AlignRight);
    // Captures each slider's enum by value, so every lambda reports its own slider.
    connect(slider, &QSlider::valueChanged, this, [this, s = ids.slider](int position) { Moved(s, position); });
    // Each slider takes three grid rows: its label, its track, and its minimum, value and maximum
    // edits.
    row += 3;
    if (ids.slider == Slider::Exposure) {
      auto* buttons = new QHBoxLayout;
      QPushButton* autoButton = Button(1001, "Auto", this);
      QPushButton* hz50 = Button(1005, "50Hz", this);
      QPushButton* hz60 = Button(1006, "60Hz", this);
      QPushButton* balance = Button(1019, "White Balance", this);
      for (QPushButton* b : {autoButton, hz50, hz60, balance}) buttons->addWidget(b);
      // Moves the row counter past the buttons, so the next slider starts below them.
      grid->addLayout(buttons, row++, 0, 1, 3);
      // Auto and the mains buttons are followed by Refresh, so the exposure slider and texts show
      // the value the model now holds; White Balance is not.
      connect(autoButton, &QPushButton::clicked, this, [this] { m_model->Auto(); Refresh(); });
      connect(hz50, &QPushButton::clicked, this, [this] { m_model->Mains(50); Refresh(); });
      connect(hz60, &QPushButton::clicked, this, [this] { m_model->Mains(60); Refresh(); });
      connect(balance, &QPushButton::clicked, this, [this] { m_model->WhiteBalance(); });
    }
  }
  layout->addLayout(grid);
  m_flipH = new QCheckBox(QStringLiteral("Flip Horizontally"), this);
  m_flipH->setObjectName(QStringLiteral("1020"));
  m_flipV = new QCheckBox(QStringLiteral("Flip Vertically"), this);
  m_flipV->setObjectName(QStringLiteral("1021"));
  auto* flips = new QHBoxLayout;
  flips->addWidget(m_flipH);
  flips->addWidget(m_flipV);
  layout->addLayout(flips);
  layout->addStretch();
  // Either box, when toggled, sends both current states, so the camera always gets a full pair.
  for (QCheckBox* box : {m_flipH, m_flipV})
    connect(box, &QCheckBox::toggled, this, [this] { m_model->Flip(m_flipH->isChecked(), m_flipV->isChecked()); });
}

void CameraControlWidget::Refresh() {
  for (const SliderIds& ids : kSliders) {
    const int i = static_cast<int>(ids.slider);
    const auto& state = m_model->State(ids.slider);
    QSlider* slider = m_sliders[i];
    // Without the blocker, setRange and setValue would emit valueChanged, run Moved and write the
    // shown value back to the camera.
    const QSignalBlocker block(slider);  // a set-up is not a move
    slider->setRange(state.min, state.max);
    slider->setValue(state.position);
    m_min[i]->setText(QString::fromStdString(m_model->MinText(ids.slider)));
    m_value[i]->setText(QString::fromStdString(m_model->ValueText(ids.slider)));
    m_max[i]->setText(QString::fromStdString(m_model->MaxText(ids.slider)));
  }
}

void CameraControlWidget::Moved(Slider slider, int position) {
  // The model returns false when the position is the one it already holds, and then no text is
  // updated.
  if (!m_model->SliderMoved(slider, position)) return;
  const int i = static_cast<int>(slider);
  m_value[i]->setText(QString::fromStdString(m_model->ValueText(slider)));
}

HRESULT CCameraControlPage::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Only IUnknown and IPropertyPage are answered; *object was cleared first, so a refused id
  // leaves it null.
  if (iid == IID_IUnknown || iid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), object);
  return E_NOINTERFACE;
}

HRESULT CCameraControlPage::SetObjects(uint32_t count, IUnknown** objects) {
  // A count of zero disconnects whatever objects holds. Otherwise only the first object is passed
  // to the model.
  if (count == 0) {
    m_model.Disconnect();
    return S_OK;
  }
  if (!objects) return E_POINTER;
  return m_model.Connect(objects[0]);
}

HRESULT CCameraControlPage::Activate(void* parentWidget) {
  // The model must be connected and must have read the camera before the window is built, so that
  // Refresh has ranges and values to show.
  if (!m_model.Connected()) return E_FAIL;
  const HRESULT hr = m_model.Activate();
  if (FAILED(hr)) return hr;
  // The window is parented to the frame's widget; Deactivate deletes it, and Qt removes a deleted
  // child from its parent.
  m_widget = new CameraControlWidget(&m_model, static_cast<QWidget*>(parentWidget));
  m_widget->Refresh();
  m_widget->show();
  return S_OK;
}

HRESULT CCameraControlPage::Deactivate() {
  delete m_widget;
  m_widget = nullptr;
  return S_OK;
}

HRESULT CCameraControlPage::GetTitle(std::string* title) {
  if (!title) return E_POINTER;
  *title = "Camera Control";
  return S_OK;
}

// The outer object is ignored, and creation always reports S_OK.
IUnknown* CreateCameraControlPage(IUnknown*, HRESULT* hr) {
  if (hr) *hr = S_OK;
  return static_cast<IPropertyPage*>(new CCameraControlPage);
}

}  // namespace tesk::vandrel
