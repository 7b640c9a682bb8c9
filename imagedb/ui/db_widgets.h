#pragma once
// Tagging text-carrying widgets with their control ids, under the property the shell's
// localisation reads, so that the language module can re-text them.
#include <cstdint>

class QWidget;

namespace tesk {

void TagControl(QWidget* widget, uint32_t controlId);

}  // namespace tesk
