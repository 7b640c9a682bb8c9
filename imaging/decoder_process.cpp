#include "imaging/decoder_process.h"

#include <fcntl.h>
#include <sys/mman.h>  // memfd_create
#include <sys/socket.h>
#include <sys/stat.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstring>
#include <memory>

#include "imaging/decoder/decoder_protocol.h"
#include "platform/folders.h"
#include "platform/thread_annotations.h"

extern char** environ;

namespace tesk {
namespace {

constexpr const char* kHelperName = "tesk_image_decoder";

bool IsExecutable(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// Reads exactly n bytes before the deadline. False on end of file, error or time-out
// (*timedOut set).
bool ReadUntil(int fd, void* data, size_t n, std::chrono::steady_clock::time_point deadline,
               bool* timedOut) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      *timedOut = true;
      return false;
    }
    struct pollfd pfd {fd, POLLIN, 0};
    const int r = ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (r < 0 && errno != EINTR) return false;
    if (r <= 0) continue;
    const ssize_t got = ::read(fd, p, n);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    if (got == 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// True when the helper closed its output without writing more.
bool AtEnd(int fd, std::chrono::steady_clock::time_point deadline, bool* timedOut) {
  uint8_t extra;
  if (ReadUntil(fd, &extra, 1, deadline, timedOut)) return false;
  return !*timedOut;
}

// Reads exactly n bytes at offset from a file.
bool ReadAt(int fd, void* data, size_t n, off_t offset) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

struct Child {
  pid_t pid = -1;
  int in = -1;      // where the helper reads the path of its one file
  int out = -1;     // the helper's standard output: its end shows the helper's end
  int pixels = -1;  // the memory file it writes the picture to
  std::string exe;
  DecoderLimits limits;

  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    for (int fd : {in, out, pixels}) {
      if (fd >= 0) ::close(fd);
    }
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  // Waits for the helper's end; its exit status, or -1 when a signal ended it.
  int Wait() {
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    pid = -1;
    if (r < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  enum class Handover { Taken, Gone, TimedOut };
  // Hands over the path; the helper starts decoding once it sees the end of it, and
  // says so with one byte. Gone when the helper ended before it took the file.
  Handover Send(const std::string& path, std::chrono::steady_clock::time_point deadline) {
    const char* p = path.data();
    size_t n = path.size();
    while (n > 0) {
      // A helper that is gone must not end this process with SIGPIPE.
      const ssize_t w = ::send(in, p, n, MSG_NOSIGNAL);
      if (w < 0) {
        if (errno == EINTR) continue;
        return Handover::Gone;
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
    ::close(in);
    in = -1;
    char taken = 0;
    bool timedOut = false;
    if (ReadUntil(out, &taken, 1, deadline, &timedOut) && taken == kDecoderTookFile) {
      return Handover::Taken;
    }
    return timedOut ? Handover::TimedOut : Handover::Gone;
  }
};

// Starts a helper that loads its libraries and then waits for the path of one file.
std::unique_ptr<Child> Spawn(const std::string& exe, const DecoderLimits& limits) {
  auto child = std::make_unique<Child>();
  child->exe = exe;
  child->limits = limits;
  int in[2], out[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return nullptr;
  child->in = in[0];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[1]);
    return nullptr;
  }
  child->out = out[0];
  child->pixels = ::memfd_create("tesk-decoded", MFD_CLOEXEC);
  if (child->pixels < 0) {
    ::close(in[1]);
    ::close(out[1]);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, child->pixels, kDecoderOutputFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, kDecoderOutputFd + 1);
  const std::string cpu = std::to_string(limits.cpuSeconds);
  const std::string mem = std::to_string(limits.addressSpaceMiB);
  std::string name = exe;
  char fromInput[] = "-";
  char* argv[] = {name.data(), const_cast<char*>(cpu.c_str()), const_cast<char*>(mem.c_str()),
                  fromInput, nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[1]);
  ::close(out[1]);
  if (spawned != 0) return nullptr;
  child->pid = pid;
  return child;
}

// One helper started ahead of need: loading the image-file library and its codecs costs
// tens of milliseconds, more than decoding many files. Each helper still reads exactly one
// file, so whatever a hostile file does to it never reaches the next.
class SpareHelper {
 public:
  ~SpareHelper() {
    MutexLock lock(mutex_);
    spare_.reset();
  }

  // The waiting helper when it was started for this program and these limits, else none.
  std::unique_ptr<Child> Take(const std::string& exe, const DecoderLimits& limits)
      TESK_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (!spare_ || spare_->exe != exe || spare_->limits.cpuSeconds != limits.cpuSeconds ||
        spare_->limits.addressSpaceMiB != limits.addressSpaceMiB) {
      spare_.reset();
      return nullptr;
    }
    return std::move(spare_);
  }
  void Refill(const std::string& exe, const DecoderLimits& limits) TESK_EXCLUDES(mutex_) {
    auto next = Spawn(exe, limits);
    MutexLock lock(mutex_);
    spare_ = std::move(next);
  }

 private:
  Mutex mutex_;
  std::unique_ptr<Child> spare_ TESK_GUARDED_BY(mutex_);
};

SpareHelper& Spares() {
  static SpareHelper spares;
  return spares;
}

DecodeOutcome Refuse(DecodeOutcome why, std::string* error) {
  if (error) {
    *error = kCannotReadFile;
    if (why == DecodeOutcome::Crashed) *error += " (the decoder stopped on it)";
    if (why == DecodeOutcome::TimedOut) *error += " (decoding took too long)";
    if (why == DecodeOutcome::NoHelper) *error += std::string(" (") + kHelperName + " is missing)";
  }
  return why;
}

}  // namespace

std::filesystem::path ImageDecoderPath() {
  for (const auto& folder : {ProgramFolder(), ModuleFolderOf(reinterpret_cast<const void*>(
                                                  &ImageDecoderPath))}) {
    if (IsExecutable(folder / kHelperName)) return folder / kHelperName;
  }
#ifdef TESK_IMAGE_DECODER_PATH
  if (IsExecutable(TESK_IMAGE_DECODER_PATH)) return TESK_IMAGE_DECODER_PATH;
#endif
  return {};
}

DecodeOutcome DecodeInHelper(const std::string& path, DecodedImage* out, std::string* error,
                             const DecoderLimits& limits) {
  const std::filesystem::path helper = ImageDecoderPath();
  if (helper.empty()) return Refuse(DecodeOutcome::NoHelper, error);

  const std::string exe = helper.string();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(limits.wallSeconds);
  std::unique_ptr<Child> taken = Spares().Take(exe, limits);
  Child::Handover handover = taken ? taken->Send(path, deadline) : Child::Handover::Gone;
  if (handover == Child::Handover::Gone) {
    // No helper waiting, or it has gone: start one for this file.
    taken = Spawn(exe, limits);
    if (!taken) return Refuse(DecodeOutcome::NoHelper, error);
    handover = taken->Send(path, deadline);
  }
  if (handover == Child::Handover::TimedOut) return Refuse(DecodeOutcome::TimedOut, error);
  if (handover == Child::Handover::Gone) return Refuse(DecodeOutcome::Crashed, error);
  Child& child = *taken;
  // The next file's helper loads while this one decodes.
  Spares().Refill(exe, limits);

  // The helper writes nothing more to its standard output; its closing is the helper's end.
  bool timedOut = false;
  if (!AtEnd(child.out, deadline, &timedOut)) {
    return Refuse(timedOut ? DecodeOutcome::TimedOut : DecodeOutcome::Crashed, error);
  }
  const int status = child.Wait();
  if (status == kDecoderRefused) return Refuse(DecodeOutcome::Refused, error);
  if (status != 0) return Refuse(DecodeOutcome::Crashed, error);

  // Whatever the helper left counts only when its shape is sound and its size exact.
  DecoderHeader header{};
  struct stat st {};
  if (::fstat(child.pixels, &st) != 0 || !ReadAt(child.pixels, &header, sizeof header, 0) ||
      std::memcmp(header.magic, kDecoderMagic, sizeof header.magic) != 0 ||
      !IsDecodedShape(header.width, header.height, header.channels)) {
    return Refuse(DecodeOutcome::Crashed, error);
  }
  const size_t bytes = static_cast<size_t>(header.width) * header.height * header.channels;
  if (static_cast<uint64_t>(st.st_size) != sizeof header + bytes) {
    return Refuse(DecodeOutcome::Crashed, error);
  }
  std::vector<uint8_t> pixels(bytes);
  if (!ReadAt(child.pixels, pixels.data(), bytes, sizeof header)) {
    return Refuse(DecodeOutcome::Crashed, error);
  }
  out->width = header.width;
  out->height = header.height;
  out->channels = header.channels;
  out->pixels = std::move(pixels);
  // A stated calibration counts only when it is a real size.
  const auto size = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
  out->pixelSizeX = size(header.pixelSizeX);
  out->pixelSizeY = size(header.pixelSizeY);
  if (out->pixelSizeX == 0 || out->pixelSizeY == 0) out->pixelSizeX = out->pixelSizeY = 0;
  if (error) error->clear();
  return DecodeOutcome::Ok;
}

}  // namespace tesk
