/*
 * Builds the measuring option dialogs in Qt: label options, overlay size, grid, and two
 * calibration dialogs. Each dialog copies the values it is given and fills its widgets in the
 * constructor. Only in accept does it read the edits back, through the shared COptionDialog
 * readers. A failed read reports, focuses the offending edit and returns early, so the dialog
 * stays open and its stored values are untouched. The grid dialog keeps origin and spacing per
 * grid kind and converts between pixels and the user's unit with GridEditText and
 * GridValueFromText. It remembers the texts it showed so that fields left alone keep their exact
 * pixel values.
 */
#include "annotation/ui/measure_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>

namespace tesk {

namespace {

// Numbers are read the same way whatever the user's locale.
template <typename T>
bool ParseNumber(const QString& text, T* out) {
  // Surrounding blanks are trimmed first, so " 25.9 " reads as 25.9.
  const std::string s = text.trimmed().toStdString();
  const char* begin = s.data();
  // One leading '+' is skipped because from_chars does not accept it: "+12" reads as 12.
  if (!s.empty() && s.front() == '+') ++begin;
  const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), *out);
  // Succeeds only when the whole text is consumed and in range. "12.5" as an int stops at '.' and
  // fails, "99999999999" as an int fails with a range error, and empty text fails.
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// Twelve significant digits in the shortest form: 0.5 shows as "0.5" and 1e12 as "1e+12".
QString Number(double v) { return QString::number(v, 'g', 12); }

}  // namespace

// ---- common ----------------------------------------------------------------------------------

COptionDialog::COptionDialog(const QString& caption, QWidget* parent) : QDialog(parent) {
  setWindowTitle(caption);
  // By default, refusals are shown as a warning box titled with the dialog's caption.
  m_report = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
}

QLineEdit* COptionDialog::Edit(const QString& text, uint32_t) {
  auto* edit = new QLineEdit(text, this);
  return edit;
}

QCheckBox* COptionDialog::Check(const QString& text, uint32_t id, bool on) {
  auto* check = Tag(new QCheckBox(text, this), id);
  check->setChecked(on);
  return check;
}

void COptionDialog::FinishLayout(QVBoxLayout* layout) {
  // OK is the default button, so Enter also goes through accept, where each subclass validates
  // before closing.
  m_ok = Tag(new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), tr("OK"), this), 1);
  auto* cancel = Tag(new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), tr("Cancel"), this), 2);
  m_ok->setDefault(true);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
}

// After the report, the whole text is selected so the user can type over it at once.
void COptionDialog::Refuse(QLineEdit* edit, const QString& text) {
  m_report(text);
  edit->setFocus();
  edit->selectAll();
}

bool COptionDialog::ReadDouble(QLineEdit* edit, double lo, double hi, double* out) {
  double v = 0;
  // Text that does not parse, NaN, infinity and values outside [lo, hi] inclusive are all refused.
  // On refusal *out is left as it was.
  if (!ParseNumber(edit->text(), &v) || !std::isfinite(v) || v < lo || v > hi) {
    Refuse(edit, tr("Please enter a number between %1 and %2.").arg(Number(lo), Number(hi)));
    return false;
  }
  *out = v;
  return true;
}

bool COptionDialog::ReadInt(QLineEdit* edit, int lo, int hi, int* out) {
  int v = 0;
  // An integer too large for int already fails in ParseNumber, so it gets the same message as one
  // outside the range.
  if (!ParseNumber(edit->text(), &v) || v < lo || v > hi) {
    Refuse(edit, tr("Please enter an integer between %1 and %2.").arg(lo).arg(hi));
    return false;
  }
  *out = v;
  return true;
}

// ---- Measure Options ---------------------------------------------------------------------------

