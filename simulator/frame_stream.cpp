/*
 * Draws what a streaming camera looks at and sends it as raw Bayer frames, paced as a sensor would
 * read them out. A specimen or gradient is drawn once, as 12-bit samples per Bayer site with a
 * margin for drift, and kept in the camera's SceneDrawings so a later start with the same
 * geometry, scene and seed reuses it. Each frame scales that drawing by brightness and channel
 * gains, adds noise and hot pixels, and writes 8-bit samples into m_current. PacedStream::Read
 * hands out a unit's bytes only as its read-out time reaches them, jumps ahead when the reader
 * falls far behind, and ends on stop, on exhaustion, or when a stall or pacing wait outlasts the
 * timeout. Prepare draws and produces the first unit up front and restarts the clock, and
 * SetStalled and Stop wake any waiting read.
 */
#include "simulator/frame_stream.h"

#include "simulator/sensor_noise.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tesk::sim {
namespace {

// Drift offsets run 0..62 columns, so a base row of width + 64 samples always holds the w columns
// read from any offset.
constexpr int kDriftMargin = 64;  // columns of specimen beyond the frame, for the drift
constexpr int kFullScale = 4095;  // specimen intensities are 0..4095

// Deterministic bit mixing: the same seed gives the same cells and hot pixels on every run.
uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return x;
}

// Smooth step: 0 at or below edge0, 1 at or above edge1; with edges 0.85 and 1.0, x = 0.925 gives
// t = 0.5 and 0.5.
double Smooth(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

}  // namespace

// Linear scan over at most kKept entries; null when no drawing matches.
SceneDrawings::Drawing SceneDrawings::Find(const Key& key) const {
  MutexLock lock(m_mutex);
  for (const auto& [k, drawing] : m_kept)
    if (k == key) return drawing;
  return nullptr;
}

void SceneDrawings::Keep(const Key& key, Drawing drawing) {
  MutexLock lock(m_mutex);
  // An equal key is removed first, so keeping it again moves it to the newest end instead of
  // duplicating it; the oldest entry, at the front, then goes when four are kept.
  std::erase_if(m_kept, [&](const auto& kept) { return kept.first == key; });
  if (m_kept.size() >= kKept) m_kept.erase(m_kept.begin());
  m_kept.emplace_back(key, std::move(drawing));
}

// The period is clamped to at least 100 µs, so neither CatchUp's division nor the read-out span
// works with a zero period.
FrameStream::FrameStream(StreamGeometry geometry, std::chrono::microseconds period, Scene scene,
                         uint64_t seed, std::shared_ptr<SceneDrawings> drawings)
    : PacedStream(Clock::now()),
      m_geometry(geometry),
      m_period(std::max(period, std::chrono::microseconds(100))),
      m_scene(scene),
      m_seed(seed),
      m_drawings(std::move(drawings)) {}

FrameStream::~FrameStream() = default;

