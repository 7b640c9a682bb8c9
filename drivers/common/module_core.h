#pragma once
// What the three driver libraries share besides the transport: the lifecycle state every
// library keeps for its one open camera, the per-camera lock, aligned blocks and the
// calling rules of the exports.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "drivers/Darv_Common.h"
#include "drivers/common/transport.h"
#include "drivers/records/c_records.h"
#include "platform/devio.h"
#include "platform/event.h"
#include "platform/named_lock.h"
#include "platform/thread_annotations.h"

namespace tesk::darv {

// The devices a library sees: those of the back ends devio loads (the simulated cameras
// while TESK_CAMERAS names some).
std::shared_ptr<DeviceIo> MakeSystemDeviceIo();

// A block aligned to 32 bytes; frame buffers and processing tables live in these.
struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using AlignedArray = std::unique_ptr<T[], AlignedFree>;

template <typename T>
AlignedArray<T> AllocateAligned(size_t count) {
  const size_t bytes = (count * sizeof(T) + 31) / 32 * 32;
  return AlignedArray<T>(static_cast<T*>(std::aligned_alloc(32, bytes ? bytes : 32)));
}

// Tone and clamp tables of the 8-bit pipeline: entries up to 255 hold their index, every
// higher entry 255. Null when the block cannot be had.
AlignedArray<int32_t> MakeSaturatingTable(size_t entries);

// Takes the camera's lock, waiting up to a second: CAM_OK, CAM_E_BUSY while another
// holder keeps it, CAM_E_FAIL when it cannot be made.
CAM_RESULT AcquireCameraLock(const std::string& name, std::unique_ptr<NamedLock>* lock);
// True while some process (this one included) holds the camera's lock.
bool CameraLockExists(const std::string& name);

// The processing tables of the 8-bit pipeline (Tarn, Welk).
struct EightBitTables {
  AlignedArray<int32_t> tone, clamp, lut;
  bool Allocate() {
    tone = MakeSaturatingTable(65536);
    clamp = MakeSaturatingTable(65536);
    lut = MakeSaturatingTable(256);
    return tone && clamp && lut;
  }
  void Reset() {
    tone.reset();
    clamp.reset();
    lut.reset();
  }
};

// Module state that every library keeps for its one open camera.
class ModuleCore {
 public:
  using SleepFunction = void (*)(int milliseconds);

  // The device table, made on first use. Tests may give their own (and a sleep that
  // does not wait) while the library is closed.
  DeviceIo& Io() TESK_EXCLUDES(m_ioMutex);
  void UseDeviceIo(std::shared_ptr<DeviceIo> io) TESK_EXCLUDES(m_ioMutex);
  void UseSleep(SleepFunction sleep) { m_sleep = sleep; }
  void Sleep(int milliseconds) const { m_sleep(milliseconds); }

  // Step 4 of every open: open flag and frame event.
  void MarkOpen();
  // Closes device and event and releases the camera lock; clears the open flag.
  void CloseAll(Transport& transport);

  // Threading. The exports run on the caller's threads; a library serves one camera, and
  // its callers keep Initialize and Uninitialize apart from every other call (the camera
  // classes and the data sources do). open, cameraLock, frameEvent and device change only
  // in those two calls, so the other exports and the acquisition thread read them without
  // a lock.
  //
  // Two locks meet the acquisition thread and the readers (GetBitmap and the exports that
  // measure the raw frame). The acquisition thread is the only writer of the newest-frame
  // slot and takes the frame lock without waiting (a busy lock drops the frame). A reader
  // holds the reader lock for its whole call: the taken frame and the working area are
  // its own, so readers run one at a time. It holds the frame lock only to take the newest
  // frame, which swaps two slots instead of copying, and to read the settings of that
  // frame; it processes with the frame lock free, so a reader that processes continuously
  // costs the thread no frame. Whatever changes what processing reads (tables, flips, gain
  // maps, geometry) takes the reader lock first and then the frame lock, so it waits for
  // the frame in hand. Order: readerLock, then frameLock.
  bool open = false;
  std::unique_ptr<NamedLock> cameraLock;
  std::unique_ptr<AutoResetEvent> frameEvent;
  mutable Mutex readerLock;  // guards the taken frame and the working area
  mutable Mutex frameLock;   // guards the newest-frame slot and the settings
  Handle device = kNoHandle;

