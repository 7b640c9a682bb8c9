#pragma once
// The bulk stream of a streaming camera: raw Bayer frames, headerless and back to back,
// each complete at the frame period the sensor settings give.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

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
    Scene::Kind kind = Scene::Kind::Specimen;
    bool cells = true;
    uint64_t seed = 0;
    bool operator==(const Key&) const = default;
  };
  Drawing Find(const Key& key) const;
  void Keep(const Key& key, Drawing drawing);

 private:
  static constexpr size_t kKept = 4;
  mutable std::mutex m_mutex;
  std::vector<std::pair<Key, Drawing>> m_kept;  // newest last
};

struct StreamGeometry {
  int width = 0;  // raw samples a row
  int height = 0;
  BayerCell bayer = kWelkBayer;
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

class FrameStream : public BulkSource {
 public:
  // Frames are produced at `period`, each read out over its period (its first bytes come
  // as the frame before ends, the whole of it at its period's end); `brightness` scales the specimen (1 = a well exposed
  // bright field). `seed` makes the noise differ per camera and repeat per run. The
  // camera's drawings, when given, are used and kept.
  FrameStream(StreamGeometry geometry, std::chrono::microseconds period, Scene scene,
              uint64_t seed, std::shared_ptr<SceneDrawings> drawings = nullptr);
  ~FrameStream() override;

  // Reads the next `length` bytes of the stream into dst, waiting for them at most
  // `timeout`; false when they do not come (stalled or stopped camera).
  bool Read(uint8_t* dst, size_t length, std::chrono::milliseconds timeout) override;
  void Prepare() override;

  void SetBrightness(double brightness, const std::array<double, 3>& channelGains);
  void SetStalled(bool stalled) override;
  void Stop() override;  // ends every read under way
  uint64_t FramesDelivered() const override { return m_delivered; }

 private:
  void Produce(uint64_t frame);
  bool Drawn() const;
  void DrawSpecimen();

  const StreamGeometry m_geometry;
  const std::chrono::microseconds m_period;
  const Scene m_scene;
  const uint64_t m_seed;
  std::chrono::steady_clock::time_point m_start;  // guarded by m_mutex
  const std::shared_ptr<SceneDrawings> m_drawings;
  SceneDrawings::Drawing m_base;  // specimen at unit brightness, 8.8 fixed point, with margin
  int m_baseWidth = 0;

  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopped = false;
  bool m_stalled = false;
  double m_brightness = 1.0;
  std::array<double, 3> m_gains{1.0, 1.0, 1.0};
  uint64_t m_frame = 0;    // frame being read
  uint64_t m_offset = 0;   // bytes of it already read
  bool m_produced = false;  // m_current holds frame m_frame
  std::vector<uint8_t> m_current;
  std::unique_ptr<NoiseField> m_noise;  // drawn at the first noisy frame
  std::vector<uint16_t> m_factors;      // per sample of an even row, then of an odd row
  std::vector<int8_t> m_silence;       // the noise of a noiseless scene
  std::atomic<uint64_t> m_delivered{0};
};

}  // namespace tesk::sim
