// Another program reads what we wrote: the sqlite3 shell lists captions, dates and
// measurement rows of a database the store wrote, and finds it whole.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "imagedb/tests/db_fixture.h"

namespace tesk::testing {
namespace {

// Runs a program with its arguments as given (no shell) and returns what it printed.
std::string RunProgram(const std::vector<std::string>& argv, int* status) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  ::waitpid(pid, status, 0);
  return out;
}

TEST_F(ImageDbTest, TheSqliteShellReadsWhatTheStoreWrote) {
  const std::vector<MEASUREITEMINFO> values = {{kMeasureAreaPerimeter, kParamArea, 12.5, "um2"},
                                               {kMeasureAngle, kParamAngle, 90.25, "degree"}};
  ASSERT_EQ(Store("O'Brien", 1, "Smith", "liver", "2024-03-01 09:00:00", &values),
            StoreOutcome::Stored);
  ASSERT_EQ(Store("'; DROP TABLE tblImageList; --", 2, "Jo", "", "2024-03-02 10:30:00"),
            StoreOutcome::Stored);
  db.reset();  // the shell reads the file as we left it

  struct Case {
    const char* sql;
    const char* expected;
  };
  const Case cases[] = {
      {"PRAGMA integrity_check", "ok\n"},
      {"SELECT Caption, Date, Author, quote(Description) FROM tblImageList ORDER BY ID",
       "O'Brien|2024-03-01 09:00:00|Smith|'liver'\n"
       "'; DROP TABLE tblImageList; --|2024-03-02 10:30:00|Jo|NULL\n"},
      {"SELECT Caption, ToolKind, paramID, Value, Unit FROM tblParamList ORDER BY ID",
       "O'Brien|5|6|12.5|um2\nO'Brien|2|2|90.25|degree\n"},
      {"SELECT count(*) FROM tblImageList WHERE FilePath LIKE '%/DbImgFiles/img-%.df'", "2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    int status = -1;
    const std::string out = RunProgram({"sqlite3", "-readonly", "-batch", "-noheader", "-list",
                                 "-separator", "|", paths.database.string(), c.sql},
                                &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "sqlite3 failed (installed by scripts/setup.sh)";
    EXPECT_EQ(out, c.expected);
  }
}

}  // namespace
}  // namespace tesk::testing
