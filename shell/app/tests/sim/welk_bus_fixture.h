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
  // The Welk exports of the library code linked into this test.
  const DriverTable& m_table = darv::WelkDriver();
  std::shared_ptr<sim::SimulatedBus> m_bus;
  std::shared_ptr<DeviceIo> m_io;
};

}  // namespace tesk::testing
