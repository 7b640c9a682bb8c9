// The data source of the tests and the outside-manager check: the source of a family over
// the scripted camera, without a dialog.
#include <memory>

#include "twain_source/my_ds.h"
#include "twain_source/testing/scripted_camera.h"

namespace tesk::twain {

std::unique_ptr<CMyDS> MakeSource() {
  auto state = std::make_shared<testing::ScriptedCameraState>();
  FamilyConfig config;
  config.family = TESK_SCRIPTED_NAME;
  config.noCameraText = "Please attach an " TESK_SCRIPTED_NAME " camera!";
  config.cameraFactory = [state] { return std::make_unique<testing::ScriptedCamera>(state); };
  return std::make_unique<CMyDS>(std::move(config));
}

}  // namespace tesk::twain