CDlgMeasureOptions::CDlgMeasureOptions(const LabelOptions& options, QWidget* parent)
    : COptionDialog(tr("Measure Options"), parent), m_options(options) {
  // The widgets are filled from the dialog's own copy, and only accept writes into that copy.
  LabelOptions& o = m_options;
  auto* layout = new QVBoxLayout(this);
  m_generate = Check(tr("Generate Annotation"), 1346, o.generate);
  layout->addWidget(m_generate);
  auto* form = new QFormLayout;
  m_decimals = Edit(QString::number(o.decimals), 1348);
  form->addRow(new QLabel(tr("Number of Decimal Places"), this), m_decimals);
  layout->addLayout(form);

  auto* grid = new QGridLayout;
  int row = 0;
  // Each prefix edit is paired with the m_options string it came from, and the string is written
  // only in accept. The group caption goes in column 0 only when the edit sits in column 1.
  const auto prefix = [&](const QString& group, uint32_t id, std::string& text, int column, QCheckBox* check) {
    auto* edit = Edit(QString::fromStdString(text), id);
    m_prefixes.push_back({edit, &text});
    if (column == 1) grid->addWidget(new QLabel(group, this), row, 0);
    grid->addWidget(edit, row, column);
    if (check) grid->addWidget(check, row, column + 1);
  };
  // Pairs the box with the m_options flag it shows, written back only in accept.
  const auto check = [&](const QString& text, uint32_t id, bool& value) {
    auto* box = Check(text, id, value);
    m_switches.push_back({box, &value});
    return box;
  };
  prefix(tr("Angle"), 1351, o.anglePrefix, 1, nullptr);
  ++row;
  prefix(tr("Polyline"), 1353, o.totalPrefix, 1, check(tr("Total Length"), 1368, o.total));
  ++row;
  prefix(tr("Polyline"), 1354, o.meanPrefix, 1, check(tr("Length Average"), 1369, o.mean));
  ++row;
  prefix(tr("Circle from 3 Points"), 1054, o.radiusPrefix, 1, check(tr("Radius"), 1493, o.radius));
  ++row;
  prefix(tr("Circle from 3 Points"), 1492, o.diameterPrefix, 1, check(tr("Diameter"), 1494, o.diameter));
  ++row;
  prefix(tr("Area Perimeter"), 1360, o.areaPrefix, 1, check(tr("Area"), 1371, o.area));
  ++row;
  prefix(tr("Area Perimeter"), 1362, o.perimeterPrefix, 1, check(tr("Perimeter"), 1372, o.perimeter));
  ++row;
  prefix(tr("Caliper"), 1364, o.lengthPrefix, 1, nullptr);
  layout->addLayout(grid);

  m_properties = Tag(new QPushButton(tr("Properties..."), this), 1365);
  // Stays disabled until SetPropertiesHandler supplies a handler.
  m_properties->setEnabled(false);
  connect(m_properties, &QPushButton::clicked, this, [this] {
    if (m_onProperties) m_onProperties(this);
  });
  layout->addWidget(m_properties, 0, Qt::AlignLeft);
  FinishLayout(layout);
}

void CDlgMeasureOptions::SetPropertiesHandler(std::function<void(QWidget*)> handler) {
  m_onProperties = std::move(handler);
  // An empty handler disables the button again.
  m_properties->setEnabled(bool(m_onProperties));
}

void CDlgMeasureOptions::accept() {
  int decimals = 0;
  // Decimals are checked before anything is written, so a refusal leaves all the options as they
  // were.
  if (!ReadInt(m_decimals, kMinDecimals, kMaxDecimals, &decimals)) return;
  m_options.decimals = decimals;
  m_options.generate = m_generate->isChecked();
  for (auto& [edit, text] : m_prefixes) *text = edit->text().toStdString();
  for (auto& [box, value] : m_switches) *value = box->isChecked();
  QDialog::accept();
}

// ---- Overlay Size ------------------------------------------------------------------------------

CDlgOverlaySize::CDlgOverlaySize(const OverlayValues& values, QWidget* parent)
    : COptionDialog(tr("Overlay Size"), parent), m_values(values) {
  auto* layout = new QVBoxLayout(this);
  m_autoZoom = Check(tr("Auto Zoom"), 1139, values.autoZoom);
  auto* form = new QFormLayout;
  m_lineWidth = Edit(QString::number(values.lineWidth), 1135);
  m_textSize = Edit(Number(values.textSize), 1137);
  form->addRow(new QLabel(tr("Line Pitch"), this), m_lineWidth);
  form->addRow(new QLabel(tr("Text Size"), this), m_textSize);
  layout->addLayout(form);
  layout->addWidget(m_autoZoom);
  FinishLayout(layout);
}

