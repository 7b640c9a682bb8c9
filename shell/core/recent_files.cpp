/*
 * Keeps the recent-file list as cleaned paths, newest first and at most m_size long. It maps list
 * command ids to entries, moves the list to and from the profile, and builds each entry's menu
 * text. Add and Read both clean paths, so one file spelled two ways gives one entry.
 */
#include "shell/core/recent_files.h"

#include <QDir>
#include <algorithm>
#include <string>

#include "shell/core/profile.h"

namespace tesk {
namespace {
constexpr const char* kSection = "Recent File List";

// Paths name the same file when they are the same once cleaned ("a/./b" and "a/b").
QString Normal(const QString& path) { return QDir::cleanPath(path); }
}  // namespace

void RecentFileList::Add(const QString& path) {
  if (path.isEmpty()) return;
  const QString clean = Normal(path);
  // Removing before the prepend moves a file already listed to the top instead of listing it
  // twice.
  m_paths.removeIf([&](const QString& p) { return Normal(p) == clean; });
  m_paths.prepend(clean);
  while (m_paths.size() > m_size) m_paths.removeLast();
}

void RecentFileList::Remove(int index) {
  if (index >= 0 && index < m_paths.size()) m_paths.removeAt(index);
}

QString RecentFileList::PathOfCommand(uint32_t commandId) const {
  if (!IsListCommand(commandId)) return {};
  // IsListCommand has ruled out ids below ID_FILE_MRU_FILE1, so 57617 gives index 1. An index past
  // a list shorter than m_size gives empty.
  const auto index = qsizetype(commandId - ID_FILE_MRU_FILE1);
  return index < m_paths.size() ? m_paths[index] : QString();
}

void RecentFileList::Read(const Profile& profile) {
  m_paths.clear();
  for (int i = 1; i <= m_size; ++i) {
    const QString path = profile.GetString(kSection, "File" + std::to_string(i), {});
    if (path.isEmpty()) continue;
    const QString clean = Normal(path);
    if (!m_paths.contains(clean)) m_paths.push_back(clean);
  }
}

void RecentFileList::Write(Profile& profile) const {
  for (int i = 1; i <= m_size; ++i) {
    const std::string key = "File" + std::to_string(i);
    // Keys past the list's end are removed, so a shortened list does not read back its old
    // entries.
    if (i <= m_paths.size()) profile.WriteString(kSection, key, m_paths[i - 1]);
    else profile.Remove(kSection, key);
  }
}

QString RecentFileList::MenuText(int index, const QString& home, int maxChars) const {
  if (index < 0 || index >= m_paths.size()) return {};
  QString path = m_paths[index];
  // With home "/home/u", "/home/u/a.tif" becomes "~/a.tif"; mid keeps the slash.
  if (!home.isEmpty() && path.startsWith(home + u'/')) path = u'~' + path.mid(home.size());
  if (path.size() > maxChars) {
    // Keep the file name whole and as much of the folder's start as fits.
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = slash >= 0 ? path.mid(slash) : path;
    // With maxChars 60 and name "/photo.tif" (10 characters), 47 leading characters, "..." and the
    // name make 60. A name that alone exceeds the limit gives keep 0.
    const qsizetype keep = std::max<qsizetype>(0, maxChars - name.size() - 3);
    path = path.left(keep) + QStringLiteral("...") + name;
  }
  // A literal '&' in a path would become a mnemonic.
  path.replace(u'&', QStringLiteral("&&"));
  return QStringLiteral("&%1 %2").arg(index + 1).arg(path);
}

}  // namespace tesk
