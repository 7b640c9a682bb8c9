/*
 * Stores a control's numeric id as a Qt dynamic property on the object and reads it back, using 0
 * when the property was never set.
 */
#include "resources/control_id.h"

#include <QObject>
#include <QVariant>

namespace tesk {
namespace {
constexpr const char* kControlIdProperty = "teskControlId";
}  // namespace

void SetControlId(QObject* control, uint32_t controlId) {
  control->setProperty(kControlIdProperty, QVariant::fromValue(controlId));
}

uint32_t ControlId(const QObject* control) {
  const QVariant v = control->property(kControlIdProperty);
  return v.isValid() ? v.value<uint32_t>() : 0;
}

}  // namespace tesk
