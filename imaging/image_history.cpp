/*
 * Keeps a document's images in a ring of count slots with a current index. BeginEdit makes the
 * slot after current an exact copy of the current image, reusing its existing object when there is
 * one. CommitEdit then moves current onto that slot and carries the label mode and graphics flag
 * over. A one-slot ring edits a spare image instead and swaps it in. The display and query calls
 * all read the current slot, and RenderRgb keeps one cached buffer of 3 bytes per pixel.
 */
#include "imaging/image_history.h"

#include <algorithm>

#include "platform/archive.h"

namespace tesk {

CImageHistory::CImageHistory(int depth, std::unique_ptr<CPlanarImage> image)
    : count(std::clamp(depth, kMinDepth, kMaxDepth)) {
  slots.resize(static_cast<size_t>(count));
  labelMode.assign(static_cast<size_t>(count), kDefaultLabelMode);
  showGraphics.assign(static_cast<size_t>(count), 1);
  // A null image is replaced by an empty one, so slot 0 always holds an image and the forwarders
  // can dereference the current slot.
  if (!image) image = std::make_unique<CPlanarImage>();
  renderBufferSize = image->GetPlaneSize() * 3;
  renderBuffer = image->AllocRenderBuffer();
  slots[0] = std::move(image);
}

CImageHistory::~CImageHistory() = default;

const CPlanarImage* CImageHistory::GetSlot(int i) const {
  if (i < 0 || i >= count) return nullptr;
  return slots[static_cast<size_t>(i)].get();
}

int CImageHistory::CanUndo() const {
  // With count 1, prev equals current, so there is never an undo; with count 3 and current 0, prev
  // is (0-1+3)%3 = 2.
  const int prev = (current - 1 + count) % count;
  return prev != current && slots[static_cast<size_t>(prev)] ? 1 : 0;
}

void CImageHistory::Undo() {
  if (CanUndo()) current = (current - 1 + count) % count;
}

int CImageHistory::CanRedo() const {
  const int next = (current + 1) % count;
  return next != current && slots[static_cast<size_t>(next)] ? 1 : 0;
}

void CImageHistory::Redo() {
  if (CanRedo()) current = (current + 1) % count;
}

// Must be followed by CommitEdit: between the two calls, source and target point at the images of
// this step.
void CImageHistory::BeginEdit() {
  const auto& cur = slots[static_cast<size_t>(current)];
  source = cur.get();
  if (count == 1) {
    if (!spare) spare = std::make_unique<CPlanarImage>();
    spare->Assign(*cur);
    target = spare.get();
    return;
  }
  auto& next = slots[static_cast<size_t>((current + 1) % count)];
  if (next) {
    // Overwriting the slot after current discards whatever redo state it held; slots further round
    // are kept.
    next->Assign(*cur);
  } else {
    next = std::make_unique<CPlanarImage>(*cur);
  }
  target = next.get();
}

void CImageHistory::CommitEdit() {
  if (count == 1) {
    // The spare becomes the one slot; the old state becomes the next spare.
    std::swap(slots[0], spare);
  } else {
    const int next = (current + 1) % count;
    // The new step inherits the display flags, so an edit does not change how the image is shown.
    labelMode[static_cast<size_t>(next)] = labelMode[static_cast<size_t>(current)];
    showGraphics[static_cast<size_t>(next)] = showGraphics[static_cast<size_t>(current)];
    current = next;
  }
  source = nullptr;
  target = nullptr;
}

int CImageHistory::Edit(const EditOp& op) {
  BeginEdit();
  // Even a null op commits a step: the target stays an unchanged copy and the result is 0.
  const int result = op ? op(*source, *target) : 0;
  CommitEdit();
  return result;
}

const uint8_t* CImageHistory::RenderRgb(int* width, int* height,
                                        const OverlayPalette& colors) {
  const CPlanarImage* img = GetCurrentImage();
  const size_t need = img->GetPlaneSize() * 3;
  // The buffer is reallocated only when the pixel count changes, so repeated renders reuse it.
  if (need != renderBufferSize) {
    // Every image of the ring has the same pixel count; a caller that breaks this still
    // gets a buffer of the right size.
    renderBuffer = img->AllocRenderBuffer();
    renderBufferSize = need;
  }
  img->Render(renderBuffer.get(), labelMode[static_cast<size_t>(current)],
              showGraphics[static_cast<size_t>(current)], width, height, colors);
  return renderBuffer.get();
}

void CImageHistory::ProbePixel(int x, int y, int* R, int* G, int* B, int* H, int* S, int* V,
                               int* label) const {
  GetCurrentImage()->ProbePixel(x, y, R, G, B, H, S, V, label);
}

void CImageHistory::GetPhysicalSize(double* magnification, double* physicalWidth,
                                    double* physicalHeight) const {
  GetCurrentImage()->GetPhysicalSize(magnification, physicalWidth, physicalHeight);
}

void CImageHistory::GetCalibration(double* pixelSizeX, double* pixelSizeY,
                                   double* magnification) const {
  GetCurrentImage()->GetCalibration(pixelSizeX, pixelSizeY, magnification);
}

int CImageHistory::Serialize(tesk::ArchiveWriter& ar) const {
  return GetCurrentImage()->Serialize(ar);
}

int CImageHistory::Serialize(tesk::ArchiveReader&) { return 0; }

int CImageHistory::BurnIn(const BURNBITMAP& bitmap) {
  return Edit([&](const CPlanarImage&, CPlanarImage& t) { return t.BurnIn(bitmap); });
}

int CImageHistory::SetCalibration(const double* pixelSizeX, const double* pixelSizeY,
                                  const double* magnification) {
  // Changing the calibration is an undo step of its own and always returns 1.
  return Edit([&](const CPlanarImage&, CPlanarImage& t) {
    t.SetCalibration(pixelSizeX, pixelSizeY, magnification);
    return 1;
  });
}

}  // namespace tesk
