#include "shell/core/profile.h"

#include <QSettings>

namespace tesk {
namespace {
QString KeyOf(std::string_view section, std::string_view key) {
  return QString::fromUtf8(section.data(), static_cast<qsizetype>(section.size())) + u'/' +
         QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}
}  // namespace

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
