#pragma once
// The one place where a stored font record becomes a Qt font.
#include <QFont>

#include "platform/win_types.h"

namespace tesk {

// Height: a negative lfHeight is the character height and a positive one the cell height; both
// become the pixel size (0: 16 pixels). Weight 0 is normal, else clamped to 100..900. The family
// bits of lfPitchAndFamily become the style hint, so a face Linux lacks ("System") falls back to
// a font of the same kind. lfWidth, escapement and orientation are not used.
QFont FontFromLogFont(const LOGFONTA& font);

}  // namespace tesk
