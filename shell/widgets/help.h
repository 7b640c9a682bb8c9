#pragma once
// Help > Manual and Help > Online Help: what they open.
#include <filesystem>

#include <QString>
#include <QUrl>

namespace tesk {

class LanguageModule;

// A page of the Guide: in the current language's Guide folder below the resource folder,
// else the English page (a language may come without pages of its own). The language's
// path when neither exists.
std::filesystem::path GuideFile(const LanguageModule& lang, const std::filesystem::path& resourceFolder,
                                const QString& page);

// Online Help: the address the profile names when it is a web address, else the support
// address of the current language, else the program's own Guide pages (their Welcome page).
QUrl OnlineHelpAddress(const QString& profileAddress, const LanguageModule& lang,
                       const std::filesystem::path& resourceFolder);

}  // namespace tesk
