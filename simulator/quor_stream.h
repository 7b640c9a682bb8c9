#pragma once
// The Quor firmware's side of streaming: which field of the interlaced sensor each start
// delivers (the field-order map of the README), 12-bit samples packed two in three bytes,
// exposures from the timing registers, long exposures that deliver one field after the
// whole exposure, and the scene at 12 bits with the sensor's colour cast.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "simulator/camera_list.h"
#include "simulator/frame_stream.h"

namespace tesk::sim {

class NoiseField;

// What the registers and the settings packet ask of the sensor at a start.
struct QuorReadout {
  int columns = 0;
  int fieldRows = 0;             // rows a field holds
  int fields = 1;                // fields of the model
  std::vector<int> order;        // fields delivered in turn (cycled)
  bool once = false;             // long exposure: one field, then nothing
  double exposureMs = 0;         // light gathered per field
  double periodMs = 0;           // time from the start (or the last field) to a field
  double readOutMs = 0;          // the last part of the period, over which a field is read out
  std::array<double, 3> gains{1, 1, 1};  // red, green, blue: channel x global gain
  uint64_t FieldBytes() const { return static_cast<uint64_t>(columns) * fieldRows * 3 / 2; }
};

// Per-model timing of the sensors: frame lines, line length, pixel clock, field time.
struct QuorTiming {
  int frameLines = 0;
  int lineLength = 0;
  double pixelClock = 0;
  double FieldMs() const { return frameLines * lineLength * 1000.0 / pixelClock; }
  double LineMs() const { return lineLength * 1000.0 / pixelClock; }
};
QuorTiming QuorTimingOf(uint16_t sensorCode);

// The readout a start delivers, from register bank 0 and the channel registers of the last
// settings packet (red, green, green, blue).
QuorReadout QuorReadoutFor(const CameraSpec& cameraSpec, const std::array<uint32_t, 256>& bank0,
                           const std::array<uint16_t, 4>& channels);

// Packs 12-bit samples two to three bytes (an odd last sample is padded with 0).
void PackTwelveBit(const uint16_t* samples, size_t count, uint8_t* packed);

class QuorStream : public PacedStream {
 public:
  // timeScale: our milliseconds per millisecond of the camera (0.02 runs 50 times faster).
  // The camera's drawings, when given, are used and kept.
  QuorStream(const CameraSpec& cameraSpec, QuorReadout readout, Scene scene, double timeScale,
             uint64_t seed, std::shared_ptr<SceneDrawings> drawings = nullptr);
  ~QuorStream() override;

  // New gains or exposure while streaming show in the fields produced from now on.
  void Update(double exposureMs, const std::array<double, 3>& gains) TESK_EXCLUDES(m_mutex);

  // The samples of field `field` of delivery number `sequence`, unpacked (for tests).
  std::vector<uint16_t> FieldSamples(int field, uint64_t sequence) TESK_EXCLUDES(m_mutex);

 private:
  bool Drawn() const TESK_REQUIRES(m_mutex);
  void DrawScene() TESK_REQUIRES(m_mutex);
  void ProduceField(int field, uint64_t sequence) TESK_REQUIRES(m_mutex);
  Clock::time_point Ready(uint64_t sequence) const TESK_REQUIRES(m_mutex);
  // Sequence numbers: the deliveries since the start, each a field of the order in turn.
  uint64_t UnitBytes() const override TESK_REQUIRES(m_mutex);
  ReadOut ReadOutOf(uint64_t sequence) const override TESK_REQUIRES(m_mutex);
  uint64_t CatchUp(uint64_t sequence, Clock::time_point now) const override TESK_REQUIRES(m_mutex);
  bool Exhausted(uint64_t sequence) const override TESK_REQUIRES(m_mutex);
  void Produce(uint64_t sequence) override TESK_REQUIRES(m_mutex);
  void DrawOnce() override TESK_REQUIRES(m_mutex) {
    if (!Drawn()) DrawScene();
  }

  const CameraSpec m_spec;
  QuorReadout m_readout TESK_GUARDED_BY(m_mutex);
  const Scene m_scene;
  const double m_timeScale;  // ms of our time per ms of the camera's
  const uint64_t m_seed;
  const std::shared_ptr<SceneDrawings> m_drawings;
  // The scene at unit light, 12 bits, with a drift margin.
  SceneDrawings::Drawing m_base TESK_GUARDED_BY(m_mutex);
  int m_baseWidth TESK_GUARDED_BY(m_mutex) = 0;

  std::vector<uint16_t> m_samples TESK_GUARDED_BY(m_mutex);
  // Drawn at the first noisy field.
  std::unique_ptr<NoiseField> m_noise TESK_GUARDED_BY(m_mutex);
  // Per sample of a red-green row, then a green-blue row; and their saturation limits.
  std::vector<uint32_t> m_factors TESK_GUARDED_BY(m_mutex);
  std::vector<uint16_t> m_limits TESK_GUARDED_BY(m_mutex);
  std::vector<int8_t> m_silence TESK_GUARDED_BY(m_mutex);  // the noise of a noiseless scene
};

}  // namespace tesk::sim
