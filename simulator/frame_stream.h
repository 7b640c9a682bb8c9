#pragma once
// The bulk stream of a streaming camera: raw Bayer frames, headerless and back to back,
// each complete at the frame period the sensor settings give.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/thread_annotations.h"

// The pixel work of the simulated sensor stands in for hardware outside the host. It touches
// only a stream's own buffers under the stream's lock, so the thread sanitizer's per-access
// instrumentation is left out of it: a sanitized build on a busy machine then still sends
// each frame in far less than the drivers' frame waits, as a camera would.
#define TESK_SENSOR_WORK __attribute__((no_sanitize("thread")))

namespace tesk::sim {

class NoiseField;

// Colour of the four sites of a 2 x 2 Bayer cell: [even row even column, even row odd
// column, odd row even column, odd row odd column]; 0 red, 1 green, 2 blue.
using BayerCell = std::array<uint8_t, 4>;
inline constexpr BayerCell kWelkBayer = {1, 0, 2, 1};  // G R / B G
inline constexpr BayerCell kTarnBayer = {2, 1, 1, 0};  // B G / G R
inline constexpr BayerCell kQuorBayer = {0, 1, 1, 2};  // R G / G B

// The order in which a family's sensor reads its pixels out, against the scene as drawn
// (first row at the top, first column at the left): a Tarn sensor sends the scene as it
// lies; a Welk or Quor sensor sees it turned by 180 degrees, as through the inverting optics
// of a microscope's camera port (first row at the scene's bottom, each row right to left).
// Every user of the drivers reads their top-down rows as a bottom-up bitmap, so that at the
// family's driver flips at which its user has flipped nothing
// (drivers/records/driver_table.h) the picture is the scene upright.
struct Readout {
  bool columnsReversed = false;
  bool rowsReversed = false;
  bool operator==(const Readout&) const = default;
};
inline constexpr Readout kWelkReadout = {true, true};
inline constexpr Readout kTarnReadout = {false, false};
inline constexpr Readout kQuorReadout = {true, true};

// The mark on a specimen or gradient scene: a dark letter F near the scene's top-left
// corner, whose place and shape tell the scene upright from any mirror of it, on the screen
// and in a test. fx, fy: the position as a fraction of the scene's width and height.
struct SceneMark {
  static constexpr double kLeft = 0.06, kTop = 0.06, kRight = 0.22, kBottom = 0.36;
  // The share of the light the mark lets through: dark enough to stand out anywhere, light
  // enough that no sample under it is clipped at black, where the noise would be skewed.
  static constexpr double kLight = 0.25;
  static bool Covers(double fx, double fy) {
    if (fx < kLeft || fx >= kRight || fy < kTop || fy >= kBottom) return false;
    const bool stem = fx < 0.10;
    const bool topBar = fy < 0.11;
    const bool middleBar = fy >= 0.19 && fy < 0.24 && fx < 0.18;
    return stem || topBar || middleBar;
  }
};

// What the camera looks at.
struct Scene {
  enum class Kind {
    Specimen,  // a stained specimen on a bright field, drifting slowly
    Uniform,   // every site of a colour has that colour's raw value (no noise, no shading)
    Coded,     // frame k, byte i: the first 4 bytes hold k, then (k + i) mod 251
    Gradient,  // a smooth colour gradient without noise
  };
  Kind kind = Kind::Specimen;
  uint8_t red = 0, green = 0, blue = 0;  // Uniform
  // Specimen: false leaves the slide empty, an evenly lit field seen through the same
  // optics and sensor (cast, vignetting, noise, hot pixels, brightness), which is what a
  // flat-field fit is meant to be given. Honoured by the Welk and Tarn streams.
  bool cells = true;
  // A specimen on its slide and the gradient carry the mark; an empty slide does not.
  bool Marked() const { return kind == Kind::Gradient || (kind == Kind::Specimen && cells); }
};

// What a camera looks at, drawn once: the slide does not change when the sensor restarts,
// and drawing it costs far more than a frame. Each camera keeps the drawings of its last few
// stream sizes, so that switching between video and full frames draws nothing. Thread-safe.
class SceneDrawings {
 public:
  using Drawing = std::shared_ptr<const std::vector<uint16_t>>;
  struct Key {
    int width = 0, height = 0;
    BayerCell bayer{};
    Readout readout{};
    Scene::Kind kind = Scene::Kind::Specimen;
    bool cells = true;
    uint64_t seed = 0;
    bool operator==(const Key&) const = default;
  };
  Drawing Find(const Key& key) const TESK_EXCLUDES(m_mutex);
  void Keep(const Key& key, Drawing drawing) TESK_EXCLUDES(m_mutex);

