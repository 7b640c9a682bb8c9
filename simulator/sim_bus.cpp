/*
 * Puts a set of simulated cameras behind the device back-end interface, so code that opens devices
 * and issues control calls can run against them. The constructor gives each camera a fixed name.
 * Open returns a SimConnection whose Ioctl and destructor route back into Call and Closed. Call
 * copies the caller's blocks, applies any injected fault due at this call number, and asks the
 * SimDevice for an answer under the bus mutex. It then does the blocking stream work after
 * releasing the mutex, and logs a Transaction to the recorder if one is set.
 */
#include "simulator/sim_bus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tesk::sim {
namespace {

// Each connection holds a shared reference to the bus, which keeps the bus alive for as long as
// any connection is open; it reports its own destruction as a Close transaction.
class SimConnection : public DeviceConnection {
 public:
  SimConnection(std::shared_ptr<SimulatedBus> bus, size_t camera, std::string name)
      : m_bus(std::move(bus)), m_camera(camera), m_name(std::move(name)) {}
  ~SimConnection() override { m_bus->Closed(m_name); }
  bool Ioctl(uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
             uint32_t* returned) override {
    return m_bus->Call(m_camera, m_name, code, in, inLen, out, outLen, returned);
  }

 private:
  std::shared_ptr<SimulatedBus> m_bus;
  size_t m_camera;
  std::string m_name;
};

// Request-style cameras are numbered within their family, so the second Tarn camera gets index 1,
// whatever other families come before it.
std::string MakeName(const CameraSpec& cameraSpec, size_t familyIndex) {
  switch (cameraSpec.family) {
    case Family::Tarn: return "\\\\.\\Tarn00-" + std::to_string(familyIndex);
    case Family::Quor: return "\\\\.\\Quor00-" + std::to_string(familyIndex);
    case Family::Welk: break;
  }
  // The interface path carries vendor, product and a serial taken from the identity, so
  // it names the same camera in every process.
  char buf[128];
  const auto& id = cameraSpec.identity;
  // The identity bytes are written last to first, id[7] down to id[0], each as two hex digits.
  std::snprintf(buf, sizeof buf, "\\\\?\\usb#vid_%04x&pid_%04x#%02x%02x%02x%02x%02x%02x%02x%02x#",
                cameraSpec.idVendor, cameraSpec.idProduct, id[7], id[6], id[5], id[4], id[3], id[2], id[1],
                id[0]);
  return buf + GuidToString(kTransferStyleInterface);
}

}  // namespace

SimulatedBus::SimulatedBus(std::vector<CameraSpec> cameras) {
  // One counter per family, indexed by the enum's value; each family's first camera gets index 0.
  size_t perFamily[3] = {0, 0, 0};
  for (auto& cameraSpec : cameras) {
    const auto f = static_cast<size_t>(cameraSpec.family);
    m_names.push_back(MakeName(cameraSpec, perFamily[f]++));
    m_devices.emplace_back(std::move(cameraSpec));
    m_plugged.push_back(true);
  }
}

// A missing variable is parsed as an empty list; a parse error is reported on stderr and yields a
// bus with no cameras rather than no bus.
std::shared_ptr<SimulatedBus> SimulatedBus::FromEnvironment() {
  const char* text = std::getenv("TESK_CAMERAS");
  std::string error;
  auto list = ParseCameraList(text ? text : "", &error);
  if (!list) {
    std::fprintf(stderr, "TESK_CAMERAS: %s; no simulated cameras\n", error.c_str());
    list.emplace();
  }
  return std::make_shared<SimulatedBus>(std::move(*list));
}

std::string SimulatedBus::DeviceName(size_t camera) const { return m_names.at(camera); }

// The name lookup and the recorder copy happen under the mutex; the recorder is then used outside
// it, so Recorder::Add never runs while the bus mutex is held.
std::unique_ptr<DeviceConnection> SimulatedBus::Open(std::string_view name) {
  std::shared_ptr<Recorder> recorder;
  size_t found = m_names.size();
  {
    MutexLock lock(m_mutex);
    recorder = m_recorder;
    for (size_t i = 0; i < m_names.size(); ++i)
      if (m_names[i] == name && m_plugged[i]) found = i;
  }
  // Every open is logged, including a failed one (ok false) for an unknown or unplugged name.
  if (recorder) {
    Transaction t;
    t.kind = Transaction::Kind::Open;
    t.device = std::string(name);
    t.ok = found < m_names.size();
    recorder->Add(std::move(t));
  }
  if (found == m_names.size()) return nullptr;
  // shared_from_this requires the bus to be owned by a shared_ptr, as FromEnvironment ensures with
  // make_shared.
  return std::make_unique<SimConnection>(shared_from_this(), found, m_names[found]);
}

