#include "shell/app/camera_users.h"

#include <QImage>
#include <cstring>

#include "camera/ez_usb_camera.h"
#include "shell/app/app_seams.h"
#include "shell/core/settings_groups.h"

namespace tesk {
namespace {

int RoundUp4(int v) { return (v + 3) / 4 * 4; }

// 24-bit B, G, R rows, bottom row first, without padding.
std::shared_ptr<const OverlayBitmap> Scaled(const QImage& source, int width, int height) {
  const QImage scaled = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_BGR888);
  auto bitmap = std::make_shared<OverlayBitmap>();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->pixels.resize(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y)
    std::memcpy(bitmap->pixels.data() + size_t(y) * size_t(width) * 3, scaled.constScanLine(height - 1 - y),
                size_t(width) * 3);
  return bitmap;
}

}  // namespace

bool CameraUsers::LoadOverlayBitmap() {
  if (m_overlay.filePath.empty()) return false;
  QImage image;
  if (!image.load(QString::fromStdString(m_overlay.filePath), "BMP")) return false;
  if (image.width() < 32 || image.height() < 32) return false;
  m_bitmaps[0] = Scaled(image, RoundUp4(image.width()), image.height());
  m_bitmaps[1] = Scaled(image, RoundUp4(image.width() / 2), image.height() / 2);
  m_loaded = true;
  return true;
}

void CameraUsers::AttachOverlay(CEzUsbCamera* camera) {
  m_camera = camera;
  if (!camera || m_overlay.filePath.empty()) return;
  if (!m_loaded && !LoadOverlayBitmap()) ClearOverlay();
  camera->SetOverlayOptions(m_overlay.showCrosshairs, m_overlay.applyToPreview, m_overlay.applyToCapture,
                            m_overlay.position);
  camera->SetOverlayBitmaps(m_bitmaps[0], m_bitmaps[1]);
}

void CameraUsers::ClearOverlay() {
  m_overlay.showCrosshairs = m_overlay.applyToPreview = m_overlay.applyToCapture = 0;
  m_overlay.position = 0;
  m_overlay.filePath.clear();
  m_bitmaps[0].reset();
  m_bitmaps[1].reset();
  m_loaded = false;
}

void CameraUsers::AttachLut(CEzUsbCamera* camera) {
  if (m_lut) m_lut->AttachCamera(camera);
}

}  // namespace tesk
