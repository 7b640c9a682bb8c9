// The SQLite wrapper: literal LIKE patterns, transactions that roll back unless committed.
#include <gtest/gtest.h>

#include "imagedb/sqlite_db.h"
#include "platform/testing/temp_dir.h"

namespace tesk::testing {
namespace {

// Each case binds the subject and the escaped text into a "contains" pattern, so %, _ and
// backslash in the text must match only themselves; the empty text matches any subject.
TEST(SqliteLike, EscapedTextMatchesOnlyItself) {
  db::Connection c;
  ASSERT_TRUE(c.Open(":memory:"));
  struct Case {
    const char* subject;
    const char* text;  // searched for as "contains"
    bool found;
  };
  const Case cases[] = {
      {"100% done", "100%", true},
      {"1000 done", "100%", false},
      {"a_b", "a_b", true},
      {"axb", "a_b", false},
      {"C:\\dir", "C:\\d", true},
      {"C:dir", "C:\\d", false},
      {"Liver", "LIV", true},
      {"it's", "'s", true},
      {"anything", "", true},
  };
  // ESCAPE names the backslash as the escape character that EscapeLike's output must use. SQLite's
  // LIKE ignores ASCII case, which the "Liver"/"LIV" case relies on.
  db::Statement s = c.Prepare("SELECT ?1 LIKE '%' || ?2 || '%' ESCAPE '\\'");
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.subject) + " / " + k.text);
    // Reset lets the one prepared statement be bound and stepped again for each case.
    s.Reset();
    s.Bind(1, std::string_view(k.subject)).Bind(2, db::EscapeLike(k.text));
    ASSERT_TRUE(s.Step()) << c.error();
    EXPECT_EQ(s.Int(0), k.found ? 1 : 0);
  }
}

// The first pass leaves the transaction's scope without Commit and must leave the table empty; the
// second commits, so one row is counted.
TEST(SqliteTransaction, RollsBackUnlessCommitted) {
  TempDir dir;
  db::Connection c;
  ASSERT_TRUE(c.Open(dir.path() / "t.sqlite"));
  ASSERT_TRUE(c.Exec("CREATE TABLE t (v TEXT)"));
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    {
      db::Transaction t(c);
      ASSERT_TRUE(t.ok());
      ASSERT_TRUE(c.Prepare("INSERT INTO t VALUES (?1)").Bind(1, std::string_view("x")).Run());
      if (commit) {
        EXPECT_TRUE(t.Commit());
      }
    }
    // A second connection on the file sees only what was committed.
    db::Connection other;
    ASSERT_TRUE(other.Open(dir.path() / "t.sqlite"));
    db::Statement n = other.Prepare("SELECT count(*) FROM t");
    ASSERT_TRUE(n.Step());
    EXPECT_EQ(n.Int(0), commit ? 1 : 0);
  }
}

// A failed prepare gives an invalid statement and an error naming the table; a NOT NULL violation
// at Run marks the statement as failed.
TEST(SqliteStatement, FailureIsReportedAndNothingRuns) {
  db::Connection c;
  ASSERT_TRUE(c.Open(":memory:"));
  EXPECT_FALSE(c.Prepare("SELECT * FROM missing").valid());
  EXPECT_NE(c.error().find("missing"), std::string::npos) << c.error();
  ASSERT_TRUE(c.Exec("CREATE TABLE t (v TEXT NOT NULL)"));
  db::Statement s = c.Prepare("INSERT INTO t VALUES (?1)");
  s.BindNull(1);
  EXPECT_FALSE(s.Run());
  EXPECT_TRUE(s.failed());
  EXPECT_NE(c.error().find("NOT NULL"), std::string::npos) << c.error();
}

}  // namespace
}  // namespace tesk::testing
