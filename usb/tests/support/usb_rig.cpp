#include "usb/tests/support/usb_rig.h"

#include <cstring>

#include "drivers/quor/quor_module.h"
#include "drivers/tarn/tarn_module.h"
#include "drivers/welk/welk_module.h"
#include "platform/device_plugins.h"

namespace tesk::usb::testing {
namespace {

template <typename Entry>
CAM_RESULT List(CAM_RESULT (*fn)(int*, Entry*), int* count, std::vector<std::string>* models) {
  std::vector<Entry> list(8);
  std::memset(list.data(), 0, list.size() * sizeof(Entry));
  *count = static_cast<int>(list.size());
  const CAM_RESULT r = fn(count, list.data());
  models->clear();
  for (int i = 0; r == CAM_OK && i < *count; ++i) models->emplace_back(list[i].model, 5);
  return r;
}

}  // namespace

const FamilyApi& Tarn() {
  static const FamilyApi api{"tarn", darv::tarn::State().core, &Tarn_Initialize, &Tarn_Uninitialize,
                             [](int* c, std::vector<std::string>* m) { return List(&Tarn_EnumCamera, c, m); },
                             &Tarn_GetBitmap};
  return api;
}
const FamilyApi& Welk() {
  static const FamilyApi api{"welk", darv::welk::State().core, &Welk_Initialize, &Welk_Uninitialize,
                             [](int* c, std::vector<std::string>* m) { return List(&Welk_EnumCamera, c, m); },
                             &Welk_GetBitmap};
  return api;
}
const FamilyApi& Quor() {
  static const FamilyApi api{"quor", darv::quor::State().core, &Quor_Initialize, &Quor_Uninitialize,
                             [](int* c, std::vector<std::string>* m) { return List(&Quor_EnumCamera, c, m); },
                             &Quor_GetVideoBitmap};
  return api;
}

UsbRig::UsbRig(TimeOuts timeOuts) {
  m_env.Set("TESK_DATA_DIR", m_data.path().string());
  m_env.Set("TESK_RUNTIME_DIR", m_runtime.path().string());
  m_env.Unset("TESK_CAMERAS");
  m_env.Set("TESK_USB_PLUGIN", USB_PLUGIN);
  // The emulated devices answer through several threads of this process, which a loaded
  // machine (and the sanitizers) slow far below a camera on the wire.
  if (timeOuts == TimeOuts::Stretched) m_env.Set("TESK_USB_TIMEOUT_SCALE", "10");
  else m_env.Unset("TESK_USB_TIMEOUT_SCALE");
  m_data.Write("usb_cameras.txt", kDataTable);
}

std::shared_ptr<DeviceIo> UsbRig::SystemIo() {
  auto io = std::make_shared<DeviceIo>();
  for (auto& backEnd : LoadDeviceBackEnds()) io->AddBackEnd(std::move(backEnd));
  return io;
}

std::shared_ptr<sim::SimulatedBus> GradientBus(const char* list, double timeScale) {
  auto bus = std::make_shared<sim::SimulatedBus>(*sim::ParseCameraList(list));
  bus->SetTimeScale(timeScale);
  for (size_t i = 0; i < bus->CameraCount(); ++i) bus->SetScene(i, sim::Scene{sim::Scene::Kind::Gradient});
  return bus;
}

CAM_RESULT ReadBitmap(const FamilyApi&, CAM_RESULT (*getter)(DARV_BITMAPINFOHEADER*, uint8_t*),
                      Bitmap* out) {
  DARV_BITMAPINFOHEADER header{};
  if (const CAM_RESULT r = getter(&header, nullptr); r != CAM_OK) return r;
  out->assign(static_cast<size_t>(header.biWidth) * static_cast<size_t>(-header.biHeight) * 3, 0);
  // The library waits a fixed time for a frame; an emulated camera on a loaded machine may
  // take longer while it still streams, so a time-out is waited out (a stream that ended
  // answers CAM_E_FAIL at once).
  CAM_RESULT r = CAM_E_TIMEOUT;
  for (int i = 0; i < 10 && r == CAM_E_TIMEOUT; ++i) r = getter(&header, out->data());
  return r;
}

long FirstDifference(const Bitmap& a, const Bitmap& b) {
  if (a.size() != b.size()) return 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

}  // namespace tesk::usb::testing
