// The program links the three driver libraries.
#include "camera/driver_table.h"

namespace tesk {

const DriverTable& LinkedWelkDriver() { return darv::WelkDriver(); }
const DriverTable& LinkedTarnDriver() { return darv::TarnDriver(); }
const DriverTable& LinkedQuorDriver() { return darv::QuorDriver(); }

CameraDrivers LinkedCameraDrivers() {
  return {&LinkedWelkDriver(), &LinkedTarnDriver(), &LinkedQuorDriver()};
}

}  // namespace tesk
