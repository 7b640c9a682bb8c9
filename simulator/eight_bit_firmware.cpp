// The firmware of the two 8-bit families: one register file, a frame stream whose
// brightness follows the exposure and gain registers, and the family's own registers,
// packets and timing.
#include <algorithm>
#include <cstring>

#include "platform/endian.h"
#include "simulator/firmware.h"

namespace tesk::sim {
namespace {

constexpr double kReferenceExposureMs = 150;  // a bright field fills the sensor at this

// Base of both 8-bit families. It accepts a start control of exactly ten 0xFF bytes, builds the
// frame stream from the subclass's Geometry and FramePeriodMs, and feeds the stream a brightness
// that register writes refresh through UpdateBrightness.
class EightBitFirmware : public StreamingFirmware<FrameStream> {
 public:
  using StreamingFirmware::StreamingFirmware;

  std::string AcceptStart(const uint8_t* data, uint32_t length) override {
    // Subclasses call this first and then add their own conditions. An empty string means
    // accepted; any other text is the reason for refusal.
    if (length != 10 || !AllBytes(data, length, 0xFF)) return "start needs ten bytes of 0xFF";
    return {};
  }

  std::shared_ptr<BulkSource> Start(const Scene& scene, double timeScale, bool stalled,
                                    uint64_t seed) override {
    // The period in whole microseconds: a 149.65 ms undecimated 2a1tq frame at timeScale 0.5 gives
    // 74825 µs. Geometry and period are read from the registers only here; later writes reach the
    // stream only through SetBrightness.
    const auto period =
        std::chrono::microseconds(static_cast<int64_t>(FramePeriodMs() * 1000.0 * timeScale));
    auto started = Begin(std::make_shared<FrameStream>(Geometry(), period, scene, seed, m_drawings),
                         stalled);
    // Runs after Begin so the new stream starts with the brightness of the registers as they
    // stand; UpdateBrightness does nothing while m_stream is empty.
    UpdateBrightness();
    return started;
  }

 protected:
  virtual StreamGeometry Geometry() const = 0;
  // Red, green and blue gains the registers give.
  virtual std::array<double, 3> Gains() const = 0;

  void UpdateBrightness() {
    // Exposure is taken relative to the 150 ms reference. A 2a1tq's power-on 512 lines give about
    // 49.5 ms, a factor near 0.33.
    if (m_stream) m_stream->SetBrightness(ExposureMs() / kReferenceExposureMs, Gains());
  }
};

// Tarn: 8-bit registers, a start packet on the bulk pipe, decimation by a register bit.
class TarnFirmware final : public EightBitFirmware {
 public:
  // Reset at construction sets the power-on values, including the identification bytes from the
  // spec.
  explicit TarnFirmware(const CameraSpec& cameraSpec) : EightBitFirmware(cameraSpec) { Reset(); }

  Answer VendorIn(uint8_t request, uint16_t value, uint8_t* data, uint32_t length) override {
    if (request != kRequestSensorRegister) return NotFor("device-to-host", request);
    // Addresses above 0xFF are refused. The length check that follows also refuses a 2-byte read
    // at 0xFF, which would run past the 256 registers.
    if (value > 0xFF) return Violation("register address " + Hex(value));
    // A read runs over consecutive 8-bit registers.
    if (length < 1 || length > 2 || value + length > 256)
      return Violation("Tarn register read of " + std::to_string(length) + " bytes");
    // Reading 2 bytes at 0x0A returns both identification registers.
    for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(m_regs[value + i]);
    return Answered(length);
  }

