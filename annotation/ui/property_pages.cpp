/*
 * Builds the Qt property dialogs for annotations: a graphics page and an optional text page shown
 * as tabs in an OK/Cancel sheet, a font dialog that also picks a colour, and a scale-bar dialog.
 * Each page is built from a plain values struct and copies its controls back through Save.
 * RunSheet fills the sheet's values, runs it modally and copies them out only on OK. The public
 * Run and Edit functions wrap it with conversions between objects or defaults and those values.
 * Strings come from the caller's AnnotationTexts with English fallbacks, and an optional localizer
 * re-texts each page by its dialog id.
 */
#include "annotation/ui/property_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstring>

#include "annotation/font_mapping.h"
#include "annotation/ui/pickers.h"
#include "resources/control_id.h"

namespace tesk {

namespace {
// Ids of texts looked up through AnnotationTexts. kAlignCentre and kFrameRect each start a run of
// consecutive ids (3 and 4 entries), which the text page indexes by item position.
constexpr int kTitle = 37127, kTextTab = 37141, kGraphicsTab = 37142, kAutomatic = 37143, kMoreColours = 37144;
constexpr int kAlignCentre = 37484, kFrameRect = 37487;

// The range is set before the value, so a value outside it is clamped: Spin(1, 100, 0, p) shows 1,
// and a stored arrow size of 0 comes back from Save as 1.
QSpinBox* Spin(int lo, int hi, int value, QWidget* parent) {
  auto* s = new QSpinBox(parent);
  s->setRange(lo, hi);
  s->setValue(value);
  return s;
}

// OK and Cancel of a dialog.
QDialogButtonBox* OkCancel(QDialog* d) {
  // Connecting through &QDialog::accept dispatches virtually, so the accept overrides of
  // CDrawProperty and CDlgMicrometer run when OK is pressed.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
  QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return buttons;
}

// Returns the same pointer with its own type, so creating, tagging and assigning a control fit in
// one expression.
template <typename W>
W* Tagged(W* w, uint32_t id) {
  SetControlId(w, id);
  return w;
}

// A stored font record from the choices of the font dialog.
LOGFONTA LogFontFrom(const QFont& f, int pixelHeight, const LOGFONTA& base) {
  // Starts from the stored record so fields the dialog does not offer keep their stored values.
  LOGFONTA lf = base;
  // A negative LOGFONT height asks for the character height rather than the cell height, e.g. 16
  // px becomes lfHeight -16; a width of 0 lets the width follow from the height.
  lf.lfHeight = -pixelHeight;
  lf.lfWidth = 0;
  // 700 and 400 are the standard bold and normal LOGFONT weights; other weights collapse to one of
  // these two.
  lf.lfWeight = f.bold() ? 700 : 400;
  lf.lfItalic = f.italic();
  lf.lfUnderline = f.underline();
  lf.lfStrikeOut = f.strikeOut();
  // The face is cut to LF_FACESIZE - 1 bytes and the buffer is zeroed first, so the stored name
  // always ends in a terminator. Characters outside Latin-1 do not survive toLatin1.
  const QByteArray face = f.family().toLatin1().left(LF_FACESIZE - 1);
  std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
  std::memcpy(lf.lfFaceName, face.constData(), size_t(face.size()));
  return lf;
}
}  // namespace

// Ignores the id and returns the English text unchanged.
QString BuiltinText(int, const char* english) { return QString::fromUtf8(english); }


// --- CLineProperty --------------------------------------------------------------------

CLineProperty::CLineProperty(const LinePageValues& v, const AnnotationTexts& texts, QWidget* parent) : QWidget(parent) {
  SetControlId(this, IDD_LINE_PROPERTY);
  const QString automatic = texts(kAutomatic, "Automatic"), more = texts(kMoreColours, "More Colors...");
  auto* line = new QGroupBox(QStringLiteral("Line"), this);
  auto* lineGrid = new QGridLayout(line);
  m_style = Tagged(new CLinePicker(line), 1176);
  m_style->SetValue(v.lineStyle);
  // A width of 0 is accepted here, unlike the arrow sizes, which start at 1.
  m_width = Tagged(Spin(0, 100, v.lineWidth, line), 1177);
  m_lineColour = Tagged(new CColourPicker(RGB(0, 0, 0), automatic, more, line), 1175);
  m_lineColour->SetColour(v.lineColour);
  m_round = Tagged(new QCheckBox(QStringLiteral("Round Pen"), line), 1179);
  m_round->setChecked(v.roundEnds);
  lineGrid->addWidget(new QLabel(QStringLiteral("Style"), line), 0, 0);
  lineGrid->addWidget(m_style, 0, 1);
  lineGrid->addWidget(new QLabel(QStringLiteral("Size"), line), 1, 0);
  lineGrid->addWidget(m_width, 1, 1);
  lineGrid->addWidget(new QLabel(QStringLiteral("Color"), line), 2, 0);
  lineGrid->addWidget(m_lineColour, 2, 1);
  lineGrid->addWidget(m_round, 3, 0, 1, 2);

  auto* fill = new QGroupBox(QStringLiteral("Fill"), this);
  auto* fillGrid = new QGridLayout(fill);
  m_fillColour = Tagged(new CColourPicker(RGB(255, 255, 255), automatic, more, fill), 1180);
  m_fillColour->SetColour(v.fillColour);
  m_noFill = Tagged(new QCheckBox(QStringLiteral("Transparent"), fill), 1181);
  m_noFill->setChecked(v.noFill);
  fillGrid->addWidget(new QLabel(QStringLiteral("Color"), fill), 0, 0);
  fillGrid->addWidget(m_fillColour, 0, 1);
  fillGrid->addWidget(m_noFill, 1, 0, 1, 2);

  auto* arrows = new QGroupBox(QStringLiteral("Arrows"), this);
  auto* arrowGrid = new QGridLayout(arrows);
  m_startType = Tagged(new CArrowPicker(true, arrows), 1185);
  m_startType->SetValue(v.startArrowType);
  m_startSize = Tagged(Spin(1, 100, v.startArrowSize, arrows), 1186);
  m_endType = Tagged(new CArrowPicker(false, arrows), 1182);
  m_endType->SetValue(v.endArrowType);
  m_endSize = Tagged(Spin(1, 100, v.endArrowSize, arrows), 1183);
  arrowGrid->addWidget(new QLabel(QStringLiteral("Head  Style"), arrows), 0, 0);
  arrowGrid->addWidget(m_startType, 0, 1);
  arrowGrid->addWidget(new QLabel(QStringLiteral("Size"), arrows), 0, 2);
  arrowGrid->addWidget(m_startSize, 0, 3);
  arrowGrid->addWidget(new QLabel(QStringLiteral("Trailer Style"), arrows), 1, 0);
  arrowGrid->addWidget(m_endType, 1, 1);
  arrowGrid->addWidget(new QLabel(QStringLiteral("Size"), arrows), 1, 2);
  arrowGrid->addWidget(m_endSize, 1, 3);

  auto* top = new QHBoxLayout;
  top->addWidget(line);
  top->addWidget(fill);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top);
  all->addWidget(arrows);
  all->addStretch();

