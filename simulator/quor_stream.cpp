#include "simulator/quor_stream.h"

#include "simulator/sensor_noise.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace tesk::sim {
namespace {

constexpr int kDriftMargin = 64;
constexpr int kTop = 4095;
constexpr double kReferenceMs = 50;  // exposure at which unit gain shows a quarter of the light
// The sensor's response per colour (red, green, blue): weak in red and blue, which the
// default colour gains of the models make up for roughly.
constexpr double kCast[3] = {0.6, 1.0, 0.55};

int FieldsOf(uint16_t code) { return code == 304 ? 2 : code == 336 ? 3 : 1; }
int GainBaseOf(uint16_t code) { return code == 272 ? 194 : code == 304 ? 227 : 115; }

uint64_t Scramble(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Colour of the Quor mosaic at a sensor position: even rows red, green; odd rows green, blue.
int ColourAt(int row, int column) { return (row & 1) + (column & 1); }

}  // namespace

QuorTiming QuorTimingOf(uint16_t code) {
  switch (code) {
    case 272: return {1068, 1790, 14318180};
    case 304: return {886, 2544, 22500000};
    case 336: return {750, 3032, 24000000};
  }
  return {};
}

QuorReadout QuorReadoutFor(const CameraSpec& cameraSpec, const std::array<uint32_t, 256>& bank0,
                           const std::array<uint16_t, 4>& channels) {
  QuorReadout r;
  const uint16_t code = cameraSpec.sensorCode;
  const QuorTiming timing = QuorTimingOf(code);
  r.fields = FieldsOf(code);
  r.columns = cameraSpec.columns;
  r.fieldRows = cameraSpec.rows / r.fields;
  const int shutter = static_cast<int>(bank0[99] >> 12);
  const int lines = std::max(1, timing.frameLines - shutter);
  const uint32_t readout = bank0[27];
  if (bank0[96] == 24) {
    // Long exposure: whole field times (register 98) and lines, then one field. Counter k
    // in register 27 takes field k + 1 (mod the fields), so that the counters 0, 1, ...
    // give the fields 1, 2, ..., 0 the streaming order starts with.
    const int frames = static_cast<int>(bank0[98] & 0xFFF);
    r.exposureMs = frames * timing.FieldMs() + lines * timing.LineMs();
    r.periodMs = r.exposureMs + timing.FieldMs();
    r.readOutMs = timing.FieldMs();
    r.once = true;
    r.order = {r.fields == 1 ? 0 : static_cast<int>(((readout & 0xFF) + 1) % r.fields)};
  } else {
    r.exposureMs = lines * timing.LineMs();
    r.periodMs = timing.FieldMs();
    r.readOutMs = r.periodMs;
    if (code == 272) r.order = {0};
    if (code == 304) {
      if (readout == 0x400008) r.order = {1, 0};
      if (readout == 0x200000) r.order = {0};  // quarter frame -2: the even rows
      if (readout == 0x200001) r.order = {1};  // quarter frame 2: the odd rows
    }
    if (code == 336) {
      if (readout == 0x600042) r.order = {1, 2, 0};
      if (readout == 0x200001) r.order = {0};  // video: rows 0, 3, 6, ...
    }
  }
  const int gainRegister = static_cast<int>(bank0[1]);
  const double global = std::pow(10.0, -(GainBaseOf(code) - gainRegister) * 0.001755);
  r.gains = {channels[0] / 511.0 * global, (channels[1] + channels[2]) / 1022.0 * global,
             channels[3] / 511.0 * global};
  return r;
}

TESK_SENSOR_WORK void PackTwelveBit(const uint16_t* samples, size_t count, uint8_t* packed) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four samples make six bytes: built in one word, stored at once.
    for (; i + 4 <= count; i += 4, packed += 6) {
      const uint64_t p0 = samples[i] & 0xFFF, p1 = samples[i + 1] & 0xFFF;
      const uint64_t p2 = samples[i + 2] & 0xFFF, p3 = samples[i + 3] & 0xFFF;
      const uint64_t word = (p0 >> 4) | ((p0 & 0x0F) | (p1 & 0x0F) << 4) << 8 | (p1 >> 4) << 16 |
                            (p2 >> 4) << 24 | ((p2 & 0x0F) | (p3 & 0x0F) << 4) << 32 | (p3 >> 4) << 40;
      std::memcpy(packed, &word, 6);
    }
  }
  for (; i < count; i += 2) {
    const unsigned p0 = samples[i] & 0xFFF, p1 = i + 1 < count ? samples[i + 1] & 0xFFF : 0;
    *packed++ = static_cast<uint8_t>(p0 >> 4);
    *packed++ = static_cast<uint8_t>((p0 & 0x0F) | ((p1 & 0x0F) << 4));
    *packed++ = static_cast<uint8_t>(p1 >> 4);
  }
}

