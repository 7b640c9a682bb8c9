#pragma once
// The built-in English texts, a language file compiled into the program.
#include <QByteArray>

namespace tesk::res {

QByteArray BuiltinLanguageFileBytes();

}  // namespace tesk::res