  // Disabled fields are still exchanged.
  for (QWidget* w : std::initializer_list<QWidget*>{m_startType, m_endType, m_startSize, m_endSize})
    w->setEnabled(v.arrowsEnabled);
  // Disabling a control does not stop Save from reading it, so fill, style and arrow values always
  // round-trip.
  m_fillColour->setEnabled(v.fillEnabled);
  m_noFill->setEnabled(v.fillEnabled);
  m_style->setEnabled(v.lineStyleEnabled);
}

// Writes only the fields it has controls for; the enable flags and any other fields of v keep what
// the caller put there.
bool CLineProperty::Save(LinePageValues& v, QString* error) const {
  for (const QSpinBox* s : {m_startSize, m_endSize}) {
    // Checked before any field is written, so on failure v is left exactly as passed in.
    if (s->value() < 1 || s->value() > 100) {
      if (error) *error = QStringLiteral("Please enter an integer between 1 and 100.");
      return false;
    }
  }
  v.noFill = m_noFill->isChecked();
  v.lineWidth = m_width->value();
  v.endArrowSize = m_endSize->value();
  v.startArrowSize = m_startSize->value();
  v.roundEnds = m_round->isChecked();
  v.endArrowType = m_endType->Value();
  v.startArrowType = m_startType->Value();
  v.lineStyle = m_style->Value();
  v.lineColour = m_lineColour->Colour();
  v.fillColour = m_fillColour->Colour();
  return true;
}

