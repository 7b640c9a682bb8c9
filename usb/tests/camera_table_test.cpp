// The table of camera ids: what parses, what is reported and skipped, which file wins,
// and that the shipped rules give access to every camera of the shipped table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/testing/temp_dir.h"
#include "usb/camera_table.h"

namespace tesk::usb {
namespace {

TEST(CameraTable, LinesParseOrAreReportedWithTheirNumbers) {
  struct Case {
    const char* line;
    bool parses;
    TableEntry entry;
  };
  const Case cases[] = {
      {"7e10:7e12 welk 2b3tq", true, {0x7E10, 0x7E12, CameraFamily::Welk, "2b3tq"}},
      {"  7E20:2a10\tTARN   # a comment", true, {0x7E20, 0x2A10, CameraFamily::Tarn, ""}},
      {"1:2 quor", true, {0x0001, 0x0002, CameraFamily::Quor, ""}},
      {"7e10:7e1g welk", false, {}},        // not hex
      {"7e10-7e12 welk", false, {}},        // no colon
      {"17e10:7e12 welk", false, {}},       // more than 16 bits
      {"7e10:7e12", false, {}},             // no family
      {"7e10:7e12 lens", false, {}},        // unknown family
      {"7e10:7e12 welk 2b3", false, {}},    // not a model
      {"7e10:7e12 welk 2b3tq x", false, {}},  // extra word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CameraTable table;
    std::vector<std::string> problems;
    // The line under test is the third of its file.
    table.AddText(std::string("# cameras\n\n") + c.line + "\n", "t.txt", &problems);
    if (c.parses) {
      EXPECT_TRUE(problems.empty()) << problems.front();
      ASSERT_EQ(table.Entries().size(), 1u);
      EXPECT_EQ(table.Entries()[0], c.entry);
    } else {
      EXPECT_TRUE(table.Entries().empty());
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_EQ(problems[0].rfind("t.txt:3: ", 0), 0u) << problems[0];
    }
  }
}

TEST(CameraTable, TheDataFolderCopyIsReadFirst) {
  tesk::testing::TempDir data, beside;
  data.Write(kCameraTableFile, "7e10:7e12 quor\nbroken\n7e99:0001 tarn\n");
  beside.Write(kCameraTableFile, "7e10:7e12 welk 2b3tq\n7e10:7e14 welk 2b4tq\n");
  CameraTable table;
  std::vector<std::string> problems;
  for (const auto& file : CameraTableFiles(data.path(), beside.path())) table.AddFile(file, &problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find(kCameraTableFile + std::string(":2: ")), std::string::npos) << problems[0];
  ASSERT_NE(table.Find(0x7E10, 0x7E12), nullptr);
  EXPECT_EQ(table.Find(0x7E10, 0x7E12)->family, CameraFamily::Quor);  // the user's line wins
  ASSERT_NE(table.Find(0x7E10, 0x7E14), nullptr);                      // the shipped ones stay
  ASSERT_NE(table.Find(0x7E99, 0x0001), nullptr);
  EXPECT_EQ(table.Find(0x7E10, 0x7E13), nullptr);
  // A missing file is no problem (the data folder usually has none).
  CameraTable empty;
  EXPECT_FALSE(empty.AddFile(data.path() / "none.txt", &problems));
  EXPECT_EQ(problems.size(), 1u);
}

TEST(CameraTable, TheShippedRulesCoverTheShippedTable) {
  CameraTable table;
  std::vector<std::string> problems;
  ASSERT_TRUE(table.AddFile(USB_SHIPPED_TABLE, &problems));
  EXPECT_TRUE(problems.empty()) << problems.front();
  // The ids the Welk library checks.
  for (uint16_t product : {0x7E10, 0x7E12, 0x7E13, 0x7E14}) {
    const TableEntry* e = table.Find(0x7E10, product);
    ASSERT_NE(e, nullptr) << product;
    EXPECT_EQ(e->family, CameraFamily::Welk);
  }
  std::ifstream in(USB_RULES_FILE);
  std::stringstream rules;
  rules << in.rdbuf();
  for (const TableEntry& e : table.Entries()) {
    char rule[200];
    std::snprintf(rule, sizeof rule,
                  "\nSUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"%04x\", "
                  "ATTR{idProduct}==\"%04x\", TAG+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\"\n",
                  e.vendor, e.product);
    EXPECT_NE(rules.str().find(rule), std::string::npos) << rule;
  }
}

// udev compares the ids as sysfs writes them, four lower-case digits: a table line with fewer
// or upper-case digits still gives a rule that matches. The rule the back end tells a user
// to add is the same.
TEST(CameraTable, RulesSpellTheIdsAsSysfsDoes) {
  struct Case {
    const char* line;
    const char* ids;  // as sysfs has them
  };
  const Case cases[] = {
      {"46d:825 tarn", "ATTR{idVendor}==\"046d\", ATTR{idProduct}==\"0825\""},
      {"7E10:7e12 welk 2b3tq", "ATTR{idVendor}==\"7e10\", ATTR{idProduct}==\"7e12\""},
      {"1:a quor", "ATTR{idVendor}==\"0001\", ATTR{idProduct}==\"000a\""},
  };
  tesk::testing::TempDir dir;
  std::string table;
  for (const Case& c : cases) table += std::string(c.line) + "\n";
  dir.Write("usb_cameras.txt", table);
  const std::string out = (dir.path() / "rules").string();
  const std::string command = std::string(USB_RULES_TOOL) + " " +
                              (dir.path() / "usb_cameras.txt").string() + " " + USB_RULES_TEMPLATE +
                              " " + out;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].line);
    const std::string rule = std::string("SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ") +
                             cases[i].ids + ", TAG+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\"";
    EXPECT_EQ(lines[i], rule);
    CameraTable parsed;
    parsed.AddText(cases[i].line, "t", nullptr);
    ASSERT_EQ(parsed.Entries().size(), 1u);
    EXPECT_EQ(RuleLine(parsed.Entries()[0].vendor, parsed.Entries()[0].product), rule);
  }
  // A table line the back end would skip stops the build instead of losing a rule.
  dir.Write("usb_cameras.txt", "46d:825 tarn\n46d:82g5 tarn\n");
  EXPECT_NE(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace tesk::usb
