#pragma once
// The working surface of the engine's algorithms: one single-channel matrix, 8-bit (an image
// plane) or 32-bit float (a plane scaled to 0..1), over OpenCV's matrix type. Float values
// return to bytes by clamping and truncation, never by rounding.
#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

namespace tesk {

class CPointList;

// The conversions of ToFloat and FromFloat on n values, for callers with rows of their own.
void BytesToUnitFloats(const uint8_t* bytes, float* out, size_t n);
void UnitFloatsToBytes(const float* values, uint8_t* out, size_t n);

class CImageMatrix {
 public:
  // 8-bit matrix of height rows and width columns; bytes, when given, are copied in.
  CImageMatrix(int width, int height, const uint8_t* bytes = nullptr);
  // Takes a continuous single-channel 8-bit or float matrix (copied when not continuous).
  explicit CImageMatrix(cv::Mat mat);
  CImageMatrix(const CImageMatrix& other);  // deep copy
  CImageMatrix& operator=(const CImageMatrix&) = delete;
  ~CImageMatrix();

  static std::unique_ptr<CImageMatrix> CreateFloat(int width, int height,
                                                   const float* values = nullptr);
  std::unique_ptr<CImageMatrix> Clone() const;

  int GetWidth() const { return m.cols; }
  int GetHeight() const { return m.rows; }
  bool IsFloat() const { return m.type() == CV_32FC1; }
  void* GetRawData() { return m.data; }
  const void* GetRawData() const { return m.data; }
  uint8_t* Bytes() { return m.ptr<uint8_t>(); }
  const uint8_t* Bytes() const { return m.ptr<uint8_t>(); }
  float* Floats() { return m.ptr<float>(); }
  const float* Floats() const { return m.ptr<float>(); }
  void GetInfo(int* width, int* height, void** data);
  cv::Mat& Mat() { return m; }
  const cv::Mat& Mat() const { return m; }

  void SetData(const uint8_t* bytes);   // 8-bit: width * height bytes in
  void GetDataCopy(uint8_t* bytes) const;  // 8-bit: width * height bytes out

  // byte / 255 into a new float matrix.
  std::unique_ptr<CImageMatrix> ToFloat() const;
  // This 8-bit matrix from a float matrix of the same size: <= 0 (and NaN) -> 0,
  // >= 1 -> 255, else value * 255 truncated. 0 when the sizes differ.
  int FromFloat(const CImageMatrix& source);

  // 8-bit operations, in place.
  void ApplyLut(const uint8_t table[256]);
  void AddOffset(int d);
  void Equalize();
  void Stretch();
  void MedianInto(CImageMatrix& other, int r) const;
  void FlipHorizontal();
  void FlipVertical();
  void FlipBoth();
  // Structuring element size x size anchored at its centre; shape 1 rectangle, 2 ellipse,
  // 3 cross, anything else the 3 x 3 rectangle. Iterations below 1 count as 1.
  void Erode(int iterations, int size, int shape);
  void Dilate(int iterations, int size, int shape);
  void MorphGradient(int iterations, int size, int shape);
  void RenderContours(int flags);
  void FillContours();
  void FitEllipses();
  void FitBoundingCircles();
  void FitBoundingRectangles();
  void FitConvexHulls();

  // Float operations, in place unless a new matrix is returned. Element-wise operations
  // need matrices of the same size and kind and do nothing otherwise.
  void Add(const CImageMatrix& other);
  void Sub(const CImageMatrix& other);
  void Mul(const CImageMatrix& other);
  void Div(const CImageMatrix& other);
  void AddScalar(double x);
  void SubScalar(double x);
  void MulScalar(double x);
  void DivScalar(double x);
  void ScalarMinus(double x);
  void Fill(double x);
  void CopyFrom(const CImageMatrix& other);
  void Max(const CImageMatrix& other);
  void Min(const CImageMatrix& other);
  void MaxAbs(const CImageMatrix& other);
  void MinMax(float* min, float* max) const;
  void Normalize();
  void NormalizePositive();
  void SignedPower(CImageMatrix& scratch, double p);
  std::unique_ptr<CImageMatrix> BoxBlur(int rx, int ry) const;
  std::unique_ptr<CImageMatrix> GaussianBackground(int hx, int hy, double sx, double sy) const;
  std::unique_ptr<CImageMatrix> PyrDown() const;
  std::unique_ptr<CImageMatrix> PyrUp() const;
  void PyrUpInto(CImageMatrix& other) const;
  std::unique_ptr<CImageMatrix> GradientMagnitude() const;
  std::unique_ptr<CImageMatrix> Laplace() const;
  std::unique_ptr<CImageMatrix> PadMirrored(int n) const;
  void CopyRegion(const CImageMatrix& other);
  // Complex spectrum: height rows of (width / 2 + 1) complex pairs, real part first.
  std::unique_ptr<CImageMatrix> Fft() const;
  // This spectrum transformed back into real (unnormalised); this matrix is kept.
  void InverseFftInto(CImageMatrix& real) const;

  // Measurement drawing into an 8-bit graphics plane, always with the value 1. Points are
  // image pixels (x the column, y the row from the top). Lines, circles and text are drawn
  // ceil(lineWidth * scale) thick (the grid lineWidth thick) and clipped to the matrix.
  // Lengths are pixel distances times (pixelSizeX + pixelSizeY) / 2, areas times its
  // square. A measurement returns 1, or 0 when its points do not fit it; it then draws
  // nothing and leaves its outputs as they were (the count is always written). Points
  // farther than kMaxMeasureCoordinate from the origin are never usable.
  static constexpr int kMaxMeasureCoordinate = 1 << 22;
  // kind 0 lines, 1 circles around the origin; spacings below 2 count as 2.
  void DrawGrid(int kind, int originX, int originY, int spacing, int lineWidth);
  // The row, the zero line 128 rows below it and the samples (y of point i, for column i)
  // rising above the zero line. Nothing for a row outside the matrix.
  void DrawProfile(int row, const CPointList& samples, double scale, int lineWidth);
  int MeasureCount(const CPointList& points, int* count, double scale, double textSize,
                   int lineWidth);
  // Point 1 is the vertex; the angle between the rays is 0..180 degrees.
  int MeasureAngle(const CPointList& points, double* angle, double scale, int lineWidth);
  int MeasurePolyline(const CPointList& points, double* total, double* mean, double pixelSizeX,
                      double pixelSizeY, double scale, int lineWidth);
  // The circle through three points.
  int MeasureRadius(const CPointList& points, double* radius, double pixelSizeX,
                    double pixelSizeY, double scale, int lineWidth);
  // Closes the polygon by appending its first point to the list (when there is room).
  int MeasureArea(CPointList& points, double* area, double* perimeter, double pixelSizeX,
                  double pixelSizeY, double scale, int lineWidth);
  // The caliper: the line between two distinct points with 64-pixel ticks across its ends.
  int MeasureLength(const CPointList& points, double* length, double pixelSizeX,
                    double pixelSizeY, double scale, int lineWidth);

 private:
  cv::Mat m;
};

// The one entry to the FFT library. Direction -1: real (rows x columns) to complex
// (rows x (columns / 2 + 1) pairs); +1: complex to real, unnormalised; others do nothing.
// Planning is serialised so that several threads may transform at once. The complex
// buffer is left unchanged by the backward transform.
void FftReal2d(int direction, float* real, float* complex, int columns, int rows);

}  // namespace tesk