// --- CTextProperty --------------------------------------------------------------------

CTextProperty::CTextProperty(const TextPageValues& v, const AnnotationTexts& texts, QWidget* parent)
    : QWidget(parent), m_font(v.font), m_colour(v.textColour) {
  SetControlId(this, IDD_TEXT_PROPERTY);
  m_edit = Tagged(new QPlainTextEdit(this), 1189);
  // Stored lines are joined into one text for editing, and Save splits it back with
  // TextLinesFromEdit.
  m_edit->setPlainText(QString::fromStdString(JoinTextLines(v.lines)));
  m_edit->setEnabled(v.textEditable);
  // No wrapping, so each visual row in the editor is one stored line.
  m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_frame = Tagged(new QComboBox(this), 1190);
  m_alignment = Tagged(new QComboBox(this), 1191);
  const char* const aligns[] = {"Center", "Left", "Right"};
  const char* const frames[] = {"Rectangle", "Round Rectangle", "Ellipse", "None"};
  for (int i = 0; i < 3; ++i) m_alignment->addItem(texts(kAlignCentre + i, aligns[i]));
  for (int i = 0; i < 4; ++i) m_frame->addItem(texts(kFrameRect + i, frames[i]));
  // Both stored values are combo indices in the order of the arrays above, e.g. alignment 2
  // selects "Right" and frame 3 selects "None".
  m_frame->setCurrentIndex(v.frameShape);
  m_alignment->setCurrentIndex(v.alignment);
  auto* font = Tagged(new QPushButton(QStringLiteral("Font"), this), 1188);
  // texts is copied into the closure, so the default font chooser does not depend on the caller's
  // AnnotationTexts outliving the constructor.
  chooseFont = [this, texts](LOGFONTA& f, COLORREF& c) { return ChooseFontWithColour(f, c, texts, this); };
  connect(font, &QPushButton::clicked, this, [this] {
    // Works on copies so a cancelled or missing chooser leaves the page's font and colour as they
    // were.
    LOGFONTA f = m_font;
    COLORREF c = m_colour;
    if (!chooseFont || !chooseFont(f, c)) return;
    m_font = f;
    m_colour = c;
    // Stays true once any font choice is confirmed, even if the same font is picked again, and is
    // handed out by Save.
    m_fontChanged = true;
  });
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Border"), m_frame);
  form->addRow(QStringLiteral("Alignment"), m_alignment);
  form->addRow(QString(), font);
  auto* all = new QVBoxLayout(this);
  all->addWidget(m_edit, 1);
  all->addLayout(form);
}

void CTextProperty::Save(TextPageValues& v) const {
  // Lines are replaced only when the values passed in are marked editable. RunSheet fills them
  // from the caller's values before the run, so a read-only text keeps its stored lines.
  if (v.textEditable) v.lines = TextLinesFromEdit(m_edit->toPlainText().toStdString());
  v.frameShape = m_frame->currentIndex();
  v.alignment = m_alignment->currentIndex();
  // Font, colour and the changed flag are saved whether or not the Font button was used, so an
  // untouched page hands back the original font.
  v.font = m_font;
  v.fontChanged = m_fontChanged;
  v.textColour = m_colour;
}

// --- CDrawProperty --------------------------------------------------------------------

CDrawProperty::CDrawProperty(const QString& title, CTextProperty* text, CLineProperty* line,
                             const AnnotationTexts& texts, QWidget* parent)
    : QDialog(parent), m_text(text), m_line(line) {
  setWindowTitle(title);
  m_tabs = new QTabWidget(this);
  // Either page may be absent; a sheet over a plain drawing object has only the graphics tab.
  if (m_text) m_tabs->addTab(m_text, texts(kTextTab, "Text"));
  if (m_line) m_tabs->addTab(m_line, texts(kGraphicsTab, "Graphics"));
  auto* buttons = OkCancel(this);
  auto* all = new QVBoxLayout(this);
  all->addWidget(m_tabs);
  all->addWidget(buttons);
}