 private:
  static constexpr size_t kKept = 4;
  mutable Mutex m_mutex;
  std::vector<std::pair<Key, Drawing>> m_kept TESK_GUARDED_BY(m_mutex);  // newest last
};

struct StreamGeometry {
  int width = 0;  // raw samples a row
  int height = 0;
  BayerCell bayer = kWelkBayer;
  Readout readout{};  // of the sensor rows and columns the frame holds
  uint64_t FrameBytes() const { return static_cast<uint64_t>(width) * height; }
};

// What a bulk read reads: the bytes a streaming camera sends.
class BulkSource {
 public:
  virtual ~BulkSource() = default;
  // Reads the next `length` bytes into dst, waiting for them at most `timeout`.
  virtual bool Read(uint8_t* dst, size_t length, std::chrono::milliseconds timeout) = 0;
  // Draws the scene and the first frame, then starts the frame clock. The start request
  // calls it outside the bus lock, so that this work (seconds on a loaded machine under a
  // sanitizer) delays the start, as a camera's power-up would, never a frame: the drivers
  // wait for frames against a clock. Without it both are done at the first read.
  virtual void Prepare() = 0;
  virtual void Stop() = 0;
  virtual void SetStalled(bool stalled) = 0;
  virtual uint64_t FramesDelivered() const = 0;
};

// A stream the sensor fills unit by unit (a frame, or a field of the Quor sensors): each
// unit is read out over its read-out time, its first bytes there as the read-out begins and
// the whole of it at its end, and the read-out of the next follows at once, as on the wire
// (a reader whose reads end a packet into the next unit waits for those bytes, not a
// period). A reader far behind the camera finds only the newest units in its buffer.
class PacedStream : public BulkSource {
 public:
  // Reads the next `length` bytes of the stream into dst, waiting for them at most
  // `timeout`; false when they do not come (stalled or stopped camera).
  bool Read(uint8_t* dst, size_t length, std::chrono::milliseconds timeout) final
      TESK_EXCLUDES(m_mutex);
  void Prepare() final TESK_EXCLUDES(m_mutex);
  void SetStalled(bool stalled) final TESK_EXCLUDES(m_mutex);
  void Stop() final TESK_EXCLUDES(m_mutex);  // ends every read under way
  uint64_t FramesDelivered() const final { return m_delivered; }

 protected:
  using Clock = std::chrono::steady_clock;
  struct ReadOut {
    Clock::time_point begin, end;
  };
  explicit PacedStream(Clock::time_point start) : m_start(start) {}

  // The bytes of a unit (0: the stream sends nothing).
  virtual uint64_t UnitBytes() const TESK_REQUIRES(m_mutex) = 0;
  // When unit `unit` is read out.
  virtual ReadOut ReadOutOf(uint64_t unit) const TESK_REQUIRES(m_mutex) = 0;
  // The unit a reader at `now` takes next in place of `unit`, which it has not begun.
  virtual uint64_t CatchUp(uint64_t unit, Clock::time_point now) const TESK_REQUIRES(m_mutex) = 0;
  // True when no unit `unit` comes (the camera sends no more until restarted).
  virtual bool Exhausted(uint64_t /*unit*/) const TESK_REQUIRES(m_mutex) { return false; }
  // Fills m_current with unit `unit`.
  virtual void Produce(uint64_t unit) TESK_REQUIRES(m_mutex) = 0;
  // Draws what the camera looks at, unless that is drawn already.
  virtual void DrawOnce() TESK_REQUIRES(m_mutex) = 0;

  // Guards the stream's state and that of the subclasses; the sensor work runs under it.
  Mutex m_mutex;
  CondVar m_wake;
  Clock::time_point m_start TESK_GUARDED_BY(m_mutex);
  uint64_t m_unit TESK_GUARDED_BY(m_mutex) = 0;      // unit being read
  bool m_produced TESK_GUARDED_BY(m_mutex) = false;  // m_current holds unit m_unit
  std::vector<uint8_t> m_current TESK_GUARDED_BY(m_mutex);

 private:
  bool m_stopped TESK_GUARDED_BY(m_mutex) = false;
  bool m_stalled TESK_GUARDED_BY(m_mutex) = false;
  uint64_t m_offset TESK_GUARDED_BY(m_mutex) = 0;  // bytes of m_unit already read
  std::atomic<uint64_t> m_delivered{0};
};

class FrameStream : public PacedStream {
 public:
  // Frames are produced at `period`, each read out over its period. `seed` makes the noise
  // differ per camera and repeat per run. The camera's drawings, when given, are used and
  // kept.
  FrameStream(StreamGeometry geometry, std::chrono::microseconds period, Scene scene,
              uint64_t seed, std::shared_ptr<SceneDrawings> drawings = nullptr);
  ~FrameStream() override;

  void SetBrightness(double brightness, const std::array<double, 3>& channelGains)
      TESK_EXCLUDES(m_mutex);

 private:
  uint64_t UnitBytes() const override TESK_REQUIRES(m_mutex) { return m_geometry.FrameBytes(); }
  ReadOut ReadOutOf(uint64_t frame) const override TESK_REQUIRES(m_mutex);
  uint64_t CatchUp(uint64_t frame, Clock::time_point now) const override TESK_REQUIRES(m_mutex);
  void Produce(uint64_t frame) override TESK_REQUIRES(m_mutex);
  void DrawOnce() override TESK_REQUIRES(m_mutex) {
    if (!Drawn()) DrawSpecimen();
  }
  bool Drawn() const TESK_REQUIRES(m_mutex);
  void DrawSpecimen() TESK_REQUIRES(m_mutex);

  const StreamGeometry m_geometry;
  const std::chrono::microseconds m_period;
  const Scene m_scene;
  const uint64_t m_seed;
  const std::shared_ptr<SceneDrawings> m_drawings;
  // Specimen at unit brightness, 8.8 fixed point, with margin.
  SceneDrawings::Drawing m_base TESK_GUARDED_BY(m_mutex);
  int m_baseWidth TESK_GUARDED_BY(m_mutex) = 0;

  double m_brightness TESK_GUARDED_BY(m_mutex) = 1.0;
  std::array<double, 3> m_gains TESK_GUARDED_BY(m_mutex) = {1.0, 1.0, 1.0};
  // Drawn at the first noisy frame.
  std::unique_ptr<NoiseField> m_noise TESK_GUARDED_BY(m_mutex);
  // Per sample of an even row, then of an odd row.
  std::vector<uint16_t> m_factors TESK_GUARDED_BY(m_mutex);
  std::vector<int8_t> m_silence TESK_GUARDED_BY(m_mutex);  // the noise of a noiseless scene
};

}  // namespace tesk::sim
