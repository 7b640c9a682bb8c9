/*
 * Builds a colour composite one channel at a time inside a COMBINEPREVIEW record, from Field Group
 * planes or constants, and reshapes each channel with tone tables. The result buffer holds B, G, R
 * bytes per pixel, so each channel operation walks every third byte, starting at offset 2 -
 * channel. CombineSession fills a channel, transforms it in place through ApplyTable, and then
 * calls Refresh, which rebuilds the preview pixels and the histogram from the result. CombineCurve
 * keeps integer handles while they are dragged; only EndDrag or a .CCL read updates the fractions
 * that Table uses.
 */
#include "imaging/fieldgroup/channel_combine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "imaging/fieldgroup/field_group_store.h"
#include "platform/archive.h"

namespace tesk {

std::unique_ptr<COMBINEPREVIEW> COMBINEPREVIEW::Create(int width, int height) {
  if (!IsValidImageShape(width, height, 3)) return nullptr;
  auto p = std::make_unique<COMBINEPREVIEW>();
  p->width = width;
  p->height = height;
  p->header.biWidth = width;
  // A negative height marks the bitmap as top-down, which matches the result's row order.
  p->header.biHeight = -height;
  p->header.biBitCount = 24;
  const size_t bytes = size_t(width) * size_t(height) * 3;
  p->result.assign(bytes, 0);
  p->preview.assign(bytes, 0);
  // The identity table, so the record holds a usable table before any Apply LUT.
  for (int i = 0; i < 256; ++i) p->table[size_t(i)] = uint8_t(i);
  return p;
}

std::unique_ptr<CPlanarImage> COMBINEPREVIEW::MakeImage(double pixelSizeX, double pixelSizeY,
                                                        double magnification) const {
  return std::make_unique<CPlanarImage>(width, height, 3, result.data(), pixelSizeX, pixelSizeY,
                                        magnification);
}

namespace {

// Truncates rather than rounds, so 254.9 gives 254.
uint8_t ToByte(double v) {
  if (!(v > 0.0)) return 0;  // also NaN
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(v);
}

}  // namespace

ToneTable LogTable() {
  ToneTable t{};
  const double ln256 = std::log(256.0);
  // The ends map to themselves: v = 0 gives log 1 = 0, and v = 255 gives 255 ln 256 / ln 256 =
  // 255.
  for (int v = 0; v < 256; ++v) t[size_t(v)] = ToByte(255.0 * std::log(v + 1.0) / ln256);
  return t;
}

ToneTable ExpTable() {
  ToneTable t{};
  const double e = std::exp(1.0);
  for (int v = 0; v < 256; ++v) t[size_t(v)] = ToByte(255.0 * (std::exp(v / 255.0) - 1.0) / (e - 1.0));
  return t;
}

ToneTable CurveTable(float x1, float y1, float x2, float y2) {
  ToneTable t{};
  // Indexes come from the handles only after they are known to be fractions, so no value
  // of a file can reach past the table.
  auto frac = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 0.f; };
  x1 = frac(x1);
  y1 = frac(y1);
  x2 = frac(x2);
  y2 = frac(y2);
  // Example: with x1 = 0.25 and y1 = 0.5, a = trunc(63.75) = 63, so entry 63 starts the middle
  // segment at 0.5 * 255 = 127.5 and stores 127.
  const int a = static_cast<int>(x1 * 255.f);
  const int b = static_cast<int>(x2 * 255.f);
  // No branch divides by zero. With x1 = 0, a is 0 and the first branch is never taken. With x1 =
  // x2 the middle range is empty. With x2 = 1, b is 255 and the loop stops before it.
  for (int i = 0; i < 255; ++i) {
    float v;
    if (i < a) {
      v = float(i) * y1 / (x1 * 255.f) * 255.f;
    } else if (i < b) {
      v = (y1 + (y2 - y1) * float(i - a) / ((x2 - x1) * 255.f)) * 255.f;
    } else {
      v = (y2 + (1.f - y2) * float(i - b) / ((1.f - x2) * 255.f)) * 255.f;
    }
    t[size_t(i)] = ToByte(v);
  }
  // Entry 255 is set outside the loop, so white always maps to white.
  t[255] = 255;
  return t;
}

void CombineCurve::BeginDrag(int x) {
  // The tests are strict, so a press exactly on a handle's column drags both handles. Example:
  // with x1 = 30 and x2 = 90, x = 10 gives 1, x = 100 gives 2, and x = 30 gives 3.
  dragMode = x < x1 ? 1 : x > x2 ? 2 : 3;
}