// Drawn by Prepare at the start request, or else when the first frame is read; a drawing
// the camera kept from an earlier start is used as it is.
TESK_SENSOR_WORK void FrameStream::DrawSpecimen() {
  const StreamGeometry& geometry = m_geometry;
  const Scene& scene = m_scene;
  const uint64_t seed = m_seed;
  // Example: width 640 gives base rows of 704 samples.
  const int w = geometry.width + kDriftMargin;
  const int h = geometry.height;
  m_baseWidth = w;
  // Any difference in frame width, height, Bayer cell, readout, kind, cells or seed draws anew.
  const SceneDrawings::Key key{geometry.width, h,   geometry.bayer, geometry.readout, scene.kind,
                               scene.cells,    seed};
  if (m_drawings) {
    if ((m_base = m_drawings->Find(key))) return;
  }
  // Light transmitted per colour (red, green, blue) through the specimen, then the
  // camera's colour cast and the vignetting of the optics.
  std::vector<float> light(static_cast<size_t>(w) * h * 3);
  // Light is a 0..1 fraction per colour; the gradient runs over the full width including the
  // margin.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float* p = &light[(static_cast<size_t>(y) * w + x) * 3];
      if (scene.kind == Scene::Kind::Gradient) {
        p[0] = static_cast<float>(x) / w;
        p[1] = static_cast<float>(y) / std::max(1, h);
        p[2] = 1.0f - p[0];
      } else {
        p[0] = 0.80f;
        p[1] = 0.78f;
        p[2] = 0.74f;
      }
    }
  }
  if (scene.kind == Scene::Kind::Specimen && scene.cells) {
    // Stained cells: pink cytoplasm with a purple nucleus, each over its own box.
    uint64_t r = seed ^ 0x5eed;
    // Between 24 and 47 cells.
    const int cells = 24 + static_cast<int>(Mix(r) % 24);
    const double scale = std::min(w, h);
    for (int i = 0; i < cells; ++i) {
      r = Mix(r + 1);
      // Centre and radius come from different bit ranges of one mixed value; the radius is 3% to
      // 8% of the shorter side, so 14.4 to 38.4 samples when it is 480.
      const double cx = (r % 10000) / 10000.0 * w;
      const double cy = ((r >> 16) % 10000) / 10000.0 * h;
      const double radius = scale * (0.03 + ((r >> 32) % 1000) / 1000.0 * 0.05);
      // The cell's box is clipped to the drawing.
      const int x0 = std::max(0, static_cast<int>(cx - radius)), x1 = std::min(w - 1, static_cast<int>(cx + radius));
      const int y0 = std::max(0, static_cast<int>(cy - radius)), y1 = std::min(h - 1, static_cast<int>(cy + radius));
      for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
          const double d = std::hypot(x - cx, y - cy) / radius;
          // Inside the cell (d < 0.85) the cytoplasm tint applies fully; inside d < 0.35 the
          // nucleus tint multiplies on top, so the centre's red is 0.95 × 0.55 ≈ 0.52 of the
          // field. Overlapping cells darken each other.
          const double cell = 1 - Smooth(0.85, 1.0, d);
          const double nucleus = 1 - Smooth(0.35, 0.45, d);
          float* p = &light[(static_cast<size_t>(y) * w + x) * 3];
          const double cytoplasm[3] = {0.95, 0.70, 0.85}, core[3] = {0.55, 0.35, 0.72};
          for (int c = 0; c < 3; ++c)
            p[c] *= static_cast<float>((1 - cell + cell * cytoplasm[c]) *
                                       (1 - nucleus + nucleus * core[c]));
        }
      }
    }
  }
  // The mark is placed by fractions of the frame width; margin columns stay unmarked.
  if (scene.Marked()) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < geometry.width; ++x)
        if (SceneMark::Covers(static_cast<double>(x) / geometry.width, static_cast<double>(y) / h))
          for (int c = 0; c < 3; ++c)
            light[(static_cast<size_t>(y) * w + x) * 3 + c] *=
                static_cast<float>(SceneMark::kLight);
  }
  const double cast[3] = {1.18, 1.0, 0.78};
  const bool shaded = scene.kind == Scene::Kind::Specimen;
  // corner is the squared centre-to-corner distance, so the vignette falls from 1.0 at the centre
  // to 0.7 at a corner.
  const double cx = geometry.width / 2.0, cy = h / 2.0, corner = cx * cx + cy * cy;
  // The sensor's pixel (x, y) sees the scene's pixel (sx, sy): its rows and columns in the
  // order the sensor reads them out. A reversed column beyond the frame lands in the margin.
  auto sceneColumn = [&](int x) {
    // Example with width 640 and w 704: x = 0 reads column 639; x = 700 gives -61, wrapped to 643
    // in the margin.
    return geometry.readout.columnsReversed ? ((geometry.width - 1 - x) % w + w) % w : x;
  };
  std::vector<uint16_t> base(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const int sy = geometry.readout.rowsReversed ? h - 1 - y : y;
    for (int x = 0; x < w; ++x) {
      // Each site keeps only the light of its own colour.
      const int colour = geometry.bayer[(y & 1) * 2 + (x & 1)];
      // Margin columns repeat the vignette of the frame's left edge.
      const double dx = (x % std::max(1, geometry.width)) - cx, dy = y - cy;
      const double vignette = shaded ? 1.0 - 0.3 * (dx * dx + dy * dy) / corner : 1.0;
      const double v = light[(static_cast<size_t>(sy) * w + sceneColumn(x)) * 3 + colour] *
                       (shaded ? cast[colour] : 1.0) * vignette;
      // Clamped to the 12-bit range 0..4095.
      base[static_cast<size_t>(y) * w + x] =
          static_cast<uint16_t>(std::clamp(v * kFullScale, 0.0, 4095.0));
    }
  }
  // Shared as const, so a kept drawing serves later streams as it is.
  m_base = std::make_shared<const std::vector<uint16_t>>(std::move(base));
  if (m_drawings) m_drawings->Keep(key, m_base);
}

