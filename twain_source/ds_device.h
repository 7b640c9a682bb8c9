#pragma once
// The device side of the data source: the abstract device the protocol layer talks to
// (CGenDevice), the camera the data source captures from (DsCamera, supplied per build),
// and the camera device (CMyDevice) that turns captures into the bitmap the transfers hand
// over.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "twain_source/dib.h"
#include "twain_source/twain_defs.h"

namespace tesk::twain {

class CGenDS;
class CSettings;

// State of a memory transfer across its strips.
struct CStripBuffer {
  TW_IMAGEMEMXFER* xfer = nullptr;  // the application's record during a call
  ImageDescription description;     // image in transfer
  uint8_t* memory = nullptr;        // the application's buffer, locked for the call
  int rowsPerStrip = 0;             // rows of the current call
  int rowsPlaced = 0;               // rows placed in the current strip
  uint32_t capacity = 0;            // strip capacity in bytes
  int64_t paddedRow = 0;            // bytes per padded row
  int width = 0;
  int xOffset = 0;
  int rowsDone = 0;
};

// The camera behind a data source: one capture at a time, taken on the application's
// thread. The driver-backed camera of each family implements it; tests script it.
class DsCamera {
 public:
  virtual ~DsCamera() = default;
  // Opens the camera; with `showPreview`, its live preview is shown as well.
  virtual bool Open(bool showPreview) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual int FrameWidth() const = 0;
  virtual int FrameHeight() const = 0;
  // One capture: a 24-bit header with positive height and the rows top row first, as the
  // driver delivers them, width x 3 bytes each, unpadded.
  virtual bool SnapFrame(BITMAPINFOHEADER* header, std::vector<uint8_t>* pixels) = 0;
  // After Open failed: why (none found, not allowed, in use elsewhere); empty when unknown.
  virtual std::string WhyNotOpen() const { return {}; }
};

class CGenDevice {
 public:
  explicit CGenDevice(CGenDS& ds) : m_ds(ds) {}
  virtual ~CGenDevice() = default;
  CGenDevice(const CGenDevice&) = delete;
  CGenDevice& operator=(const CGenDevice&) = delete;

  virtual bool Open() = 0;
  virtual void Close() = 0;
  // Called from the source's timer thread.
  virtual void OnTimerTick(uint32_t tick) = 0;
  virtual bool IsOnline() const = 0;
  virtual ImageDescription GetImageDescription() const { return m_description; }
  virtual void GetMemXferSizes(uint32_t* min, uint32_t* max, uint32_t* preferred) const = 0;
  virtual void Reset() = 0;
  virtual bool Prepare(bool noUI) = 0;
  virtual bool Acquire(bool flag) = 0;
  virtual bool Snap() = 0;
  virtual int GetPendingCount() const = 0;
  virtual int EndImage() = 0;
  // Moves the captured image into `target`; false without one.
  virtual bool GetDib(CDib* target) = 0;
  // Gives back an image that a failed transfer took, so that the application can retry.
  virtual void RestoreDib(const CDib& dib) = 0;
  virtual bool FillStrip(CStripBuffer& strip) = 0;

  // Keeps the description as the current one and tells the source.
  void TransferReady(const ImageDescription& description);

 protected:
  CGenDS& m_ds;
  ImageDescription m_description;
};

class CMyDevice : public CGenDevice {
 public:
  using CameraFactory = std::function<std::unique_ptr<DsCamera>()>;
  using MessageBox = std::function<void(const std::string& text, const std::string& caption)>;

  // `noCameraText` and `caption` form the message shown when no camera can be opened.
  CMyDevice(CGenDS& ds, CSettings& settings, CameraFactory factory, MessageBox messageBox,
            std::string noCameraText, std::string caption);
  ~CMyDevice() override;

  bool Open() override { return true; }
  void Close() override;
  void OnTimerTick(uint32_t) override {}
  bool IsOnline() const override;
  void GetMemXferSizes(uint32_t* min, uint32_t* max, uint32_t* preferred) const override;
  void Reset() override;
  bool Prepare(bool noUI) override;
  bool Acquire(bool flag) override;
  bool Snap() override;
  int GetPendingCount() const override { return m_pending; }
  int EndImage() override;
  bool GetDib(CDib* target) override;
  void RestoreDib(const CDib& dib) override { m_captured = dib; }
  bool FillStrip(CStripBuffer& strip) override;

 private:
  CSettings& m_settings;
  CameraFactory m_factory;
  MessageBox m_messageBox;
  std::string m_noCameraText, m_caption;
  std::unique_ptr<DsCamera> m_camera;
  CDib m_captured;      // the image of the last capture
  CDib m_transferDib;   // the image a memory transfer reads from
  int m_pending = 0;
};

}  // namespace tesk::twain
