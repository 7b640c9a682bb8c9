#include "twain_source/ds_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "twain_source/ds_settings.h"
#include "twain_source/gen_ds.h"

namespace tesk::twain {
namespace {

// Captures carry 10000 pixels per metre (254 dots per inch).
constexpr int kPixelsPerMetre = 10000;
// Each memory strip is paced by this pause after its copy.
constexpr auto kStripPause = std::chrono::milliseconds(100);

}  // namespace

void CGenDevice::TransferReady(const ImageDescription& description) {
  m_ds.Trace("CGenDevice: TransferReady\n");
  m_description = description;
  m_ds.TransferReady();
}

CMyDevice::CMyDevice(CGenDS& ds, CSettings& settings, CameraFactory factory, MessageBox messageBox,
                     std::string noCameraText, std::string caption)
    : CGenDevice(ds),
      m_settings(settings),
      m_factory(std::move(factory)),
      m_messageBox(std::move(messageBox)),
      m_noCameraText(std::move(noCameraText)),
      m_caption(std::move(caption)) {}

CMyDevice::~CMyDevice() { Close(); }

void CMyDevice::Close() {
  if (m_camera) {
    m_camera->Close();
    m_camera.reset();
  }
}

bool CMyDevice::IsOnline() const { return m_camera && m_camera->IsOpen(); }

void CMyDevice::GetMemXferSizes(uint32_t* min, uint32_t* max, uint32_t* preferred) const {
  *min = 65536;
  *max = 1048576;
  *preferred = 131072;
}

void CMyDevice::Reset() {
  m_captured.Empty();
  m_transferDib.Empty();
  m_pending = 0;
}

bool CMyDevice::Prepare(bool noUI) {
  Close();
  std::unique_ptr<DsCamera> camera = m_factory ? m_factory() : nullptr;
  if (!camera || !camera->Open(!noUI)) {
    const std::string why = camera ? camera->WhyNotOpen() : std::string();
    if (camera) camera->Close();
    m_ds.ReportText(why);
    if (m_messageBox)
      m_messageBox(why.empty() ? m_noCameraText : m_noCameraText + "\n\n" + why, m_caption);
    return false;
  }
  m_camera = std::move(camera);
  m_settings.SetPhysicalSize(m_camera->FrameWidth(), m_camera->FrameHeight());
  m_pending = 1;
  return true;
}

bool CMyDevice::Acquire(bool) {
  m_pending = 0;
  return Snap();
}

bool CMyDevice::Snap() {
  if (!m_camera) return false;
  BITMAPINFOHEADER header;
  std::vector<uint8_t> frame;
  if (!m_camera->SnapFrame(&header, &frame)) return false;
  const int width = header.biWidth;
  const int height = std::abs(header.biHeight);
  const int bits = header.biBitCount;
  m_captured.Empty();
  if (!m_captured.Create(width, height, bits, kPixelsPerMetre)) return false;
  const size_t rowBytes = (static_cast<size_t>(width) * bits + 7) / 8;
  if (frame.size() < rowBytes * height) {
    m_captured.Empty();  // a short frame never becomes an image
    return false;
  }
  // The bitmap's rows lie in memory as the driver wrote them and are read bottom-up, as the
  // preview shows them: its top row is the driver's last.
  for (int i = 0; i < height; ++i)
    std::memcpy(m_captured.LogicalRow(i), frame.data() + rowBytes * (height - 1 - i), rowBytes);
  ++m_pending;
  TransferReady(m_captured.Describe());
  return true;
}

int CMyDevice::EndImage() {
  m_captured.Empty();
  m_transferDib.Empty();
  if (m_pending > 0) --m_pending;
  return m_pending;
}

bool CMyDevice::GetDib(CDib* target) {
  m_ds.Trace("CMyDevice: GetDib\n");
  if (m_captured.IsEmpty()) return false;
  *target = m_captured;
  m_captured.Empty();
  return true;
}

bool CMyDevice::FillStrip(CStripBuffer& strip) {
  // The first strip moves the capture into the transfer bitmap; a strip too small for a
  // row leaves it there, so that the next call with a larger buffer continues.
  if (strip.rowsDone == 0 && m_transferDib.IsEmpty() && !GetDib(&m_transferDib)) return false;
  if (m_transferDib.IsEmpty()) return false;
  const int bits = m_transferDib.BitCount();
  const size_t rowBytes = (static_cast<size_t>(m_transferDib.Width()) * bits + 7) / 8;
  const int height = m_transferDib.Height();
  while (strip.rowsPlaced < strip.rowsPerStrip && strip.rowsDone + strip.rowsPlaced < height) {
    uint8_t* dst = strip.memory + strip.rowsPlaced * strip.paddedRow;
    std::memcpy(dst, m_transferDib.LogicalRow(strip.rowsDone + strip.rowsPlaced), rowBytes);
    if (bits == 24)
      for (size_t x = 0; x + 2 < rowBytes; x += 3) std::swap(dst[x], dst[x + 2]);
    ++strip.rowsPlaced;
  }
  std::this_thread::sleep_for(kStripPause);
  return true;
}

}  // namespace tesk::twain
