#pragma once
// The icon buttons of the dialogs' OK and Cancel: a greyed icon while the mouse is elsewhere,
// the coloured one while it is over the button.
#include <cstdint>

#include <QIcon>

class QAbstractButton;

namespace tesk {

inline constexpr uint32_t kIconOk = 175;
inline constexpr uint32_t kIconCancel = 176;

// The 16 x 16 icon 175 (a tick) or 176 (a cross); greyed: its grey copy.
QIcon DialogIcon(uint32_t iconId, bool greyed);
// Gives the button the icon, greyed until the mouse enters it.
void SetIconButton(QAbstractButton* button, uint32_t iconId);

}  // namespace tesk