QuorStream::QuorStream(const CameraSpec& cameraSpec, QuorReadout readout, Scene scene,
                       double timeScale, uint64_t seed, std::shared_ptr<SceneDrawings> drawings)
    : PacedStream(Clock::now()),
      m_spec(cameraSpec),
      m_readout(std::move(readout)),
      m_scene(scene),
      m_timeScale(timeScale),
      m_seed(seed),
      m_drawings(std::move(drawings)) {}

QuorStream::~QuorStream() = default;

// Light through a stained specimen: absorbing blobs over a bright field, each colour
// absorbed by its own amount, then the colour cast and the vignetting of the optics.
TESK_SENSOR_WORK void QuorStream::DrawScene() {
  const int w = m_spec.columns + kDriftMargin, h = m_spec.rows;
  m_baseWidth = w;
  const SceneDrawings::Key key{m_spec.columns, h,     kQuorBayer, kQuorReadout, m_scene.kind,
                               m_scene.cells,  m_seed};
  if (m_drawings) {
    if ((m_base = m_drawings->Find(key))) return;  // kept from an earlier start
  }
  std::vector<uint16_t> base(static_cast<size_t>(w) * h, 0);
  const bool specimen = m_scene.kind == Scene::Kind::Specimen;
  struct Blob {
    double x, y, sigma, depth;
  };
  std::vector<Blob> blobs;
  if (specimen) {
    uint64_t r = m_seed;
    const int count = 20 + static_cast<int>(Scramble(r) % 20);
    for (int i = 0; i < count; ++i) {
      r = Scramble(r);
      blobs.push_back({static_cast<double>(r % static_cast<uint64_t>(w)),
                       static_cast<double>((r >> 20) % static_cast<uint64_t>(h)),
                       h * (0.015 + ((r >> 40) % 100) / 100.0 * 0.03), 0.4 + ((r >> 50) % 8) / 10.0});
    }
  }
  constexpr double kAbsorb[3] = {0.35, 0.9, 0.5};  // pink and purple stains take green most
  const double cx = m_spec.columns / 2.0, cy = h / 2.0, corner = cx * cx + cy * cy;
  std::vector<double> density(static_cast<size_t>(w));
  const int columns = m_spec.columns;
  const bool marked = m_scene.Marked();
  for (int y = 0; y < h; ++y) {
    // The sensor's pixel (x, y) sees the scene's pixel (sx, sy), in the order the sensor
    // reads them out; a reversed column beyond the frame lands in the margin.
    const int sy = kQuorReadout.rowsReversed ? h - 1 - y : y;
    std::fill(density.begin(), density.end(), 0.0);
    for (const Blob& b : blobs) {
      const double dy = sy - b.y;
      if (std::abs(dy) > 3 * b.sigma) continue;
      const int x0 = std::max(0, static_cast<int>(b.x - 3 * b.sigma));
      const int x1 = std::min(w - 1, static_cast<int>(b.x + 3 * b.sigma));
      for (int x = x0; x <= x1; ++x) {
        const double dx = x - b.x;
        density[x] += b.depth * std::exp(-(dx * dx + dy * dy) / (2 * b.sigma * b.sigma));
      }
    }
    for (int x = 0; x < w; ++x) {
      const int c = ColourAt(y, x);
      const int sx = kQuorReadout.columnsReversed ? ((columns - 1 - x) % w + w) % w : x;
      double v;
      if (m_scene.kind == Scene::Kind::Gradient) {
        const double fx = static_cast<double>(sx) / w, fy = static_cast<double>(sy) / h;
        v = c == 0 ? fx : c == 1 ? fy : 1 - fx;
      } else {
        const double dx = (x % columns) - cx, dy = y - cy;
        const double vignette = specimen ? 1 - 0.3 * (dx * dx + dy * dy) / corner : 1;
        v = 0.8 * std::exp(-kAbsorb[c] * density[sx]) * (specimen ? kCast[c] : 1) * vignette;
      }
      if (marked &&
          SceneMark::Covers(static_cast<double>(sx) / columns, static_cast<double>(sy) / h))
        v *= SceneMark::kLight;
      base[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(std::clamp(v * kTop, 0.0, 4095.0));
    }
  }
  m_base = std::make_shared<const std::vector<uint16_t>>(std::move(base));
  if (m_drawings) m_drawings->Keep(key, m_base);
}

bool QuorStream::Drawn() const {
  return m_base || (m_scene.kind != Scene::Kind::Specimen && m_scene.kind != Scene::Kind::Gradient);
}

TESK_SENSOR_WORK void QuorStream::ProduceField(int field, uint64_t sequence) {
  const int w = m_readout.columns, rows = m_readout.fieldRows, n = m_readout.fields;
  m_samples.resize(static_cast<size_t>(w) * rows);
  uint16_t* out = m_samples.data();
  const Scene::Kind kind = m_scene.kind;
  if (!Drawn()) DrawScene();
  uint32_t factor[3];
  for (int c = 0; c < 3; ++c)
    factor[c] = static_cast<uint32_t>(std::clamp(
        m_readout.exposureMs / kReferenceMs * m_readout.gains[c] / 4 * 65536.0, 0.0, 4096.0 * 65536.0));
  const bool noisy = kind == Scene::Kind::Specimen;
  const int drift = noisy ? static_cast<int>((sequence / 8 * 2) % kDriftMargin) : 0;
  if (kind == Scene::Kind::Specimen || kind == Scene::Kind::Gradient) {
    // The factor of every sample of a red-green and of a green-blue row.
    m_factors.resize(2 * static_cast<size_t>(w));
    m_limits.resize(2 * static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
      m_factors[x] = factor[ColourAt(0, x)];
      m_factors[w + x] = factor[ColourAt(1, x)];
      m_limits[x] = SaturationLimit(m_factors[x]);
      m_limits[w + x] = SaturationLimit(m_factors[w + x]);
    }
    if (noisy && !m_noise) m_noise = std::make_unique<NoiseField>(m_seed, -16, 32);
    if (!noisy) m_silence.assign(static_cast<size_t>(w), 0);
  }
  for (int k = 0; k < rows; ++k) {
    const int y = field + k * n;  // sensor row
    uint16_t* row = out + static_cast<size_t>(k) * w;
    switch (kind) {
      case Scene::Kind::Uniform: {
        const int value[3] = {m_scene.red * 16, m_scene.green * 16, m_scene.blue * 16};
        for (int x = 0; x < w; ++x) row[x] = static_cast<uint16_t>(value[ColourAt(y, x)]);
        break;
      }
      case Scene::Kind::Coded:
        // Every sample names its sensor row and column parity; the first two name the
        // delivery, so tests can tell which field a row came from and when.
        for (int x = 0; x < w; ++x)
          row[x] = static_cast<uint16_t>(x < 2 ? sequence & 0xFFF : (y * 2 + (x & 1)) & 0xFFF);
        break;
      case Scene::Kind::Specimen:
      case Scene::Kind::Gradient: {
        const uint16_t* base = m_base->data() + static_cast<size_t>(y) * m_baseWidth + drift;
        // Each delivery has noise of its own, wherever its field's rows lie on the sensor.
        const int8_t* noise = noisy ? m_noise->Row(sequence, k, w) : m_silence.data();
        const size_t phase = (y & 1) * static_cast<size_t>(w);
        ExposeRow12(base, m_factors.data() + phase, m_limits.data() + phase, noise, row, w);
        break;
      }
    }
  }
  if (noisy) {
    // A few hot pixels, the same on every frame.
    for (int i = 0; i < 6; ++i) {
      const uint64_t r = Scramble(m_seed + 101 + i);
      const int y = static_cast<int>(r % static_cast<uint64_t>(m_spec.rows));
      const int x = static_cast<int>((r >> 24) % static_cast<uint64_t>(w));
      if (y % n == field) out[static_cast<size_t>(y / n) * w + x] = kTop;
    }
  }
  m_current.resize(m_readout.FieldBytes());
  PackTwelveBit(m_samples.data(), m_samples.size(), m_current.data());
}

std::vector<uint16_t> QuorStream::FieldSamples(int field, uint64_t sequence) {
  MutexLock lock(m_mutex);
  ProduceField(field, sequence);
  m_produced = false;
  return m_samples;
}

PacedStream::Clock::time_point QuorStream::Ready(uint64_t sequence) const {
  const double ms = m_readout.periodMs * m_timeScale * static_cast<double>(sequence + 1);
  return m_start + std::chrono::microseconds(static_cast<int64_t>(ms * 1000.0));
}

uint64_t QuorStream::UnitBytes() const {
  return m_readout.order.empty() ? 0 : m_readout.FieldBytes();
}

// A field is read out over the end of its period: the whole period while streaming, the
// field time after a long exposure.
PacedStream::ReadOut QuorStream::ReadOutOf(uint64_t sequence) const {
  const Clock::time_point end = Ready(sequence);
  const double readOutMs = std::min(m_readout.readOutMs, m_readout.periodMs) * m_timeScale;
  return {end - std::chrono::microseconds(static_cast<int64_t>(readOutMs * 1000.0)), end};
}

// Whole cycles are skipped, so that the field order stays.
uint64_t QuorStream::CatchUp(uint64_t sequence, Clock::time_point now) const {
  const uint64_t cycle = m_readout.order.size();
  if (m_readout.once || now <= Ready(sequence + 3 * cycle)) return sequence;
  while (now > Ready(sequence + 2 * cycle)) sequence += cycle;
  return sequence;
}

// A long exposure sends its one field; later reads time out.
bool QuorStream::Exhausted(uint64_t sequence) const { return m_readout.once && sequence > 0; }

void QuorStream::Produce(uint64_t sequence) {
  ProduceField(m_readout.order[sequence % m_readout.order.size()], sequence);
}

void QuorStream::Update(double exposureMs, const std::array<double, 3>& gains) {
  MutexLock lock(m_mutex);
  m_readout.exposureMs = exposureMs;
  m_readout.gains = gains;
}

}  // namespace tesk::sim
