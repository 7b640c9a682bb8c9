#pragma once
// The program's profile values (section "Settings" and the like), kept in QSettings.
#include <string_view>

class QSettings;

namespace tesk {

class Profile {
 public:
  explicit Profile(QSettings& settings) : m_settings(settings) {}
  int GetInt(std::string_view section, std::string_view key, int def) const;
  void WriteInt(std::string_view section, std::string_view key, int value);

 private:
  QSettings& m_settings;
};

}  // namespace tesk