void CDrawProperty::accept() {
  // The graphics page is validated before anything else is saved. A refused size shows a warning
  // and returns without calling QDialog::accept, so the sheet stays open and textValues is not
  // touched.
  if (m_line) {
    QString error;
    if (!m_line->Save(lineValues, &error)) {
      QMessageBox::warning(this, windowTitle(), error);
      return;
    }
  }
  // lineValues and textValues must already hold the caller's values, since Save writes only the
  // fields its page has controls for.
  if (m_text) m_text->Save(textValues);
  QDialog::accept();
}

// --- font with colour -------------------------------------------------------------------

bool ChooseFontWithColour(LOGFONTA& font, COLORREF& colour, const AnnotationTexts& texts, QWidget* parent) {
  QDialog d(parent);
  d.setWindowTitle(QStringLiteral("Font"));
  const QFont current = FontFromLogFont(font);
  auto* face = new QFontComboBox(&d);
  face->setCurrentFont(current);
  // QFont reports a pixel size of -1 when its size was set in points, so such fonts open at 16 px.
  // The spin box then clamps the size to 4..400.
  auto* size = Spin(4, 400, current.pixelSize() > 0 ? current.pixelSize() : 16, &d);
  size->setSuffix(QStringLiteral(" px"));
  auto* bold = new QCheckBox(QStringLiteral("Bold"), &d);
  bold->setChecked(current.bold());
  auto* italic = new QCheckBox(QStringLiteral("Italic"), &d);
  italic->setChecked(current.italic());
  auto* underline = new QCheckBox(QStringLiteral("Underline"), &d);
  underline->setChecked(current.underline());
  auto* strike = new QCheckBox(QStringLiteral("Strikeout"), &d);
  strike->setChecked(current.strikeOut());
  auto* picker = new CColourPicker(RGB(0, 0, 0), texts(kAutomatic, "Automatic"), texts(kMoreColours, "More Colors..."), &d);
  picker->SetColour(colour);
  auto* sample = new QLabel(QStringLiteral("AaBbYyZz"), &d);
  sample->setMinimumHeight(60);
  sample->setAlignment(Qt::AlignCenter);
  // Captures the widget pointers by value. The widgets belong to d, which lives until this
  // function returns, so the lambdas never outlive them.
  const auto chosen = [=] {
    QFont f = face->currentFont();
    f.setPixelSize(size->value());
    f.setBold(bold->isChecked());
    f.setItalic(italic->isChecked());
    f.setUnderline(underline->isChecked());
    f.setStrikeOut(strike->isChecked());
    return f;
  };
  const auto preview = [=] {
    sample->setFont(chosen());
    const COLORREF c = picker->Colour();
    // The sample text is coloured through a style sheet built from the COLORREF's red, green and
    // blue bytes.
    sample->setStyleSheet(QStringLiteral("color: rgb(%1,%2,%3)").arg(GetRValue(c)).arg(GetGValue(c)).arg(GetBValue(c)));
  };
  QObject::connect(face, &QFontComboBox::currentFontChanged, &d, preview);
  QObject::connect(size, &QSpinBox::valueChanged, &d, preview);
  for (QCheckBox* c : {bold, italic, underline, strike}) QObject::connect(c, &QCheckBox::toggled, &d, preview);
  // Queued on sample so the preview runs from the event loop after the picker's close-up handling
  // has finished.
  picker->onCloseUp = [=] { QMetaObject::invokeMethod(sample, preview, Qt::QueuedConnection); };
  // Called once directly so the sample shows the starting font and colour before any control
  // changes.
  preview();
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Font"), face);
  form->addRow(QStringLiteral("Size"), size);
  auto* effects = new QHBoxLayout;
  for (QCheckBox* c : {bold, italic, underline, strike}) effects->addWidget(c);
  form->addRow(QStringLiteral("Style"), effects);
  form->addRow(QStringLiteral("Color"), picker);
  auto* buttons = OkCancel(&d);
  auto* all = new QVBoxLayout(&d);
  all->addLayout(form);
  all->addWidget(sample);
  all->addWidget(buttons);
  // Cancel returns false with font and colour unchanged; only OK writes through the references.
  if (d.exec() != QDialog::Accepted) return false;
  // The size is passed on its own because LogFontFrom stores it as the negative record height.
  font = LogFontFrom(chosen(), size->value(), font);
  colour = picker->Colour();
  return true;
}

