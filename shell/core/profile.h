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

// Writes the profile's changes to its file. Empty when they were written; else why not (the
// file keeps what it held).
QString SyncProfile(QSettings& store);

// A profile writer killed between writing its temporary copy and renaming it over the file
// leaves that copy, a whole profile, beside it ("Tesk.ini.AbCdEf"). Removes such copies while
// no writer holds the profile's lock; names a user might give a copy of their own are kept.
// Returns how many were removed.
int RemoveProfileLeftovers(const QString& profileFile);

}  // namespace tesk
