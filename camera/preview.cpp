// The live preview thread: one frame per loop under the frame lock, drawn into the view's
// image, with the focus value and continuous auto exposure on alternate thirds of a
// six-frame cycle.
#include <algorithm>
#include <cstdlib>

#include "camera/display_renderer.h"
#include "camera/ez_usb_camera.h"

namespace tesk {

void CEzUsbCamera::StartPreviewFit(ICameraView* view) {
  if (!view) {
    StopPreview();
    return;
  }
  if (!m_live.open) return;
  MutexLock control(m_previewControl);
  StopThread();
  FitDisplay(*view);
  m_live.running = 1;
  m_previewThread = std::thread(&CEzUsbCamera::PreviewLoop, this, view);
}

void CEzUsbCamera::StartPreview(ICameraView* view, int fit, int cx, int cy) {
  if (!view) {
    StopPreview();
    return;
  }
  if (!m_live.open || cx < 0 || cx >= GetRotatedWidth() || cy < 0 || cy >= GetRotatedHeight())
    return;
  MutexLock control(m_previewControl);
  // One preview thread at most: a running one ends before the new view takes over.
  StopThread();
  {
    MutexLock lock(m_live.frameLock);
    m_live.display = DisplayRect{};
  }
  SetDisplayROI(*view, fit, cx, cy);
  m_live.running = 1;
  m_previewThread = std::thread(&CEzUsbCamera::PreviewLoop, this, view);
}

void CEzUsbCamera::StopPreview() {
  MutexLock control(m_previewControl);
  StopThread();
}

void CEzUsbCamera::StopThread() {
  m_live.running = 0;
  if (m_previewThread.joinable() && m_previewThread.get_id() != std::this_thread::get_id())
    m_previewThread.join();
  // A capture's switch back that the thread did not get to.
  MutexLock lock(m_live.frameLock);
  FinishVideoSwitch();
}

void CEzUsbCamera::PreviewLoop(ICameraView* view) {
  while (m_live.open && m_live.running) {
    {
      MutexLock lock(m_live.frameLock);
      FinishVideoSwitch();
      CCameraFrame* frame = m_live.frameBuffer.get();
      if (m_live.open && m_live.geometryChanged && frame) {
        BITMAPINFOHEADER header{};
        if (ReadHeader(VideoReader(), &header) != CAM_OK) {
          // The camera is gone; say so once rather than stop without a word.
          if (m_live.running) ReportCameraError("Preview Frame");
          break;
        }
        const int width = header.biWidth, height = std::abs(header.biHeight);
        m_renderer->Prepare(width, height, int64_t(width) * 3, m_live.source, m_live.display.width,
                            m_live.display.height);
        m_live.geometryChanged = 0;
      }
      if (m_live.open && frame) {
        if (ReadFrame(VideoReader()) != CAM_OK) {
          // A read that ends because preview was stopped is no camera fault.
          if (m_live.running) ReportCameraError("Preview Frame");
        }
        ++m_live.framesCounted;
        m_live.frameCounter = (m_live.frameCounter + 1) % 6;
      }
      if (m_live.open && m_live.running && frame) {
        const BITMAPINFOHEADER header = frame->InfoHeader();
        uint8_t* pixels = frame->Pixels();
        if (DrawsOverlay()) {
          if (m_live.overlayInPreview && m_live.overlays[1])
            StampOverlayBitmap(header.biWidth, header.biHeight, 0, 0, header.biWidth,
                               header.biHeight, pixels, *m_live.overlays[1], m_live.overlayPosition);
          if (m_live.crosshair) DrawCentreCross(header, pixels, 32, 3, m_live.crossColour);
        }
        const QImage image = m_renderer->Render(pixels);
        if (!image.isNull() && view) {
          const DisplayRect d = m_live.display;
          view->PresentFrame(image, RECT{d.x, d.y, d.x + d.width, d.y + d.height});
        }
        if (m_live.frameCounter == 0 && view)
          view->PostCameraValue(kCameraValueFocus,
                                ComputeFocusValue(pixels, header.biWidth, header.biHeight,
                                                  header.biBitCount / 8,
                                                  int64_t(header.biWidth) * header.biBitCount / 8));
        if (m_live.continuousAutoExposure && m_live.frameCounter == 3)
          ContinuousAutoExposureStep(view, header, pixels);
      }
    }
    BetweenPreviewFrames();
  }
}

void CEzUsbCamera::ContinuousAutoExposureStep(ICameraView* view, const BITMAPINFOHEADER& header,
                                              const uint8_t* pixels) {
  const double m = MeasureBrightestChannelMean(header, pixels) + 1.0;
  const int target = m_live.autoExposureTarget;
  if (std::abs(target - m) <= 10.0) return;
  // The value alone: the range was read with the format (a range read may program probe
  // exposures into the running sensor).
  float v = 0.0f, e = 0.0f;
  if (DriverGetExposure(&v, nullptr, nullptr) != CAM_OK) return;
  const float min = m_live.exposureMin, max = m_live.exposureMax;
  if (!(max > min)) return;
  if (!ContinuousExposureStep(m, target, v, min, max, m_live.mainsCopy, &e)) return;
  DriverSetExposure(&e);
  if (view) view->PostCameraValue(kCameraValueExposure, static_cast<int>(e));
}

}  // namespace tesk
