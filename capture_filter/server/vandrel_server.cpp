// The exports of libVandrel.so: the class objects of the three capture filters and the
// "Camera Control" page, and registration in the registration file.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "capture_filter/camera_control.h"
#include "capture_filter/capture_filter.h"
#include "capture_filter/vandrel_registration.h"

#define VANDREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace tesk::vandrel {
namespace {

constexpr CFactoryTemplate kTemplates[] = {
    kFilterTemplates[0],
    kFilterTemplates[1],
    kFilterTemplates[2],
    {"Camera Control", CLSID_CameraControlPage, &CreateCameraControlPage},
};

// Where this server lies: what the registration file names for its classes.
std::string ServerPath() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&ServerPath), &info) || !info.dli_fname) return {};
  char resolved[4096];
  return ::realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname);
}

HRESULT Register(bool doRegister) {
  std::string error;
  const HRESULT hr = RegisterVandrel(RegistrationFile::DefaultPath(), ServerPath(), doRegister, &error);
  if (FAILED(hr)) std::fprintf(stderr, "Vandrel: %s\n", error.c_str());
  return hr;
}

}  // namespace
}  // namespace tesk::vandrel

using namespace tesk::vandrel;

VANDREL_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return GetClassObjectFromTable(kTemplates, std::size(kTemplates), clsid, iid, object);
}

VANDREL_EXPORT HRESULT DllCanUnloadNow() { return ServerLifetime::InUse() ? S_FALSE : S_OK; }

VANDREL_EXPORT HRESULT DllRegisterServer() { return Register(true); }

VANDREL_EXPORT HRESULT DllUnregisterServer() { return Register(false); }
