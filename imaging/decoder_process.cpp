#include "imaging/decoder_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>  // memfd_create
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/decoder/decoder_protocol.h"
#include "imaging/decoder/opencv_reader.h"
#include "imaging/planar_image.h"
#include "platform/folders.h"
#include "platform/thread_annotations.h"

extern char** environ;

namespace tesk {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHelperName = "tesk_image_decoder";

bool IsExecutable(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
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

// The helper's environment: ours, with the vision library's own pixel cap lowered to the
// engine's (it reads the cap once, when the helper starts).
std::vector<std::string> HelperEnvironment(const DecoderLimits& limits) {
  static const std::string kCap = "OPENCV_IO_MAX_IMAGE_PIXELS=";
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, kCap.c_str(), kCap.size()) != 0) env.emplace_back(*e);
  env.push_back(kCap + std::to_string(kMaxImagePixels));
#ifdef TESK_DECODER_ASAN
  // A sanitizer build's helper cannot take an address-space limit (the sanitizer reserves
  // terabytes); its allocator takes the memory limit instead, in the proportions the
  // helper's own defaults have. Past the soft limit allocations fail, which the helper
  // reports; the hard one ends a helper whose memory grows some other way.
  static const std::string kAsan = "ASAN_OPTIONS=";
  std::string options;
  for (auto it = env.begin(); it != env.end(); ++it) {
    if (it->compare(0, kAsan.size(), kAsan) == 0) {
      options = it->substr(kAsan.size()) + ":";
      env.erase(it);
      break;
    }
  }
  const int mib = std::max(limits.addressSpaceMiB, 16);
  env.push_back(kAsan + options + "max_allocation_size_mb=" + std::to_string(mib * 3 / 4) +
                ":soft_rss_limit_mb=" + std::to_string(mib) +
                ":hard_rss_limit_mb=" + std::to_string(mib + mib / 4));
#else
  (void)limits;
#endif
  return env;
}

struct Child {
  pid_t pid = -1;
  int pidfd = -1;   // readable once the helper has ended (-1 where the kernel has none)
  int in = -1;      // where the helper reads its request
  int out = -1;     // the helper's records
  int pixels = -1;  // the memory file it writes the picture to
  std::string exe;
  DecoderLimits limits;
  int status = -1;  // exit status once reaped; -1 when a signal ended it
  int signal = 0;   // the signal that ended it
  double cpuSeconds = 0;  // the processor time it took
  std::string records;
  DecoderClaim claim{};
  bool claimed = false;
  bool truncated = false;
  bool endsEarly = false;
  bool outOfMemory = false;

  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    for (int fd : {in, out, pixels, pidfd}) {
      if (fd >= 0) ::close(fd);
    }
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      int st;
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
    }
  }

  // True once the helper has ended and been reaped.
  bool Reap() {
    int st = 0;
    struct rusage used {};
    const pid_t r = ::wait4(pid, &st, WNOHANG, &used);
    if (r == 0 || (r < 0 && errno == EINTR)) return false;
    pid = -1;
    status = r > 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    signal = r > 0 && WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    cpuSeconds = double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                 double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
    return true;
  }

  // Takes what the helper wrote; false at the end of its output.
  bool Drain() {
    char buf[512];
    for (;;) {
      const ssize_t got = ::read(out, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno == EAGAIN;
      if (got == 0) return false;
      records.append(buf, static_cast<size_t>(got));
    }
  }

  enum class Event { Output, Ended, TimedOut, Cancelled };
  // Waits until the helper writes, ends, the deadline passes or the user cancels.
  Event WaitEvent(Clock::time_point deadline, const DecodeCancel* cancel, bool watchOutput) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return Event::TimedOut;
      pollfd fds[3];
      nfds_t n = 0;
      fds[n++] = {watchOutput ? out : -1, POLLIN, 0};
      fds[n++] = {pidfd, POLLIN, 0};
      fds[n++] = {cancel ? cancel->Fd() : -1, POLLIN, 0};
      // Without a process descriptor the helper's end is looked for every 20 ms.
      const int64_t slice = pidfd >= 0 ? left.count() : std::min<int64_t>(left.count(), 20);
      const int r = ::poll(fds, n, static_cast<int>(std::min<int64_t>(slice, 1000)));
      if (r < 0 && errno != EINTR) return Event::TimedOut;
      if (cancel && cancel->Cancelled()) return Event::Cancelled;
      if (r > 0 && fds[0].revents) return Event::Output;
      if ((r > 0 && fds[1].revents) || pidfd < 0) {
        if (Reap()) return Event::Ended;
      }
    }
  }

  enum class Handover { Taken, Gone, TimedOut, Cancelled };
  // Hands over the request; the helper starts decoding once it sees the end of it, and
  // says so with one byte. Gone when the helper ended before it took the file.
  Handover Send(const std::string& request, Clock::time_point deadline, const DecodeCancel* cancel) {
    const char* p = request.data();
    size_t n = request.size();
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
    for (;;) {
      const Event e = WaitEvent(deadline, cancel, true);
      if (e == Event::TimedOut) return Handover::TimedOut;
      if (e == Event::Cancelled) return Handover::Cancelled;
      if (e == Event::Ended) return Handover::Gone;
      const bool open = Drain();
      if (!records.empty()) {
        const bool taken = records[0] == kDecoderTookFile;
        records.erase(0, 1);
        return taken ? Handover::Taken : Handover::Gone;
      }
      if (!open) return Handover::Gone;
    }
  }

  // Reads the records taken so far; true when a claim arrived.
  bool TakeClaims() {
    bool any = false;
    while (!records.empty()) {
      bool* flag = records[0] == kDecoderTruncated     ? &truncated
                   : records[0] == kDecoderEndsEarly   ? &endsEarly
                   : records[0] == kDecoderOutOfMemory ? &outOfMemory
                                                       : nullptr;
      if (flag) {
        *flag = true;
        records.erase(0, 1);
        continue;
      }
      if (records.size() < 1 + sizeof(DecoderClaim) || records[0] != kDecoderClaimed) break;
      std::memcpy(&claim, records.data() + 1, sizeof claim);
      records.erase(0, 1 + sizeof claim);
      claimed = any = true;
    }
    return any;
  }
};