  Answer VendorOut(uint8_t request, uint16_t value, const uint8_t* data, uint32_t length,
                   bool*) override {
    if (request != kRequestSensorRegister) return NotFor("host-to-device", request);
    if (value > 0xFF) return Violation("register address " + Hex(value));
    if (length != 1) return Violation("Tarn register write needs 1 byte");
    if (value == 0x0A || value == 0x0B) return Done(1);  // identification is read-only
    if (value == 0x12 && (data[0] & 0x80)) {
      Reset();  // the reset bit clears itself
      return Done(1);
    }
    // Every other register stores the byte, and brightness is recomputed. Decimation via bit 0x40
    // of 0x12 changes Geometry only for the next start.
    m_regs[value] = data[0];
    UpdateBrightness();
    return Done(1);
  }

  std::string AcceptStart(const uint8_t* data, uint32_t length) override {
    if (std::string problem = EightBitFirmware::AcceptStart(data, length); !problem.empty())
      return problem;
    // Both the bulk start packet and register 0x0C equal to 24 must come before the start control.
    // The flag is cleared afterwards, so each start needs its own packet.
    if (!m_startPacketSeen || m_regs[0x0C] != 24)
      return "Tarn start without register 0x0C = 24 and the start packet";
    m_startPacketSeen = false;
    return {};
  }

  std::string AcceptBulkWrite(const uint8_t* data, uint32_t length) override {
    static constexpr uint8_t kStart[6] = {0x01, 0x00, 0x80, 0xA9, 0x03, 0x00};
    // Any bulk write other than this exact six-byte packet is refused.
    if (length != 6 || std::memcmp(data, kStart, 6) != 0) return "Tarn start packet";
    m_startPacketSeen = true;
    return {};
  }

  double FramePeriodMs() const override {
    const Line t = Timing();
    // A frame lasts maxLines line times: 1548 × 0.0966744 ms ≈ 149.65 ms for an undecimated 2a1tq.
    return t.lineMs * t.maxLines;
  }
  double ExposureMs() const override {
    const Line t = Timing();
    // Register 0x10 supplies bits 3–10 and 0x04 bits 0–2, so the power-on value 0x40 << 3 gives
    // 512 lines. The 2a2tq adds bits 11–16 from register 0x45.
    int lines = static_cast<int>(((m_regs[0x10] << 3) & 0x7FF) | (m_regs[0x04] & 7));
    if (m_spec.model == "2a2tq") lines |= static_cast<int>((m_regs[0x45] << 11) & 0x1FFFF);
    // Lines beyond one frame are clamped, so exposure never exceeds FramePeriodMs.
    return std::min(lines, t.maxLines) * t.lineMs;
  }

 protected:
  StreamGeometry Geometry() const override {
    // Decimation halves both sides: a 2a1tq gives 1024 × 768.
    const int d = Decimated() ? 2 : 1;
    return {m_spec.columns / d, m_spec.rows / d, kTarnBayer, kTarnReadout};
  }
  std::array<double, 3> Gains() const override {
    const uint32_t g = m_regs[0x00];
    // Bits 0x20 and 0x10 each double the gain, and the low nibble adds sixteenths: 0x35 gives 2 ×
    // 2 × 1.3125 = 5.25.
    const double global = ((g & 0x20) ? 2 : 1) * ((g & 0x10) ? 2 : 1) * (1 + (g & 0x0F) / 16.0);
    // The first gain uses register 0x02 and the last uses 0x01; green gets the global gain alone.
    return {global * ColourGain(m_regs[0x02]), global, global * ColourGain(m_regs[0x01])};
  }

 private:
  struct Line {
    double lineMs;
    int maxLines;
  };