// Uniform and Coded scenes need no drawing, so they count as drawn.
bool FrameStream::Drawn() const {
  return m_base || (m_scene.kind != Scene::Kind::Specimen && m_scene.kind != Scene::Kind::Gradient);
}

// Takes effect from the next produced frame, since the factors are computed per frame.
void FrameStream::SetBrightness(double brightness, const std::array<double, 3>& channelGains) {
  MutexLock lock(m_mutex);
  m_brightness = brightness;
  m_gains = channelGains;
}

TESK_SENSOR_WORK void FrameStream::Produce(uint64_t frame) {
  const int w = m_geometry.width, h = m_geometry.height;
  m_current.resize(m_geometry.FrameBytes());
  uint8_t* out = m_current.data();
  switch (m_scene.kind) {
    case Scene::Kind::Uniform: {
      // Raw values as given: no brightness, gain or noise applied.
      const uint8_t value[3] = {m_scene.red, m_scene.green, m_scene.blue};
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          out[static_cast<size_t>(y) * w + x] = value[m_geometry.bayer[(y & 1) * 2 + (x & 1)]];
      return;
    }
    // Example: frame 5, byte 10 is 15; bytes 0..3 hold the low 32 bits of the frame number, lowest
    // first.
    case Scene::Kind::Coded: {
      const size_t n = m_current.size();
      for (size_t i = 0; i < n; ++i)
        out[i] = i < 4 ? static_cast<uint8_t>(frame >> (8 * i)) : static_cast<uint8_t>((frame + i) % 251);
      return;
    }
    case Scene::Kind::Specimen:
    case Scene::Kind::Gradient:
      // Drawing here covers streams read without Prepare; m_base must exist before the rows below
      // use it.
      if (!Drawn()) DrawSpecimen();
      break;
  }
  // Raw = specimen · exposure · gain, plus noise, hot pixels saturated.
  const bool noisy = m_scene.kind == Scene::Kind::Specimen;
  // Factors in steps of 1 / 4096 of unit gain, given divided by 16 (see ExposeRow8).
  uint16_t factor[3];
  // Unit brightness and gain give 255 / 4095 × 4096 ≈ 255; the 65535 clamp is reached near 257
  // times unit gain.
  for (int c = 0; c < 3; ++c)
    factor[c] = static_cast<uint16_t>(
        std::clamp(m_brightness * m_gains[c] * 255.0 / kFullScale * 4096.0, 0.0, 65535.0));
  // The factor of every sample of an even and of an odd row.
  m_factors.resize(2 * static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) {
    // Even rows take the top Bayer pair, odd rows the bottom pair, by column parity.
    m_factors[x] = factor[m_geometry.bayer[x & 1]];
    m_factors[w + x] = factor[m_geometry.bayer[2 + (x & 1)]];
  }
  // Created once, at the first noisy frame, and reused by later frames.
  if (noisy && !m_noise) m_noise = std::make_unique<NoiseField>(m_seed, -3, 8);
  // Noiseless scenes pass a row of w zeros.
  if (!noisy) m_silence.assign(static_cast<size_t>(w), 0);
  // The specimen drifts two columns every eight frames (the Bayer phase stays); an empty
  // slide has nothing to drift.
  const bool drifting = noisy && m_scene.cells;
  // Frames 0-7 drift 0, frames 8-15 drift 2, and frame 256 wraps back to 0; even steps keep each
  // sample on its colour.
  const int drift = drifting ? static_cast<int>((frame / 8 * 2) % kDriftMargin) : 0;
  for (int y = 0; y < h; ++y) {
    const uint16_t* base = m_base->data() + static_cast<size_t>(y) * m_baseWidth + drift;
    const int8_t* noise = noisy ? m_noise->Row(frame, y, w) : m_silence.data();
    ExposeRow8(base, m_factors.data() + (y & 1) * static_cast<size_t>(w), noise,
               out + static_cast<size_t>(y) * w, w);
  }
  // Six hot pixels at places fixed by the seed, set to 255 after exposure on every frame.
  if (noisy) {
    for (int i = 0; i < 6; ++i) {
      const uint64_t r = Mix(m_seed + 77 + i);
      out[(r % static_cast<uint64_t>(h)) * w + ((r >> 24) % static_cast<uint64_t>(w))] = 255;
    }
  }
}