// Starts a helper that loads its libraries and then waits for the request of one file.
std::unique_ptr<Child> Spawn(const std::string& exe, const DecoderLimits& limits) {
  auto child = std::make_unique<Child>();
  child->exe = exe;
  child->limits = limits;
  int in[2], out[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return nullptr;
  child->in = in[0];
  if (::pipe2(out, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(in[1]);
    return nullptr;
  }
  child->out = out[0];
  // The helper's end of its output blocks as usual.
  ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) & ~O_NONBLOCK);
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
  std::vector<std::string> env = HelperEnvironment(limits);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[1]);
  ::close(out[1]);
  if (spawned != 0) return nullptr;
  child->pid = pid;
  child->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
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

DecodeOutcome Refuse(DecodeOutcome why, std::string* error, bool endsEarly = false) {
  if (error) {
    *error = kCannotReadFile;
    if (endsEarly) *error += kFileEndsEarly;
    if (why == DecodeOutcome::Crashed) *error += " (the decoder stopped on it)";
    if (why == DecodeOutcome::TimedOut) *error += " (decoding took too long)";
    if (why == DecodeOutcome::NoHelper) *error += std::string(" (") + kHelperName + " is missing)";
    if (why == DecodeOutcome::Cancelled) error->clear();
  }
  return why;
}

uint64_t MegaBytes(uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

std::string PixelText(int64_t width, int64_t height) {
  char text[96];
  std::snprintf(text, sizeof text, "%" PRId64 " x %" PRId64 " pixels", width, height);
  return text;
}

// A picture past the engine's caps, whatever the memory.
DecodeOutcome OverCaps(int64_t width, int64_t height, std::string* error) {
  if (error) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s: %s, more than the %" PRId64 " pixels (%d on a side) an image may have",
                  kImageTooLarge, PixelText(width, height).c_str(), kMaxImagePixels, kMaxImageSide);
    *error = text;
  }
  return DecodeOutcome::TooLarge;
}