std::vector<std::string> SimulatedBus::InterfacePaths(const DeviceGuid& interfaceClass) {
  std::vector<std::string> paths;
  // Only the transfer-style interface class lists anything, and only Welk cameras that are still
  // plugged in.
  if (!(interfaceClass == kTransferStyleInterface)) return paths;
  MutexLock lock(m_mutex);
  for (size_t i = 0; i < m_devices.size(); ++i)
    if (m_devices[i].ModelSpec().family == Family::Welk && m_plugged[i]) paths.push_back(m_names[i]);
  return paths;
}

void SimulatedBus::Closed(const std::string& name) {
  std::shared_ptr<Recorder> recorder;
  {
    MutexLock lock(m_mutex);
    recorder = m_recorder;
  }
  if (!recorder) return;
  Transaction t;
  t.kind = Transaction::Kind::Close;
  t.device = name;
  t.ok = true;
  recorder->Add(std::move(t));
}

// Called from SimConnection::Ioctl with the index and name the connection was opened with.
bool SimulatedBus::Call(size_t camera, const std::string& name, uint32_t code, const void* in,
                        uint32_t inLen, void* out, uint32_t outLen, uint32_t* returned) {
  // Copy the input first: the caller may pass one block as both input and output. Bulk
  // reads go straight into the caller's block.
  const auto* inBytes = static_cast<const uint8_t*>(in);
  auto* outBytes = static_cast<uint8_t*>(out);
  const bool bulkRead = SimDevice::IsBulkRead(code, inBytes, inLen);
  // For a bulk read, work stays empty and the device hands back a stream to read from, instead of
  // filling a buffer.
  std::vector<uint8_t> inCopy(inBytes, inBytes + inLen);
  std::vector<uint8_t> work;
  if (!bulkRead) work.assign(outBytes, outBytes + outLen);
  Transaction t;
  t.device = name;
  t.code = code;
  t.in = inCopy;
  if (!bulkRead) t.sent = work;
  t.outLength = outLen;
  t.thread = std::this_thread::get_id();

  std::shared_ptr<Recorder> recorder;
  Answer answer;
  bool shortAnswer = false;
  {
    MutexLock lock(m_mutex);
    recorder = m_recorder;
    // Both counters start at 1 for the first call; a bulk read leaves controlStep at 0, so
    // NotBulkReads faults can never strike on one.
    const uint64_t step = ++m_calls;
    const uint64_t controlStep = bulkRead ? 0 : ++m_callsNotBulkReads;
    bool fail = false;
    // Every fault whose number has come up is applied and erased. For example, with m_calls at 5,
    // FailCallAt(1) files key 6, and the next call fails.
    for (auto it = m_faults.begin(); it != m_faults.end();) {
      const bool strikes = it->second.counting == Counting::AllCalls
                               ? it->first == step
                               : controlStep != 0 && it->first == controlStep;
      if (!strikes) {
        ++it;
        continue;
      }
      if (it->second.kind == FaultKind::Fail) fail = true;
      if (it->second.kind == FaultKind::Short) shortAnswer = true;
      if (it->second.kind == FaultKind::Unplug) {
        // An unplug fault can name a camera other than the caller's; if it names the caller's, the
        // plugged check below already sees it as unplugged for this call.
        m_plugged[it->second.camera] = false;
        m_devices[it->second.camera].Unplugged();
      }
      it = m_faults.erase(it);
    }
    // A failed or unplugged call leaves answer at its defaults (ok false, no stream), so the
    // caller sees failure with zero bytes returned.
    if (!fail && m_plugged[camera]) {
      answer = m_devices[camera].Ioctl(code, inCopy, work, outLen);
      if (!answer.violation.empty()) m_violations.push_back(name + ": " + answer.violation);
    }
  }
  // The new stream is prepared outside the lock, before the start call returns to the caller.
  if (answer.started) answer.started->Prepare();
  // The firmware's count is clamped to the caller's block size.
  uint32_t got = answer.ok ? std::min<uint32_t>(answer.returned, outLen) : 0;
  if (answer.stream) {
    // The read waits for the camera outside the bus lock.
    if (!answer.stream->Read(outBytes, outLen, kBulkReadTimeout)) {
      answer.ok = false;
      got = 0;
    }
    // A short answer halves the count reported back (e.g. 512 becomes 256), even though the read
    // filled the whole block.
    if (shortAnswer) got /= 2;
  } else {
    if (shortAnswer) got /= 2;
    // Only answers are written back: the data of a host-to-device request may be constant.
    if (got && answer.answered) {
      std::memcpy(outBytes, work.data(), got);
      t.answer.assign(work.begin(), work.begin() + got);
    }
  }
  *returned = got;
  t.ok = answer.ok;
  t.returned = got;
  if (recorder) recorder->Add(std::move(t));
  return answer.ok;
}

