#include "imagedb/ui/db_widgets.h"

#include <QVariant>
#include <QWidget>

namespace tesk {

void TagControl(QWidget* widget, uint32_t controlId) {
  // The name the shell's LocalizeDialog looks for; this library sits below the shell.
  widget->setProperty("teskControlId", QVariant::fromValue(controlId));
}

}  // namespace tesk
