#include "shell/widgets/help.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "shell/core/language.h"

namespace tesk {

std::filesystem::path ManualPath(const LanguageModule& lang, const std::filesystem::path& programFolder) {
  return LangGuideFolder(lang, programFolder) / "Manual.pdf";
}

bool OpenOnlineHelp(const LanguageModule& lang) {
  const auto url = SupportAddress(lang);
  return url && QDesktopServices::openUrl(*url);
}

bool OpenManual(const LanguageModule& lang, const std::filesystem::path& programFolder) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(ManualPath(lang, programFolder).string())));
}

}  // namespace tesk