void CombineCurve::MoveDrag(int dx, int dyUp) {
  if (!dragMode) return;
  // Mode 3 sets both bits, so both handles move by the same amount.
  const bool first = dragMode & 1;
  const bool second = dragMode & 2;
  auto inRange = [](int v) { return v >= 0 && v <= kMax; };
  const int nx1 = x1 + (first ? dx : 0);
  const int nx2 = x2 + (second ? dx : 0);
  // The horizontal and vertical parts are checked separately. A move blocked by the gap or an edge
  // in x still applies its y part.
  if (inRange(nx1) && inRange(nx2) && nx1 + kMinGap <= nx2) {
    x1 = nx1;
    x2 = nx2;
  }
  const int ny1 = y1 + (first ? dyUp : 0);
  const int ny2 = y2 + (second ? dyUp : 0);
  if (inRange(ny1) && inRange(ny2)) {
    y1 = ny1;
    y2 = ny2;
  }
}

void CombineCurve::EndDrag() {
  dragMode = 0;
  // The tone table is built from these fractions, so Apply LUT during a drag still uses the
  // previous curve.
  fx1 = float(x1) / float(kMax);
  fy1 = float(y1) / float(kMax);
  fx2 = float(x2) / float(kMax);
  fy2 = float(y2) / float(kMax);
}

CclStatus ReadCclBytes(const uint8_t* data, size_t size, CombineCurve& curve) {
  // Reset comes first, so every kDefault return leaves the default curve.
  curve.Reset();
  float v[4];
  ArchiveReader r(std::vector<uint8_t>(data, data + std::min<size_t>(size, 16)));
  for (float& f : v) {
    if (!r.ReadFloat(f)) return CclStatus::kDefault;
  }
  for (float f : v) {
    if (!std::isfinite(f) || f < 0.f || f > 1.f) return CclStatus::kDefault;
  }
  // Example: 0.5 * 127 = 63.5, which truncates to handle 63. The gap is checked on these truncated
  // handles, while the fractions are stored unchanged.
  const int h[4] = {int(v[0] * 127.f), int(v[1] * 127.f), int(v[2] * 127.f), int(v[3] * 127.f)};
  if (h[0] + CombineCurve::kMinGap > h[2]) return CclStatus::kDefault;
  curve.x1 = h[0];
  curve.y1 = h[1];
  curve.x2 = h[2];
  curve.y2 = h[3];
  curve.fx1 = v[0];
  curve.fy1 = v[1];
  curve.fx2 = v[2];
  curve.fy2 = v[3];
  return CclStatus::kRead;
}

CclStatus ReadCclFile(const std::filesystem::path& path, CombineCurve& curve) {
  std::error_code ec;
  // The error_code overload reports a missing path or a directory without throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return CclStatus::kUnreadable;
  std::ifstream in(path, std::ios::binary);
  if (!in) return CclStatus::kUnreadable;
  // Only the first 16 bytes mean anything; a longer file is read for those.
  uint8_t head[16];
  in.read(reinterpret_cast<char*>(head), sizeof head);
  // A short file gives gcount below 16, and ReadCclBytes then answers kDefault.
  return ReadCclBytes(head, static_cast<size_t>(in.gcount()), curve);
}

// Writes the fractions, not the handles, so a read followed by a write keeps the file's values.
std::vector<uint8_t> CclBytes(const CombineCurve& curve) {
  ArchiveWriter w;
  w.WriteFloat(curve.fx1);
  w.WriteFloat(curve.fy1);
  w.WriteFloat(curve.fx2);
  w.WriteFloat(curve.fy2);
  return w.Take();
}

bool WriteCclFile(const std::filesystem::path& path, const CombineCurve& curve, std::string* error) {
  ArchiveWriter w;
  const auto bytes = CclBytes(curve);
  w.WriteBytes(bytes.data(), bytes.size());
  return w.SaveTo(path, error);
}

// --- the session --------------------------------------------------------------------------

CombineSession::CombineSession(const CFieldGroupStore* store, COMBINEPREVIEW* preview)
    : m_store(store), m_preview(preview) {
  if (!IsEnabled()) return;
  static const char* const kColour[] = {" - Red", " - Green", " - Blue"};
  // Images of another size are skipped, so combo entries need not follow Field Group indices. Each
  // entry keeps its own fieldIndex, and names count from 1.
  store->Read([&](const CFieldGroupStore::View& v) {
    for (int j = 0; j < v.GetCount(); ++j) {
      const FIELDIMAGEHEADER& h = *v.GetHeader(j);
      if (h.width != preview->width || h.height != preview->height) continue;
      const std::string name = "Field " + std::to_string(j + 1);
      if (h.channels == 1) {
        m_sources.push_back({j, 0, name});
      } else {
        // Any image with more than one channel gets three entries, one per colour plane.
        for (int p = 0; p < 3; ++p) m_sources.push_back({j, p, name + kColour[p]});
      }
    }
  });
}

int CombineSession::FieldIndexOf(int k) const {
  if (k < 1 || k > int(m_sources.size())) return -1;
  return m_sources[size_t(k - 1)].fieldIndex;
}

void CombineSession::FillChannel(uint8_t v) {
  // Red is channel 0 and sits at byte 2 of each pixel.
  uint8_t* px = m_preview->result.data() + (2 - m_channel);
  const size_t n = size_t(m_preview->width) * size_t(m_preview->height);
  for (size_t i = 0; i < n; ++i) px[3 * i] = v;
}

