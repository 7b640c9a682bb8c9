#pragma once
// After a family's Initialize failed: why, in English, for the parts that have no string
// table (the TWAIN sources, the capture filter). The device back end that the driver
// library loads lies beside it.
#include <cctype>
#include <string>

#include "drivers/records/driver_table.h"
#include "platform/camera_access.h"
#include "platform/folders.h"

namespace tesk::darv {

inline std::string WhyNoCamera(const DriverTable& driver, CAM_RESULT initializeResult) {
  std::string family = driver.name;
  for (char& c : family) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<CameraAccess> cameras;
  if (driver.Initialize)
    cameras = SurveyCameras(ModuleFolderOf(reinterpret_cast<const void*>(driver.Initialize)));
  return ExplainNoCamera(cameras, family, initializeResult == CAM_E_BUSY, driver.name,
                         EnglishCameraAccessTexts());
}

}  // namespace tesk::darv