// A picture over what is left of the budget: the budget alone, or with what the images
// open and the other pictures being opened hold.
DecodeOutcome TooLarge(int64_t width, int64_t height, uint64_t needed, uint64_t budget,
                       uint64_t held, std::string* error) {
  if (error) {
    char text[320];
    if (held == 0) {
      std::snprintf(
          text, sizeof text,
          "%s: %s need %" PRIu64 " MB, more than the %" PRIu64 " MB allowed for one image",
          kImageTooLarge, PixelText(width, height).c_str(), MegaBytes(needed), budget >> 20);
    } else {
      std::snprintf(text, sizeof text,
                    "%s: %s need %" PRIu64 " MB; the images open and being opened hold %" PRIu64
                    " MB of the %" PRIu64 " MB allowed for images",
                    kImageTooLarge, PixelText(width, height).c_str(), MegaBytes(needed),
                    MegaBytes(held), budget >> 20);
    }
    *error = text;
  }
  return DecodeOutcome::TooLarge;
}

// The helper ran out of memory, was refused it, or was ended by the kernel for want of it:
// nothing of ours sends a helper SIGKILL once it has ended by itself, and its CPU limit
// sends SIGKILL only at the hard limit, one second past the ceiling.
bool RanOutOfMemory(const Child& child) {
  const bool killedForMemory =
      child.signal == SIGKILL && child.cpuSeconds < double(child.limits.cpuSeconds);
  return child.outOfMemory || child.status == kDecoderNoMemory || killedForMemory;
}

DecodeOutcome NotEnoughMemory(const Child& child, std::string* error) {
  if (error) {
    *error = kNotEnoughMemory;
    if (child.claimed && child.claim.width > 0 && child.claim.height > 0)
      *error += " (" + PixelText(child.claim.width, child.claim.height) + ")";
  }
  return DecodeOutcome::NoMemory;
}

// Unmaps the helper's output when the picture has been taken.
struct Mapping {
  void* at = MAP_FAILED;
  size_t bytes = 0;
  ~Mapping() {
    if (at != MAP_FAILED) ::munmap(at, bytes);
  }
};

}  // namespace

DecodeCancel::DecodeCancel() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

DecodeCancel::~DecodeCancel() {
  if (m_fd >= 0) ::close(m_fd);
}

void DecodeCancel::Cancel() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t w = ::write(m_fd, &one, sizeof one);
}

bool DecodeCancel::Cancelled() const {
  pollfd p{m_fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

uint64_t DefaultImageMemoryBudget() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageBytes = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageBytes <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageBytes) / 8;
}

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
  DecodeRequest request;
  request.limits = limits;
  return DecodeInHelper(path, out, error, request);
}

uint64_t ImageMemoryLedger::Held() const {
  MutexLock lock(m_mutex);
  return m_held;
}

bool MemoryReservation::Resize(uint64_t bytes, uint64_t limit) {
  if (!m_ledger) {
    m_bytes = bytes;
    return true;
  }
  MutexLock lock(m_ledger->m_mutex);
  const uint64_t others = m_ledger->m_held - m_bytes;
  if (limit != 0 && bytes > m_bytes && (bytes > limit || others > limit - bytes)) return false;
  m_ledger->m_held = others + bytes;
  m_bytes = bytes;
  return true;
}

uint64_t MemoryReservation::Others() const {
  if (!m_ledger) return 0;
  MutexLock lock(m_ledger->m_mutex);
  return m_ledger->m_held - m_bytes;
}

DecodeOutcome DecodeInHelper(const std::string& path, DecodedImage* out, std::string* error,
                             const DecodeRequest& request) {
  return DecodeInHelper(
      path,
      [out](const DecodedView& view) {
        const size_t bytes = size_t(view.width) * size_t(view.height) * size_t(view.channels);
        out->width = view.width;
        out->height = view.height;
        out->channels = view.channels;
        out->pixels.assign(view.pixels, view.pixels + bytes);
        out->pixelSizeX = view.pixelSizeX;
        out->pixelSizeY = view.pixelSizeY;
        out->truncated = view.truncated;
        return true;
      },
      error, request);
}