void SimulatedBus::FailCallAt(uint64_t step, Counting counting) {
  MutexLock lock(m_mutex);
  // The step is relative to the chosen counter now, so step 1 means the next call of that kind.
  const uint64_t base = counting == Counting::AllCalls ? m_calls : m_callsNotBulkReads;
  m_faults.emplace(base + step, Fault{FaultKind::Fail, 0, counting});
}

void SimulatedBus::ShortAnswerAt(uint64_t step, Counting counting) {
  MutexLock lock(m_mutex);
  const uint64_t base = counting == Counting::AllCalls ? m_calls : m_callsNotBulkReads;
  m_faults.emplace(base + step, Fault{FaultKind::Short, 0, counting});
}

void SimulatedBus::UnplugAt(uint64_t step, size_t camera) {
  MutexLock lock(m_mutex);
  // Unplug faults always use the AllCalls counter.
  m_faults.emplace(m_calls + step, Fault{FaultKind::Unplug, camera});
}

void SimulatedBus::Unplug(size_t camera) {
  MutexLock lock(m_mutex);
  m_plugged.at(camera) = false;
  m_devices.at(camera).Unplugged();
}

void SimulatedBus::SetScene(size_t camera, const Scene& scene) {
  MutexLock lock(m_mutex);
  m_devices.at(camera).SetScene(scene);
}

void SimulatedBus::SetTimeScale(double scale) {
  MutexLock lock(m_mutex);
  for (auto& d : m_devices) d.SetTimeScale(scale);
}

void SimulatedBus::Stall(size_t camera, bool stalled) {
  MutexLock lock(m_mutex);
  m_devices.at(camera).SetStalled(stalled);
}

uint64_t SimulatedBus::FramesDelivered(size_t camera) const {
  MutexLock lock(m_mutex);
  const auto stream = m_devices.at(camera).Stream();
  return stream ? stream->FramesDelivered() : 0;
}

// Only the plugged flag is restored; any stream stopped by the unplug stays stopped.
void SimulatedBus::Replug(size_t camera) {
  MutexLock lock(m_mutex);
  m_plugged.at(camera) = true;
}

uint64_t SimulatedBus::CallCount() const {
  MutexLock lock(m_mutex);
  return m_calls;
}

void SimulatedBus::SetRecorder(std::shared_ptr<Recorder> recorder) {
  MutexLock lock(m_mutex);
  m_recorder = std::move(recorder);
}

std::vector<std::string> SimulatedBus::Violations() const {
  MutexLock lock(m_mutex);
  return m_violations;
}

uint32_t SimulatedBus::Register(size_t camera, uint8_t address) const {
  MutexLock lock(m_mutex);
  return m_devices.at(camera).Register(address);
}

uint32_t SimulatedBus::QuorRegister(size_t camera, int bank, uint8_t address) const {
  MutexLock lock(m_mutex);
  return m_devices.at(camera).QuorRegister(bank, address);
}

bool SimulatedBus::Streaming(size_t camera) const {
  MutexLock lock(m_mutex);
  return m_devices.at(camera).Streaming();
}

int SimulatedBus::StartCount(size_t camera) const {
  MutexLock lock(m_mutex);
  return m_devices.at(camera).StartCount();
}

std::vector<uint8_t> SimulatedBus::LastBulkWrite(size_t camera) const {
  MutexLock lock(m_mutex);
  return m_devices.at(camera).LastBulkWrite();
}

}  // namespace tesk::sim
