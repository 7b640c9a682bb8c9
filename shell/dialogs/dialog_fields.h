#pragma once
// What a dialog's edit fields accept: whole numbers and finite decimal numbers within a
// range, nothing else ("nan", "inf", "12abc" and numbers outside the range are refused), so
// that no typed text reaches a setting or a camera unchecked. The ranges of the fields that
// belong to a settings group come from the group's own field list.
#include <QString>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace tesk {

std::optional<int32_t> ParseIntField(const QString& text, int32_t lo, int32_t hi);
std::optional<double> ParseDoubleField(const QString& text, double lo, double hi);
// As a float: the number must also stay finite and within the range once it is a float.
std::optional<float> ParseFloatField(const QString& text, float lo, float hi);

// The text a field shows for its value.
QString FieldText(int32_t value);
QString FieldText(float value);
QString FieldText(double value);

// The range a settings group gives one of its fields (found by the field's address).
template <typename T>
struct FieldRange {
  const T* field = nullptr;
  T lo{}, hi{};
  bool found = false;

  template <typename U, typename... Rest>
  void Match(U& f, U lo_, U hi_) {
    if constexpr (std::is_same_v<U, T>) {
      if (&f == field) {
        lo = lo_;
        hi = hi_;
        found = true;
      }
    }
  }
  void Int(int32_t& f, int32_t lo_, int32_t hi_, int32_t) { Match(f, lo_, hi_); }
  void Float(float& f, float lo_, float hi_, float) { Match(f, lo_, hi_); }
  void Double(double& f, double lo_, double hi_, double) { Match(f, lo_, hi_); }
  template <typename... A>
  void Colour(A&&...) {}
  template <typename... A>
  void Byte(A&&...) {}
  template <typename... A>
  void String(A&&...) {}
  template <typename... A>
  void FixedText(A&&...) {}
  template <typename... A>
  void Font(A&&...) {}
};

template <typename G, typename T>
FieldRange<T> RangeOf(G& group, const T& field) {
  FieldRange<T> r;
  r.field = &field;
  group.Visit(r);
  return r;
}

}  // namespace tesk
