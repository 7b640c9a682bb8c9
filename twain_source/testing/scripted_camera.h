#pragma once
// A camera whose frames follow scripted_frames.h, with switches for a missing camera and a
// record of what the data source did with it. Tests keep the shared state.
#include <atomic>
#include <memory>
#include <string>

#include "twain_source/ds_device.h"
#include "twain_source/testing/scripted_frames.h"

namespace tesk::twain::testing {

struct ScriptedCameraState {
  bool attached = true;
  std::string whyMissing;  // what a missing camera gives as its reason
  int width = TESK_SCRIPTED_WIDTH;
  int height = TESK_SCRIPTED_HEIGHT;
  int opens = 0;
  int closes = 0;
  int openCameras = 0;
  bool lastShowPreview = false;
  int snaps = 0;  // frame number of the next capture, from 0 at each open
};

class ScriptedCamera : public DsCamera {
 public:
  explicit ScriptedCamera(std::shared_ptr<ScriptedCameraState> state) : m_state(std::move(state)) {}
  ~ScriptedCamera() override { Close(); }
  bool Open(bool showPreview) override;
  void Close() override;
  bool IsOpen() const override { return m_open; }
  int FrameWidth() const override { return m_state->width; }
  int FrameHeight() const override { return m_state->height; }
  bool SnapFrame(BITMAPINFOHEADER* header, std::vector<uint8_t>* pixels) override;
  std::string WhyNotOpen() const override { return m_state->whyMissing; }

 private:
  std::shared_ptr<ScriptedCameraState> m_state;
  bool m_open = false;
};

// Frame n as the camera delivers it: rows in the driver's order, unpadded BGR.
std::vector<uint8_t> ScriptedFrame(int n, int width, int height);

}  // namespace tesk::twain::testing
