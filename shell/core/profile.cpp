#include "shell/core/profile.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"

namespace tesk {
namespace {
QString KeyOf(std::string_view section, std::string_view key) {
  return QString::fromUtf8(section.data(), static_cast<qsizetype>(section.size())) + u'/' +
         QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}
// The name a profile writer gives its copy before the rename: the file's name, a dot and six
// random letters. One of all small letters could be a user's own ("Tesk.ini.backup"): kept.
bool IsWritersCopy(const QString& name, const QString& profileName) {
  if (name.size() != profileName.size() + 7 || !name.startsWith(profileName + u'.')) return false;
  bool upper = false;
  for (const QChar c : name.right(6)) {
    if (c.unicode() >= 'A' && c.unicode() <= 'Z') upper = true;
    else if (c.unicode() < 'a' || c.unicode() > 'z') return false;
  }
  return upper;
}

}  // namespace

QString SyncProfile(QSettings& store) {
  store.sync();
  if (store.status() == QSettings::NoError) return {};
  if (store.status() == QSettings::FormatError) return QStringLiteral("the file is not a profile");
  // The store says only that it failed; writing as much beside the file, never put in its
  // place, finds out why (a full disk, a folder that cannot be written).
  const std::filesystem::path file = store.fileName().toStdString();
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(file, ec);
  const std::vector<uint8_t> bytes(ec ? 4096 : std::max<uintmax_t>(size, 4096), uint8_t(' '));
  AtomicFile trial(file);
  if (!trial.Open() || !trial.Write(bytes.data(), bytes.size()))
    return QString::fromStdString(trial.error());
  return QStringLiteral("cannot write %1").arg(store.fileName());
}

int RemoveProfileLeftovers(const QString& profileFile) {
  const QFileInfo profile(profileFile);
  // The lock every writer of the profile holds from its copy to the rename.
  QLockFile lock(profileFile + QStringLiteral(".lock"));
  if (!lock.tryLock(0)) return 0;
  int removed = 0;
  const QDir folder = profile.absoluteDir();
  for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (!IsWritersCopy(entry.fileName(), profile.fileName())) continue;
    const std::string path = entry.absoluteFilePath().toStdString();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

int Profile::GetInt(std::string_view section, std::string_view key, int def) const {
  bool ok = false;
  const int v = m_settings.value(KeyOf(section, key), def).toInt(&ok);
  return ok ? v : def;
}

void Profile::WriteInt(std::string_view section, std::string_view key, int value) {
  m_settings.setValue(KeyOf(section, key), value);
}

QString Profile::GetString(std::string_view section, std::string_view key, const QString& def) const {
  const QVariant v = m_settings.value(KeyOf(section, key));
  return v.isValid() && v.canConvert<QString>() ? v.toString() : def;
}

void Profile::WriteString(std::string_view section, std::string_view key, const QString& value) {
  m_settings.setValue(KeyOf(section, key), value);
}

void Profile::Remove(std::string_view section, std::string_view key) { m_settings.remove(KeyOf(section, key)); }

}  // namespace tesk