// --- CDlgMicrometer ---------------------------------------------------------------------

CDlgMicrometer::CDlgMicrometer(ScaleBarChoice& v, const AnnotationTexts& texts, QWidget* parent)
    : QDialog(parent), m_v(v), m_font(v.font), m_colour(v.colour) {
  SetControlId(this, IDD_MICROMETER);
  setWindowTitle(QStringLiteral("Micrometer"));
  m_description = Tagged(new QLineEdit(QString::fromStdString(v.description), this), 1461);
  m_length = Tagged(new QDoubleSpinBox(this), 1059);
  m_length->setDecimals(4);
  // The range's lower end keeps a zero or negative length from ever being entered.
  m_length->setRange(0.0001, 1e9);
  m_length->setValue(v.length);
  m_unit = Tagged(new QLineEdit(QString::fromStdString(v.unit), this), 1384);
  // The unit is shown but not edited, and accept does not write it back.
  m_unit->setReadOnly(true);
  m_x = Tagged(Spin(-1000000, 1000000, v.current.x, this), 1498);
  m_y = Tagged(Spin(-1000000, 1000000, v.current.y, this), 1499);
  // The last-position fields are not read by accept; after OK the stored last position becomes the
  // newly accepted current one.
  m_lastX = Tagged(Spin(-1000000, 1000000, v.last.x, this), 1500);
  m_lastY = Tagged(Spin(-1000000, 1000000, v.last.y, this), 1501);
  m_width = Tagged(Spin(0, 100, v.lineWidth, this), 1503);
  auto* font = Tagged(new QPushButton(QStringLiteral("Font"), this), 1463);
  auto* useLast = Tagged(new QPushButton(QStringLiteral("Use Last Position"), this), 1505);
  chooseFont = [this, texts](LOGFONTA& f, COLORREF& c) { return ChooseFontWithColour(f, c, texts, this); };
  connect(font, &QPushButton::clicked, this, [this] {
    LOGFONTA f = m_font;
    COLORREF c = m_colour;
    if (chooseFont && chooseFont(f, c)) {
      m_font = f;
      m_colour = c;
    }
  });
  connect(useLast, &QPushButton::clicked, this, [this] { UseLastPosition(); });
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Description"), this), 0, 0);
  grid->addWidget(m_description, 0, 1, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Length"), this), 1, 0);
  grid->addWidget(m_length, 1, 1);
  grid->addWidget(m_unit, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Current"), this), 2, 0);
  grid->addWidget(m_x, 2, 1);
  grid->addWidget(m_y, 2, 2);
  grid->addWidget(new QLabel(QStringLiteral("Last"), this), 3, 0);
  grid->addWidget(m_lastX, 3, 1);
  grid->addWidget(m_lastY, 3, 2);
  grid->addWidget(useLast, 3, 3);
  grid->addWidget(new QLabel(QStringLiteral("Line Width"), this), 4, 0);
  grid->addWidget(m_width, 4, 1);
  grid->addWidget(new QLabel(QStringLiteral("Pixel"), this), 4, 2);
  grid->addWidget(font, 5, 1);
  auto* buttons = OkCancel(this);
  auto* all = new QVBoxLayout(this);
  all->addLayout(grid);
  all->addWidget(buttons);
}

void CDlgMicrometer::UseLastPosition() {
  // Copies the shown last position into the current one. The stored values change only if the
  // dialog is then accepted.
  m_x->setValue(m_lastX->value());
  m_y->setValue(m_lastY->value());
}

void CDlgMicrometer::accept() {
  m_v.description = m_description->text().toStdString();
  m_v.length = m_length->value();
  m_v.current = POINT{m_x->value(), m_y->value()};
  m_v.lineWidth = m_width->value();
  m_v.font = m_font;
  m_v.colour = m_colour;
  QDialog::accept();
  // Set after QDialog::accept, so the next run of the dialog offers this accepted position as
  // "last".
  m_v.last = m_v.current;
}

// --- the sheets -------------------------------------------------------------------------

namespace {
// The sheet titled "Properties" over the values: the text page first when there is one.
bool RunSheet(TextPageValues* text, LinePageValues& line, const AnnotationTexts& texts, QWidget* parent,
              const AnnotationLocalizer& localize) {
  // Pages are created without a parent; addTab reparents them into the sheet's tab widget, so they
  // are deleted with the stack-allocated sheet when this function returns.
  auto* textPage = text ? new CTextProperty(*text, texts) : nullptr;
  auto* linePage = new CLineProperty(line, texts);
  // Each page is re-texted from its own dialog section.
  if (localize) {
    if (textPage) localize(textPage, IDD_TEXT_PROPERTY);
    localize(linePage, IDD_LINE_PROPERTY);
  }
  CDrawProperty sheet(texts(kTitle, "Properties"), textPage, linePage, texts, parent);
  // Prefilled so that fields the pages do not edit pass through, and so CTextProperty::Save sees
  // the caller's textEditable flag.
  if (text) sheet.textValues = *text;
  sheet.lineValues = line;
  // On Cancel neither text nor line is written, so the caller's values stay as they were.
  if (sheet.exec() != QDialog::Accepted) return false;
  if (text) *text = sheet.textValues;
  line = sheet.lineValues;
  return true;
}
}  // namespace

bool EditAnnotationDefaults(ANNOTATIONDEFAULTS& d, const AnnotationTexts& texts, QWidget* parent,
                            const AnnotationLocalizer& localize) {
  TextPageValues text;
  LinePageValues line;
  // Converts the defaults into page values and back; the defaults change only after OK.
  DefaultsSheetValues(d, text, line);
  if (!RunSheet(&text, line, texts, parent, localize)) return false;
  ApplyDefaultsSheet(d, text, line);
  return true;
}

bool RunObjectProperties(CDrawObj& obj, ANNOTATIONDEFAULTS& d, const AnnotationTexts& texts, QWidget* parent,
                         const AnnotationLocalizer& localize) {
  // Text objects get both pages and are re-measured after the values apply. Any other object gets
  // only the graphics page.
  if (auto* t = dynamic_cast<CDrawText*>(&obj)) {
    TextPageValues text;
    LinePageValues line;
    TextSheetValuesOf(*t, false, text, line);
    if (!RunSheet(&text, line, texts, parent, localize)) return false;
    ApplyTextSheet(*t, text, line, d);
    t->RecalcSize();
    return true;
  }
  LinePageValues line = LineValuesOf(obj);
  if (!RunSheet(nullptr, line, texts, parent, localize)) return false;
  ApplyLineValues(obj, line, d);
  return true;
}

bool RunTextToolSheet(CDrawText& obj, ANNOTATIONDEFAULTS& d, const AnnotationTexts& texts, QWidget* parent,
                      const AnnotationLocalizer& localize) {
  TextPageValues text;
  LinePageValues line;
  TextSheetValuesOf(obj, true, text, line);
  if (!RunSheet(&text, line, texts, parent, localize)) return false;
  ApplyTextSheet(obj, text, line, d);
  return true;
}

bool RunLabelProperties(LabelAttributes& a, const AnnotationTexts& texts, QWidget* parent,
                        const AnnotationLocalizer& localize) {
  TextPageValues text;
  LinePageValues line;
  LabelSheetValues(a, text, line);
  if (!RunSheet(&text, line, texts, parent, localize)) return false;
  ApplyLabelSheet(a, text, line);
  return true;
}

bool RunScaleBarDialog(ScaleBarChoice& values, const AnnotationTexts& texts, QWidget* parent,
                       const AnnotationLocalizer& localize) {
  CDlgMicrometer dlg(values, texts, parent);
  // The dialog writes into values itself on OK through its stored reference, so there is nothing
  // to copy back here.
  if (localize) localize(&dlg, IDD_MICROMETER);
  return dlg.exec() == QDialog::Accepted;
}

}  // namespace tesk
