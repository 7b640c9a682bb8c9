#pragma once
// Flat-field correction: a smooth model of a uniformly lit frame (a degree-4 polynomial
// per row for the even and for the odd columns, and four degree-3 column profiles, one per
// Bayer position), its byte block, the gain map made from it and the gain map's use on a
// raw frame. Plain functions; the library keeps the map and takes its locks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "drivers/Darv_Common.h"
#include "drivers/common/histogram.h"

namespace tesk::darv {

// Least squares: the polynomial of the given degree (at most 4) through n points, lowest
// power first, by modified Gram-Schmidt on the Vandermonde matrix. False, with the
// coefficients untouched, when there are fewer than degree + 1 points or a column of the
// matrix is dependent on the ones before it (norm below 1e-11).
bool FitPolynomial(const double* x, const double* y, int n, int degree, double* coefficients);

// Size of the model block of a sensor with `sensorRows` rows: 80 bytes a row plus 128.
int64_t FlatFieldModelBytes(int sensorRows);

struct FlatFieldModel {
  std::vector<std::array<double, 5>> evenColumns;  // per row: a0..a4, value at column x
  std::vector<std::array<double, 5>> oddColumns;   // per row: b0..b4
  // Profile p = row parity + 2 * column parity: c0..c3, value at row y.
  std::array<std::array<double, 4>, 4> profiles{};

  int Rows() const { return static_cast<int>(evenColumns.size()); }
  // All coefficients 0. CAM_E_OUT_OF_MEMORY when the rows cannot be had.
  static CAM_RESULT Zero(int sensorRows, FlatFieldModel* out);

  // The block: per row the five even-column then the five odd-column coefficients, then
  // the four profiles, all little-endian doubles. Writes FlatFieldModelBytes(Rows()).
  void WriteTo(void* block) const;
  // Reads a block given back by a caller. It must be exactly FlatFieldModelBytes(sensorRows)
  // long (CAM_E_BAD_BUFFER) and hold only finite numbers (CAM_E_INVALID_ARG); a refused
  // block leaves *out alone.
  static CAM_RESULT Read(const void* block, int64_t bytes, int sensorRows, FlatFieldModel* out);
};

// One 8.8 fixed-point gain per sensor pixel (256 = 1.0, at most 4096), row after row.
struct FlatFieldGainMap {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> gains;
  bool Empty() const { return gains.empty(); }
};

// Fits the model to a full-sensor frame of a uniformly lit field and builds the gain map
// with the vertical smoothing of the fitted gains. *model supplies the coefficients a fit
// without enough points keeps (zeros when its row count is not the frame's). A row or a
// profile with no positive value (a black frame) gives CAM_E_FAIL; nothing is changed
// unless the result is CAM_OK.
CAM_RESULT FitFlatField(const RawFrame& frame, FlatFieldModel* model, FlatFieldGainMap* map);

// Rebuilds the gain map of a sensor `sensorWidth` columns wide from a stored model, without
// the smoothing of a fit. A model with a row or profile that has no positive value is
// CAM_E_INVALID_ARG; nothing is changed unless the result is CAM_OK.
CAM_RESULT BuildFlatFieldGains(const FlatFieldModel& model, int sensorWidth, FlatFieldGainMap* map);

// Sensor row or column of each output row or column. Paired: the output comes in pairs of
// neighbouring sensor pixels, pair i starting at origin + 2 i skip (Tarn, Welk windows and
// skipping). Scaled: scale * i + offset (Quor frame and video modes).
std::vector<int> PairedSensorAxis(int origin, int skip, int count);
std::vector<int> ScaledSensorAxis(int scale, int offset, int count);

// Multiplies the gains into a frame of rows.size() x columns.size() samples. 8-bit: each
// sample becomes table[(g * sample) >> 8] with the 65,536-entry tone or clamp table;
// 12-bit: min(4095, (g * sample) >> 8). False, with the frame untouched, when an axis
// points outside the map.
bool ApplyGainMap(uint8_t* frame, const std::vector<int>& rows, const std::vector<int>& columns,
                  const FlatFieldGainMap& map, const int32_t* table);
bool ApplyGainMap(uint16_t* frame, const std::vector<int>& rows, const std::vector<int>& columns,
                  const FlatFieldGainMap& map);

}  // namespace tesk::darv
