// A process storing and replacing records is killed at random moments; every time, the
// database is whole and every record has its file, its image and its measurement values.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "imagedb/tests/db_fixture.h"
#include "platform/archive.h"

namespace tesk::testing {
namespace {

constexpr int kCaptions = 4;

// The values a seed's store carries, so that a record can be checked against its file.
std::vector<MEASUREITEMINFO> ValuesOf(int seed) {
  std::vector<MEASUREITEMINFO> list;
  for (int i = 0; i <= seed % 4; ++i) {
    list.push_back({kMeasureCaliper, kParamCaliperLength, seed + 0.5, "um"});
  }
  return list;
}

std::string ImageBytesOf(int seed) {
  ArchiveWriter ar;
  SeededHistory(seed)->Serialize(ar);
  return std::string(ar.bytes().begin(), ar.bytes().end());
}

std::string CaptionOf(int seed) {
  std::string caption("K");
  caption.append(std::to_string(seed % kCaptions));  // appended: GCC 12 at -O3 misreads "K" + text
  return caption;
}

// Stores forever, writing one byte to the pipe after each store that returned.
[[noreturn]] void StoreUntilKilled(const DbPaths& paths, int firstSeed, int pipeOut) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  CImageDatabase db(paths);
  if (!db.OpenDatabase()) ::_exit(2);
  for (int seed = firstSeed;; ++seed) {
    if (!db.WriteExchangeFile(*SeededHistory(seed))) ::_exit(3);
    const auto values = ValuesOf(seed);
    const StoreTexts texts{CaptionOf(seed), "2024-01-01 10:00:00", "kill", std::to_string(seed)};
    if (db.StoreImage(texts, true, &values) != StoreOutcome::Stored) ::_exit(4);
    const char done = 1;
    if (::write(pipeOut, &done, 1) != 1) ::_exit(5);
  }
}

TEST(ImageDbKill, KilledStoresLeaveOldOrNewRecordsEachWithItsFile) {
  TempDir dir;
  const DbPaths paths = PathsIn(dir.path());
  std::mt19937 rng(20240101);
  int replaced = 0;
  int64_t storeMicros = 20000;  // until a store has been timed
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      StoreUntilKilled(paths, round * 1000, fds[1]);
    }
    ::close(fds[1]);
    // Let it finish a few stores (none on some rounds), then kill it somewhere in the next:
    // the delay is spread over the time a store has been taking, so that every step of a
    // store gets its share of kills.
    auto last = std::chrono::steady_clock::now();
    for (int n = static_cast<int>(rng() % 4); n > 0; --n) {
      char b;
      ASSERT_EQ(::read(fds[0], &b, 1), 1) << "the storing process ended by itself";
      const auto now = std::chrono::steady_clock::now();
      if (n > 1 || round > 0) {
        storeMicros = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
      }
      last = now;
      ++replaced;
    }
    ::usleep(static_cast<useconds_t>(rng() % std::max<int64_t>(storeMicros, 1000)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);

    {
      db::Connection raw;
      ASSERT_TRUE(raw.Open(paths.database));
      db::Statement check = raw.Prepare("PRAGMA integrity_check");
      ASSERT_TRUE(check.Step());
      EXPECT_EQ(check.Text(0), "ok");
      db::Statement s = raw.Prepare("SELECT FilePath FROM tblImageList");
      while (s.Step()) EXPECT_TRUE(std::filesystem::is_regular_file(s.Text(0))) << s.Text(0);
    }
    CImageDatabase db(paths);
    ASSERT_TRUE(db.OpenDatabase()) << db.error();
    ASSERT_LE(db.records().size(), static_cast<size_t>(kCaptions));
    EXPECT_EQ(ImageFiles(paths).size(), db.records().size());  // no file without its record
    for (const ImageRecord& r : db.records()) {
      SCOPED_TRACE(r.caption);
      const int seed = std::stoi(r.description);
      EXPECT_EQ(r.caption, CaptionOf(seed));
      ASSERT_TRUE(db.FetchImage(r.caption)) << db.error();
      EXPECT_EQ(ReadBytes(db.paths().exchangeFile), ImageBytesOf(seed));
      std::vector<MEASUREITEMINFO> values;
      ASSERT_TRUE(db.LoadMeasurements(r.caption, values));
      EXPECT_EQ(values, ValuesOf(seed));
    }
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(replaced, 100);  // the rounds did store and replace, not only start up
}

}  // namespace
}  // namespace tesk::testing
