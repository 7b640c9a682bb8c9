#pragma once
// Re-texting windows in the current language. Every widget that carries a text of a dialog
// resource is tagged with its control id; LocalizeDialog looks the ids up in the language
// file and sets the texts, the language's font and its reading direction.
#include <cstdint>

#include <QFont>

#include "resources/control_id.h"

class QWidget;

namespace tesk {

class LanguageModule;

// The current language's interface font; a font that inherits the application's when the
// language names none.
QFont LangFont(const LanguageModule& lang);

// Reading direction of the current language on the window and, with children, on every
// descendant: a descendant whose direction changes is moved to its mirrored place in its
// parent (unless it belongs to a combo box or a layout places it). Nothing happens without
// a current language.
void LangApplyLayout(const LanguageModule& lang, QWidget* window, bool children);

// Texts of the tagged descendants and the caption of the dialog from its section, else the
// common one. Editable and list widgets keep their contents; a text that the current
// language does not translate returns to the built-in one.
void LocalizeDialog(const LanguageModule& lang, QWidget* dialog, uint32_t dialogId);

}  // namespace tesk
