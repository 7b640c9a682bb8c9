// The Quor firmware: two banks of 24-bit registers written through one request, a model
// descriptor, a settings packet with the channel gains, and the interlaced field stream.
#include "platform/endian.h"
#include "simulator/firmware.h"
#include "simulator/quor_stream.h"

namespace tesk::sim {
namespace {

// Emulates the Quor control protocol: register writes land in one of two banks chosen through
// address 127, bank 0 feeds QuorReadoutFor together with the channel gains of the last settings
// packet, and Start builds a QuorStream that later writes keep updating.
class QuorFirmware final : public StreamingFirmware<QuorStream> {
 public:
  using StreamingFirmware::StreamingFirmware;

  // The mask keeps the bank index at 0 or 1.
  uint32_t BankRegister(int bank, uint8_t address) const override { return m_banks[bank & 1][address]; }

  Answer VendorIn(uint8_t request, uint16_t value, uint8_t* data, uint32_t length) override {
    if (request != kRequestModelDescriptor) return NotFor("device-to-host", request);
    if (value != 0 || length != 7) return Violation("model descriptor read needs value 0 and 7 bytes");
    // The reply is two letters, the bytes 1 and 0, the sensor code little-endian in bytes 4 and 5,
    // then a zero byte.
    data[0] = 'Q';
    data[1] = 'R';
    data[2] = 1;
    data[3] = 0;
    StoreLE16(data + 4, m_spec.sensorCode);
    data[6] = 0;
    return Answered(7);
  }

  Answer VendorOut(uint8_t request, uint16_t, const uint8_t* data, uint32_t length,
                   bool* stopped) override {
    if (request != kRequestQuorRegister) return NotFor("host-to-device", request);
    if (length != 4) return Violation("Quor register write needs 4 bytes");
    const uint8_t address = data[0];
    // Bytes 1 to 3 form a little-endian 24-bit value: 0x34, 0x12, 0x01 give 0x011234.
    const uint32_t v = data[1] | (data[2] << 8) | (static_cast<uint32_t>(data[3]) << 16);
    if (address > 127) return Violation("Quor register address " + std::to_string(address));
    // Address 127 is never stored; it only picks the bank for later writes.
    if (address == 127) {
      if (v > 1) return Violation("Quor register bank " + std::to_string(v));
      m_bank = static_cast<uint8_t>(v);
      return Done(4);
    }
    // Only bank 0 reaches the readout; bank 1 values are kept just for BankRegister.
    m_banks[m_bank][address] = v;
    if (m_bank == 0) {
      // Gains and shutter show in the fields produced next.
      if (m_stream) {
        const QuorReadout now = QuorReadoutFor(m_spec, m_banks[0], m_channels);
        // A long exposure keeps the exposure that Start set, so only the gains change.
        if (!now.once) m_exposureMs = now.exposureMs;  // a streaming shutter change shows
        m_stream->Update(m_exposureMs, now.gains);
      }
      // The stop is reported after the stream has taken the new values.
      if (address == 0 && v == 3) *stopped = true;  // sensor stop
    }
    return Done(4);
  }

  std::string AcceptStart(const uint8_t*, uint32_t length) override {
    if (length != 1) return "Quor start needs one byte";
    return {};
  }

  std::string AcceptBulkWrite(const uint8_t* data, uint32_t length) override {
    if (length != 16) return "Quor settings packet of " + std::to_string(length) + " bytes";
    // The expected height is per field: a model with code 304 has 2 fields, so bytes 2 and 3 must
    // hold rows / 2 - 1.
    const int fields = m_spec.sensorCode == 304 ? 2 : m_spec.sensorCode == 336 ? 3 : 1;
    if (LoadLE16(data) != m_spec.columns - 1 || LoadLE16(data + 2) != m_spec.rows / fields - 1)
      return "Quor settings packet frame size";
    for (int ch = 0; ch < 4; ++ch) {
      const uint16_t v = LoadLE16(data + 4 + 2 * ch);
      if (v < 511 || v > 4095) return "Quor gain channel " + std::to_string(v);
    }
    if (data[12] > fields) return "Quor readout byte " + std::to_string(data[12]);
    if (!AllBytes(data + 13, 3, 0)) return "Quor settings packet tail";
    // Gains are stored only after every check passes, so a rejected packet leaves the old ones.
    for (int ch = 0; ch < 4; ++ch) m_channels[ch] = LoadLE16(data + 4 + 2 * ch);
    if (m_stream) {
      // Gains change at once; the exposure stays what the start programmed.
      m_stream->Update(m_exposureMs, QuorReadoutFor(m_spec, m_banks[0], m_channels).gains);
    }
    return {};
  }

  std::shared_ptr<BulkSource> Start(const Scene& scene, double timeScale, bool stalled,
                                    uint64_t seed) override {
    QuorReadout readout = QuorReadoutFor(m_spec, m_banks[0], m_channels);
    // Remembered so that later register writes resend this exposure unless a streaming shutter
    // change replaces it.
    m_exposureMs = readout.exposureMs;
    return Begin(std::make_shared<QuorStream>(m_spec, std::move(readout), scene, timeScale, seed,
                                              m_drawings),
                 stalled);
  }

  double FramePeriodMs() const override {
    return m_spec.sensorCode == 272 ? 133 : m_spec.sensorCode == 304 ? 100.17 : 94.75;
  }
  double ExposureMs() const override { return 50; }

 private:
  std::array<std::array<uint32_t, 256>, 2> m_banks{};
  uint8_t m_bank = 0;
  // 511 in every channel gives a channel gain of 1 in QuorReadoutFor.
  std::array<uint16_t, 4> m_channels{511, 511, 511, 511};  // of the last settings packet
  double m_exposureMs = 0;
};

}  // namespace

std::unique_ptr<Firmware> MakeQuorFirmware(const CameraSpec& cameraSpec) {
  return std::make_unique<QuorFirmware>(cameraSpec);
}

}  // namespace tesk::sim