void CDlgOverlaySize::accept() {
  OverlayValues v;
  // Both numbers are read into a fresh value, and m_values is replaced only when both pass.
  if (!ReadInt(m_lineWidth, kMinLineWidth, kMaxLineWidth, &v.lineWidth)) return;
  if (!ReadDouble(m_textSize, kMinTextSize, kMaxTextSize, &v.textSize)) return;
  v.autoZoom = m_autoZoom->isChecked();
  m_values = v;
  QDialog::accept();
}

// ---- Grid Options ------------------------------------------------------------------------------

CDlgGrid::CDlgGrid(const GridDialogState& state, QWidget* parent)
    : COptionDialog(tr("Grid Options"), parent), m_state(state) {
  // Cleared so useMouse is true only when Use Mouse ends this run of the dialog.
  m_state.useMouse = false;
  // Kind 1 is circular. Any other kind is treated as rectangular (0) and indexes the first set of
  // values.
  m_currentKind = state.kind == 1 ? 1 : 0;
  auto* layout = new QVBoxLayout(this);

  auto* type = new QGroupBox(tr("Type"), this);
  auto* typeLayout = new QHBoxLayout(type);
  m_rectangular = Tag(new QRadioButton(tr("Rectangular"), type), 1465);
  m_circular = Tag(new QRadioButton(tr("Circular"), type), 1466);
  typeLayout->addWidget(m_rectangular);
  typeLayout->addWidget(m_circular);
  (m_currentKind ? m_circular : m_rectangular)->setChecked(true);
  layout->addWidget(type);

  auto* units = new QGroupBox(tr("Linear Unit"), this);
  auto* unitLayout = new QHBoxLayout(units);
  m_pixel = Tag(new QRadioButton(tr("Pixel"), units), 1477);
  // Captioned with the user's unit, so it is no resource text.
  m_metric = new QRadioButton(QString::fromStdString(state.unitName), units);
  // Starts in pixels, so the first Show displays pixel values.
  m_pixel->setChecked(true);
  unitLayout->addWidget(m_pixel);
  unitLayout->addWidget(m_metric);
  layout->addWidget(units);

  auto* form = new QFormLayout;
  m_spacing = Edit({}, 1480);
  m_originX = Edit({}, 1052);
  m_originY = Edit({}, 1053);
  auto* origin = new QHBoxLayout;
  origin->addWidget(m_originX);
  origin->addWidget(m_originY);
  form->addRow(new QLabel(tr("Spacing"), this), m_spacing);
  form->addRow(new QLabel(tr("Origin"), this), origin);
  layout->addLayout(form);

  // Top left, top right, centre, bottom left, bottom right.
  // Arrows into the corner (or a dot for the centre) the origin goes to.
  const QString marks[] = {QStringLiteral("\u2196"), QStringLiteral("\u2197"), QStringLiteral("\u2022"),
                           QStringLiteral("\u2199"), QStringLiteral("\u2198")};
  auto* corners = new QHBoxLayout;
  for (int i = 0; i < 5; ++i) {
    auto* button = new QPushButton(marks[i], this);
    const QStringList tips{tr("Top left"), tr("Top right"), tr("Centre"), tr("Bottom left"), tr("Bottom right")};
    button->setToolTip(tips[i]);
    m_origins.push_back(button);
    corners->addWidget(button);
    // Moves the current kind's origin to a corner or the centre of the image, with y counted from
    // the top. A 640 × 480 image puts the centre at (320, 240). Show then rewrites all three edits
    // from the stored values.
    connect(button, &QPushButton::clicked, this, [this, i] {
      const int w = m_state.imageWidth, h = m_state.imageHeight;
      const int xs[] = {0, w, w / 2, 0, w}, ys[] = {0, 0, h / 2, h, h};
      m_state.values.originX[size_t(m_currentKind)] = xs[i];
      m_state.values.originY[size_t(m_currentKind)] = ys[i];
      Show();
    });
  }
  layout->addLayout(corners);

  m_useMouse = Tag(new QPushButton(tr("Use Mouse"), this), 1475);
  m_useMouse->setVisible(!state.fromMouse);
  connect(m_useMouse, &QPushButton::clicked, this, [this] {
    // The shown values are taken back first, and a refusal keeps the dialog open. Otherwise the
    // dialog ends through reject with useMouse and kind set, so a caller has to look at useMouse
    // to tell this apart from Cancel.
    if (!TakeBack(m_currentKind)) return;
    m_state.useMouse = true;
    m_state.kind = m_currentKind;
    reject();
  });
  layout->addWidget(m_useMouse, 0, Qt::AlignLeft);
  FinishLayout(layout);

  // Switching units fires toggled on both buttons. Only the one turned on redraws, so Show runs
  // once and shows the stored pixels in the new unit.
  connect(m_pixel, &QRadioButton::toggled, this, [this](bool on) {
    if (on) Show();
  });
  connect(m_metric, &QRadioButton::toggled, this, [this](bool on) {
    if (on) Show();
  });
  // clicked is not emitted by setChecked, so putting the old button back in OnKind does not call
  // OnKind again.
  connect(m_rectangular, &QRadioButton::clicked, this, [this] { OnKind(0); });
  connect(m_circular, &QRadioButton::clicked, this, [this] { OnKind(1); });
  Show();
}

