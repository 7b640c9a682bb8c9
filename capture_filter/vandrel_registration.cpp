#include "capture_filter/vandrel_registration.h"

#include "capture_filter/camera_control.h"
#include "capture_filter/capture_filter.h"
#include "capture_filter/media_types.h"

namespace tesk::vandrel {
namespace {

// The one pin of every filter: "Vandrel", an output that is neither rendered, zero nor many,
// carrying RGB24 video.
RegisteredPin OutputPin() { return {"Vandrel", kPinOutput, MEDIATYPE_Video, MEDIASUBTYPE_RGB24}; }

}  // namespace

HRESULT RegisterVandrel(const std::filesystem::path& file, const std::string& serverPath, bool doRegister,
                        std::string* error) {
  RegistrationFile registry;
  if (!registry.Load(file, error)) return STG_E_CANTSAVE;
  // Entries of servers that were removed (an uninstalled package) are not written again.
  registry.DropMissingServers(nullptr);
  for (const CFactoryTemplate& t : kFilterTemplates) {
    if (doRegister) {
      registry.AddClass({t.clsid, serverPath, std::string(t.name)});
      registry.AddFilter({CLSID_LegacyAmFilterCategory, t.clsid, std::string(t.name), kFilterMerit, {OutputPin()}});
    } else {
      registry.RemoveClass(t.clsid);
      registry.RemoveFilter(CLSID_LegacyAmFilterCategory, t.clsid);
    }
  }
  if (doRegister) registry.AddClass({CLSID_CameraControlPage, serverPath, "Camera Control"});
  else registry.RemoveClass(CLSID_CameraControlPage);
  // Then the capture device list, in the order Tarn, Welk, Quor.
  for (const CFactoryTemplate& t : kFilterTemplates) {
    if (doRegister)
      registry.AddFilter({CLSID_VideoInputDeviceCategory, t.clsid, std::string(t.name), kCaptureDeviceMerit, {OutputPin()}});
    else
      registry.RemoveFilter(CLSID_VideoInputDeviceCategory, t.clsid);
  }
  return registry.Save(file, error) ? S_OK : STG_E_CANTSAVE;
}

}  // namespace tesk::vandrel
