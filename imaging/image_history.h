#pragma once
// A document's image content: a ring of image slots with a current index. Every editing
// command copies the current image into the next slot and lets the operation write there,
// so that each edit is one undo step. Undo and Redo step round the ring whenever the
// neighbouring slot holds an image; a new edit does not clear later slots.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/planar_image.h"

namespace tesk {

class ArchiveReader;
class ArchiveWriter;

class CImageHistory {
 public:
  static constexpr int kMinDepth = 1;
  static constexpr int kMaxDepth = 16;
  static constexpr int kDefaultDepth = 6;
  static constexpr int kDefaultLabelMode = 128;  // labels filled in their overlay colours

  // depth is clamped to 1..16; the image (now owned) goes into slot 0.
  CImageHistory(int depth, std::unique_ptr<CPlanarImage> image);
  ~CImageHistory();
  CImageHistory(const CImageHistory&) = delete;
  CImageHistory& operator=(const CImageHistory&) = delete;

  int GetDepth() const { return count; }
  int GetCurrentIndex() const { return current; }
  const CPlanarImage* GetSlot(int i) const;

  int CanUndo() const;
  void Undo();
  int CanRedo() const;
  void Redo();

  // One undo step: op reads source and writes target, which starts as an exact copy of
  // source. The step exists whatever op returns; its result is returned.
  using EditOp = std::function<int(const CPlanarImage& source, CPlanarImage& target)>;
  int Edit(const EditOp& op);
  // A read-only operation on the current image.
  template <typename F>
  auto Read(F&& f) const {
    return f(*GetCurrentImage());
  }

  // Read-only forwarders.
  CPlanarImage* GetCurrentImage() { return slots[current].get(); }
  const CPlanarImage* GetCurrentImage() const { return slots[current].get(); }
  // The current image rendered with the current slot's flags; the buffer stays the
  // history's.
  const uint8_t* RenderRgb(int* width, int* height,
                           const OverlayPalette& colors = DefaultOverlayPalette());
  void ProbePixel(int x, int y, int* R, int* G, int* B, int* H, int* S, int* V,
                  int* label) const;
  void GetPhysicalSize(double* magnification, double* physicalWidth,
                       double* physicalHeight) const;
  void GetCalibration(double* pixelSizeX, double* pixelSizeY, double* magnification) const;
  int GetShowGraphics() const { return showGraphics[current]; }
  void SetShowGraphics(int flag) { showGraphics[current] = flag; }
  int GetLabelMode() const { return labelMode[current]; }
  void SetLabelMode(int mode) { labelMode[current] = mode; }
  // Storing writes the current image's native layout. A history is never loaded in
  // place (LoadImageHistory makes a new one): loading reads nothing and returns 0.
  int Serialize(tesk::ArchiveWriter& ar) const;
  int Serialize(tesk::ArchiveReader& ar);

  // Editing forwarders of this library.
  int BurnIn(const BURNBITMAP& bitmap);
  int SetCalibration(const double* pixelSizeX, const double* pixelSizeY,
                     const double* magnification);

  // File > Save As once a path was chosen: ".tkf" native, ".meg", anything else the
  // rendered 24-bit picture through the common-format writer (format by the extension).
  // savedPath receives the path only when the native format was written. 0 with the reason
  // in *error when nothing could be written.
  int SaveAs(const std::string& path, int jpegQuality, std::string* savedPath,
             std::string* error = nullptr,
             const OverlayPalette& colors = DefaultOverlayPalette());

 private:
  void BeginEdit();
  void CommitEdit();

  std::vector<std::unique_ptr<CPlanarImage>> slots;
  std::vector<int32_t> labelMode;
  std::vector<int32_t> showGraphics;
  int32_t count = 0;
  int32_t current = 0;
  std::unique_ptr<uint8_t[]> renderBuffer;
  size_t renderBufferSize = 0;
  // A one-slot history edits into this spare image and swaps it in, so that no operation
  // ever has its source as its target.
  std::unique_ptr<CPlanarImage> spare;
  const CPlanarImage* source = nullptr;
  CPlanarImage* target = nullptr;
};

}  // namespace tesk
