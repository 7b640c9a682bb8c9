#pragma once
// The control id a widget carries: the numeric id of its control in a dialog resource, under
// which language files address its text. Every dialog library tags its controls through
// these, and the shell's localisation reads them back.
#include <cstdint>

class QObject;

namespace tesk {

void SetControlId(QObject* control, uint32_t controlId);
uint32_t ControlId(const QObject* control);  // 0 when untagged

}  // namespace tesk
