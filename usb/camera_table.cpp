/*
 * Turns the text of camera table files into entries and the entries into udev rule lines. AddText
 * cuts each line at '#', splits it into words and checks the ids, the word count, the family and
 * the optional model in that order. Each rejected line is reported with its source and line
 * number, then skipped. AddText asks Find before adding, so a pair of ids already in the table
 * keeps its first entry, and files read earlier win. AddFile reads one whole file into AddText, in
 * the order CameraTableFiles gives.
 */
#include "usb/camera_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tesk::usb {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One to four hex digits, nothing else.
std::optional<uint16_t> ParseId(std::string_view text) {
  // Four hex digits at most keep the value within 0xffff, so the cast on return never truncates.
  // "17e10" is refused, and so is an empty side such as ":12".
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                  : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<uint16_t>(value);
}

// A model as the cameras report it: five letters and digits.
bool IsModelText(std::string_view text) {
  // The length must be exactly five and either letter case passes: "2b3" fails, while "2B3TQ"
  // passes and is lower-cased when it is stored.
  return text.size() == 5 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) != 0;
         });
}

std::string Quoted(std::string_view word) {
  std::string q(1, '"');
  q.append(word);
  q += '"';
  return q;
}

// Any run of whitespace, tabs included, separates words, so leading or repeated blanks give no
// empty word: "  7E20:2a10\tTARN" gives two words.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace

std::optional<CameraFamily> FamilyFromName(std::string_view name) {
  const std::string lower = Lower(name);
  if (lower == "tarn") return CameraFamily::Tarn;
  if (lower == "welk") return CameraFamily::Welk;
  if (lower == "quor") return CameraFamily::Quor;
  return std::nullopt;
}

const char* FamilyName(CameraFamily family) {
  switch (family) {
    case CameraFamily::Tarn: return "tarn";
    case CameraFamily::Welk: return "welk";
    case CameraFamily::Quor: return "quor";
  }
  // Reached only by a value outside the three named enumerators.
  return "";
}

std::string RuleLine(uint16_t vendor, uint16_t product) {
  char line[200];
  // %04x pads and writes lower case, so vendor 0x46d becomes "046d", the text sysfs holds and udev
  // compares.
  std::snprintf(line, sizeof line,
                "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"%04x\", "
                "ATTR{idProduct}==\"%04x\", TAG+=\"uaccess\", GROUP=\"%s\", MODE=\"0660\"",
                vendor, product, kCameraGroup);
  return line;
}

std::string RulesText(const CameraTable& table, std::string_view header) {
  std::string text(header);
  // The header is copied as given, with no newline added; each entry's rule ends with one.
  for (const TableEntry& e : table.Entries()) text += RuleLine(e.vendor, e.product) + "\n";
  return text;
}

void CameraTable::AddText(std::string_view text, const std::string& source,
                          std::vector<std::string>* problems) {
  size_t lineNumber = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final '\n', find gives npos, substr takes the rest and text becomes empty, which
    // ends the loop. A trailing '\n' also empties text, so no extra line is counted.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++lineNumber;
    // A line of only a comment or blanks is still counted but gives no words, so it is skipped
    // with no problem reported.
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const auto words = Words(line);
    if (words.empty()) continue;
    auto problem = [&](const std::string& why) {
      if (problems) problems->push_back(source + ":" + std::to_string(lineNumber) + ": " + why);
    };
    const size_t colon = words[0].find(':');
    // The split is at the first colon: "7e10:7e12:1" leaves "7e12:1" for the product, which
    // ParseId refuses.
    const auto vendor = colon == std::string_view::npos ? std::nullopt : ParseId(words[0].substr(0, colon));
    const auto product = colon == std::string_view::npos ? std::nullopt : ParseId(words[0].substr(colon + 1));
    if (!vendor || !product) {
      problem(Quoted(words[0]) + " is not vendor:product in hex; line skipped");
      continue;
    }
    // The ids are checked first, so "broken" is reported as not hex rather than as a wrong word
    // count.
    if (words.size() < 2 || words.size() > 3) {
      problem("expected vendor:product, family and an optional model; line skipped");
      continue;
    }
    const auto family = FamilyFromName(words[1]);
    if (!family) {
      problem(std::string("unknown family ") + Quoted(words[1]) + " (tarn, welk or quor); line skipped");
      continue;
    }
    TableEntry entry{*vendor, *product, *family, {}};
    if (words.size() == 3) {
      if (!IsModelText(words[2])) {
        problem(Quoted(words[2]) + " is not a model such as 2b3tq; line skipped");
        continue;
      }
      entry.model = Lower(words[2]);
    }
    // A repeated pair of ids is dropped without a problem report. Because Find scans the whole
    // list, adding n lines costs n squared comparisons.
    if (!Find(entry.vendor, entry.product)) m_entries.push_back(std::move(entry));
  }
}

bool CameraTable::AddFile(const std::filesystem::path& file, std::vector<std::string>* problems) {
  std::error_code ec;
  // A missing file, or one whose existence cannot be checked, returns false with no problem
  // reported.
  if (!std::filesystem::exists(file, ec)) return false;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in || in.bad()) {
    if (problems) problems->push_back(file.string() + ": cannot be read");
    return false;
  }
  AddText(text.str(), file.string(), problems);
  return true;
}

const TableEntry* CameraTable::Find(uint16_t vendor, uint16_t product) const {
  for (const TableEntry& e : m_entries)
    if (e.vendor == vendor && e.product == product) return &e;
  return nullptr;
}

std::vector<std::filesystem::path> CameraTableFiles(const std::filesystem::path& dataFolder,
                                                    const std::filesystem::path& backEndFolder) {
  std::vector<std::filesystem::path> files;
  // An empty folder is left out, so CameraTableFiles({}, here) yields only the file beside the
  // back end.
  if (!dataFolder.empty()) files.push_back(dataFolder / kCameraTableFile);
  if (!backEndFolder.empty()) files.push_back(backEndFolder / kCameraTableFile);
  return files;
}

}  // namespace tesk::usb
