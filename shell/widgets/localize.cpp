/*
 * Re-texts, re-fonts and mirrors dialogs for the current language. LocalizeDialog first applies
 * the reading direction, then sets each tagged descendant's label and font, then the caption. The
 * first translation of a text stores the built-in one in a widget property, so a language without
 * that text brings it back.
 */
#include "shell/widgets/localize.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

#include "shell/core/language.h"

namespace tesk {
namespace {

constexpr const char* kBuiltinTextProperty = "teskBuiltinText";
constexpr const char* kBuiltinCaptionProperty = "teskBuiltinCaption";
// Records the direction last applied to a widget, so a repeated call skips it and a widget is
// never moved twice.
constexpr const char* kMirroredProperty = "teskMirrored";

// The text a control shows as its label; none for widgets whose text is their value.
bool ReadLabel(const QWidget* w, QString& text) {
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
  else if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
  else if (auto* g = qobject_cast<const QGroupBox*>(w)) text = g->title();
  else return false;
  return true;
}

void WriteLabel(QWidget* w, const QString& text) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
  else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
  else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
}

// The first translation saves the built-in label. Without a translation the saved label is
// restored, and a widget that was never translated keeps its text.
void Retext(QWidget* w, const std::optional<QString>& translation) {
  QString current;
  if (!ReadLabel(w, current)) return;  // edits, lists, spin boxes: their text is the user's value
  const QVariant builtin = w->property(kBuiltinTextProperty);
  if (translation) {
    if (!builtin.isValid()) w->setProperty(kBuiltinTextProperty, current);
    WriteLabel(w, *translation);
  } else if (builtin.isValid()) {
    WriteLabel(w, builtin.toString());
  }
}

// Counts any non-window child of a parent with a layout as placed by that layout, so it is not
// moved.
bool PlacedByLayout(const QWidget* child, const QWidget* parent) {
  return parent->layout() != nullptr && !child->isWindow();
}

}  // namespace

QFont LangFont(const LanguageModule& lang) {
  if (lang.fontFace().isEmpty()) return QFont();
  QFont font;
  font.setFamily(lang.fontFace());
  // A size of zero or less keeps the default point size.
  if (lang.fontPointSize() > 0) font.setPointSize(lang.fontPointSize());
  return font;
}

void LangApplyLayout(const LanguageModule& lang, QWidget* window, bool children) {
  if (!lang.current() || !window) return;
  const bool rtl = lang.IsRightToLeft();
  const auto direction = rtl ? Qt::RightToLeft : Qt::LeftToRight;
  if (children) {
    for (QWidget* child : window->findChildren<QWidget*>()) {
      // An untouched widget reads false, so under left-to-right it is skipped.
      if (child->property(kMirroredProperty).toBool() == rtl) continue;
      child->setProperty(kMirroredProperty, rtl);
      child->setLayoutDirection(direction);
      QWidget* parent = child->parentWidget();
      if (!parent || child->isWindow() || qobject_cast<QComboBox*>(parent) || PlacedByLayout(child, parent))
        continue;
      const QRect g = child->geometry();
      // Mirrors the x position within the parent: in a 300-wide parent, a widget at x 20 that is
      // 80 wide moves to x 200.
      child->move(parent->width() - (g.x() + g.width()), g.y());
    }
  }
  window->setLayoutDirection(direction);
  window->update();
}

void LocalizeDialog(const LanguageModule& lang, QWidget* dialog, uint32_t dialogId) {
  if (!dialog) return;
  LangApplyLayout(lang, dialog, true);
  const QFont font = LangFont(lang);
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    const uint32_t id = ControlId(child);
    // Id 0 marks an untagged widget, which keeps its text and font.
    if (id == 0) continue;
    Retext(child, lang.DialogControlText(dialogId, id));
    child->setFont(font);
  }
  const QVariant builtinCaption = dialog->property(kBuiltinCaptionProperty);
  if (const auto caption = lang.DialogCaption(dialogId)) {
    // As with the controls, the built-in caption is saved once and restored when the language has
    // no caption.
    if (!builtinCaption.isValid()) dialog->setProperty(kBuiltinCaptionProperty, dialog->windowTitle());
    dialog->setWindowTitle(*caption);
  } else if (builtinCaption.isValid()) {
    dialog->setWindowTitle(builtinCaption.toString());
  }
  dialog->setFont(font);
  dialog->update();
}

}  // namespace tesk
