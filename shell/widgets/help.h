#pragma once
// Help > Manual and Help > Online Help.
#include <filesystem>

namespace tesk {

class LanguageModule;

// "Manual.pdf" in the current language's Guide folder below the program folder.
std::filesystem::path ManualPath(const LanguageModule& lang, const std::filesystem::path& programFolder);

// Opens the support address with the desktop's handler; false (and nothing opened) when the
// address of the current language is not an http or https address.
bool OpenOnlineHelp(const LanguageModule& lang);
bool OpenManual(const LanguageModule& lang, const std::filesystem::path& programFolder);

}  // namespace tesk