DecodeOutcome DecodeInHelper(const std::string& path,
                             const std::function<bool(const DecodedView&)>& take,
                             std::string* error, const DecodeRequest& request) {
  const DecoderLimits& limits = request.limits;
  // Only regular files reach a decoder (the helper checks the file it opens again).
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Refuse(DecodeOutcome::Refused, error);
  const auto fileBytes = static_cast<uint64_t>(st.st_size);

  const bool ownHelper = request.helper.empty();
  const std::filesystem::path helper = ownHelper ? ImageDecoderPath() : request.helper;
  if (helper.empty()) return Refuse(DecodeOutcome::NoHelper, error);

  DecoderRequest header{};
  std::memcpy(header.magic, kDecoderRequestMagic, sizeof header.magic);
  header.mode = static_cast<int32_t>(request.mode);
  // The helper refuses at once what would not fit beside the images open.
  const uint64_t budget = request.memoryBudgetBytes;
  const uint64_t openBytes = budget != 0 ? std::min(request.openImageBytes, budget - 1) : 0;
  header.memoryBudget = budget != 0 ? budget - openBytes : 0;
  const std::string message = std::string(reinterpret_cast<const char*>(&header), sizeof header) + path;

  const std::string exe = helper.string();
  // A helper started now loads its libraries first, which on a busy machine takes a while:
  // that time is not the file's.
  const auto handoverDeadline = Clock::now() + std::chrono::seconds(std::min(limits.wallSeconds, 30));
  std::unique_ptr<Child> taken = ownHelper ? Spares().Take(exe, limits) : nullptr;
  Child::Handover handover =
      taken ? taken->Send(message, handoverDeadline, request.cancel) : Child::Handover::Gone;
  if (handover == Child::Handover::Gone) {
    // No helper waiting, or it has gone: start one for this file.
    taken = Spawn(exe, limits);
    if (!taken) return Refuse(DecodeOutcome::NoHelper, error);
    handover = taken->Send(message, handoverDeadline, request.cancel);
  }
  // From the taking of the file, until the helper has read the header, the file's size
  // alone sets the time.
  const auto started = Clock::now();
  auto deadline = started + std::chrono::seconds(DecodeWallSeconds(
                                DecodeCpuSeconds(fileBytes, 0, limits.cpuSeconds), limits.wallSeconds));
  if (handover == Child::Handover::Cancelled) return Refuse(DecodeOutcome::Cancelled, error);
  if (handover == Child::Handover::TimedOut) return Refuse(DecodeOutcome::TimedOut, error);
  if (handover == Child::Handover::Gone) return Refuse(DecodeOutcome::Crashed, error);
  Child& child = *taken;
  // The next file's helper loads while this one decodes.
  if (ownHelper) Spares().Refill(exe, limits);

  // The helper's claims move the deadline; its end, not the end of its output, is awaited,
  // and never past the deadline.
  // Each claim takes its share of the budget at once: pictures opened together cannot
  // each be allowed the whole of it.
  const auto claimFits = [&] {
    const DecoderClaim& c = child.claim;
    if (!IsValidImageShape(c.width, c.height, 1)) return true;  // the helper refuses it
    const uint64_t kept = KeptBytes(request.mode, c.width, c.height, c.channels);
    return !request.reservation ||
           request.reservation->Resize(kept, budget == 0 ? 0 : budget - openBytes);
  };
  const auto overBudget = [&] {
    const DecoderClaim& c = child.claim;
    const uint64_t others = request.reservation ? request.reservation->Others() : 0;
    return TooLarge(c.width, c.height, KeptBytes(request.mode, c.width, c.height, c.channels),
                    budget, openBytes + others, error);
  };
  bool outputOpen = true;
  for (bool ended = false; !ended;) {
    if (child.TakeClaims()) {
      if (!claimFits()) return overBudget();
      deadline = started + std::chrono::seconds(DecodeWallSeconds(child.claim.cpuSeconds, limits.wallSeconds));
    }
    switch (child.WaitEvent(deadline, request.cancel, outputOpen)) {
      case Child::Event::TimedOut: return Refuse(DecodeOutcome::TimedOut, error);
      case Child::Event::Cancelled: return Refuse(DecodeOutcome::Cancelled, error);
      case Child::Event::Output: outputOpen = child.Drain(); break;
      case Child::Event::Ended: ended = true; break;
    }
  }
  if (outputOpen) child.Drain();
  if (child.TakeClaims() && !claimFits()) return overBudget();
  if (child.status == kDecoderTooLarge && child.claimed) {
    if (!IsValidImageShape(child.claim.width, child.claim.height, 1))
      return OverCaps(child.claim.width, child.claim.height, error);
    return overBudget();
  }
  if (child.status != 0 && RanOutOfMemory(child)) return NotEnoughMemory(child, error);
  if (child.status == kDecoderRefused)
    return Refuse(DecodeOutcome::Refused, error, child.endsEarly);
  if (child.status == kDecoderNoReader) {
    Refuse(DecodeOutcome::Refused, error);
    if (error) *error += std::string(" (") + kOpenCvReaderFile + " is missing)";
    return DecodeOutcome::Refused;
  }
  if (child.status != 0) return Refuse(DecodeOutcome::Crashed, error);

  // Whatever the helper left counts only when its shape is sound and its size exact.
  DecoderHeader result{};
  struct stat pst {};
  if (::fstat(child.pixels, &pst) != 0 || !ReadAt(child.pixels, &result, sizeof result, 0) ||
      std::memcmp(result.magic, kDecoderMagic, sizeof result.magic) != 0 ||
      !IsShapeFor(request.mode, result.width, result.height, result.channels)) {
    return Refuse(DecodeOutcome::Crashed, error);
  }
  const uint64_t kept = KeptBytes(request.mode, result.width, result.height, result.channels);
  if (header.memoryBudget != 0 && kept > header.memoryBudget) {
    return TooLarge(result.width, result.height, kept, budget, openBytes, error);
  }
  if (request.reservation && !request.reservation->Resize(kept, header.memoryBudget)) {
    child.claim = DecoderClaim{result.width, result.height, result.channels, 0};
    return overBudget();
  }
  const size_t bytes = static_cast<size_t>(result.width) * result.height * result.channels;
  if (static_cast<uint64_t>(pst.st_size) != sizeof result + bytes) {
    return Refuse(DecodeOutcome::Crashed, error);
  }
  if (request.cancel && request.cancel->Cancelled()) return Refuse(DecodeOutcome::Cancelled, error);
  // The picture is read where the helper left it: no copy of it is made on the way.
  Mapping map;
  map.bytes = sizeof result + bytes;
  map.at = ::mmap(nullptr, map.bytes, PROT_READ, MAP_SHARED, child.pixels, 0);
  if (map.at == MAP_FAILED) return Refuse(DecodeOutcome::Crashed, error);
  DecodedView view;
  view.width = result.width;
  view.height = result.height;
  view.channels = result.channels;
  view.pixels = static_cast<const uint8_t*>(map.at) + sizeof result;
  // A stated calibration counts only when it is a real size.
  const auto size = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
  view.pixelSizeX = size(result.pixelSizeX);
  view.pixelSizeY = size(result.pixelSizeY);
  if (view.pixelSizeX == 0 || view.pixelSizeY == 0) view.pixelSizeX = view.pixelSizeY = 0;
  view.truncated = child.truncated || child.endsEarly;
  // Rows taken are cut out of the memory file, which nothing reads again: its pages go
  // back to the system as the picture moves into the planes.
  off_t released = 0;
  const auto page = static_cast<off_t>(::sysconf(_SC_PAGESIZE));
  view.release = [&](int32_t rows) {
    const auto upTo = static_cast<off_t>(sizeof result +
                                         size_t(rows) * size_t(view.width) * size_t(view.channels));
    const off_t end = upTo / page * page;
    if (end <= released) return;
    if (::fallocate(child.pixels, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, released,
                    end - released) == 0)
      released = end;
  };
  if (!take(view)) return Refuse(DecodeOutcome::Cancelled, error);
  if (error) error->clear();
  return DecodeOutcome::Ok;
}

}  // namespace tesk