  // The two slots that hold the newest and the taken frame, each at least a frame long;
  // set where the frame buffer is made, with no frame in them yet.
  void SetFrameSlots(uint8_t* newest, uint8_t* taken) TESK_REQUIRES(readerLock, frameLock) {
    m_newest = newest;
    m_taken = taken;
    m_fresh = false;
    m_latestSettings = 0;
  }

  // Exposure and gain writes. Each one that has reached the sensor (its request returned)
  // counts one up; a frame carries the count of the writes it was made after (see
  // SettingsClock), so that a measurement knows whether the newest frame shows the
  // settings it pairs it with.
  void NoteSettingsWrite() { m_settingsWrites.fetch_add(1); }
  uint64_t SettingsWrites() const { return m_settingsWrites.load(); }
  // Counts the writes of a setter once it is over, whichever way it returns.
  class SettingsWriteScope {
   public:
    explicit SettingsWriteScope(ModuleCore& core) : m_core(core) {}
    ~SettingsWriteScope() { m_core.NoteSettingsWrite(); }
    SettingsWriteScope(const SettingsWriteScope&) = delete;
    SettingsWriteScope& operator=(const SettingsWriteScope&) = delete;

   private:
    ModuleCore& m_core;
  };

  // The acquisition thread's step: copies the frame into the newest slot when the frame
  // lock is free (true) and drops it otherwise (false). `settings`: the writes the frame
  // was made after.
  bool Publish(const uint8_t* frame, size_t bytes, uint64_t settings) TESK_EXCLUDES(frameLock) {
    if (!frameLock.try_lock()) {
      ++m_dropped;
      return false;
    }
    PublishLocked(frame, bytes, settings);
    frameLock.unlock();
    m_frameArrived.NotifyAll();
    return true;
  }
  // A frame handed in from outside the camera's stream (tests, benchmarks): made now.
  bool Publish(const uint8_t* frame, size_t bytes) TESK_EXCLUDES(frameLock) {
    return Publish(frame, bytes, SettingsWrites());
  }
  // The same for a frame that the caller itself read (a still), with the lock held.
  void PublishLocked(const uint8_t* frame, size_t bytes, uint64_t settings)
      TESK_REQUIRES(frameLock) {
    std::memcpy(m_newest, frame, bytes);
    m_fresh = true;
    m_latestSettings = settings;
    ++m_published;
  }
  // Waits until the newest frame was made after every exposure and gain write so far
  // (true). False when `frames` frames have been published without such a frame, or when
  // none comes within `frameWait` (a stopped or stalled stream). With neither lock held:
  // the acquisition thread and other readers go on meanwhile.
  bool WaitForCurrentSettings(int frames, std::chrono::milliseconds frameWait)
      TESK_EXCLUDES(frameLock);
  // A new stream: the frame in the newest slot is not one of it.
  void ForgetNewest() TESK_EXCLUDES(frameLock) {
    MutexLock lock(frameLock);
    m_fresh = false;
  }
  // Takes the newest frame, one that no reader has taken yet; null when there is none.
  // The frame stays the reader's, unchanged, until it takes the next one.
  const uint8_t* TakeNewestLocked() TESK_REQUIRES(readerLock, frameLock) {
    if (!m_fresh) return nullptr;
    std::swap(m_newest, m_taken);
    m_fresh = false;
    m_lastTaken = m_published.load();
    return m_taken;
  }
  // The frame a reader took last; with the reader lock alone, which the thread never needs.
  const uint8_t* TakenLocked() const TESK_REQUIRES(readerLock) { return m_taken; }
  // The newest frame, taken or not, for the readers that measure it.
  const uint8_t* LatestLocked() const TESK_REQUIRES(readerLock, frameLock) {
    return m_fresh ? m_newest : m_taken;
  }

  // What the handoff has done since the library was loaded (tests and benchmarks).
  struct FrameCounts {
    uint64_t published = 0;  // frames copied into the newest slot
    uint64_t dropped = 0;    // frames the thread dropped on a busy frame lock
    uint64_t lastTaken = 0;  // number (1, 2, ...) of the frame a reader took last
  };
  // Read without the locks, so that counting costs the thread no frame.
  FrameCounts Counts() const { return {m_published, m_dropped, m_lastTaken}; }

