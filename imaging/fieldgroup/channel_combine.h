#pragma once
// Combine Interactively without its window: a colour composite assembled channel by channel
// from Field Group planes or constants, tone operations per channel, the two-handle tone
// curve with its drag rules and its ".CCL" file, and the preview the view draws while the
// dialog runs. The dialog (imaging/ui) is a thin layer over CombineSession.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/planar_image.h"
#include "imaging/processing/histogram_image.h"
#include "platform/win_types.h"

namespace tesk {

class CFieldGroupStore;

// The record through which the combine dialog shows its picture in the view: the composite
// ("result", B, G, R per pixel, top row first), the preview pixels the view draws stretched
// into its destination rectangle, and the tone table of the last Apply LUT.
struct COMBINEPREVIEW {
  BITMAPINFOHEADER header{};  // 40, width, -height, 1 plane, 24 bits
  std::vector<uint8_t> result;
  std::vector<uint8_t> preview;
  std::array<uint8_t, 256> table{};
  int32_t width = 0;
  int32_t height = 0;
  int32_t destWidth = 0;
  int32_t destHeight = 0;
  int32_t destX = 0;
  int32_t destY = 0;

  // Both pixel blocks zeroed; null when the size is not one the engine holds.
  static std::unique_ptr<COMBINEPREVIEW> Create(int width, int height);
  // The composite as a new colour image with the given calibration.
  std::unique_ptr<CPlanarImage> MakeImage(double pixelSizeX, double pixelSizeY,
                                          double magnification) const;
};

// Tone tables of the channel operations.
using ToneTable = std::array<uint8_t, 256>;
ToneTable LogTable();  // trunc(255 ln(v + 1) / ln 256)
ToneTable ExpTable();  // trunc(255 (e^(v / 255) - 1) / (e - 1))
// The curve through (0, 0), (x1, y1), (x2, y2) and (1, 1), handles as fractions 0..1.
// Entries are clamped to 0..255; a value that is not a number gives 0.
ToneTable CurveTable(float x1, float y1, float x2, float y2);

// The two curve handles on the 128 x 128 picture (y counted upwards) and their dragging.
struct CombineCurve {
  static constexpr int kMax = 127;
  static constexpr int kMinGap = 16;  // x1 + kMinGap <= x2 always
  int x1 = 0, y1 = 0, x2 = kMax, y2 = kMax;
  float fx1 = 0.f, fy1 = 0.f, fx2 = 1.f, fy2 = 1.f;
  int dragMode = 0;  // 0 none, 1 first handle, 2 second, 3 both

  void Reset() { *this = CombineCurve{}; }
  // A press at picture column x: left of the first handle drags it, right of the second
  // drags that one, in between both.
  void BeginDrag(int x);
  // Moves the dragged handles; each coordinate that would leave 0..127 or bring the first
  // handle within kMinGap of the second stays where it was.
  void MoveDrag(int dx, int dyUp);
  // Ends the drag; the fractions follow the handles.
  void EndDrag();
  ToneTable Table() const { return CurveTable(fx1, fy1, fx2, fy2); }
};

// ".CCL": four little-endian float32 x1, y1, x2, y2, each 0..1; 16 bytes.
enum class CclStatus { kRead, kDefault, kUnreadable };
// A file shorter than 16 bytes, or whose values are not numbers in 0..1 with the handles
// kMinGap apart, gives the default curve (kDefault); the handles become trunc(value * 127).
CclStatus ReadCclBytes(const uint8_t* data, size_t size, CombineCurve& curve);
// kUnreadable leaves the curve as it was.
CclStatus ReadCclFile(const std::filesystem::path& path, CombineCurve& curve);
std::vector<uint8_t> CclBytes(const CombineCurve& curve);
bool WriteCclFile(const std::filesystem::path& path, const CombineCurve& curve,
                  std::string* error = nullptr);

// The dialog's state and operations over the Field Group and the preview record.
class CombineSession {
 public:
  enum DisplayMode { kComposite = 0, kChannelMonochrome = 1, kChannelColor = 2 };
  struct Source {
    int fieldIndex;  // Field Group index
    int plane;       // colour plane of that image
    std::string text;
  };

  // Both borrowed for the session. The sources are the planes of every Field Group image
  // of the preview's size; with either missing the session has no sources and is disabled.
  CombineSession(const CFieldGroupStore* store, COMBINEPREVIEW* preview);

  bool IsEnabled() const { return m_store && m_preview; }
  // The combo entries after "<None>" (entry k is sources()[k - 1]).
  const std::vector<Source>& sources() const { return m_sources; }
  int channel() const { return m_channel; }
  int displayMode() const { return m_mode; }
  int sourceOf(int c) const { return m_source[size_t(c)]; }
  int constantOf(int c) const { return m_constant[size_t(c)]; }
  CombineCurve& curve() { return m_curve; }
  const CHistogramImage& histogram() const { return m_histogram; }

  // The Field Group index to select in the list for combo entry k, -1 for "<None>".
  int FieldIndexOf(int k) const;
  // Combo change: entry k > 0 copies its plane into the current channel, "<None>" fills it
  // with the channel's constant. False (nothing changed) for an entry that no longer
  // matches the Field Group.
  bool SelectSource(int k);
  void SetChannel(int c);  // 0 red, 1 green, 2 blue
  void SetDisplayMode(int mode);
  // Copies the channel's current entry (plane or constant) into it again.
  bool Reload();
  // Fills the channel with v (0..255); its source becomes "<None>".
  bool SetConstant(int v);
  void Log();
  void Exp();
  void Span();  // stretches lo..hi to 0..255; a constant channel stays
  void Invert();
  void ApplyLut();  // the curve's table, kept in the preview record

  // Preview pixels by display mode, and the histogram of what the mode shows.
  void Refresh();

 private:
  void ApplyTable(const ToneTable& t);
  void FillChannel(uint8_t v);

  const CFieldGroupStore* m_store;
  COMBINEPREVIEW* m_preview;
  std::vector<Source> m_sources;
  int m_channel = 0;
  int m_mode = kComposite;
  std::array<int, 3> m_source{};
  std::array<int, 3> m_constant{};
  CombineCurve m_curve;
  CHistogramImage m_histogram{2};
};

}  // namespace tesk
