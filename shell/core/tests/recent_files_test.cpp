// The recent-file list: order, repeats, its size, the commands of its entries, the profile.
#include "shell/core/recent_files.h"

#include <gtest/gtest.h>

#include <QSettings>

#include "platform/testing/temp_dir.h"
#include "shell/core/profile.h"

namespace tesk {
namespace {

// Add treats "/d/./a.tkf" as the same file as "/d/a.tkf" and moves that entry to the front. The
// list keeps four entries, so the sixth distinct Add pushes out the oldest one.
TEST(RecentFiles, NewestFirstWithoutRepeatsAndNoLongerThanItsSize) {
  RecentFileList list;
  for (const char* p : {"/d/a.tkf", "/d/b.tkf", "/d/c.tkf", "/d/./a.tkf", "/d/e.tkf", "/d/f.tkf"})
    list.Add(QString::fromUtf8(p));
  // a.tkf came back to the top; b.tkf dropped off the end.
  EXPECT_EQ(list.Paths(), (QStringList{"/d/f.tkf", "/d/e.tkf", "/d/a.tkf", "/d/c.tkf"}));
  // An empty path is ignored rather than stored.
  list.Add(QString());
  EXPECT_EQ(list.Paths().size(), 4);
  // Remove takes an index counted from the newest entry, so 1 drops e.tkf. An index past the end,
  // such as 7, changes nothing.
  list.Remove(1);
  EXPECT_EQ(list.Paths(), (QStringList{"/d/f.tkf", "/d/a.tkf", "/d/c.tkf"}));
  list.Remove(7);
  EXPECT_EQ(list.Paths().size(), 3);
}

// Entry i answers ID_FILE_MRU_FILE1 + i. All four ids of the range count as list commands even
// when no entry fills them, and PathOfCommand then gives an empty string, as it does outside the
// range.
TEST(RecentFiles, EachEntryAnswersOneCommandOfTheRange) {
  RecentFileList list;
  list.Add(QStringLiteral("/d/old.tkf"));
  list.Add(QStringLiteral("/d/new.tkf"));
  struct Case {
    uint32_t id;
    bool inRange;
    const char* path;
  };
  for (const Case& c : {Case{ID_FILE_MRU_FILE1 - 1, false, ""}, Case{ID_FILE_MRU_FILE1, true, "/d/new.tkf"},
                        Case{ID_FILE_MRU_FILE1 + 1, true, "/d/old.tkf"}, Case{ID_FILE_MRU_FILE1 + 2, true, ""},
                        Case{ID_FILE_MRU_FILE1 + 3, true, ""}, Case{ID_FILE_MRU_FILE1 + 4, false, ""}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(list.IsListCommand(c.id), c.inRange);
    EXPECT_EQ(list.PathOfCommand(c.id), QString::fromUtf8(c.path));
  }
}

// MenuText numbers entries from &1 and replaces the given home folder with ~. With a width limit,
// 40 here, it replaces the middle of the path with ... while keeping the start and the file name.
// A literal & is doubled so it does not become a mnemonic, and an index with no entry gives an
// empty string.
TEST(RecentFiles, MenuTextsNumberTheEntriesAndKeepTheFileName) {
  RecentFileList list;
  list.Add(QStringLiteral("/home/ann/very/long/folder/names/that/go/on/and/on/and/on/sample & slide.tkf"));
  list.Add(QStringLiteral("/home/ann/pics/a.tkf"));
  EXPECT_EQ(list.MenuText(0, QStringLiteral("/home/ann")), "&1 ~/pics/a.tkf");
  const QString longText = list.MenuText(1, QStringLiteral("/home/ann"), 40);
  EXPECT_TRUE(longText.startsWith("&2 ~/very/")) << longText.toStdString();
  EXPECT_TRUE(longText.endsWith(".../sample && slide.tkf")) << longText.toStdString();
  EXPECT_EQ(list.MenuText(2, QString()), QString());
}

// Each Write must replace the whole stored list. After the second Write only two entries remain,
// so the third entry from the first Write has to be gone when the list is read back.
TEST(RecentFiles, KeptInTheProfileAcrossRuns) {
  testing::TempDir dir;
  const QString file = QString::fromStdString((dir.path() / "profile.ini").string());
  {
    QSettings store(file, QSettings::IniFormat);
    Profile profile(store);
    RecentFileList list;
    for (const char* p : {"/d/a.tkf", "/d/b.tkf", "/d/c.tkf"}) list.Add(QString::fromUtf8(p));
    list.Write(profile);
    // A shorter list later leaves no stale entry behind.
    list.Remove(0);
    list.Write(profile);
  }
  QSettings store(file, QSettings::IniFormat);
  Profile profile(store);
  RecentFileList again;
  again.Read(profile);
  EXPECT_EQ(again.Paths(), (QStringList{"/d/b.tkf", "/d/a.tkf"}));
  // Gaps and repeats written by hand are skipped.
  profile.WriteString("Recent File List", "File1", QString());
  profile.WriteString("Recent File List", "File2", QStringLiteral("/d/x.tkf"));
  profile.WriteString("Recent File List", "File3", QStringLiteral("/d/x.tkf"));
  profile.WriteString("Recent File List", "File4", QStringLiteral("/d/y.tkf"));
  // Read replaces the earlier contents rather than adding to them: b.tkf and a.tkf from the
  // previous read are not in the result.
  again.Read(profile);
  EXPECT_EQ(again.Paths(), (QStringList{"/d/x.tkf", "/d/y.tkf"}));
}

}  // namespace
}  // namespace tesk