 private:
  static void RealSleep(int milliseconds);

  uint8_t* m_newest TESK_GUARDED_BY(frameLock) = nullptr;
  bool m_fresh TESK_GUARDED_BY(frameLock) = false;  // the newest frame is not taken yet
  // The writes the newest frame (taken or not) was made after.
  uint64_t m_latestSettings TESK_GUARDED_BY(frameLock) = 0;
  std::atomic<uint64_t> m_settingsWrites{0};
  CondVar m_frameArrived;                // a frame was published
  std::atomic<uint64_t> m_published{0};  // written under the frame lock
  std::atomic<uint64_t> m_dropped{0};
  uint8_t* m_taken TESK_GUARDED_BY(readerLock) = nullptr;
  std::atomic<uint64_t> m_lastTaken{0};  // written under both locks

  Mutex m_ioMutex;
  std::shared_ptr<DeviceIo> m_io TESK_GUARDED_BY(m_ioMutex);  // made at the first use
  SleepFunction m_sleep = &RealSleep;
};

// The module state of a library, made when the library is loaded and ended when it is
// unloaded or the process ends. A camera still open then is closed as Uninitialize closes
// it: the acquisition thread is stopped and joined (a thread still running must never be
// destroyed), the camera told to stop and its lock released. Made at load rather than on
// first use, so that it ends after the statics of the libraries and programs that use it,
// which may still close their camera through the exports while the process ends.
template <typename State, void (*Close)(State&)>
class ModuleState {
 public:
  ModuleState() = default;
  ~ModuleState() {
    if (m_state.core.open) Close(m_state);
  }
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;
  State& Get() { return m_state; }

 private:
  State m_state;
};

// The writes a frame was made after, as the acquisition thread can know them. A write has
// reached the sensor when its request returns, but the frame under way then may still be
// exposed the old way, and a sensor may take a new setting a frame late. A unit (a frame,
// or a field of the interlaced sensors) therefore counts only the writes that had returned
// before the read of the unit two before it began: its own read-out starts at least a
// whole unit after them. Thread-bound: the acquisition thread's.
class SettingsClock {
 public:
  // `beforeStart`: the writes counted before the sensor was told to start.
  explicit SettingsClock(uint64_t beforeStart = 0) : m_older(beforeStart), m_old(beforeStart) {}
  // As the read of a unit begins, with the writes counted now: the writes the unit carries.
  uint64_t BeginUnit(uint64_t writesNow) {
    const uint64_t carried = m_older;
    m_older = m_old;
    m_old = writesNow;
    return carried;
  }

 private:
  uint64_t m_older, m_old;
};

// What is left of a wait that ends at `deadline` (never negative).
inline std::chrono::milliseconds RemainingUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

// Steps 3 to 6 of every open: the camera lock, the open flag, then the family's
// preparation; any failure after the lock closes the library again.
template <typename Prepare, typename Close>
CAM_RESULT OpenCamera(ModuleCore& core, const std::string& lockName, Prepare prepare, Close close) {
  if (const CAM_RESULT r = AcquireCameraLock(lockName, &core.cameraLock); r != CAM_OK) return r;
  core.MarkOpen();
  const CAM_RESULT r = prepare();
  if (r != CAM_OK) close();
  return r;
}

// Request 0xB9 into the two halves GetCameraID reports: bytes 4-7 and bytes 0-3.
bool ReadIdentityHalves(Transport& t, Handle h, int* high, int* low);

// A required pointer: CAM_E_INVALID_ARG when it is NULL.
template <typename... P>
bool AnyNull(const P*... p) {
  return ((p == nullptr) || ...);
}

// Getter rule: value required, min and max written only where given.
template <typename T>
CAM_RESULT ReturnWithRange(T* value, T* min, T* max, T v, T lo, T hi) {
  if (!value) return CAM_E_INVALID_ARG;
  *value = v;
  if (min) *min = lo;
  if (max) *max = hi;
  return CAM_OK;
}

// A list or buffer of `count` elements: Linux has no writability probe, so the check is
// that the size is representable.
inline bool BufferSizeOk(int64_t count, size_t elementSize) {
  return count >= 0 && static_cast<uint64_t>(count) <= SIZE_MAX / elementSize;
}

}  // namespace tesk::darv