int CDlgGrid::Units() const { return m_metric->isChecked() ? kGridMetric : kGridPixel; }

void CDlgGrid::Show() {
  const size_t k = size_t(m_currentKind);
  const int units = Units();
  m_spacing->setText(QString::fromStdString(GridEditText(m_state.values.spacing[k], units, m_state.unitsPerPixel)));
  m_originX->setText(QString::fromStdString(GridEditText(m_state.values.originX[k], units, m_state.unitsPerPixel)));
  m_originY->setText(QString::fromStdString(GridEditText(m_state.values.originY[k], units, m_state.unitsPerPixel)));
  m_shownUnits = units;
  // Stored in the order X, Y, spacing, the same order as the fields in TakeBack.
  m_shownTexts = {m_originX->text(), m_originY->text(), m_spacing->text()};
}

bool CDlgGrid::TakeBack(int kind) {
  const size_t k = size_t(kind);
  // The texts are read in the unit they were shown in.
  const int units = m_shownUnits;
  const struct {
    QLineEdit* edit;
    GridField field;
    int32_t* target;
  } fields[] = {{m_originX, GridField::kOriginX, &m_state.values.originX[k]},
                {m_originY, GridField::kOriginY, &m_state.values.originY[k]},
                {m_spacing, GridField::kSpacing, &m_state.values.spacing[k]}};
  int32_t values[3] = {};
  for (size_t i = 0; i < 3; ++i) {
    // A text left as it was shown stands for the value shown, however few decimals it has.
    if (kind == m_currentKind && fields[i].edit->text() == m_shownTexts[i]) {
      values[i] = *fields[i].target;
      continue;
    }
    const auto v = GridValueFromText(fields[i].edit->text().toStdString(), units, m_state.unitsPerPixel,
                                     fields[i].field);
    // The first bad field stops the read. Nothing has been stored yet, because all three values
    // are written together only after every one has passed.
    if (!v) {
      Refuse(fields[i].edit, units == kGridPixel ? tr("Please enter an integer.")
                                                 : tr("Please enter a number that lies within the grid's range."));
      return false;
    }
    values[i] = *v;
  }
  for (size_t i = 0; i < 3; ++i) *fields[i].target = values[i];
  return true;
}

// A click on the kind already shown changes nothing.
void CDlgGrid::OnKind(int kind) {
  if (kind == m_currentKind) return;
  if (!TakeBack(m_currentKind)) {
    (m_currentKind ? m_circular : m_rectangular)->setChecked(true);
    return;
  }
  m_currentKind = kind;
  Show();
}

void CDlgGrid::accept() {
  // The dialog closes only when the shown values read back. The kind being shown becomes the
  // chosen kind.
  if (!TakeBack(m_currentKind)) return;
  m_state.kind = m_currentKind;
  QDialog::accept();
}

// ---- the calibration dialogs -----------------------------------------------------------------

namespace {
// Pixel sizes must lie within these bounds, so zero or negative sizes are refused.
constexpr double kMinPixelSize = 1e-12, kMaxPixelSize = 1e12;
// Bounds for values allowed to be zero or negative.
constexpr double kMaxAbsolute = 1e12;
}  // namespace

