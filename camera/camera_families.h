/*
 * Declares the three families as overrides of CEzUsbCamera, each choosing its video format at open
 * and how it switches between video and full frames. Welk sets skip and bin factors and its own
 * opening gains and exposure, and Tarn sets a decimation. Quor reads video bitmaps for preview and
 * still bitmaps for snapshots and full captures, with separate video and still exposures.
 * TESK_REQUIRES and TESK_EXCLUDES state whether a caller must or must not hold m_live.frameLock.
 */
#pragma once
// The three camera families over their driver libraries. Private to camera/: the rest of
// the program makes cameras through CreateCamera and OpenFirstCamera (ez_usb_camera.h).
#include <cstdint>
#include <memory>

#include "camera/ez_usb_camera.h"

namespace tesk {

// Welk family over Darv_Welk.
class CMtCamera : public CEzUsbCamera {
 public:
  explicit CMtCamera(const DriverTable& driver);
  ~CMtCamera() override;
  int GetFamilyType() const override { return kFamilyWelk; }
  void SetFrameFormat(int mode) override;
  // The exposure a camera opens with, in milliseconds.
  static constexpr float kOpeningExposureMs = 15.0f;

 protected:
  void SelectVideoFormatAtOpen() override;
  void SwitchToFullFrames() override TESK_REQUIRES(m_live.frameLock);
  void SwitchToVideoFrames() override TESK_REQUIRES(m_live.frameLock);
  bool SwitchesForFullFrames() const override { return true; }
  // Of the three families, only Welk overrides this.
  bool DrawsOverlay() const override { return true; }
  void SetDefaultsAtOpen() override;
  void SetSkipAndBin(uint8_t factor);
};

// Tarn family over Darv_Tarn.
class COvCamera : public CEzUsbCamera {
 public:
  explicit COvCamera(const DriverTable& driver);
  ~COvCamera() override;
  int GetFamilyType() const override { return kFamilyTarn; }
  void SetFrameFormat(int mode) override;

 protected:
  void SelectVideoFormatAtOpen() override;
  void SwitchToFullFrames() override TESK_REQUIRES(m_live.frameLock);
  void SwitchToVideoFrames() override TESK_REQUIRES(m_live.frameLock);
  bool SwitchesForFullFrames() const override { return true; }
  // Of the three families, only Tarn reports no green gain.
  bool HasGreenGain() const override { return false; }
  void SetDecimation(int value);
};

// Quor family over Darv_Quor: a video stream for preview and stills for captures.
class CQuorCamera : public CEzUsbCamera {
 public:
  explicit CQuorCamera(const DriverTable& driver);
  ~CQuorCamera() override;
  int GetFamilyType() const override { return kFamilyQuor; }
  // Takes m_live.frameLock itself, so callers must not hold it.
  int SetFrameMode(int* mode) override TESK_EXCLUDES(m_live.frameLock);
  int GetFrameMode(int* mode) override;
  int GetStillExposure(float* min, float* value, float* max) override
      TESK_EXCLUDES(m_live.frameLock);
  int SetStillExposure(float* exposure) override;
  std::unique_ptr<CCameraFrame> SnapshotAveraged() override TESK_EXCLUDES(m_live.frameLock);
  std::unique_ptr<CCameraFrame> CaptureFullField(const CaptureRequest& request) override
      TESK_EXCLUDES(m_live.frameLock);

 protected:
  void SelectVideoFormatAtOpen() override;
  // Preview reads video bitmaps, while snapshots and full captures both read still bitmaps.
  DarvGetBitmapFn* VideoReader() const override { return m_driver.GetVideoBitmap; }
  DarvGetBitmapFn* SnapshotReader() const override { return m_driver.GetStillBitmap; }
  DarvGetBitmapFn* FullReader() const override { return m_driver.GetStillBitmap; }
  int64_t FrameBytesFor(int width, int height) const override;
  CAM_RESULT DriverGetExposure(float* value, float* min, float* max) override;
  CAM_RESULT DriverSetExposure(const float* value) override;
  // Quor does not override GetStillExposure's reads with a reread of the exposure; the flag stays
  // false for it alone among the three.
  bool RereadsExposure() const override { return false; }
  bool SnapshotCopiesWholeBuffer() const override { return true; }
};

}  // namespace tesk
