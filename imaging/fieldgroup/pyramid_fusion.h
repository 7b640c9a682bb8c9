#pragma once
// Multi-focus composition by Laplacian pyramids: every image of a focus stack is split into
// band-pass levels, each level keeps the coefficient of largest magnitude seen so far (the
// sharpest detail), the coarsest level is averaged, and the collapsed pyramid is the
// composite. One pyramid per channel is kept and each image merged as it comes, so a stack
// of any length needs the memory of one image's pyramids.
//
// Threading: thread-bound; one worker owns an object. The channels of one image are
// processed one after another, the rows of each step in bands over all cores (the reduction
// on the library's threads); every coefficient is computed alone, so the result is the same
// on any number of threads.
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/image_matrix.h"
#include "imaging/planar_image.h"

namespace tesk {

class CLaplacianPyramid {
 public:
  // Levels 0..levels-1 are the band-pass differences, level `levels` the low-pass residual.
  // Rows go in `threads` bands.
  void Build(const CImageMatrix& matrix, int levels, int threads = 1);
  // Per coefficient the one of larger magnitude (the existing one on ties); residuals add.
  void Merge(const CLaplacianPyramid& other);
  // Merge of the pyramid that Build would make of the matrix, without holding that pyramid:
  // each level is merged as soon as it is made, its expansion a few rows at a time. The
  // reduced levels go into scratch (the pyramid's own when null), kept for the next call.
  // Rows go in `threads` bands. Ignored unless the matrix has the shape of the first one.
  void MergeBuilt(const CImageMatrix& matrix, int threads, std::vector<cv::Mat>* scratch = nullptr);
  // The residual divided by the merge count, then the levels expanded and summed into out.
  // Changes the pyramid: collapse a clone.
  void Collapse(std::unique_ptr<CImageMatrix>& out);
  std::unique_ptr<CLaplacianPyramid> Clone() const;
  // What Collapse of a clone gives, without copying the levels first.
  void CollapseCopy(std::unique_ptr<CImageMatrix>& out, int threads) const;
  // The top-left w x h block of what CollapseCopy gives, as bytes the way FromFloat makes
  // them, into bytes (w per row). The sums go into scratch (the pyramid's own when null),
  // which MergeBuilt may share: only the rows of the block are expanded at the last level.
  // False when empty or the block is larger than the pyramid.
  bool CollapseToBytes(int w, int h, uint8_t* bytes, int threads,
                       std::vector<cv::Mat>* scratch = nullptr) const;
  int GetLevels() const { return static_cast<int>(levels.size()) - 1; }
  int GetMergeCount() const { return mergeCount; }

 private:
  std::vector<std::unique_ptr<CImageMatrix>> levels;
  int mergeCount = 0;
  mutable std::vector<cv::Mat> ownScratch;  // one per level above the first
};

class CPyramidFusion {
 public:
  // False unless width and height are at least 128, 0 <= maxDx < width, 0 <= maxDy < height,
  // margin >= 0, the block (rounded down to a multiple of 8) is 0 or at least 32 and the
  // search keeps inside the image. Levels are limited to 1..log2 of the smaller side.
  bool Init(const CPlanarImage& image, int maxDx, int maxDy, int levels, int block, int margin);
  // Aligns the image to the previous one (when shift outputs are given: the measured shift
  // goes out and is accumulated), pastes it into the canvas at the accumulated shift and
  // merges the canvas's pyramids. False when not initialised or the shape differs.
  bool AddImage(const CPlanarImage& image, int* shiftX, int* shiftY, int* elapsedMs);
  // The composite so far with image 0's size, channels and calibration; null before Init.
  std::unique_ptr<CPlanarImage> GetResult();
  // The same into out, whose pixels are reused when it has that shape (its label and
  // graphics planes are left as they are); false before Init.
  bool GetResult(CPlanarImage& out);

 private:
  // Channel c of the canvas as a float matrix padded for the pyramid, into padded.
  void PadChannel(int c, int threads);

  bool initialised = false;
  int maxDx = 0, maxDy = 0, levels = 0, block = 0, margin = 0;
  std::vector<std::unique_ptr<CLaplacianPyramid>> pyramids;  // one per channel
  std::unique_ptr<CPlanarImage> canvas;
  std::unique_ptr<CPlanarImage> previous;
  int accumulatedX = 0, accumulatedY = 0;
  // The channels are composed one after another and share these: the pyramid's input and
  // the reduced levels (merge) or sums (collapse).
  CImageMatrix padded{cv::Mat()};
  std::vector<cv::Mat> scratch;
};

// The top-left part of CImageMatrix::PadMirrored (levels) that decides the matrix-sized
// top-left block of a collapsed pyramid of that many levels (merged with others of the same
// kind), into out, rows in `threads` bands. The rest of the padding changes nothing there
// and is not made.
void PadMirroredForPyramid(const CImageMatrix& matrix, int levels, CImageMatrix& out,
                           int threads = 1);

// Milliseconds between two readings of the millisecond counter.
int32_t ElapsedMs(int64_t startMs, int64_t endMs);
int64_t NowMs();

}  // namespace tesk
