#pragma once
// Which USB devices are cameras of which family: a small text table of vendor:product ids,
// one camera type a line, that the back end reads from the user's data folder first and
// then from beside itself, so that a user can add a camera the shipped table lacks.
//
//   # comment
//   7e10:7e12  welk  2b3tq      vendor:product (hex), family, and the model where the ids say it
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::usb {

enum class CameraFamily { Tarn, Welk, Quor };

struct TableEntry {
  uint16_t vendor = 0;
  uint16_t product = 0;
  CameraFamily family = CameraFamily::Tarn;
  std::string model;  // empty when the ids do not tell the model
  bool operator==(const TableEntry&) const = default;
};

// The file name of the table, in the data folder and beside the back end.
inline constexpr const char* kCameraTableFile = "usb_cameras.txt";

class CameraTable {
 public:
  // Reads the text of one table file. A line that does not parse is skipped and reported
  // in *problems as "<source>:<line>: <why>".
  void AddText(std::string_view text, const std::string& source, std::vector<std::string>* problems);
  // Reads a file when it exists (true); a file that exists but cannot be read is a problem.
  bool AddFile(const std::filesystem::path& file, std::vector<std::string>* problems);

  // The entry for the ids; the first file that names them wins.
  const TableEntry* Find(uint16_t vendor, uint16_t product) const;
  const std::vector<TableEntry>& Entries() const { return m_entries; }

 private:
  std::vector<TableEntry> m_entries;
};

std::optional<CameraFamily> FamilyFromName(std::string_view name);
const char* FamilyName(CameraFamily family);  // "tarn", "welk", "quor"

// The udev rule that lets the user open a camera with these ids: the user at the desktop
// seat (uaccess) and, away from it (SSH, VNC, a service), the members of kCameraGroup. udev
// compares the ids as text, as sysfs writes them: four lower-case hex digits.
inline constexpr const char* kCameraGroup = "plugdev";
std::string RuleLine(uint16_t vendor, uint16_t product);
// The rules file for a table: the header text given, then one rule per entry.
std::string RulesText(const CameraTable& table, std::string_view header);

// The table files in the order they are read: the data folder's copy, then the one beside
// the back end (folder given).
std::vector<std::filesystem::path> CameraTableFiles(const std::filesystem::path& dataFolder,
                                                    const std::filesystem::path& backEndFolder);

}  // namespace tesk::usb
