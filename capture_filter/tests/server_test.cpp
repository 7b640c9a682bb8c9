// libVandrel.so as an application meets it: registered into the registration file, loaded
// by class identifier from there by the test graph, streaming from a simulated camera
// through the driver library it brings.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "capture_filter/camera_control.h"
#include "capture_filter/media_types.h"
#include "capture_filter/test_graph.h"
#include "capture_filter/vandrel_registration.h"
#include "platform/testing/env_guard.h"
#include "platform/testing/temp_dir.h"

namespace tesk::vandrel {
namespace {

using Fn = HRESULT (*)();

// Runs the whole life of the server in order: register, read the file back, make objects through
// the exported class factory, stream, then unregister and find the file emptied.
TEST(VandrelServer, RegistersLoadsByClassIdStreamsAndUnregisters) {
  testing::TempDir dir;
  const auto file = dir.path() / "com_classes.txt";
  testing::ScopedEnv env;
  // Points the registration file at the temporary directory, so registering and unregistering
  // write only there; the same path is loaded below to check what the server wrote.
  env.Set("TESK_COM_REGISTRATION", file.string());
  // Sets which simulated cameras are present; the Tarn creation below expects no camera to be
  // found, and the Welk one expects to stream.
  env.Set("TESK_CAMERAS", "welk:2b3tq");

  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here with dlerror rather
  // than at a later call; RTLD_LOCAL keeps the server's symbols out of the global namespace.
  void* server = ::dlopen(VANDREL_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(server) << ::dlerror();
  auto registerServer = reinterpret_cast<Fn>(::dlsym(server, "DllRegisterServer"));
  auto unregisterServer = reinterpret_cast<Fn>(::dlsym(server, "DllUnregisterServer"));
  auto canUnload = reinterpret_cast<Fn>(::dlsym(server, "DllCanUnloadNow"));
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(::dlsym(server, "DllGetClassObject"));
  ASSERT_TRUE(registerServer && unregisterServer && canUnload && getClassObject);

  ASSERT_EQ(registerServer(), S_OK);
  RegistrationFile registry;
  ASSERT_TRUE(registry.Load(file, nullptr));
  const auto devices = registry.FiltersIn(CLSID_VideoInputDeviceCategory);
  // All three capture filters are registered, in this order and with merit 0x600000, even though
  // only some cameras are present; registering does not depend on which cameras are attached.
  ASSERT_EQ(devices.size(), 3u);
  const char* names[] = {"Tarn", "Welk", "Quor"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(devices[i].name, names[i]);
    EXPECT_EQ(devices[i].merit, 0x600000u);
  }
  const RegisteredClass* page = registry.FindClass(CLSID_CameraControlPage);
  ASSERT_TRUE(page);
  // The page's server entry must equal the canonical path of the library, so the server records
  // its resolved absolute path and not the path it was opened by.
  EXPECT_EQ(std::filesystem::path(page->server), std::filesystem::canonical(VANDREL_SO));

  ComPtr<IClassFactory> factory;
  // An interface id is not a class the server makes, so the factory lookup must refuse it.
  EXPECT_EQ(getClassObject(IID_ICaptureCameraControl, IID_IClassFactory, factory.OutVoid()), CLASS_E_CLASSNOTAVAILABLE);
  {
    // No Tarn camera is plugged in: its filter cannot be made.
    ComPtr<CTestGraph> tarn(new CTestGraph);
    std::string error;
    // With no matching camera, creation fails with E_OUTOFMEMORY, and the factory's error text
    // reaches the graph through the error string.
    EXPECT_EQ(tarn->CreateFromRegistration(file, CLSID_TarnCaptureFilter, &error), E_OUTOFMEMORY);
    // The application learns why from the factory, as from a server's error object.
    EXPECT_EQ(error.rfind("No camera was found.", 0), 0u) << error;
  }
  {
    ComPtr<CTestGraph> graph(new CTestGraph);
    std::string error;
    ASSERT_EQ(graph->CreateFromRegistration(file, CLSID_WelkCaptureFilter, &error), S_OK) << error;
    // While a filter made by the server is alive, the server must refuse to unload.
    EXPECT_EQ(canUnload(), S_FALSE) << "a filter is alive";
    ASSERT_EQ(graph->Connect(false), S_OK);
    ComPtr<ICaptureCameraControl> control;
    ASSERT_EQ(graph->Filter()->QueryInterface(IID_ICaptureCameraControl, control.OutVoid()), S_OK);
    int32_t model = 0, high = 0, low = 0;
    EXPECT_EQ(control->GetCameraID(&model, &high, &low), S_OK);
    // The Welk camera's model number comes back through the camera control interface of the
    // connected filter.
    EXPECT_EQ(model, 0x2B3);
    ASSERT_EQ(graph->Run(), S_OK);
    // Waits for at least three samples before pausing and then stopping.
    ASSERT_TRUE(graph->WaitForSamples(3));
    ASSERT_EQ(graph->Pause(), S_OK);
    ASSERT_EQ(graph->Stop(), S_OK);
    const auto samples = graph->Samples();
    const REFERENCE_TIME frameTime = graph->ConnectedType().VideoInfo()->AvgTimePerFrame;
    // Sample n must start at exactly n frame times, so the stream starts at zero with no gaps. For
    // example, with 400000 units per frame, sample 3 starts at 1200000.
    for (size_t n = 0; n < samples.size(); ++n) EXPECT_EQ(samples[n].start, static_cast<REFERENCE_TIME>(n) * frameTime);
    // The page the filter names is made by the same server.
    ComPtr<IClassFactory> pageFactory;
    ASSERT_EQ(getClassObject(CLSID_CameraControlPage, IID_IClassFactory, pageFactory.OutVoid()), S_OK);
    ComPtr<IUnknown> pageObject;
    // The page is created with no outer object.
    EXPECT_EQ(pageFactory->CreateInstance(nullptr, IID_IUnknown, pageObject.OutVoid()), S_OK);
  }
  // The graph, the filter and the page object were all released when the block above ended, so the
  // server now allows unloading.
  EXPECT_EQ(canUnload(), S_OK);

  ASSERT_EQ(unregisterServer(), S_OK);
  RegistrationFile after;
  ASSERT_TRUE(after.Load(file, nullptr));
  // After unregistering, the file still loads but holds no classes and no filters.
  EXPECT_TRUE(after.Classes().empty());
  EXPECT_TRUE(after.Filters().empty());
}

}  // namespace
}  // namespace tesk::vandrel
