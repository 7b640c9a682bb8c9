// The registration file: what registering the server writes, what unregistering takes
// away, and what the reader refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "capture_filter/com_basics.h"
#include "capture_filter/media_types.h"
#include "capture_filter/vandrel_registration.h"
#include "platform/testing/temp_dir.h"

namespace tesk::vandrel {
namespace {

// Tests the text registration file that RegisterVandrel and RegistrationFile share. Registering
// into a new path writes an exact text, and registering again leaves it unchanged. Unregistering
// removes this server's records and keeps other servers' records. The parser rejects malformed
// lines with a message naming the line. Classes whose server file no longer exists are dropped
// with notes and not written back. Read returns a whole file as one string so written text can be
// compared with kRegistered, and each test works in its own TempDir.
std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The exact text expected from registering into an absent file: a header comment, four class lines
// of tab-separated identifier, server path and name, then six filter lines, one per family in each
// of two categories, each ending with its pin list. Line order and the eight-digit hex field are
// part of the comparison.
constexpr const char* kRegistered =
    "# In-process servers and filter categories. Written by the servers' registration.\n"
    "class\t{7B2E4A11-3C5D-4E6F-8A9B-0C1D2E3F4A51}\t/opt/tesk/libVandrel.so\tTarn\n"
    "class\t{7B2E4A12-3C5D-4E6F-8A9B-0C1D2E3F4A52}\t/opt/tesk/libVandrel.so\tWelk\n"
    "class\t{7B2E4A13-3C5D-4E6F-8A9B-0C1D2E3F4A53}\t/opt/tesk/libVandrel.so\tQuor\n"
    "class\t{7B2E4A14-3C5D-4E6F-8A9B-0C1D2E3F4A54}\t/opt/tesk/libVandrel.so\tCamera Control\n"
    "filter\t{083863F1-70DE-11D0-BD40-00A0C911CE86}\t{7B2E4A11-3C5D-4E6F-8A9B-0C1D2E3F4A51}\tTarn\t00200000\t"
    "Vandrel,00000002,{73646976-0000-0010-8000-00AA00389B71},{E436EB7D-524F-11CE-9F53-0020AF0BA770}\n"
    "filter\t{083863F1-70DE-11D0-BD40-00A0C911CE86}\t{7B2E4A12-3C5D-4E6F-8A9B-0C1D2E3F4A52}\tWelk\t00200000\t"
    "Vandrel,00000002,{73646976-0000-0010-8000-00AA00389B71},{E436EB7D-524F-11CE-9F53-0020AF0BA770}\n"
    "filter\t{083863F1-70DE-11D0-BD40-00A0C911CE86}\t{7B2E4A13-3C5D-4E6F-8A9B-0C1D2E3F4A53}\tQuor\t00200000\t"
    "Vandrel,00000002,{73646976-0000-0010-8000-00AA00389B71},{E436EB7D-524F-11CE-9F53-0020AF0BA770}\n"
    "filter\t{860BB310-5D01-11D0-BD3B-00A0C911CE86}\t{7B2E4A11-3C5D-4E6F-8A9B-0C1D2E3F4A51}\tTarn\t00600000\t"
    "Vandrel,00000002,{73646976-0000-0010-8000-00AA00389B71},{E436EB7D-524F-11CE-9F53-0020AF0BA770}\n"
    "filter\t{860BB310-5D01-11D0-BD3B-00A0C911CE86}\t{7B2E4A12-3C5D-4E6F-8A9B-0C1D2E3F4A52}\tWelk\t00600000\t"
    "Vandrel,00000002,{73646976-0000-0010-8000-00AA00389B71},{E436EB7D-524F-11CE-9F53-0020AF0BA770}\n"
    "filter\t{860BB310-5D01-11D0-BD3B-00A0C911CE86}\t{7B2E4A13-3C5D-4E6F-8A9B-0C1D2E3F4A53}\tQuor\t00600000\t"
    "Vandrel,00000002,{73646976-0000-0010-8000-00AA00389B71},{E436EB7D-524F-11CE-9F53-0020AF0BA770}\n";

TEST(VandrelRegistration, WritesTheFourClassesAndTheThreeFiltersInBothCategories) {
  testing::TempDir dir;
  const auto file = dir.path() / "Vandrel" / "com_classes.txt";
  // The Vandrel subdirectory does not exist yet, so this also checks that registering creates the
  // file's parent directory.
  ASSERT_EQ(RegisterVandrel(file, "/opt/tesk/libVandrel.so", true), S_OK);
  EXPECT_EQ(Read(file), kRegistered);
  // Registering again changes nothing.
  ASSERT_EQ(RegisterVandrel(file, "/opt/tesk/libVandrel.so", true), S_OK);
  EXPECT_EQ(Read(file), kRegistered);
}

TEST(VandrelRegistration, UnregisteringLeavesOtherServersAlone) {
  testing::TempDir dir;
  const auto file = dir.path() / "com_classes.txt";
  RegistrationFile other;
  // The literal is well formed, so the parsed result is dereferenced unchecked.
  const GUID foreign = *GuidFromString("{00112233-4455-6677-8899-AABBCCDDEEFF}");
  // A server that is there: one whose file is gone would be dropped as a leftover.
  other.AddClass({foreign, dir.Write("other.so", "").string(), "Other"});
  other.AddFilter({CLSID_VideoInputDeviceCategory, foreign, "Other", 0x100000, {}});
  // Saving first makes RegisterVandrel merge into an existing file rather than start an empty one.
  ASSERT_TRUE(other.Save(file, nullptr));
  ASSERT_EQ(RegisterVandrel(file, "/opt/tesk/libVandrel.so", true), S_OK);
  RegistrationFile both;
  ASSERT_TRUE(both.Load(file, nullptr));
  // The foreign filter plus the three Vandrel families.
  EXPECT_EQ(both.FiltersIn(CLSID_VideoInputDeviceCategory).size(), 4u);
  ASSERT_EQ(RegisterVandrel(file, "/opt/tesk/libVandrel.so", false), S_OK);
  RegistrationFile after;
  ASSERT_TRUE(after.Load(file, nullptr));
  // Parsed records are compared rather than text, so the foreign class and filter must come back
  // unchanged and nothing of Vandrel may remain.
  EXPECT_EQ(after.Classes(), other.Classes());
  EXPECT_EQ(after.Filters(), other.Filters());
}

TEST(VandrelRegistration, ReaderRefusesWhatItCannotUnderstand) {
  // A pin field: a name, an eight-digit hex field and two identifiers, comma separated; pins are
  // joined with semicolons.
  const std::string pin = "P,00000002,{73646976-0000-0010-8000-00AA00389B71},{E436EB7D-524F-11CE-9F53-0020AF0BA770}";
  const std::string clsid = "{7B2E4A11-3C5D-4E6F-8A9B-0C1D2E3F4A51}";
  // One case per fault: identifiers need braces and valid hex, merit is at most eight hex digits,
  // a class needs a non-empty server path, and a pin needs all its fields.
  const struct {
    const char* what;
    std::string text;
    bool ok;
  } cases[] = {
      {"empty", "", true},
      {"comment and blank", "# note\n\n", true},
      {"class", "class\t" + clsid + "\t/x.so\tName\n", true},
      {"filter", "filter\t" + clsid + "\t" + clsid + "\tN\t600000\t" + pin + ";" + pin + "\n", true},
      {"filter without pins", "filter\t" + clsid + "\t" + clsid + "\tN\t0\t\n", true},
      {"unknown record", "service\tx\n", false},
      {"class field missing", "class\t" + clsid + "\t/x.so\n", false},
      {"class without server", "class\t" + clsid + "\t\tName\n", false},
      {"lower-case braces missing", "class\t7b2e4a11-3c5d-4e6f-8a9b-0c1d2e3f4a51\t/x.so\tN\n", false},
      {"bad hex in identifier", "class\t{7B2E4A11-3C5D-4E6F-8A9B-0C1D2E3F4AZ1}\t/x.so\tN\n", false},
      {"merit not hex", "filter\t" + clsid + "\t" + clsid + "\tN\t60000g\t\n", false},
      {"merit too long", "filter\t" + clsid + "\t" + clsid + "\tN\t100000000\t\n", false},
      {"pin short", "filter\t" + clsid + "\t" + clsid + "\tN\t0\tP,2\n", false},
  };
  // Each case checks Parse's verdict, that every rejection mentions a line, and that accepted text
  // survives a round trip through Text and Parse with equal records.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegistrationFile file;
    std::string error;
    EXPECT_EQ(file.Parse(c.text, &error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find("line"), std::string::npos);
    }
    if (c.ok) {
      RegistrationFile again;
      ASSERT_TRUE(again.Parse(file.Text(), nullptr));
      EXPECT_EQ(again.Classes(), file.Classes());
      EXPECT_EQ(again.Filters(), file.Filters());
    }
  }
}

// A purged package leaves its registration behind in the user's file: classes whose server
// file is gone are ignored with a message, and left out when the file is next written.
TEST(VandrelRegistration, EntriesOfAServerThatIsGoneAreIgnoredAndDroppedOnTheNextWrite) {
  testing::TempDir dir;
  const auto file = dir.path() / "com_classes.txt";
  // Write creates the nested directory and an empty file; an existing server path is what keeps a
  // class from being treated as a leftover.
  const std::string kept = dir.Write("kept/other.so", "").string();
  const std::string removed = dir.Write("removed/libVandrel.so", "").string();
  const GUID foreign = *GuidFromString("{00112233-4455-6677-8899-AABBCCDDEEFF}");
  const GUID stale = *GuidFromString("{00112233-4455-6677-8899-AABBCCDDEEF0}");
  // The four Vandrel classes are registered with a server path deleted further down.
  ASSERT_EQ(RegisterVandrel(file, removed, true), S_OK);
  RegistrationFile start;
  ASSERT_TRUE(start.Load(file, nullptr));
  start.AddClass({foreign, kept, "Other"});
  start.AddFilter({CLSID_VideoInputDeviceCategory, foreign, "Other", 0x100000, {}});
  // The stale class points at a path that never existed, the older leftover.
  start.AddClass({stale, removed + ".old", "Stale"});
  start.AddFilter({CLSID_VideoInputDeviceCategory, stale, "Stale", 0x100000, {}});
  ASSERT_TRUE(start.Save(file, nullptr));
  // Deleting the server only after saving means the file on disk still lists all six classes, five
  // of them now without a server.
  std::filesystem::remove(removed);

  RegistrationFile read;
  ASSERT_TRUE(read.Load(file, nullptr));
  std::vector<std::string> notes;
  // One note per dropped class, each naming its missing path; removed is a prefix of removed.old,
  // so the stale class's note matches the check below too.
  read.DropMissingServers(&notes);
  ASSERT_EQ(notes.size(), 5u);  // the four classes of the server and the older leftover
  for (const auto& note : notes) EXPECT_NE(note.find(removed), std::string::npos) << note;
  // Filters whose class was dropped go with it, leaving only the foreign filter among video
  // inputs.
  const auto devices = read.FiltersIn(CLSID_VideoInputDeviceCategory);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, "Other");
  EXPECT_EQ(read.Classes().size(), 1u);

  // Unregistering the server from elsewhere writes the file: no leftover is written again.
  ASSERT_EQ(RegisterVandrel(file, kept, false), S_OK);
  // The rewritten file must keep neither removed nor removed.old, while the foreign class and its
  // filter stay.
  const std::string text = Read(file);
  EXPECT_EQ(text.find(removed), std::string::npos) << text;
  EXPECT_NE(text.find(kept), std::string::npos) << text;
  // The foreign filter's merit is written as eight hex digits between tabs, as in kRegistered.
  EXPECT_NE(text.find("\tOther\t00100000\t"), std::string::npos) << text;
}

TEST(VandrelRegistration, NamesHoldingTheFileSeparatorsAreNotWritten) {
  testing::TempDir dir;
  RegistrationFile file;
  // The server path holds a tab, the field separator, which would split the record into extra
  // fields if written.
  file.AddClass({CLSID_VideoInputDeviceCategory, "/opt/a\tb.so", "Name"});
  std::string error;
  EXPECT_FALSE(file.Save(dir.path() / "f.txt", &error));
  // Save refuses before creating anything, so no partial file is left at the target path.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "f.txt"));
}

}  // namespace
}  // namespace tesk::vandrel