bool CombineSession::SelectSource(int k) {
  if (!IsEnabled() || k < 0 || k > int(m_sources.size())) return false;
  if (k == 0) {
    FillChannel(uint8_t(m_constant[size_t(m_channel)]));
  } else {
    const Source& s = m_sources[size_t(k - 1)];
    // The plane is looked up now: the group may have grown since the list was made.
    const bool copied = m_store->Read([&](const CFieldGroupStore::View& v) {
      const FIELDIMAGEHEADER* h = v.GetHeader(s.fieldIndex);
      const uint8_t* plane = v.GetPlane(s.fieldIndex, s.plane);
      // If the image has been replaced or resized, nothing is written, so the channel keeps its
      // old pixels.
      if (!h || !plane || h->width != m_preview->width || h->height != m_preview->height) {
        return false;
      }
      uint8_t* px = m_preview->result.data() + (2 - m_channel);
      const size_t n = size_t(h->width) * size_t(h->height);
      for (size_t i = 0; i < n; ++i) px[3 * i] = plane[i];
      return true;
    });
    if (!copied) return false;
  }
  // The source is recorded only after the fill succeeds, so Reload repeats the last entry that
  // worked.
  m_source[size_t(m_channel)] = k;
  Refresh();
  return true;
}

void CombineSession::SetChannel(int c) {
  m_channel = std::clamp(c, 0, 2);
  Refresh();
}

void CombineSession::SetDisplayMode(int mode) {
  m_mode = std::clamp(mode, 0, 2);
  Refresh();
}

bool CombineSession::Reload() { return SelectSource(m_source[size_t(m_channel)]); }

bool CombineSession::SetConstant(int v) {
  if (!IsEnabled() || v < 0 || v > 255) return false;
  m_constant[size_t(m_channel)] = v;
  // Zero is the "<None>" entry, so a later Reload refills the channel with this constant.
  m_source[size_t(m_channel)] = 0;
  FillChannel(uint8_t(v));
  Refresh();
  return true;
}

void CombineSession::ApplyTable(const ToneTable& t) {
  if (!IsEnabled()) return;
  uint8_t* px = m_preview->result.data() + (2 - m_channel);
  const size_t n = size_t(m_preview->width) * size_t(m_preview->height);
  // Maps the channel in place. The other two channels are not touched.
  for (size_t i = 0; i < n; ++i) px[3 * i] = t[px[3 * i]];
  Refresh();
}

void CombineSession::Log() { ApplyTable(LogTable()); }
void CombineSession::Exp() { ApplyTable(ExpTable()); }

void CombineSession::Invert() {
  ToneTable t;
  for (int v = 0; v < 256; ++v) t[size_t(v)] = uint8_t(255 - v);
  ApplyTable(t);
}

void CombineSession::Span() {
  if (!IsEnabled()) return;
  const uint8_t* px = m_preview->result.data() + (2 - m_channel);
  const size_t n = size_t(m_preview->width) * size_t(m_preview->height);
  int lo = 255, hi = 0;
  for (size_t i = 0; i < n; ++i) {
    lo = std::min<int>(lo, px[3 * i]);
    hi = std::max<int>(hi, px[3 * i]);
  }
  // A constant channel, where lo equals hi, is left alone, which avoids a division by zero.
  if (lo >= hi) return;
  ToneTable t{};
  // Example: with lo = 50 and hi = 200, v = 125 gives 75 / 150 * 255 = 127.5, which stores 127.
  // Entries outside lo..hi stay 0, but no pixel holds those values.
  for (int v = lo; v <= hi; ++v) {
    t[size_t(v)] = uint8_t(int(double(v - lo) / double(hi - lo) * 255.0));
  }
  ApplyTable(t);
}

void CombineSession::ApplyLut() {
  if (!IsEnabled()) return;
  // The table is kept in the record before it is applied, so the view can read the last one used.
  m_preview->table = m_curve.Table();
  ApplyTable(m_preview->table);
}

void CombineSession::Refresh() {
  if (!IsEnabled()) return;
  const size_t n = size_t(m_preview->width) * size_t(m_preview->height);
  const uint8_t* src = m_preview->result.data();
  uint8_t* dst = m_preview->preview.data();
  const int byte = 2 - m_channel;
  switch (m_mode) {
    case kComposite:
      std::memcpy(dst, src, n * 3);
      break;
    case kChannelMonochrome:
      for (size_t i = 0; i < n; ++i) dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = src[3 * i + byte];
      break;
    default:
      std::memset(dst, 0, n * 3);
      for (size_t i = 0; i < n; ++i) dst[3 * i + byte] = src[3 * i + byte];
      break;
  }
  // The histogram is computed from the result, not the preview. The last argument is 3 in
  // composite mode and the channel's byte offset otherwise.
  m_histogram.Compute(&m_preview->header, src, int64_t(m_preview->width) * 3,
                      m_mode == kComposite ? 3 : byte);
}

}  // namespace tesk
