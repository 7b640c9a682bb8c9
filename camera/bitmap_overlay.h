#pragma once
// The bitmap overlay: a picture from a .bmp file that the camera stamps into live video
// and captures at one of five positions, with the centre crosshair switch. The pictures are
// decoded and scaled before the camera is touched; the camera only swaps its references
// under its frame lock, so live video never waits for a decode, and the pictures it still
// draws stay alive until it lets them go.
//
// Thread-bound: the user-interface thread owns it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "camera/camera_frame.h"

namespace tesk {

class CEzUsbCamera;

// Pictures of more pixels are refused before anything is decoded.
inline constexpr int64_t kMaxOverlayPixels = 24'000'000;
inline constexpr int64_t kMaxOverlaySide = 32768;
inline constexpr uint64_t kMaxOverlayFileBytes = 128ull << 20;
// Smaller pictures are refused.
inline constexpr int kMinOverlaySide = 32;

// The full-size copy (width rounded up to a multiple of 4) and the half-size copy (half of
// each side, its width rounded up to a multiple of 4), 24-bit rows bottom first.
struct OverlayPictures {
  std::shared_ptr<const OverlayBitmap> full;
  std::shared_ptr<const OverlayBitmap> half;
};

// The width and height a BMP's headers claim, checked in 64-bit against the bytes there
// are and the caps; nothing when the headers are no sound BMP.
struct BmpShape {
  int64_t width = 0;
  int64_t height = 0;
};
std::optional<BmpShape> CheckBmpHeaders(const uint8_t* data, size_t size, std::string* error = nullptr);

// The two copies from the bytes of a BMP file; nothing (with the reason) when the headers
// are refused, the picture does not decode or it is under 32 x 32.
std::optional<OverlayPictures> MakeOverlayPictures(const uint8_t* data, size_t size, std::string* error = nullptr);
std::optional<OverlayPictures> LoadOverlayFile(const std::filesystem::path& path, std::string* error = nullptr);

// The values of the "BitmapOverlay" settings group.
struct BitmapOverlayValues {
  int32_t position = 0;  // 0 top left, 1 top right, 2 centre, 3 bottom left, 4 bottom right
  int32_t showCrosshairs = 0;
  int32_t applyToPreview = 0;
  int32_t applyToCapture = 0;
  std::string filePath;
  bool operator==(const BitmapOverlayValues&) const = default;
};

class CBitmapOverlay {
 public:
  BitmapOverlayValues values;

  // Remembers the camera; with a path, loads the picture when none is loaded yet (clearing
  // everything when it cannot be) and hands switches and pictures to the camera.
  void AttachCamera(CEzUsbCamera* camera);
  CEzUsbCamera* Camera() const { return m_camera; }
  // A switch or the position changed: with a camera attached, it gets them.
  void SetOptions(int showCrosshairs, int applyToPreview, int applyToCapture, int position);
  // The file chosen in the dialog: decoded first, then handed over; a file that is no
  // usable picture clears everything. False without a camera or when it was refused.
  bool ChooseFile(const std::string& path, std::string* error = nullptr);
  // Decodes the file of the path into the copies. False, nothing changed, when it cannot.
  bool LoadBitmap(std::string* error = nullptr);
  // Switches, position and path cleared; the copies let go (the camera keeps its own
  // references until it is given others).
  void ClearBitmap();

  bool Loaded() const { return m_loaded; }
  const std::shared_ptr<const OverlayBitmap>& Bitmap(int index) const { return index ? m_pictures.half : m_pictures.full; }

 private:
  void HandToCamera();

  CEzUsbCamera* m_camera = nullptr;
  bool m_loaded = false;
  OverlayPictures m_pictures;
};

}  // namespace tesk
