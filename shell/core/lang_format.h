#pragma once
// Filling values into texts that may come from a language file. Such a text is never handed
// to printf: only "%s" (a text), "%i" and "%d" (a number) and "%%" are recognised, each
// conversion takes the next argument only when the kinds agree, and anything else stays in
// the text as it stands.
#include <cstdint>
#include <initializer_list>
#include <variant>

#include <QString>

namespace tesk {

using LangArg = std::variant<QString, int64_t>;

QString FormatLangText(const QString& format, std::initializer_list<LangArg> args);

}  // namespace tesk