  // The identification bytes come back after every reset, so the reset bit never loses them.
  void Reset() {
    m_regs.fill(0);
    m_regs[0x0A] = m_spec.tarnId[0];
    m_regs[0x0B] = m_spec.tarnId[1];
    m_regs[0x10] = 0x40;  // power-on exposure of 512 lines
    m_regs[0x01] = 0x80;  // unity blue and red gains
    m_regs[0x02] = 0x80;
  }
  bool Decimated() const { return m_regs[0x12] & 0x40; }
  Line Timing() const {
    if (m_spec.model == "2a2tq") return Decimated() ? Line{0.06800544, 978} : Line{0.12501, 1998};
    return Decimated() ? Line{0.06400512, 778} : Line{0.0966744, 1548};
  }
  static double ColourGain(uint32_t r) {
    // With bit 0x80 set the gain rises, 0x80 being unity and 0xC0 giving 2. Below 0x80 it is a
    // reciprocal: 0x00 gives 1 / (1 + 127/64) ≈ 0.34.
    return (r & 0x80) ? 1 + (r & 0x7F) / 64.0 : 1 / (1 + (127 - (r & 0x7F)) / 64.0);
  }

  bool m_startPacketSeen = false;  // since the last start
};

// Welk: 16-bit registers high byte first over the transfer style, a window programmed by
// registers and described again in a line or window packet, a stop request.
class WelkFirmware final : public EightBitFirmware {
 public:
  explicit WelkFirmware(const CameraSpec& cameraSpec) : EightBitFirmware(cameraSpec) { Reset(); }

  // This family answers true; Tarn does not override it.
  bool TransferStyle() const override { return true; }

  Answer VendorIn(uint8_t request, uint16_t value, uint8_t* data, uint32_t length) override {
    if (request != kRequestSensorRegister) return NotFor("device-to-host", request);
    if (value > 0xFF) return Violation("register address " + Hex(value));
    if (length != 2) return Violation("Welk register read needs 2 bytes");
    data[0] = static_cast<uint8_t>(m_regs[value] >> 8);  // high byte first
    data[1] = static_cast<uint8_t>(m_regs[value]);
    return Answered(2);
  }

  Answer VendorOut(uint8_t request, uint16_t value, const uint8_t* data, uint32_t length,
                   bool*) override {
    if (request != kRequestSensorRegister) return NotFor("host-to-device", request);
    if (value > 0xFF) return Violation("register address " + Hex(value));
    if (length != 2) return Violation("Welk register write needs 2 bytes");
    // Written values arrive high byte first: the bytes 0x04 0x00 store 0x0400.
    const uint16_t v = static_cast<uint16_t>((data[0] << 8) | data[1]);
    if (value == 0x00) return Done(2);  // chip id is read-only
    // Writing 1 to 0x0D resets all other registers and leaves 0x0D at 1. Any other value there is
    // simply stored.
    if (value == 0x0D && v == 1) {
      Reset();
      m_regs[0x0D] = 1;
      return Done(2);
    }
    // Registers keep 16-bit values. Every write refreshes brightness, because shutter and gain
    // registers feed it.
    m_regs[value] = v;
    UpdateBrightness();
    return Done(2);
  }

  std::string AcceptStop(uint32_t length) override {
    // Only a one-byte stop is accepted. It clears the packet flag, so the next stream needs a new
    // line or window packet before it can be read.
    if (length != 1) return Firmware::AcceptStop(length);
    m_geometryPacketSeen = false;
    return {};
  }

  std::string AcceptBulkWrite(const uint8_t* data, uint32_t length) override {
    // The packet must describe the window programmed in the sensor.
    const StreamGeometry g = Geometry();
    // Half the window width less one, in 12 bits: a 2048-column window with column skip 2 is 1024
    // wide, giving 511.
    const uint16_t widthField = static_cast<uint16_t>(((g.width / 2) - 1) & 0x0FFF);
    if (m_spec.model == "2b1tq") {
      // The 2b1tq takes a six-byte line packet: the width field little-endian, then four zero
      // bytes.
      if (length != 6 || LoadLE16(data) != widthField || !AllBytes(data + 2, 4, 0))
        return "Welk line packet does not match the window";
    } else {
      static constexpr uint8_t kPairs[8] = {0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01};
      // Other models take fourteen bytes: the width field, two zero bytes, the eight bytes of
      // kPairs, then the window height less one, little-endian.
      if (length != 14 || LoadLE16(data) != widthField || data[2] != 0 || data[3] != 0 ||
          std::memcmp(data + 4, kPairs, 8) != 0 ||
          LoadLE16(data + 12) != static_cast<uint32_t>(g.height) - 1)
        return "Welk window packet does not match the window";
    }
    m_geometryPacketSeen = true;
    return {};
  }