CDlgScaler::CDlgScaler(const ScalerValues& values, QWidget* parent)
    : COptionDialog(tr("System Micrometer"), parent), m_values(values) {
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  m_pixelSize = Edit(Number(values.pixelSizeX), 1040);
  m_magnification = Edit(Number(values.magnification), 1044);
  m_micronsPerUnit = Edit(Number(values.micronsPerUnit), 1345);
  m_linearUnit = Edit(QString::fromStdString(values.linearUnit), 1394);
  m_squareUnit = Edit(QString::fromStdString(values.squareUnit), 1395);
  form->addRow(new QLabel(tr("Sampling Interval (micron(s))"), this), m_pixelSize);
  form->addRow(new QLabel(tr("Magnification"), this), m_magnification);
  form->addRow(new QLabel(tr("Linear Unit"), this), m_linearUnit);
  form->addRow(new QLabel(tr("Square Unit"), this), m_squareUnit);
  form->addRow(new QLabel(tr("1 unit = micron(s)"), this), m_micronsPerUnit);
  layout->addLayout(form);
  auto* apply = new QGroupBox(tr("Apply to"), this);
  auto* applyLayout = new QVBoxLayout(apply);
  m_openImages = Check(tr("All open images"), 1448, values.applyToOpenImages);
  m_fieldGroup = Check(tr("All images in Field Group"), 1449, values.applyToFieldGroup);
  applyLayout->addWidget(m_openImages);
  applyLayout->addWidget(m_fieldGroup);
  layout->addWidget(apply);
  FinishLayout(layout);
}

void CDlgScaler::accept() {
  // Starts from the given values, so fields this dialog does not show carry over unchanged.
  ScalerValues v = m_values;
  if (!ReadDouble(m_pixelSize, kMinPixelSize, kMaxPixelSize, &v.pixelSizeX)) return;
  // One sampling interval: a camera's pixels are square.
  v.pixelSizeY = v.pixelSizeX;
  if (!ReadDouble(m_magnification, kMinMagnification, kMaxMagnification, &v.magnification)) return;
  // Zero or less keeps measurements in micrometres.
  if (!ReadDouble(m_micronsPerUnit, -kMaxAbsolute, kMaxAbsolute, &v.micronsPerUnit)) return;
  v.linearUnit = m_linearUnit->text().toStdString();
  v.squareUnit = m_squareUnit->text().toStdString();
  v.applyToOpenImages = m_openImages->isChecked();
  v.applyToFieldGroup = m_fieldGroup->isChecked();
  m_values = v;
  QDialog::accept();
}

CDlgScalerTest::CDlgScalerTest(const ScalerTestValues& values, QWidget* parent)
    : COptionDialog(tr("Micrometer Calibration"), parent), m_values(values) {
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  m_knownLength = Edit(Number(values.knownLength), 1057);
  m_magnification = Edit(Number(values.magnification), 1058);
  m_linearUnit = Edit(QString::fromStdString(values.linearUnit), 1342);
  m_squareUnit = Edit(QString::fromStdString(values.squareUnit), 1343);
  m_micronsPerUnit = Edit(Number(values.micronsPerUnit), 1345);
  form->addRow(new QLabel(tr("Length"), this), m_knownLength);
  form->addRow(new QLabel(tr("Magnification"), this), m_magnification);
  form->addRow(new QLabel(tr("Linear Unit"), this), m_linearUnit);
  form->addRow(new QLabel(tr("Square Unit"), this), m_squareUnit);
  form->addRow(new QLabel(tr("1 unit = micron(s)"), this), m_micronsPerUnit);
  layout->addLayout(form);
  FinishLayout(layout);
}

void CDlgScalerTest::accept() {
  ScalerTestValues v = m_values;
  // Any finite length within ±1e12 passes here, including zero and negatives. CalibratedPixelSize
  // later gives no size for a length that is not positive.
  if (!ReadDouble(m_knownLength, -kMaxAbsolute, kMaxAbsolute, &v.knownLength)) return;
  if (!ReadDouble(m_magnification, kMinMagnification, kMaxMagnification, &v.magnification)) return;
  if (!ReadDouble(m_micronsPerUnit, -kMaxAbsolute, kMaxAbsolute, &v.micronsPerUnit)) return;
  // Unit names are taken as typed, and empty names are accepted.
  v.linearUnit = m_linearUnit->text().toStdString();
  v.squareUnit = m_squareUnit->text().toStdString();
  m_values = v;
  QDialog::accept();
}

}  // namespace tesk
