#pragma once
// The recent-file list of the File menu: the files saved or opened last, newest first, kept
// in the profile between runs.
#include <cstdint>

#include <QString>
#include <QStringList>

namespace tesk {

class Profile;

// The command of the list's first entry; entry i answers ID_FILE_MRU_FILE1 + i.
inline constexpr uint32_t ID_FILE_MRU_FILE1 = 57616;

class RecentFileList {
 public:
  static constexpr int kDefaultSize = 4;
  explicit RecentFileList(int size = kDefaultSize) : m_size(size > 0 ? size : 1) {}

  // The path goes to the top; an entry for the same file further down goes.
  void Add(const QString& path);
  void Remove(int index);
  // The entry a command of the list names; empty when it names none.
  QString PathOfCommand(uint32_t commandId) const;
  bool IsListCommand(uint32_t commandId) const {
    return commandId >= ID_FILE_MRU_FILE1 && commandId < ID_FILE_MRU_FILE1 + uint32_t(m_size);
  }

  // Section "Recent File List", values "File1" to "File<size>"; empty values and repeats
  // are skipped, so a list edited by hand still reads as a list.
  void Read(const Profile& profile);
  void Write(Profile& profile) const;

  const QStringList& Paths() const { return m_paths; }
  int Size() const { return m_size; }
  // The menu text of an entry: "&<n> " and the path, home as "~", long paths shortened in
  // the middle so that the file name stays.
  QString MenuText(int index, const QString& home, int maxChars = 60) const;

 private:
  int m_size;
  QStringList m_paths;
};

}  // namespace tesk
