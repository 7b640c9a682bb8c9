#pragma once
// The simulated cameras as a device back end: their names and interface paths, fault
// injection and a recorder of every transfer.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/devio.h"
#include "platform/thread_annotations.h"
#include "simulator/camera_list.h"
#include "simulator/sim_device.h"

namespace tesk::sim {

// One event on the bus, as the kernel-driver side sees it.
struct Transaction {
  enum class Kind { Open, Close, Ioctl };
  Kind kind = Kind::Ioctl;
  std::string device;          // name or interface path
  uint32_t code = 0;
  std::vector<uint8_t> in;     // the input block
  std::vector<uint8_t> sent;   // the output block as given (the data of host-to-device requests)
  std::vector<uint8_t> answer; // the bytes written back (the first `returned` bytes)
  bool ok = false;
  uint32_t returned = 0;
  uint32_t outLength = 0;        // size of the output block (bulk reads keep no copy of it)
  std::thread::id thread;        // the caller's thread
};

class Recorder {
 public:
  void Add(Transaction t) TESK_EXCLUDES(m_mutex) {
    MutexLock lock(m_mutex);
    m_log.push_back(std::move(t));
  }
  std::vector<Transaction> Take() TESK_EXCLUDES(m_mutex) {
    MutexLock lock(m_mutex);
    return std::exchange(m_log, {});
  }

 private:
  Mutex m_mutex;
  std::vector<Transaction> m_log TESK_GUARDED_BY(m_mutex);
};

class SimulatedBus : public DeviceBackEnd, public std::enable_shared_from_this<SimulatedBus> {
 public:
  explicit SimulatedBus(std::vector<CameraSpec> cameras);
  // The cameras TESK_CAMERAS names; none when it is unset or does not parse.
  static std::shared_ptr<SimulatedBus> FromEnvironment();

  std::unique_ptr<DeviceConnection> Open(std::string_view name) override;
  std::vector<std::string> InterfacePaths(const DeviceGuid& interfaceClass) override;

  size_t CameraCount() const { return m_names.size(); }
  // "\\.\Tarn00-0" style names for the request style, interface paths for Welk.
  std::string DeviceName(size_t camera) const;

  // Faults, counted in control calls from now on (1 = the next call on any device), or
  // in calls other than bulk reads (so that a streaming camera's reads do not count):
  // the call fails without effect, or is carried out but answers short (half the bytes).
  enum class Counting { AllCalls, NotBulkReads };
  void FailCallAt(uint64_t step, Counting counting = Counting::AllCalls);
  void ShortAnswerAt(uint64_t step, Counting counting = Counting::AllCalls);
  // The camera is unplugged before the given call (it fails, and so does every later
  // open and call), or at once.
  void UnplugAt(uint64_t step, size_t camera);
  void Unplug(size_t camera);
  void Replug(size_t camera);
  uint64_t CallCount() const;

  // Streaming: the scene a camera sees from its next start on, how fast its time runs
  // (0.1 = frames ten times as fast), and a stalled bulk endpoint.
  void SetScene(size_t camera, const Scene& scene);
  void SetTimeScale(double scale);
  void Stall(size_t camera, bool stalled);
  uint64_t FramesDelivered(size_t camera) const;
  // How long a bulk read waits for its bytes before the kernel driver fails it.
  static constexpr std::chrono::milliseconds kBulkReadTimeout{1000};

  void SetRecorder(std::shared_ptr<Recorder> recorder);
  // Malformed requests seen so far.
  std::vector<std::string> Violations() const;

  // State of a device, for tests.
  uint32_t Register(size_t camera, uint8_t address) const;
  uint32_t QuorRegister(size_t camera, int bank, uint8_t address) const;
  bool Streaming(size_t camera) const;
  int StartCount(size_t camera) const;
  std::vector<uint8_t> LastBulkWrite(size_t camera) const;

  // Used by the connections.
  bool Call(size_t camera, const std::string& name, uint32_t code, const void* in, uint32_t inLen,
            void* out, uint32_t outLen, uint32_t* returned);
  void Closed(const std::string& name);

 private:
  enum class FaultKind { Fail, Short, Unplug };
  struct Fault {
    FaultKind kind;
    size_t camera;
    Counting counting = Counting::AllCalls;
  };

  // Guards the devices and the bus state; a bulk read waits for its camera outside it.
  mutable Mutex m_mutex;
  std::vector<SimDevice> m_devices TESK_GUARDED_BY(m_mutex);
  std::vector<bool> m_plugged TESK_GUARDED_BY(m_mutex);
  std::vector<std::string> m_names;  // one a camera, written by the constructor only
  // By absolute call number of their counting.
  std::multimap<uint64_t, Fault> m_faults TESK_GUARDED_BY(m_mutex);
  uint64_t m_calls TESK_GUARDED_BY(m_mutex) = 0;
  uint64_t m_callsNotBulkReads TESK_GUARDED_BY(m_mutex) = 0;
  std::shared_ptr<Recorder> m_recorder TESK_GUARDED_BY(m_mutex);
  std::vector<std::string> m_violations TESK_GUARDED_BY(m_mutex);
};

}  // namespace tesk::sim