  std::string CheckBulkRead(bool streaming) const override {
    // Outside streaming, every bulk read is allowed.
    if (streaming && !m_geometryPacketSeen) return "bulk read before the line or window packet";
    return {};
  }

  double FramePeriodMs() const override {
    const StreamGeometry g = Geometry();
    const Clock c = Timing(g.width);
    // Each frame adds 22 rows to the window. A 2048 × 1536 window on a 2b3tq at bin 1 has
    // 2457-clock rows, so 2457 × 1558 / 48000 ≈ 79.75 ms.
    return c.rowClocks * (g.height + 22) / c.clocksPerMs;
  }
  double ExposureMs() const override {
    const Clock c = Timing(Geometry().width);
    // Shutter rows come from two registers, with the high word in 0x08, and are at least one;
    // power-on gives 1024.
    const double shutter = std::max<double>(1, m_regs[0x08] * 65536.0 + m_regs[0x09]);
    // A 2b3tq at power-on has a 1 × 1 window and 647-clock rows: (1024 × 647 − 199) / 48000 ≈ 13.8
    // ms. A negative result becomes 0.
    return std::max(0.0, shutter * c.rowClocks - c.shutterOffset) / c.clocksPerMs;
  }

 protected:
  StreamGeometry Geometry() const override {
    // The skips are the low nibbles of 0x23 and 0x22, plus one. The window registers hold size
    // less one: 0x04 = 2047 with column skip 2 gives 1024 columns, and all-zero registers give 1 ×
    // 1.
    const int columnSkip = static_cast<int>(m_regs[0x23] & 0x0F) + 1;
    const int rowSkip = static_cast<int>(m_regs[0x22] & 0x0F) + 1;
    return {static_cast<int>(m_regs[0x04] + 1) / columnSkip,
            static_cast<int>(m_regs[0x03] + 1) / rowSkip, kWelkBayer, kWelkReadout};
  }
  std::array<double, 3> Gains() const override {
    // Green averages registers 0x2B and 0x2E; the first gain comes from 0x2D and the last from
    // 0x2C.
    return {Gain(m_regs[0x2D]), (Gain(m_regs[0x2B]) + Gain(m_regs[0x2E])) / 2, Gain(m_regs[0x2C])};
  }

 private:
  // Sensor timing as the chips run it: the row time grows with the bin factors, and the
  // integration is the shutter rows less the chip's shutter offset.
  struct Clock {
    double rowClocks, clocksPerMs;
    double shutterOffset;  // clocks the integration falls short of the shutter rows
  };

  void Reset() {
    m_regs.fill(0);
    // The chip id comes from the spec and is restored on every reset, because writes to 0x00 are
    // ignored.
    m_regs[0x00] = m_spec.chipId;
    m_regs[0x09] = 0x0400;  // power-on shutter width
    for (uint8_t r : {0x2B, 0x2C, 0x2D, 0x2E}) m_regs[r] = 0x0008;  // unity colour gains
  }

