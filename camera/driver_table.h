#pragma once
// The camera classes call a driver only through its table of exports (the drivers' one
// description, drivers/records/driver_table.h), so that the linked library can be replaced
// by the scripted driver in tests.
#include "drivers/records/driver_table.h"

namespace tesk {

using darv::CallDriver;
using darv::DriverTable;

// The tables of the three driver libraries this program is linked with.
const DriverTable& LinkedWelkDriver();
const DriverTable& LinkedTarnDriver();
const DriverTable& LinkedQuorDriver();

// The three families' tables handed to the camera factories.
struct CameraDrivers {
  const DriverTable* welk = nullptr;
  const DriverTable* tarn = nullptr;
  const DriverTable* quor = nullptr;
};
CameraDrivers LinkedCameraDrivers();

}  // namespace tesk
