#pragma once
// The program over the Welk library code linked into the test itself, which the test gives a
// simulated bus of its own: it can unplug the cameras and choose what they see.
#include <memory>

#include "camera/driver_table.h"
#include "drivers/Darv_Welk.h"
#include "drivers/welk/welk_module.h"
#include "shell/app/tests/support/app_fixture.h"
#include "simulator/camera_list.h"
#include "simulator/sim_bus.h"

namespace tesk::testing {

// The Welk exports of the library code linked into this test.
inline DriverTable WelkTable() {
  DriverTable t;
  t.family = "Welk";
  t.Initialize = &Welk_Initialize;
  t.Uninitialize = &Welk_Uninitialize;
  t.GetCameraID = &Welk_GetCameraID;
  t.EnumCamera = &Welk_EnumCamera;
  t.GetFrameRate = &Welk_GetFrameRate;
  t.GetImageFlip = &Welk_GetImageFlip;
  t.SetImageFlip = &Welk_SetImageFlip;
  t.GetGlobalGain = &Welk_GetGlobalGain;
  t.SetGlobalGain = &Welk_SetGlobalGain;
  t.GetRedGain = &Welk_GetRedGain;
  t.SetRedGain = &Welk_SetRedGain;
  t.GetBlueGain = &Welk_GetBlueGain;
  t.SetBlueGain = &Welk_SetBlueGain;
  t.GetGreenGain = &Welk_GetGreenGain;
  t.SetGreenGain = &Welk_SetGreenGain;
  t.GetSaturation = &Welk_GetSaturation;
  t.SetSaturation = &Welk_SetSaturation;
  t.GetContrast = &Welk_GetContrast;
  t.SetContrast = &Welk_SetContrast;
  t.GetGamma = &Welk_GetGamma;
  t.SetGamma = &Welk_SetGamma;
  t.LUT = &Welk_LUT;
  t.GetBitmap = &Welk_GetBitmap;
  t.GetExposureTime = &Welk_GetExposureTime;
  t.SetExposureTime = &Welk_SetExposureTime;
  t.GetKelvin = &Welk_GetKelvin;
  t.SetKelvin = &Welk_SetKelvin;
  t.WhiteBalance = &Welk_WhiteBalance;
  t.AutoExposure = &Welk_AutoExposure;
  t.GetHistogram = &Welk_GetHistogram;
  t.FFC_Memory = &Welk_FFC_Memory;
  t.FFC_Create = &Welk_FFC_Create;
  t.FFC_Import = &Welk_FFC_Import;
  t.FFC_Get = &Welk_FFC_Get;
  t.FFC_Set = &Welk_FFC_Set;
  t.GetFrameFormat = &Welk_GetFrameFormat;
  t.SetFrameFormat = &Welk_SetFrameFormat;
  return t;
}

class WelkBusFixture : public AppFixture {
 protected:
  // The cameras on the bus, as in TESK_CAMERAS; their time runs ten times as fast.
  void UseBus(const char* cameras) {
    m_bus = std::make_shared<sim::SimulatedBus>(*sim::ParseCameraList(cameras));
    m_bus->SetTimeScale(0.1);
    m_io = std::make_shared<DeviceIo>();
    m_io->AddBackEnd(m_bus);
    darv::welk::State().core.UseDeviceIo(m_io);
  }
  void TearDown() override {
    Welk_Uninitialize();
    darv::welk::State().core.UseDeviceIo(nullptr);
  }
  // The program with the Welk family alone, over the bus.
  AppOptions WelkOnly() {
    AppOptions o = Options();
    o.drivers = CameraDrivers{&m_table, nullptr, nullptr};
    return o;
  }
  const DriverTable m_table = WelkTable();
  std::shared_ptr<sim::SimulatedBus> m_bus;
  std::shared_ptr<DeviceIo> m_io;
};

}  // namespace tesk::testing
