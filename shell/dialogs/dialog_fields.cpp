/*
 * Turns typed field text into checked numbers, and numbers back into field text. Each parser trims
 * the text and returns nothing on failure or outside lo..hi inclusive. The float parser reuses the
 * double parser and checks again after narrowing.
 */
#include "shell/dialogs/dialog_fields.h"

#include <QLocale>
#include <cmath>

namespace tesk {

std::optional<int32_t> ParseIntField(const QString& text, int32_t lo, int32_t hi) {
  bool ok = false;
  // Parsed in base 10 into a 64-bit value first, so text beyond the int32 range fails the range
  // test rather than wrapping.
  const qlonglong v = text.trimmed().toLongLong(&ok, 10);
  if (!ok || v < lo || v > hi) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::optional<double> ParseDoubleField(const QString& text, double lo, double hi) {
  const QString t = text.trimmed();
  // Only plain decimal notation: digits, one point, an exponent; no words like "nan".
  for (QChar c : t)
    if (!(c.isDigit() || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E')) return std::nullopt;
  bool ok = false;
  // The C locale makes the point the decimal separator whatever the user's locale is.
  const double v = QLocale::c().toDouble(t, &ok);
  if (!ok || !std::isfinite(v) || v < lo || v > hi) return std::nullopt;
  return v;
}

std::optional<float> ParseFloatField(const QString& text, float lo, float hi) {
  const auto v = ParseDoubleField(text, lo, hi);
  if (!v) return std::nullopt;
  const float f = static_cast<float>(*v);
  if (!std::isfinite(f) || f < lo || f > hi) return std::nullopt;
  return f;
}

QString FieldText(int32_t value) { return QString::number(value); }
QString FieldText(float value) { return QString::number(double(value), 'g', 6); }
QString FieldText(double value) { return QString::number(value, 'g', 15); }

}  // namespace tesk
