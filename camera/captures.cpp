// Still captures: each works in the camera's one frame buffer under the frame lock, so
// that the preview pauses for it, and returns a new camera frame for the caller.
#include <algorithm>
#include <cstring>

#include "camera/ez_usb_camera.h"

namespace tesk {
namespace {

// Frames read out with settings from before a change: the one waiting, the one in flight.
constexpr int kFramesBeforeNewSettings = 2;

}  // namespace

// Settings changed now reach the sensor at its next frame: the frame already waiting and
// the one being read out were exposed, at least in part, with the old ones.
bool CEzUsbCamera::PassOverFramesBeforeNewSettings(const char* failure) {
  for (int k = 0; k < kFramesBeforeNewSettings && m_live.open; ++k)
    if (ReadFrame(FullReader()) != CAM_OK) {
      ReportCameraError(failure);
      return false;
    }
  return true;
}

std::unique_ptr<CCameraFrame> CEzUsbCamera::Acquire(int binning, int frames) {
  if (!m_live.open) return nullptr;
  std::unique_ptr<CCameraFrame> copy;
  {
    MutexLock lock(m_live.frameLock);
    FinishVideoSwitch();
    const bool changed = m_live.open && EnterFullFrames();
    if ((!changed || PassOverFramesBeforeNewSettings("Acquire First Frame")) &&
        AverageFrames(FullReader(), frames, "Acquire First Frame", "Acquire Frame More")) {
      StampCaptureOverlay(0);
      copy = CopyWholeBuffer();
    }
    LeaveFullFrames();
    m_live.geometryChanged = 1;
  }
  SleepAfterLock();
  return FinishCapture(std::move(copy), binning);
}

std::unique_ptr<CCameraFrame> CEzUsbCamera::SnapshotAveraged() {
  if (!m_live.open) return nullptr;
  std::unique_ptr<CCameraFrame> copy;
  {
    MutexLock lock(m_live.frameLock);
    FinishVideoSwitch();
    if (AverageFrames(SnapshotReader(), m_averaging, "Snapshot Frame Get",
                      "Acquire Lock View Frame Get More")) {
      StampCaptureOverlay(1);
      if (SnapshotCopiesWholeBuffer()) {
        copy = CopyWholeBuffer();
      } else {
        const CCameraFrame& buffer = *m_live.frameBuffer;
        const size_t size = size_t(buffer.Width()) * buffer.Height() * 3 + CCameraFrame::kPixelOffset;
        copy = std::make_unique<CCameraFrame>(size);
        std::memcpy(copy->Data(), buffer.Data(), size);
        copy->WriteFileHeader(static_cast<uint32_t>(size));
        copy->SetRowStride(buffer.RowStride());
      }
    }
    m_live.geometryChanged = 1;
  }
  SleepAfterLock();
  return FinishCapture(std::move(copy), m_binning);
}

std::unique_ptr<CCameraFrame> CEzUsbCamera::SnapshotView(int* factor) {
  if (!m_live.open) return nullptr;
  std::unique_ptr<CCameraFrame> copy;
  {
    MutexLock lock(m_live.frameLock);
    FinishVideoSwitch();
    if (ReadFrame(SnapshotReader()) != CAM_OK) {
      ReportCameraError("Snapshot Frame Get");
    } else {
      StampCaptureOverlay(1);
      if (factor) *factor = m_live.videoFormatMode;
      const CCameraFrame& buffer = *m_live.frameBuffer;
      const int width = buffer.Width(), height = buffer.Height();
      const size_t size = size_t(width) * height * 3 + CCameraFrame::kPixelOffset;
      copy = std::make_unique<CCameraFrame>(size);
      std::memcpy(copy->Data(), buffer.Data(), CCameraFrame::kPixelOffset);
      const RECT src = m_live.source;
      // The region as it lies inside this frame, so that the header never claims more
      // pixels than were copied.
      const RECT region{std::max(src.left, 0), std::max(src.top, 0), std::min(src.right, width),
                        std::min(src.bottom, height)};
      if (src.Width() <= 0 || src.Height() <= 0) {
        std::memcpy(copy->Pixels(), buffer.Pixels(), size - CCameraFrame::kPixelOffset);
        copy->SetRowStride(buffer.RowStride());
      } else {
        const int rw = std::max(region.Width(), 0), rh = std::max(region.Height(), 0);
        CopyFrameRect(region.left, region.top, region.right, region.bottom, copy->Pixels(), width,
                      height, buffer.Pixels());
        BITMAPINFOHEADER info = copy->InfoHeader();
        info.biWidth = rw;
        info.biHeight = rh;
        copy->SetInfoHeader(info);
        copy->SetRowStride(int64_t(rw) * 3);
      }
      if (!SnapshotCopiesWholeBuffer()) copy->WriteFileHeader(static_cast<uint32_t>(size));
    }
  }
  SleepAfterLock();
  if (!m_live.open) return nullptr;
  return copy;
}

std::unique_ptr<CCameraFrame> CEzUsbCamera::CaptureFullField(const CaptureRequest& request) {
  if (!m_live.open) return nullptr;
  if (request.factor) *request.factor = m_binning;
  std::unique_ptr<CCameraFrame> copy;
  {
    MutexLock lock(m_live.frameLock);
    FinishVideoSwitch();
    // Without an extended exposure the capture takes the frame at the exposure and gain
    // live video runs with, the sensor's own: the preview's automatic exposure moves the
    // exposure without the cached value. With one, the sensor gets back the gain it had
    // here and its exposure with the switch back to video frames.
    float gainFound = m_gain.value;
    const bool extended = request.enable != 0;
    if (extended)
      Config(m_driver.GetGlobalGain, &gainFound, static_cast<float*>(nullptr),
             static_cast<float*>(nullptr));
    bool changed = m_live.open && EnterFullFrames();
    if (extended) {
      float v = 0.0f, min = 0.0f, max = 0.0f;
      DriverGetExposure(&v, &min, &max);  // the limits at full frames
      float g = gainFound, e = 0.0f;
      if (request.resetGain) {
        g = 1.0f;
        e = std::max(request.exposure, min);
        if (e > max && max > 0.0f) {
          // Beyond the sensor's limit the gain makes up the difference, as far as it goes.
          g = std::min(e / max, m_gain.max);
          e = max;
        }
      } else {
        e = std::clamp(request.exposure, min, std::max(min, max));
      }
      SetGain(&g);
      DriverSetExposure(&e);
      float now = v;
      DriverGetExposure(&now, nullptr, nullptr);
      changed = changed || g != gainFound || now != v;
    }
    const bool settled = !changed || PassOverFramesBeforeNewSettings("CapMax First Frame");
    // Otherwise the full-frame stream started with the settings the capture takes: its
    // first frame is the capture's.
    if (settled &&
        AverageFrames(FullReader(), m_averaging, "CapMax First Frame", "CapMax Frame More")) {
      StampCaptureOverlay(0);
      copy = CopyWholeBuffer();
    }
    LeaveFullFrames();
    if (extended && m_live.open) SetGain(&gainFound);
    m_live.geometryChanged = 1;
  }
  SleepAfterLock();
  return FinishCapture(std::move(copy), m_binning);
}

}  // namespace tesk
