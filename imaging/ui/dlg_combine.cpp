// The history first: its member "slots" must be read before Qt defines the keyword.
#include "imaging/image_history.h"
#include "imaging/ui/dlg_combine.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "imaging/ui/vis_fields.h"

namespace tesk {

// --- the curve picture ------------------------------------------------------------------

CombineCurvePicture::CombineCurvePicture(CombineSession& session, QWidget* parent)
    : QWidget(parent), m_session(session) {
  // Keeps the layout from squeezing the picture below its preferred size.
  setMinimumSize(sizeHint());
  setFocusPolicy(Qt::NoFocus);
}

// Centres the kSide square in the widget; painting and hit tests are relative to it, e.g. a widget
// 20 pixels wider than kSide starts the square 10 pixels in.
QPoint CombineCurvePicture::Origin() const {
  return {(width() - kSide) / 2, (height() - kSide) / 2};
}

void CombineCurvePicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPoint o = Origin();
  p.fillRect(QRect(o, QSize(kSide, kSide)), Qt::black);
  const CHistogramImage& h = m_session.histogram();
  const BITMAPINFOHEADER& hh = h.GetHeader();
  // The histogram is drawn only when it counted pixels and its header gives a positive width and a
  // non-zero height.
  if (h.GetPixelCount() > 0 && hh.biWidth > 0 && hh.biHeight != 0) {
    const int w = hh.biWidth;
    const int rows = hh.biHeight < 0 ? -hh.biHeight : hh.biHeight;
    // Rows of 24-bit BGR are padded to a multiple of 4 bytes, e.g. width 5 → 15 → 16. QImage wraps
    // these bits without copying them.
    const QImage bottomUp(h.GetBits(), w, rows, ((w * 3 + 3) / 4) * 4, QImage::Format_BGR888);
    // A positive biHeight means bottom-up rows, so the picture is flipped vertically; a negative
    // one is already top-down.
    p.drawImage(o, hh.biHeight > 0 ? bottomUp.mirrored(false, true) : bottomUp);
  }
  const CombineCurve& c = m_session.curve();
  // Curve y grows upward, so y = kMax maps to the top edge of the square.
  auto at = [&](int x, int y) { return QPoint(o.x() + x, o.y() + CombineCurve::kMax - y); };
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(QColor(182, 182, 182), 2));
  // The curve is a polyline from (0,0) through the two handles to (kMax,kMax).
  const QPoint pts[] = {at(0, 0), at(c.x1, c.y1), at(c.x2, c.y2), at(CombineCurve::kMax, CombineCurve::kMax)};
  p.drawPolyline(pts, 4);
  p.setPen(QPen(QColor(182, 182, 182), 1, Qt::DotLine));
  p.setBrush(Qt::NoBrush);
  for (const QPoint& handle : {pts[1], pts[2]}) p.drawRect(QRect(handle - QPoint(4, 4), QSize(8, 8)));
}

void CombineCurvePicture::mousePressEvent(QMouseEvent* e) {
  const QPoint rel = e->position().toPoint() - Origin();
  // Only left-button presses inside the square start a drag, and none while the session is
  // disabled.
  if (e->button() != Qt::LeftButton || rel.x() < 0 || rel.y() < 0 || rel.x() >= kSide ||
      rel.y() >= kSide || !m_session.IsEnabled()) {
    return;
  }
  // Only the x offset in the square is passed to BeginDrag; m_last keeps the widget position so
  // moves can be sent as deltas.
  m_session.curve().BeginDrag(rel.x());
  m_last = e->position().toPoint();
}

void CombineCurvePicture::mouseMoveEvent(QMouseEvent* e) {
  CombineCurve& c = m_session.curve();
  if (!c.dragMode || !(e->buttons() & Qt::LeftButton)) return;
  const QPoint now = e->position().toPoint();
  // dy is last minus now, so dragging upward raises the curve.
  c.MoveDrag(now.x() - m_last.x(), m_last.y() - now.y());
  m_last = now;
  update();
}

void CombineCurvePicture::mouseReleaseEvent(QMouseEvent* e) {
  // A release with no active drag is ignored.
  if (e->button() != Qt::LeftButton || !m_session.curve().dragMode) return;
  m_session.curve().EndDrag();
  update();
}

// --- the dialog ----------------------------------------------------------------------------