PacedStream::ReadOut FrameStream::ReadOutOf(uint64_t frame) const {
  // Frame k is read out from start + k periods to start + (k + 1) periods.
  const Clock::time_point begin = m_start + m_period * static_cast<int64_t>(frame);
  return {begin, begin + m_period};
}

// Jumps only when more than three whole frames behind, then to the newest complete frame: at frame
// 2 with 10 complete it takes 9; with 5 complete it stays at 2.
uint64_t FrameStream::CatchUp(uint64_t frame, Clock::time_point now) const {
  if (now <= m_start) return frame;
  const uint64_t complete = static_cast<uint64_t>((now - m_start) / m_period);
  return complete > frame + 3 ? complete - 1 : frame;
}

// The clock restarts after drawing, so frame 0 is still due a full period later.
void PacedStream::Prepare() {
  MutexLock lock(m_mutex);
  DrawOnce();
  // The first unit too: a restart's first frame is what a driver waits for hardest.
  if (UnitBytes() > 0) {
    Produce(m_unit);
    m_produced = true;
  }
  m_start = Clock::now();
}

bool PacedStream::Read(uint8_t* dst, size_t length, std::chrono::milliseconds timeout) {
  MutexLock lock(m_mutex);
  const auto deadline = Clock::now() + timeout;
  const uint64_t unitBytes = UnitBytes();
  // A stream with zero-byte units can send nothing.
  if (unitBytes == 0) return false;
  while (length > 0) {
    if (m_stopped) return false;
    const auto now = Clock::now();
    if (Exhausted(m_unit)) {
      if (now >= deadline) return false;
      m_wake.WaitUntil(m_mutex, deadline);
      continue;
    }
    // Catching up only between units keeps a reader from getting parts of two frames.
    if (m_offset == 0) {
      const uint64_t next = CatchUp(m_unit, now);
      if (next != m_unit) {
        m_unit = next;
        m_produced = false;
      }
    }
    // The first `want` bytes of the unit are there at begin + (end - begin) * want / bytes.
    const uint64_t want = m_offset + std::min<uint64_t>(length, unitBytes - m_offset);
    const ReadOut readOut = ReadOutOf(m_unit);
    const auto spanUs = static_cast<uint64_t>(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(readOut.end - readOut.begin)
               .count()));
    const auto ready = readOut.begin + std::chrono::microseconds(static_cast<int64_t>(
                                           (spanUs * want + unitBytes - 1) / unitBytes));
    // A stalled camera waits up to the deadline or until SetStalled or Stop wakes it; the loop
    // then checks again.
    if (m_stalled || now < ready) {
      if (now >= deadline) return false;
      m_wake.WaitUntil(m_mutex, m_stalled ? deadline : std::min(ready, deadline));
      continue;
    }
    // Produced once, when its bytes are first due; later parts of the unit reuse m_current.
    if (!m_produced) {
      Produce(m_unit);
      m_produced = true;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, unitBytes - m_offset));
    std::memcpy(dst, m_current.data() + m_offset, n);
    dst += n;
    length -= n;
    m_offset += n;
    if (m_offset == unitBytes) {
      ++m_unit;
      m_offset = 0;
      m_produced = false;
      ++m_delivered;
    }
  }
  return true;
}

// The flag is set under the lock and waiters are woken after it is released, so each waiting read
// re-checks it.
void PacedStream::SetStalled(bool stalled) {
  {
    MutexLock lock(m_mutex);
    m_stalled = stalled;
  }
  m_wake.NotifyAll();
}

// Every waiting and later read returns false once this is set.
void PacedStream::Stop() {
  {
    MutexLock lock(m_mutex);
    m_stopped = true;
  }
  m_wake.NotifyAll();
}

}  // namespace tesk::sim
