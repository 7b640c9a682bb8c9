#pragma once
// The bulk stream of a streaming camera: raw Bayer frames, headerless and back to back,
// each complete at the frame period the sensor settings give.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tesk::sim {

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
  virtual void Stop() = 0;
  virtual void SetStalled(bool stalled) = 0;
  virtual uint64_t FramesDelivered() const = 0;
};

class FrameStream : public BulkSource {
 public:
  // Frames are produced at `period`; `brightness` scales the specimen (1 = a well exposed
  // bright field). `seed` makes the noise differ per camera and repeat per run.
  FrameStream(StreamGeometry geometry, std::chrono::microseconds period, Scene scene,
              uint64_t seed);

  // Reads the next `length` bytes of the stream into dst, waiting for them at most
  // `timeout`; false when they do not come (stalled or stopped camera).
  bool Read(uint8_t* dst, size_t length, std::chrono::milliseconds timeout) override;

  void SetBrightness(double brightness, const std::array<double, 3>& channelGains);
  void SetStalled(bool stalled) override;
  void Stop() override;  // ends every read under way
  uint64_t FramesDelivered() const override { return m_delivered; }

 private:
  void Produce(uint64_t frame);
  void DrawSpecimen();

  const StreamGeometry m_geometry;
  const std::chrono::microseconds m_period;
  const Scene m_scene;
  const uint64_t m_seed;
  const std::chrono::steady_clock::time_point m_start;
  std::vector<uint16_t> m_base;  // specimen at unit brightness, 8.8 fixed point, with margin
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
  std::atomic<uint64_t> m_delivered{0};
};

}  // namespace tesk::sim