  Clock Timing(int outWidth) const {
    // Clocks per millisecond by model: 16000 for 2b2tq, 24000 for 2b1tq, 48000 for the others.
    const double f = m_spec.model == "2b2tq" ? 16000 : m_spec.model == "2b1tq" ? 24000 : 48000;
    // The bin factors come from bits 4–5 of 0x22 and 0x23, each 1 to 4, and index the tables
    // below.
    const int rowBin = static_cast<int>((m_regs[0x22] >> 4) & 3) + 1;
    const int columnBin = static_cast<int>((m_regs[0x23] >> 4) & 3) + 1;
    constexpr int kHorizontalBlanking = 40;  // as the library programs it
    if (m_spec.chipId == 0x1801) {
      static constexpr int kBlankingBase[4][4] = {
          {782, 1478, 0, 2870}, {762, 1458, 0, 2850}, {0, 0, 0, 0}, {752, 1448, 0, 2840}};
      static constexpr int kRowAdder[4] = {32, 24, 0, 24};
      // For chip 0x1801 at bin 1 × 1: 782 / 2 + 32 + 24 = 447 blanking clocks.
      const int minBlanking =
          kBlankingBase[columnBin - 1][rowBin - 1] / 2 + kRowAdder[rowBin - 1] + 24;
      // A 2592-wide window then has rows of 2 × (1296 + 447) = 3486 clocks. The shutter offset is
      // 1392 × rowBin + 796, which is 2188 at bin 1.
      return {2.0 * (outWidth / 2 + std::max(kHorizontalBlanking + 1, minBlanking)), f,
              rowBin * 1392.0 + 796};
    }
    static constexpr int kShutterOverhead[4] = {331, 673, 999, 0};
    static constexpr int kColumnAdder[4] = {38, 22, 14, 782};
    const int overhead = kShutterOverhead[rowBin - 1];
    // For other chips the row is the larger of width plus adders, overhead and blanking, or
    // overhead plus 316 per column bin. A 2048-wide window at bin 1 gives max(2457, 647) = 2457.
    const int row = std::max(outWidth + kColumnAdder[columnBin - 1] + overhead + kHorizontalBlanking,
                             overhead + 316 * columnBin);
    // The shutter offset is the row-bin overhead less 132, which is 199 at bin 1.
    return {static_cast<double>(row), f, overhead - 132.0};
  }

  static double Gain(uint32_t reg) {
    // Bit 0x40 makes the low six bits count in quarters instead of eighths, and each step of the
    // high byte adds an eighth. 0x0008 is unity; 0x0150 gives 1.125 × 4 = 4.5.
    const double analog = (reg & 0x40) ? (reg & 0x3F) / 4.0 : (reg & 0x3F) / 8.0;
    return (1 + ((reg >> 8) & 0xFF) * 0.125) * analog;
  }

  bool m_geometryPacketSeen = false;  // a line or window packet since the start
};

}  // namespace

// Joins the direction, the request in hex and the family name into one text and reports it through
// Violation.
Answer Firmware::NotFor(const char* direction, uint8_t request) const {
  std::string text = direction;
  text.append(" request ").append(Hex(request)).append(" for ").append(FamilyName(m_spec.family));
  return Violation(std::move(text));
}

// Default: every bank and register reads as 0 unless a family overrides this.
uint32_t Firmware::BankRegister(int, uint8_t) const { return 0; }

// Every request that reaches the base is refused through NotFor.
Answer Firmware::VendorIn(uint8_t request, uint16_t, uint8_t*, uint32_t) {
  return NotFor("device-to-host", request);
}

Answer Firmware::VendorOut(uint8_t request, uint16_t, const uint8_t*, uint32_t, bool*) {
  return NotFor("host-to-device", request);
}

// Base refusal. Welk accepts a one-byte stop and falls back here for other lengths.
std::string Firmware::AcceptStop(uint32_t) { return "stop needs Welk and one byte"; }

// Base default: bulk reads are never refused. Welk overrides this to require its packet.
std::string Firmware::CheckBulkRead(bool) const { return {}; }

// Returns the concrete firmware behind the Firmware interface, already in its reset state.
std::unique_ptr<Firmware> MakeTarnFirmware(const CameraSpec& cameraSpec) {
  return std::make_unique<TarnFirmware>(cameraSpec);
}

std::unique_ptr<Firmware> MakeWelkFirmware(const CameraSpec& cameraSpec) {
  return std::make_unique<WelkFirmware>(cameraSpec);
}

}  // namespace tesk::sim