CDlgCombine::CDlgCombine(CVisFields* list, COMBINEPREVIEW* preview,
                         std::function<void()> previewChanged, QWidget* parent)
    : QDialog(parent),
      m_list(list),
      m_session(list ? &list->store() : nullptr, preview),
      m_previewChanged(std::move(previewChanged)) {
  setWindowTitle(QStringLiteral("Combine Interactively"));
  auto* grid = new QGridLayout(this);

  // A row of three radio buttons with values 0, 1, 2 in a titled box; the first is checked.
  using Radio = std::pair<uint32_t, const char*>;
  // Button ids 0 to 2 are what idClicked hands to SetChannel and SetDisplayMode, so each items
  // array's order fixes the numbers the session receives.
  auto radios = [&](const char* title, const Radio (&items)[3], int row) {
    auto* box = new QGroupBox(QString::fromLatin1(title), this);
    auto* line = new QHBoxLayout(box);
    auto* group = new QButtonGroup(this);
    for (int v = 0; v < 3; ++v) {
      auto* b = Tag(new QRadioButton(QString::fromLatin1(items[v].second), box), items[v].first);
      group->addButton(b, v);
      line->addWidget(b);
    }
    group->button(0)->setChecked(true);
    grid->addWidget(box, row, 0, 1, 2);
    return group;
  };
  const Radio channels[] = {{kRed, "Red"}, {kGreen, "Green"}, {kBlue, "Blue"}};
  m_channels = radios("Channel", channels, 0);
  const Radio modes[] = {{kComposite, "Composite"}, {kMonochrome, "Channel Monochrome"},
                         {kChannelColor, "Channel Color"}};
  m_modes = radios("Display", modes, 1);

  auto* sourceBox = new QGroupBox(QStringLiteral("Source"), this);
  auto* sourceGrid = new QGridLayout(sourceBox);
  m_source = Tag(new QComboBox(sourceBox), kSource);
  // Combo entry 0 is "<None>", so entry k is session source k and 0 means a constant.
  m_source->addItem(QStringLiteral("<None>"));
  for (const auto& s : m_session.sources()) m_source->addItem(QString::fromStdString(s.text));
  sourceGrid->addWidget(m_source, 0, 0, 1, 2);
  auto* reload = Tag(new QPushButton(QStringLiteral("Re-load from Field Group"), sourceBox), kReload);
  sourceGrid->addWidget(reload, 0, 2);
  m_slider = Tag(new QSlider(Qt::Horizontal, sourceBox), kSlider);
  // The slider and the validator both cover 0 to 255, the range OnSetConstant checks again.
  m_slider->setRange(0, 255);
  m_slider->setSingleStep(1);
  m_slider->setPageStep(8);
  sourceGrid->addWidget(m_slider, 1, 0);
  m_value = Tag(new QLineEdit(QStringLiteral("0"), sourceBox), kValue);
  m_value->setValidator(new QIntValidator(0, 255, m_value));
  m_value->setMaximumWidth(60);
  sourceGrid->addWidget(m_value, 1, 1);
  auto* setConstant = Tag(new QPushButton(QStringLiteral("Set as Constant"), sourceBox), kSetConstant);
  sourceGrid->addWidget(setConstant, 1, 2);
  grid->addWidget(sourceBox, 2, 0, 1, 2);

  auto* toneBox = new QGroupBox(QStringLiteral("Tone"), this);
  auto* toneGrid = new QGridLayout(toneBox);
  const std::pair<uint32_t, const char*> tones[] = {
      {kLog, "Log"}, {kExp, "Exp"}, {kSpan, "Span"}, {kInvert, "Invert"},
      {kResetLut, "Reset LUT"}, {kApplyLut, "Apply LUT"}, {kSaveLut, "Save LUT"}, {kLoadLut, "Load LUT"}};
  std::vector<QPushButton*> toneButtons;
  for (size_t i = 0; i < std::size(tones); ++i) {
    auto* b = Tag(new QPushButton(QString::fromLatin1(tones[i].second), toneBox), tones[i].first);
    // Two columns of four buttons; the picture spans rows 0 to 3 in column 2. The toneButtons
    // indices used below follow the tones order.
    toneGrid->addWidget(b, int(i % 4), int(i / 4));
    toneButtons.push_back(b);
  }
  m_picture = Tag(new CombineCurvePicture(m_session, toneBox), kPicture);
  toneGrid->addWidget(m_picture, 0, 2, 4, 1);
  grid->addWidget(toneBox, 3, 0, 1, 2);

  auto* ok = Tag(new QPushButton(QStringLiteral("OK"), this), kOk);
  auto* cancel = Tag(new QPushButton(QStringLiteral("Cancel"), this), kCancel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 4, 0, 1, 2);
  ok->setDefault(true);

  // Both choosers are replaceable members, and an empty string means the user cancelled.
  chooseSavePath = [this] {
    QFileDialog dlg(this, QString(), QString(), QStringLiteral("Lookup Table (*.CCL)"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("CCL"));
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                             : QString();
  };
  chooseLoadPath = [this] {
    return QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Lookup Table (*.CCL)"));
  };

  connect(m_channels, &QButtonGroup::idClicked, this, [this](int c) {
    m_session.SetChannel(c);
    ShowChannel();
    Refresh();
  });
  connect(m_modes, &QButtonGroup::idClicked, this, [this](int m) {
    m_session.SetDisplayMode(m);
    Refresh();
  });
  connect(m_source, &QComboBox::activated, this, [this](int k) { OnSource(k); });
  // The slider only updates the text; the constant is applied only by "Set as Constant".
  connect(m_slider, &QSlider::valueChanged, this, [this](int v) { m_value->setText(QString::number(v)); });
  connect(reload, &QPushButton::clicked, this, [this] {
    m_session.Reload();
    Refresh();
  });
  connect(setConstant, &QPushButton::clicked, this, [this] { OnSetConstant(); });
  // Wires a button to a no-argument session member, then repaints and notifies the preview.
  auto tone = [this](QPushButton* b, void (CombineSession::*op)()) {
    connect(b, &QPushButton::clicked, this, [this, op] {
      (m_session.*op)();
      Refresh();
    });
  };
  tone(toneButtons[0], &CombineSession::Log);
  tone(toneButtons[1], &CombineSession::Exp);
  tone(toneButtons[2], &CombineSession::Span);
  tone(toneButtons[3], &CombineSession::Invert);
  // Resetting the curve repaints only the picture and does not call the preview callback.
  connect(toneButtons[4], &QPushButton::clicked, this, [this] {
    m_session.curve().Reset();
    m_picture->update();
  });
  tone(toneButtons[5], &CombineSession::ApplyLut);
  connect(toneButtons[6], &QPushButton::clicked, this, [this] { OnSaveLut(); });
  connect(toneButtons[7], &QPushButton::clicked, this, [this] { OnLoadLut(); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // A disabled session leaves only OK and Cancel usable; an enabled one is refreshed once to fill
  // its initial state.
  if (!m_session.IsEnabled()) {
    for (auto& [id, w] : m_controls) {
      if (id != kOk && id != kCancel) w->setEnabled(false);
    }
  } else {
    m_session.Refresh();
  }
}

QWidget* CDlgCombine::control(uint32_t id) const {
  // A linear search over the registered controls; an unknown id gives nullptr.
  for (const auto& [cid, w] : m_controls) {
    if (cid == id) return w;
  }
  return nullptr;
}

void CDlgCombine::Refresh() {
  m_picture->update();
  // The preview callback is optional.
  if (m_previewChanged) m_previewChanged();
}

void CDlgCombine::ShowChannel() {
  const int c = m_session.channel();
  const int k = m_session.sourceOf(c);
  // Shows the current channel's source: a field also selects its entry in the field list, and a
  // constant fills the slider and text.
  m_source->setCurrentIndex(k);
  if (k > 0) {
    if (m_list) m_list->SelectItem(m_session.FieldIndexOf(k));
  } else {
    // Blocked so the slider's valueChanged handler does not rewrite the text set just below.
    const QSignalBlocker block(m_slider);
    m_slider->setValue(m_session.constantOf(c));
    m_value->setText(QString::number(m_session.constantOf(c)));
  }
}

void CDlgCombine::OnSource(int k) {
  // The field list selection happens before the session accepts the source.
  if (k > 0 && m_list) m_list->SelectItem(m_session.FieldIndexOf(k));
  if (!m_session.SelectSource(k)) {
    // A refused source puts the combo back to the channel's current source.
    m_source->setCurrentIndex(m_session.sourceOf(m_session.channel()));
    return;
  }
  ShowChannel();
  Refresh();
}

void CDlgCombine::OnSetConstant() {
  bool ok = false;
  const int v = m_value->text().toInt(&ok);
  if (!ok || v < 0 || v > 255) {
    QMessageBox::warning(this, windowTitle(), QStringLiteral("Please enter an integer between 0 and 255."));
    return;
  }
  m_session.SetConstant(v);
  // A constant means no field source, so the combo shows "<None>".
  m_source->setCurrentIndex(0);
  const QSignalBlocker block(m_slider);
  m_slider->setValue(v);
  Refresh();
}

void CDlgCombine::OnSaveLut() {
  const QString path = chooseSavePath ? chooseSavePath() : QString();
  if (path.isEmpty()) return;
  std::string error;
  // On failure the path and the writer's error text are shown.
  if (!WriteCclFile(path.toStdString(), m_session.curve(), &error)) {
    QMessageBox::warning(this, windowTitle(),
                         QStringLiteral("%1\n\nThe curve could not be saved: %2.")
                             .arg(path, QString::fromStdString(error)));
  }
}

void CDlgCombine::OnLoadLut() {
  const QString path = chooseLoadPath ? chooseLoadPath() : QString();
  if (path.isEmpty()) return;
  // A file that cannot be opened is ignored; a short or invalid one gives the default curve.
  ReadCclFile(path.toStdString(), m_session.curve());
  // Clears any drag left over, so a later mouse move cannot shift the loaded curve.
  m_session.curve().dragMode = 0;
  Refresh();
}

}  // namespace tesk
