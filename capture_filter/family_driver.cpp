#include "capture_filter/family_driver.h"

#include "capture_filter/camera_control.h"

namespace tesk::vandrel {
namespace {

// Half the sensor's resolution in each direction: the rate a capture application wants.
void PrepareTarn(const darv::DriverTable& exports) {
  const int decimation = 2;
  exports.SetDecimation(&decimation);
}

// The widest window the sensor offers, skipped and binned 2 x 2.
void PrepareWelk(const darv::DriverTable& exports) {
  FrameFormat current{}, min{}, max{};
  exports.GetFrameFormat(&current, &min, &max);
  FrameFormat format = current;
  format.x = min.x;
  format.y = min.y;
  format.width = max.width;
  format.height = max.height;
  format.columnSkip = 2;
  format.columnBin = 2;
  format.rowSkip = 2;
  format.rowBin = 2;
  exports.SetFrameFormat(&format);
}

// Quor streams its video format as it is.
void PrepareQuor(const darv::DriverTable&) {}

}  // namespace

const FamilyDriver kTarnDriver = {darv::TarnDriver(), CLSID_TarnCaptureFilter, &PrepareTarn};
const FamilyDriver kWelkDriver = {darv::WelkDriver(), CLSID_WelkCaptureFilter, &PrepareWelk};
const FamilyDriver kQuorDriver = {darv::QuorDriver(), CLSID_QuorCaptureFilter, &PrepareQuor};

}  // namespace tesk::vandrel
