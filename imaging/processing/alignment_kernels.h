#pragma once
// Block matching, pasting and blending of images given as their colour planes (8-bit
// matrices of one size): the pieces the panorama stitcher is built from. Differences are
// mean squared byte differences; kNoComparison stands for no valid comparison.
#include <opencv2/core.hpp>
#include <span>

namespace tesk::proc {

using Planes = std::span<const cv::Mat>;
inline constexpr int kNoComparison = 0x10000;

// Mean over channels, rows and columns of (image(y + j, x + i) - block(j, i))^2.
// kNoComparison when the block is empty, has another channel count or does not lie
// wholly inside the image.
int BlockDifference(Planes image, Planes block, int x, int y);
// Mean squared difference of image(x, y) and other(x - dx, y - dy) over their overlap;
// kNoComparison unless sizes and channels are equal and the shift leaves an overlap.
int OverlapDifference(Planes image, Planes other, int dx, int dy);

// Per pixel, the sum over channels of the squared aperture-3 Sobel derivatives of the
// float planes.
cv::Mat TextureEnergy(Planes planes);
// Top-left corner of the most textured size x size block whose centre keeps maxX / maxY
// plus size / 2 plus margin from the edges (the centre of the image when none does).
cv::Point FindTexturedBlock(Planes planes, int maxX, int maxY, int size, int margin);
// First row of the most textured window of (width) consecutive rows; 0 when none fits.
int FindTexturedRows(Planes planes);
// First column of the most textured window of (height) consecutive columns.
int FindTexturedColumns(Planes planes);

struct OffsetResult {
  int a = 0;  // where other's edge lies in image (x of a horizontal, y of a vertical search)
  int b = 0;  // the shift across (dy of a horizontal, dx of a vertical search)
};
// image = left image, other = right image: other's left edge in image and the vertical shift.
// False (and nothing searched) when the band or block does not fit.
bool FindHorizontalOffset(Planes image, Planes other, int startColumn, int maxShift, int blockSize,
                          OffsetResult& out);
// image = upper image, other = lower image: the horizontal shift and other's top in image.
bool FindVerticalOffset(Planes image, Planes other, int startRow, int maxShift, int blockSize,
                        OffsetResult& out);
// The shift d, |dx| <= maxX, |dy| <= maxY, for which the block matches image at at + d
// best (the first of equals in row order); (0, 0) when no position lies inside.
cv::Point BestBlockShift(Planes image, Planes block, cv::Point at, int maxX, int maxY);
// The shift d with other(p) ~ image(p + d), |dx| <= maxX, |dy| <= maxY: by a textured
// block of other when blockSize is not 0, else by the whole overlap.
cv::Point FindOffset(Planes image, Planes other, int maxX, int maxY, int blockSize, int margin);

// Copies other into plane with other's top-left at (x, y), clipped; pixels copied.
int64_t PastePlane(cv::Mat& plane, const cv::Mat& other, int x, int y);

// Blends other (placed at otherOrigin) into image (placed at imageOrigin) over their
// overlap: with ramp set, columns (rows when vertical) before limit take other with
// weight rising from 0 at the overlap's start; elsewhere other replaces image. False
// when there is no overlap or the channel counts differ.
bool BlendPlanes(std::span<cv::Mat> image, cv::Point imageOrigin, Planes other,
                 cv::Point otherOrigin, int limit, bool ramp, bool vertical);

// image - other per byte, 0 where negative. False unless sizes and channels are equal.
bool SubtractPlanes(std::span<cv::Mat> image, Planes other);
// Each plane of image divided by the normalised sum of other's planes, times 0.9. False
// unless the sizes are equal and every pixel of other has a non-zero channel.
bool DividePlanes(std::span<cv::Mat> image, Planes other);

}  // namespace tesk::proc
