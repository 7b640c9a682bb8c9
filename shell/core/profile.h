#pragma once
// The program's profile values (section "Settings" and the like), kept in QSettings.
#include <string_view>

#include <QString>

class QSettings;

namespace tesk {

class Profile {
 public:
  explicit Profile(QSettings& settings) : m_settings(settings) {}
  int GetInt(std::string_view section, std::string_view key, int def) const;
  void WriteInt(std::string_view section, std::string_view key, int value);
  QString GetString(std::string_view section, std::string_view key, const QString& def) const;
  void WriteString(std::string_view section, std::string_view key, const QString& value);
  void Remove(std::string_view section, std::string_view key);

 private:
  QSettings& m_settings;
};

}  // namespace tesk
