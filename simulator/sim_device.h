#pragma once
// One simulated camera: its firmware's answers to the kernel-driver contract and the
// sensor register file behind them. Every request is checked byte by byte; a malformed
// one fails and is reported as a violation, so the simulator checks the libraries' side
// of the contract.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simulator/camera_list.h"
#include "simulator/frame_stream.h"

namespace tesk::sim {

// The answer of the firmware to one control call.
struct Answer {
  bool ok = false;
  uint32_t returned = 0;
  bool answered = false;  // the output block carries an answer (else it was data sent)
  std::string violation;  // set when the request broke the contract
  // A bulk read: the caller reads `returned` bytes from this stream (outside any lock).
  std::shared_ptr<BulkSource> stream;
  // A start: the caller prepares this new stream (outside any lock) before answering.
  std::shared_ptr<BulkSource> started;
};

class Firmware;

class SimDevice {
 public:
  explicit SimDevice(CameraSpec cameraSpec);
  ~SimDevice();
  SimDevice(SimDevice&&) noexcept;
  SimDevice& operator=(SimDevice&&) noexcept;

  const CameraSpec& ModelSpec() const { return m_spec; }

  // One control call. `in` is a copy of the input block; `out` holds the caller's output
  // block of outLen bytes on entry (the data of host-to-device requests) and the answer
  // on return; for bulk reads it stays empty and the answer names the stream to read.
  Answer Ioctl(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
               uint32_t outLen);
  static bool IsBulkRead(uint32_t code, const uint8_t* in, uint32_t inLen);

  // Sensor registers: 8-bit (Tarn), 16-bit (Welk); Quor by bank (24-bit values).
  uint32_t Register(uint8_t address) const;
  uint32_t QuorRegister(int bank, uint8_t address) const;
  bool Streaming() const { return m_streaming; }
  int StartCount() const { return m_starts; }
  const std::vector<uint8_t>& LastBulkWrite() const { return m_lastBulkWrite; }
  uint32_t TransferSize() const { return m_transferSize; }

  // Streaming: what the camera looks at, how fast time runs for it (tests run frames
  // faster), a stalled bulk endpoint, and an unplug that ends reads under way.
  void SetScene(const Scene& scene) { m_scene = scene; }
  void SetTimeScale(double scale) { m_timeScale = scale; }
  void SetStalled(bool stalled);
  void Unplugged();
  // The stream of the last start (null before the first).
  std::shared_ptr<BulkSource> Stream() const;
  // Frame period and exposure (ms) the sensor settings give.
  double FramePeriodMs() const;
  double ExposureMs() const;

 private:
  Answer RequestStyle(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                      uint32_t outLen);
  Answer TransferStyle(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                       uint32_t outLen);
  Answer VendorIn(uint8_t request, uint16_t value, uint8_t* data, uint32_t length);
  Answer VendorOut(uint8_t request, uint16_t value, const uint8_t* data, uint32_t length);
  Answer BulkOut(const uint8_t* data, uint32_t length);
  Answer BulkIn(uint32_t length);
  void StopStream();

  CameraSpec m_spec;
  std::unique_ptr<Firmware> m_firmware;
  bool m_streaming = false;
  int m_starts = 0;
  uint32_t m_transferSize = 0;
  std::vector<uint8_t> m_lastBulkWrite;
  Scene m_scene;
  double m_timeScale = 1.0;
  bool m_stalled = false;
};

}  // namespace tesk::sim
