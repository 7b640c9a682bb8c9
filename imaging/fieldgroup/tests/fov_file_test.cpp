/*
 * Tests the ".fov" reader and writer of a CFieldGroupStore against golden bytes that fov_golden.h
 * builds straight from the layout. The layout is a 32-bit image count, then one 48-byte header per
 * image, then each image's pixel block. In-memory tests go through ReadBytes, which wraps a byte
 * vector in an FovMemorySource and calls ReadFov. Disk tests use the FovFileOnDisk fixture's
 * temporary directory with WriteFovFile and ReadFovFile. Reads must append after the images
 * already held, leave the store untouched on empty or damaged input, and stop a full store at the
 * first image without room; forked children check that a failed or killed save leaves the previous
 * file whole.
 */
#include "imaging/fieldgroup/fov_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fov_golden.h"
#include "platform/testing/temp_dir.h"

namespace tesk {

namespace {

namespace fs = std::filesystem;
using fovgolden::Bytes;
using tesk::FovReadStatus;

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream replaces any existing file and is flushed and closed at the end of the
// statement, so the bytes are on disk before the next line runs.
void WriteAll(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

tesk::FovReadResult ReadBytes(CFieldGroupStore& s, const std::vector<uint8_t>& bytes) {
  tesk::FovMemorySource src(bytes);
  return tesk::ReadFov(s, src);
}

// Copies only the colour planes, GetPlaneSize() × channels bytes from GetData(), so label and
// graphics planes are left out of the comparison; image A gives 2 × 3 = 6 bytes.
std::vector<uint8_t> Colour(const CPlanarImage& img) {
  return {img.GetData(), img.GetData() + img.GetPlaneSize() * size_t(img.GetChannels())};
}

TEST(FovFile, GoldenBytesWrittenFromTheStore) {
  CFieldGroupStore s;
  ASSERT_TRUE(s.Allocate(4, 1));
  // A store with no images serializes to nothing at all, not to a file with a count of 0.
  EXPECT_TRUE(tesk::FovBytes(s).empty());
  // Append returns the slot index the image landed in.
  ASSERT_EQ(s.Append(fovgolden::ImageA()), 0);
  ASSERT_EQ(s.Append(fovgolden::ImageB()), 1);
  EXPECT_EQ(tesk::FovBytes(s), fovgolden::FovAB());
}

// Read, then written again: the same bytes, the reserved words carried over.
TEST(FovFile, GoldenRoundTripKeepsReservedWords) {
  // Nonzero reserved words in both headers; the rewrite below must reproduce them, so the store
  // keeps each image's reserved word.
  const auto file = fovgolden::FovAB(0x11223344, -5);
  CFieldGroupStore s;
  ASSERT_TRUE(s.Allocate(4, 1));
  const auto r = ReadBytes(s, file);
  ASSERT_EQ(r.status, FovReadStatus::kRead) << r.error;
  EXPECT_EQ(r.imagesRead, 2);
  EXPECT_EQ(r.firstIndex, 0);
  EXPECT_EQ(tesk::FovBytes(s), file);

  auto a = s.GetImage(0);
  auto b = s.GetImage(1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(Colour(*a), Colour(fovgolden::ImageA()));
  // Image A's pixel block is 6 colour bytes followed by its graphics plane {0, 9}, so pixel 1
  // carries the mark 9.
  EXPECT_EQ(a->GetGraphicsPlane()[1], 9);
  // Image B's block is grey {7, 8} followed by its label plane {3, 0}.
  EXPECT_EQ(b->GetLabelPlane()[0], 3);
  double x, y, m;
  a->GetCalibration(&x, &y, &m);
  EXPECT_EQ((std::vector<double>{x, y, m}), (std::vector<double>{0.5, 0.25, 20.0}));
}

TEST(FovFile, OpensIntoANonEmptyGroup) {
  CFieldGroupStore s;
  ASSERT_TRUE(s.Allocate(4, 1));
  ASSERT_EQ(s.Append(fovgolden::ImageB()), 0);
  const auto r = ReadBytes(s, fovgolden::FovAB());
  ASSERT_EQ(r.status, FovReadStatus::kRead);
  // The group already holds image B at slot 0, so the file's two images go to slots 1 and 2.
  EXPECT_EQ(r.firstIndex, 1);
  EXPECT_EQ(s.GetCount(), 3);
  EXPECT_EQ(Colour(*s.GetImage(1)), Colour(fovgolden::ImageA()));
}

// Hostile and truncated files: nothing is appended and the store's bytes stay as they were.
TEST(FovFile, DamagedFilesChangeNothing) {
  const auto good = fovgolden::FovAB();
  // Overwrites one 32-bit header field; the 4 skips the image count, so offsets 0, 8 and 12 are
  // A's width, channels and label flag, and 48 + 4 and 48 + 16 are B's height and graphics flag.
  auto headerWith = [&](size_t offset, int32_t value) {
    auto b = good;
    std::memcpy(b.data() + 4 + offset, &value, 4);
    return b;
  };
  // Keeps the first n bytes; the golden file is 4 + 2 × 48 + 8 + 4 = 112 bytes long.
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    FovReadStatus status;
  };
  // The cuts end partway through B's header (4 + 60), right after both headers (4 + 96), and one
  // byte short of B's label plane; a count of 0 or below reads as empty rather than damaged.
  const Case cases[] = {
      {"no bytes", {}, FovReadStatus::kDamaged},
      {"half a count", {2, 0}, FovReadStatus::kDamaged},
      {"count 0", Bytes{}.i32(0).b, FovReadStatus::kEmpty},
      {"negative count", Bytes{}.i32(-3).b, FovReadStatus::kEmpty},
      {"huge count", Bytes{}.i32(INT_MAX).b, FovReadStatus::kDamaged},
      {"inside the header table", cut(4 + 60), FovReadStatus::kDamaged},
      {"inside a pixel block", cut(good.size() - 1), FovReadStatus::kDamaged},
      {"no pixels at all", cut(4 + 96), FovReadStatus::kDamaged},
      {"two channels", headerWith(8, 2), FovReadStatus::kDamaged},
      {"zero width", headerWith(0, 0), FovReadStatus::kDamaged},
      {"negative height", headerWith(48 + 4, -2), FovReadStatus::kDamaged},
      {"width past the cap", headerWith(0, kMaxImageSide + 1), FovReadStatus::kDamaged},
      {"label flag 2", headerWith(12, 2), FovReadStatus::kDamaged},
      {"graphics flag -1", headerWith(48 + 16, -1), FovReadStatus::kDamaged},
      {"sizes that overflow 32 bits", headerWith(0, 65535), FovReadStatus::kDamaged},
  };
  // Each case starts from a fresh store already holding image A, so any partial append would show
  // in the count, the used bytes or the serialized bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFieldGroupStore s;
    ASSERT_TRUE(s.Allocate(4, 1));
    ASSERT_EQ(s.Append(fovgolden::ImageA()), 0);
    const auto before = tesk::FovBytes(s);
    const int64_t used = s.GetUsedBytes();
    const auto r = ReadBytes(s, c.bytes);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.imagesRead, 0);
    // Only a damaged file must explain itself; an empty one may carry no error text.
    if (c.status == FovReadStatus::kDamaged) {
      EXPECT_FALSE(r.error.empty());
    }
    EXPECT_EQ(s.GetCount(), 1);
    EXPECT_EQ(s.GetUsedBytes(), used);
    EXPECT_EQ(tesk::FovBytes(s), before);
  }
}

// A file with more images than fit is read up to the first image that does not fit.
TEST(FovFile, ReadsUpToTheFirstImageThatDoesNotFit) {
  // Three grey images of 512 KiB, 256 KiB and 512 KiB; the store has 1 MiB.
  Bytes f;
  f.i32(3);
  const int rows[] = {512, 256, 512};
  // Grey images 1024 wide with no label or graphics planes, so each pixel block is just 1024 ×
  // rows bytes, filled with 10, 11 and 12.
  for (int h : rows) f.header(1024, h, 1, 0, 0, 0, 1, 1, 100);
  for (int j = 0; j < 3; ++j) {
    const std::vector<uint8_t> block(size_t(1024) * rows[j], uint8_t(10 + j));
    f.raw(block.data(), block.size());
  }
  CFieldGroupStore byMemory;
  // Eight slots and, as the comment above says, 1 MiB: 512 + 256 KiB fit, and adding the third
  // image's 512 KiB would pass 1 MiB, so two images are read and memory is reported as the limit.
  ASSERT_TRUE(byMemory.Allocate(8, 1));
  auto r = ReadBytes(byMemory, f.b);
  EXPECT_EQ(r.status, FovReadStatus::kStoreFull);
  EXPECT_EQ(r.fullCode, CFieldGroupStore::kFullByMemory);
  EXPECT_EQ(r.imagesRead, 2);
  ASSERT_EQ(byMemory.GetCount(), 2);
  // Image 1 is the file's second image, whose bytes are all 11.
  EXPECT_EQ(byMemory.GetImage(1)->GetPlane(0)[1000], 11);

  CFieldGroupStore byCount;
  // Two slots with one already taken, so only the file's first image (bytes 10) fits, at slot 1.
  ASSERT_TRUE(byCount.Allocate(2, 4));
  ASSERT_EQ(byCount.Append(fovgolden::ImageB()), 0);
  r = ReadBytes(byCount, f.b);
  EXPECT_EQ(r.status, FovReadStatus::kStoreFull);
  EXPECT_EQ(r.fullCode, CFieldGroupStore::kFullByCount);
  EXPECT_EQ(r.imagesRead, 1);
  EXPECT_EQ(r.firstIndex, 1);
  EXPECT_EQ(byCount.GetImage(1)->GetPlane(0)[0], 10);

  // No free slot at all: nothing read, and said so.
  CFieldGroupStore full;
  // A single slot that is already in use.
  ASSERT_TRUE(full.Allocate(1, 4));
  ASSERT_EQ(full.Append(fovgolden::ImageB()), 0);
  r = ReadBytes(full, f.b);
  EXPECT_EQ(r.status, FovReadStatus::kStoreFull);
  EXPECT_EQ(r.fullCode, CFieldGroupStore::kFullByCount);
  EXPECT_EQ(r.imagesRead, 0);
  EXPECT_EQ(full.GetCount(), 1);

  // Every header of an image that could get a slot is checked, also past the first image
  // that does not fit: a damaged one refuses the file.
  auto tail = f.b;
  const int32_t bad = 7;
  // The channels field of the third header (count, two headers, then offset 8) set to 7; the third
  // image would not fit in 1 MiB, yet its header is still checked and the whole file is refused,
  // the first two images included.
  std::memcpy(tail.data() + 4 + 2 * 48 + 8, &bad, 4);
  CFieldGroupStore partial;
  ASSERT_TRUE(partial.Allocate(8, 1));
  EXPECT_EQ(ReadBytes(partial, tail).status, FovReadStatus::kDamaged);
  EXPECT_EQ(partial.GetCount(), 0);
}

class FovFileOnDisk : public ::testing::Test {
 protected:
  tesk::testing::TempDir m_tmp;
  fs::path Path(const char* name) const { return m_tmp.path() / name; }
  size_t FilesInDir() const {
    return size_t(std::distance(fs::directory_iterator(m_tmp.path()), fs::directory_iterator()));
  }
};

TEST_F(FovFileOnDisk, WrittenAndReadBack) {
  CFieldGroupStore s;
  ASSERT_TRUE(s.Allocate(4, 1));
  std::string error;
  // A store with no images is refused with a reason and creates no file.
  EXPECT_FALSE(tesk::WriteFovFile(s, Path("empty.fov"), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(Path("empty.fov")));
  ASSERT_EQ(s.Append(fovgolden::ImageA()), 0);
  ASSERT_EQ(s.Append(fovgolden::ImageB()), 1);
  ASSERT_TRUE(tesk::WriteFovFile(s, Path("ab.fov"), &error)) << error;
  EXPECT_EQ(ReadAll(Path("ab.fov")), fovgolden::FovAB());

  CFieldGroupStore again;
  ASSERT_TRUE(again.Allocate(4, 1));
  EXPECT_EQ(tesk::ReadFovFile(again, Path("ab.fov")).status, FovReadStatus::kRead);
  EXPECT_EQ(tesk::FovBytes(again), fovgolden::FovAB());
  const auto missing = tesk::ReadFovFile(again, Path("missing.fov"));
  EXPECT_EQ(missing.status, FovReadStatus::kUnreadable);
  EXPECT_FALSE(missing.error.empty());
  // A directory and a named pipe are refused as well; opening the pipe for reading would block
  // with no writer, which would hang the test.
  EXPECT_EQ(tesk::ReadFovFile(again, m_tmp.path()).status, FovReadStatus::kUnreadable);
  ASSERT_EQ(::mkfifo(Path("pipe.fov").c_str(), 0600), 0);
  EXPECT_EQ(tesk::ReadFovFile(again, Path("pipe.fov")).status, FovReadStatus::kUnreadable)
      << "a named pipe is refused, not waited on";
  // None of the refused reads appended anything.
  EXPECT_EQ(again.GetCount(), 2);
}

// A save that the file-size limit stops part-way reports it and keeps the old file.
TEST_F(FovFileOnDisk, WriteFailureIsReportedAndKeepsTheOldFile) {
  const auto target = Path("group.fov");
  WriteAll(target, fovgolden::FovAB());
  // The size limit is set in a forked child so that it does not apply to the test runner; the
  // child reports through its exit code: 3 or 4 for setup failures, 1 for a save reported as
  // successful, 2 for a failure with no reason, and 0 for the expected result.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    CFieldGroupStore s;
    if (!s.Allocate(2, 1)) ::_exit(3);
    if (s.Append(CPlanarImage(1024, 512, 1)) != 0) ::_exit(4);
    ::signal(SIGXFSZ, SIG_IGN);
    // A 4096-byte cap against a 1024 × 512 grey image of 512 KiB, so the save cannot finish.
    struct rlimit lim {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::string error;
    const bool ok = tesk::WriteFovFile(s, target, &error);
    ::_exit(ok ? 1 : (error.empty() ? 2 : 0));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: no reason given";
  // The old file must be intact, so the writer must not truncate or overwrite the target before
  // the new content is complete.
  EXPECT_EQ(ReadAll(target), fovgolden::FovAB());
}

// Killed while saving, the process leaves the old file whole, byte for byte.
TEST_F(FovFileOnDisk, KillDuringSaveKeepsTheOldFile) {
  const auto target = Path("group.fov");
  WriteAll(target, fovgolden::FovAB());
  // The child writes one byte into the pipe once its large store is built, so the parent starts
  // watching only when saves are under way.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    CFieldGroupStore s;
    if (!s.Allocate(4, 128)) ::_exit(3);
    for (int j = 0; j < 3; ++j) {
      // Each image is 4096 × 2560 × 3 = 31,457,280 bytes; three make a save of about 90 MiB, long
      // enough to be caught partway.
      CPlanarImage big(4096, 2560, 3);
      std::memset(big.GetData(), 0x5A + j, big.GetPlaneSize() * 3);
      if (s.Append(big) != j) ::_exit(4);
    }
    const char go = 1;
    if (::write(ready[1], &go, 1) != 1) ::_exit(5);
    // Saves are repeated without end, so the kill always lands during one of them.
    for (;;) tesk::WriteFovFile(s, target);
  }
  ::close(ready[1]);
  char go = 0;
  ASSERT_EQ(::read(ready[0], &go, 1), 1);
  ::close(ready[0]);
  // Kill once the new file's first bytes have reached the temporary file beside it. The
  // look is repeated after a short sleep, not a yield: on a core shared with the saving
  // child, a loop that only yields kept the save from ever writing.
  for (bool writing = false; !writing;) {
    for (const auto& e : fs::directory_iterator(m_tmp.path())) {
      std::error_code ec;
      // Any entry other than the target with a nonzero size counts as the temporary file; a file
      // that vanishes between listing and sizing sets ec and is ignored.
      if (e.path() != target && fs::file_size(e.path(), ec) > 0 && !ec) writing = true;
    }
    if (!writing) ::usleep(200);
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  const auto now = ReadAll(target);
  // A file of the old size must be the old bytes; any other size must be a complete new file,
  // which is about 90 MiB and so can never share the old size.
  if (now.size() == fovgolden::FovAB().size()) {
    EXPECT_EQ(now, fovgolden::FovAB());
  } else {
    // A save that finished before the kill: the whole new group, never part of it.
    CFieldGroupStore check;
    ASSERT_TRUE(check.Allocate(4, 128));
    EXPECT_EQ(tesk::ReadFovFile(check, target).status, FovReadStatus::kRead);
    EXPECT_EQ(check.GetCount(), 3);
  }
}

}  // namespace

}  // namespace tesk
