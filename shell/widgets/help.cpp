/*
 * Resolves what the help commands open: a Guide page in the current language with an English
 * fallback, and an Online Help address that tries the profile's and the language's addresses
 * before a local Welcome page.
 */
#include "shell/widgets/help.h"

#include "shell/core/language.h"

namespace tesk {

std::filesystem::path GuideFile(const LanguageModule& lang, const std::filesystem::path& resourceFolder,
                                const QString& page) {
  std::filesystem::path own = LangGuideFolder(lang, resourceFolder);
  // Without a language file the built-in texts are English.
  if (own == resourceFolder / "Guide") own /= "English";
  const std::filesystem::path file = own / page.toStdString();
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) return file;
  const std::filesystem::path english = resourceFolder / "Guide" / "English" / page.toStdString();
  // Falls back to the English page, and to the language's own path even when that file is missing;
  // the error code keeps a failed check from throwing.
  return std::filesystem::is_regular_file(english, ec) ? english : file;
}

QUrl OnlineHelpAddress(const QString& profileAddress, const LanguageModule& lang,
                       const std::filesystem::path& resourceFolder) {
  if (const auto url = WebAddress(profileAddress)) return *url;
  if (const auto url = SupportAddress(lang)) return *url;
  return QUrl::fromLocalFile(
      QString::fromStdString(GuideFile(lang, resourceFolder, QStringLiteral("Welcome.htm")).string()));
}

}  // namespace tesk
