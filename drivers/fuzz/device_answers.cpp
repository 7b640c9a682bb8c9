// What the cameras answer reaches the libraries from outside: identities, model and
// device descriptors, register values, of any length the kernel driver reports. Listing
// the cameras of every family over devices that answer the fuzz input must never read
// past an answer, and the counts it gives stay within the devices there are.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drivers/Darv_Quor.h"
#include "drivers/Darv_Tarn.h"
#include "drivers/Darv_Welk.h"
#include "drivers/quor/quor_module.h"
#include "drivers/tarn/tarn_module.h"
#include "drivers/welk/welk_module.h"
#include "platform/devio.h"

namespace {

// The input, consumed answer by answer; when it runs out, devices vanish and calls fail.
struct Script {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Next(uint8_t* b) {
    if (at >= size) return false;
    *b = data[at++];
    return true;
  }
};

class ScriptedConnection : public tesk::DeviceConnection {
 public:
  explicit ScriptedConnection(Script& s) : m_script(s) {}
  bool Ioctl(uint32_t, const void*, uint32_t, void* out, uint32_t outLen,
             uint32_t* returned) override {
    uint8_t how = 0, length = 0;
    if (!m_script.Next(&how) || !(how & 1)) return false;
    // Bit 1: the whole block; otherwise a length of its own (which may exceed the block:
    // the kernel driver never returns more than it was given).
    uint32_t n = outLen;
    if (!(how & 2) && m_script.Next(&length)) n = std::min<uint32_t>(length, outLen);
    auto* bytes = static_cast<uint8_t*>(out);
    for (uint32_t i = 0; i < n; ++i) {
      if (!m_script.Next(&bytes[i])) bytes[i] = 0;
    }
    if (returned) *returned = n;
    return true;
  }

 private:
  Script& m_script;
};

class ScriptedDevices : public tesk::DeviceBackEnd {
 public:
  explicit ScriptedDevices(Script& s) : m_script(s) {}
  std::unique_ptr<tesk::DeviceConnection> Open(std::string_view) override {
    uint8_t present = 0;
    if (!m_script.Next(&present) || !(present & 1)) return nullptr;
    return std::make_unique<ScriptedConnection>(m_script);
  }
  std::vector<std::string> InterfacePaths(const tesk::DeviceGuid&) override {
    uint8_t n = 0;
    m_script.Next(&n);
    std::vector<std::string> paths;
    for (int i = 0; i < n % 5; ++i) paths.push_back("\\\\?\\usb#fuzz#" + std::to_string(i));
    return paths;
  }

 private:
  Script& m_script;
};

template <typename Entry, typename Enum>
void ListCameras(tesk::darv::ModuleCore& core, Enum enumerate, Script& script) {
  auto io = std::make_shared<tesk::DeviceIo>();
  io->AddBackEnd(std::make_shared<ScriptedDevices>(script));
  core.UseDeviceIo(io);
  int count = 0;
  if (enumerate(&count, nullptr) != CAM_OK) return;
  if (count < 0 || count > 64) __builtin_trap();
  std::vector<Entry> list(static_cast<size_t>(count) + 1);
  int capacity = static_cast<int>(list.size());
  if (enumerate(&capacity, list.data()) == CAM_OK && (capacity < 0 || capacity > count + 1)) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tesk::darv;
  Script script{data, size};
  ListCameras<CameraListEntry>(tarn::State().core, &Tarn_EnumCamera, script);
  ListCameras<CameraListEntry>(welk::State().core, &Welk_EnumCamera, script);
  ListCameras<QuorCameraListEntry>(quor::State().core, &Quor_EnumCamera, script);
  return 0;
}
