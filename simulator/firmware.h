#pragma once
// What differs between the families' firmware: the sensor registers and how they are read
// and written, the packets a start needs, the geometry and timing of the frames and the
// stream that carries them. The device (sim_device.h) keeps what the families share: the
// two request styles of the kernel driver, the identity, the start and stop bookkeeping.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "simulator/camera_list.h"
#include "simulator/frame_stream.h"
#include "simulator/sim_device.h"

namespace tesk::sim {

inline constexpr uint8_t kRequestStart = 0xB3;
inline constexpr uint8_t kRequestQuorRegister = 0xB5;
inline constexpr uint8_t kRequestSensorRegister = 0xB7;
inline constexpr uint8_t kRequestWelkStop = 0xB8;
inline constexpr uint8_t kRequestIdentity = 0xB9;
inline constexpr uint8_t kRequestModelDescriptor = 0xBF;

inline Answer Violation(std::string text) { return Answer{false, 0, false, std::move(text), nullptr, nullptr}; }
inline Answer Done(uint32_t returned) { return Answer{true, returned, false, {}, nullptr, nullptr}; }
inline Answer Answered(uint32_t returned) { return Answer{true, returned, true, {}, nullptr, nullptr}; }
std::string Hex(unsigned v);
bool AllBytes(const uint8_t* data, uint32_t length, uint8_t value);

class Firmware {
 public:
  explicit Firmware(const CameraSpec& cameraSpec) : m_spec(cameraSpec) {}
  virtual ~Firmware() = default;

  // Welk speaks the transfer style of the kernel driver, the others the request style.
  virtual bool TransferStyle() const { return false; }
  // Sensor registers: 8-bit (Tarn), 16-bit (Welk); Quor by bank (24-bit values).
  uint32_t Register(uint8_t address) const { return m_regs[address]; }
  virtual uint32_t BankRegister(int bank, uint8_t address) const;

  // Device-to-host requests other than the identity.
  virtual Answer VendorIn(uint8_t request, uint16_t value, uint8_t* data, uint32_t length);
  // Host-to-device requests other than start and stop; *stopped tells that the write
  // stopped the sensor.
  virtual Answer VendorOut(uint8_t request, uint16_t value, const uint8_t* data, uint32_t length,
                           bool* stopped);
  // The start request: empty when the camera may start, else what was wrong.
  virtual std::string AcceptStart(const uint8_t* data, uint32_t length) = 0;
  // The stop request, which only Welk has.
  virtual std::string AcceptStop(uint32_t length);
  // A bulk write (start, line, window or settings packet): empty when well formed.
  virtual std::string AcceptBulkWrite(const uint8_t* data, uint32_t length) = 0;
  // A bulk read: empty when the camera may be read now.
  virtual std::string CheckBulkRead(bool streaming) const;

  // Streaming: a new stream for a start (not yet prepared), the one running, and stop.
  virtual std::shared_ptr<BulkSource> Start(const Scene& scene, double timeScale, bool stalled,
                                            uint64_t seed) = 0;
  virtual std::shared_ptr<BulkSource> Stream() const = 0;
  virtual void Stop() = 0;
  virtual void SetStalled(bool stalled) = 0;

  // Frame period and exposure (ms) the sensor settings give.
  virtual double FramePeriodMs() const = 0;
  virtual double ExposureMs() const = 0;

 protected:
  Answer NotFor(const char* direction, uint8_t request) const;

  CameraSpec m_spec;
  std::array<uint32_t, 256> m_regs{};
};

// The stream of the current start, of a family's own stream type, and the camera's scene
// drawings, which outlive its starts.
template <typename StreamType>
class StreamingFirmware : public Firmware {
 public:
  using Firmware::Firmware;
  std::shared_ptr<BulkSource> Stream() const override { return m_stream; }
  void Stop() override {
    if (m_stream) m_stream->Stop();
    m_stream.reset();
  }
  void SetStalled(bool stalled) override {
    if (m_stream) m_stream->SetStalled(stalled);
  }

 protected:
  // Replaces the stream by a new one, stalled when the camera's endpoint is.
  std::shared_ptr<BulkSource> Begin(std::shared_ptr<StreamType> stream, bool stalled) {
    Stop();
    m_stream = std::move(stream);
    if (stalled) m_stream->SetStalled(true);
    return m_stream;
  }

  std::shared_ptr<StreamType> m_stream;
  std::shared_ptr<SceneDrawings> m_drawings = std::make_shared<SceneDrawings>();
};

std::unique_ptr<Firmware> MakeTarnFirmware(const CameraSpec& cameraSpec);
std::unique_ptr<Firmware> MakeWelkFirmware(const CameraSpec& cameraSpec);
std::unique_ptr<Firmware> MakeQuorFirmware(const CameraSpec& cameraSpec);

}  // namespace tesk::sim
