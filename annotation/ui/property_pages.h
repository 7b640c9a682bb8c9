#pragma once
// The graphics and text pages, the sheet that holds them, the font choice with its colour,
// and the dialogs built from them: an object's properties, the text tool's sheet, the
// annotation defaults and the scale-bar options. Every page works on plain values
// (annotation/property_values.h); the callers fill them before a run and read them after OK.
#include <QDialog>
#include <QString>
#include <functional>

#include "annotation/property_values.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;

namespace tesk {

class CArrowPicker;
class CColourPicker;
class CLinePicker;

// Looks a string up in the current language (id, built-in English text).
using AnnotationTexts = std::function<QString(int id, const char* english)>;
// Re-texts a page or dialog from its section of the current language (its dialog id); empty
// keeps the built-in texts.
using AnnotationLocalizer = std::function<void(QWidget* page, uint32_t dialogId)>;
// The built-in English texts.
QString BuiltinText(int id, const char* english);

// Dialog and control ids that the language files address.
inline constexpr uint32_t IDD_LINE_PROPERTY = 199;
inline constexpr uint32_t IDD_TEXT_PROPERTY = 200;
inline constexpr uint32_t IDD_MICROMETER = 230;


class CLineProperty : public QWidget {
 public:
  CLineProperty(const LinePageValues& values, const AnnotationTexts& texts, QWidget* parent = nullptr);
  // The controls into the values; false (with the reason) when a size is out of range.
  bool Save(LinePageValues& values, QString* error) const;

  CLinePicker* LineStyle() const { return m_style; }
  CArrowPicker* StartArrow() const { return m_startType; }
  CArrowPicker* EndArrow() const { return m_endType; }
  CColourPicker* LineColour() const { return m_lineColour; }
  CColourPicker* FillColour() const { return m_fillColour; }
  QSpinBox* Width() const { return m_width; }
  QSpinBox* StartSize() const { return m_startSize; }
  QCheckBox* Transparent() const { return m_noFill; }

 private:
  QCheckBox *m_noFill, *m_round;
  QSpinBox *m_width, *m_startSize, *m_endSize;
  CLinePicker* m_style;
  CArrowPicker *m_startType, *m_endType;
  CColourPicker *m_lineColour, *m_fillColour;
};

class CTextProperty : public QWidget {
 public:
  CTextProperty(const TextPageValues& values, const AnnotationTexts& texts, QWidget* parent = nullptr);
  void Save(TextPageValues& values) const;

  QPlainTextEdit* Edit() const { return m_edit; }
  QComboBox* Frame() const { return m_frame; }
  QComboBox* Alignment() const { return m_alignment; }
  // The "Font" button's dialog; tests replace it.
  std::function<bool(LOGFONTA&, COLORREF&)> chooseFont;

 private:
  QPlainTextEdit* m_edit;
  QComboBox *m_frame, *m_alignment;
  LOGFONTA m_font;
  COLORREF m_colour;
  bool m_fontChanged = false;
};

// A sheet of one or two pages with OK and Cancel (no Apply).
class CDrawProperty : public QDialog {
 public:
  CDrawProperty(const QString& title, CTextProperty* text, CLineProperty* line, const AnnotationTexts& texts,
                QWidget* parent = nullptr);
  QTabWidget* Tabs() const { return m_tabs; }
  void accept() override;

  // Filled on OK.
  TextPageValues textValues;
  LinePageValues lineValues;

 private:
  QTabWidget* m_tabs;
  CTextProperty* m_text;
  CLineProperty* m_line;
};

// The font dialog with a colour: face, size, style and colour of a stored font record.
bool ChooseFontWithColour(LOGFONTA& font, COLORREF& colour, const AnnotationTexts& texts, QWidget* parent);

// The scale-bar options.
class CDlgMicrometer : public QDialog {
 public:
  CDlgMicrometer(ScaleBarChoice& values, const AnnotationTexts& texts, QWidget* parent = nullptr);
  void accept() override;
  // "Use Last Position".
  void UseLastPosition();
  std::function<bool(LOGFONTA&, COLORREF&)> chooseFont;

 private:
  ScaleBarChoice& m_v;
  QLineEdit *m_description, *m_unit;
  QDoubleSpinBox* m_length;
  QSpinBox *m_x, *m_y, *m_lastX, *m_lastY, *m_width;
  LOGFONTA m_font;
  COLORREF m_colour;
};

// Runs the sheets modally; true on OK, with the object and the defaults changed as the
// values say.
bool EditAnnotationDefaults(ANNOTATIONDEFAULTS& defaults, const AnnotationTexts& texts, QWidget* parent,
                            const AnnotationLocalizer& localize = {});
bool RunObjectProperties(CDrawObj& obj, ANNOTATIONDEFAULTS& defaults, const AnnotationTexts& texts, QWidget* parent,
                         const AnnotationLocalizer& localize = {});
bool RunTextToolSheet(CDrawText& obj, ANNOTATIONDEFAULTS& defaults, const AnnotationTexts& texts, QWidget* parent,
                      const AnnotationLocalizer& localize = {});
bool RunScaleBarDialog(ScaleBarChoice& values, const AnnotationTexts& texts, QWidget* parent,
                       const AnnotationLocalizer& localize = {});
// The Properties sheet of the measure options over the measurement labels' attributes.
bool RunLabelProperties(LabelAttributes& attributes, const AnnotationTexts& texts, QWidget* parent,
                        const AnnotationLocalizer& localize = {});

}  // namespace tesk
