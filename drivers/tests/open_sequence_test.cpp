// The register programming of an open, in order, as the recording device saw it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "drivers/tests/darv_test_support.h"

namespace tesk::darv::testing {
namespace {

using sim::Family;

// One step of an open in a compact form: "R0A/2" register read, "W12=80" register write,
// "B" bulk write, "S" start request, "D" descriptor, "I" identity, "M" model descriptor,
// "Q127=1" Quor register write, "T" transfer size.
std::vector<std::string> Steps(const std::vector<sim::Transaction>& log, Family family) {
  std::vector<std::string> out;
  char buf[64];
  for (const auto& t : log) {
    if (t.kind != sim::Transaction::Kind::Ioctl) continue;
    if (t.code == kIoctlPipeBulkWrite || t.code == kIoctlBulkTransfer) {
      out.push_back("B");
      continue;
    }
    uint8_t dir = 0, request = 0;
    uint16_t value = 0;
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (family == Family::Welk) {
      const TransferHeader h = TransferHeader::LoadFrom(t.in.data());
      if (h.bmRequestType == 0x80) {
        out.push_back("D");
        continue;
      }
      dir = h.bmRequestType >> 7;
      request = h.bRequest;
      value = h.wValue;
      data = t.in.data() + kTransferHeaderSize;
      length = h.wLength;
    } else {
      dir = t.in[0];
      request = t.in[4];
      value = static_cast<uint16_t>(t.in[6] | (t.in[7] << 8));
      data = t.sent.data();
      length = t.sent.size();
    }
    if (request == 0xB3) {
      out.push_back("S");
    } else if (request == 0xB7 && dir) {
      std::snprintf(buf, sizeof buf, "R%02X/%zu", value, length);
      out.push_back(buf);
    } else if (request == 0xB7) {
      if (family == Family::Welk)
        std::snprintf(buf, sizeof buf, "W%02X=%04X", value, (data[0] << 8) | data[1]);
      else
        std::snprintf(buf, sizeof buf, "W%02X=%02X", value, data[0]);
      out.push_back(buf);
    } else if (request == 0xB5) {
      std::snprintf(buf, sizeof buf, "Q%d=%X", data[0], data[1] | (data[2] << 8) | (data[3] << 16));
      out.push_back(buf);
    } else {
      std::snprintf(buf, sizeof buf, "?%02X", request);
      out.push_back(buf);
    }
  }
  return out;
}

// The open's own calls, without those of the acquisition thread it starts.
std::vector<sim::Transaction> OpenLog(Family family, const char* model) {
  PrivateRuntimeFolder runtime;
  Rig rig(FamilyOf(family), {Camera(family, model, 0)});
  auto recorder = std::make_shared<sim::Recorder>();
  rig.bus->SetRecorder(recorder);
  EXPECT_EQ(rig.api.initialize(1), CAM_OK);
  std::vector<sim::Transaction> log;
  for (auto& t : recorder->Take())
    if (t.thread == std::this_thread::get_id()) log.push_back(std::move(t));
  return log;
}

std::vector<std::string> OpenSteps(Family family, const char* model) {
  return Steps(OpenLog(family, model), family);
}

TEST(DarvOpenSequence, Tarn2A1TQ) {
  const std::vector<std::string> expected = {
      "R0A/2", "W12=80", "W12=80", "W11=80", "W12=40", "W32=36",  // common preparation
      "W12=40", "W13=00", "W32=12",                                // 2A1TQ
      "R12/1", "R13/1", "R12/1", "R10/1", "R04/1",                 // decimation 1: mode, exposure
      "W12=00", "W32=36", "W32=36",                                // full readout
      "R13/1", "R12/1", "R10/1", "R04/1",                          // exposure range again
      "W0C=18", "B", "S"};                                         // start
  EXPECT_EQ(OpenSteps(Family::Tarn, "2a1tq"), expected);
}

TEST(DarvOpenSequence, Welk2B1TQAnd2B2TQ) {
  // Whole sensor, factors 1; the power-on shutter width of 1024 rows is written back.
  const std::vector<std::string> window2b1 = {
      "W01=0014", "W02=0020", "W04=07FF", "W03=05FF", "W06=0016", "W05=0028", "W22=0000",
      "W23=0000"};
  std::vector<std::string> expected = {"D", "R00/2", "W0D=0001", "W0D=0000", "W1E=8040",
                                       "W4E=0020", "R08/2", "R09/2"};
  expected.insert(expected.end(), window2b1.begin(), window2b1.end());
  expected.insert(expected.end(), {"W09=0400", "W08=0000", "B", "S"});  // line packet first
  EXPECT_EQ(OpenSteps(Family::Welk, "2b1tq"), expected);

  const std::vector<std::string> steps = OpenSteps(Family::Welk, "2b2tq");
  const std::vector<std::string> head = {"D", "R00/2", "W0D=0001", "W0D=0000", "W1E=4006",
                                         "R2B/2", "W2B=0010", "R2E/2", "W2E=0010",
                                         "R2C/2", "W2C=0010", "R2D/2", "W2D=0010"};
  ASSERT_GE(steps.size(), head.size() + 2);
  EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + head.size()), head);
  EXPECT_EQ(steps[steps.size() - 2], "S");  // the window packet follows the start
  EXPECT_EQ(steps.back(), "B");
}

TEST(DarvOpenSequence, Quor2C1TQGainsThenStart) {
  // The library keeps the last camera's global gain across openings (a 2C3TQ's, or one set
  // by an earlier test of this process): this opening starts from the gain of a new process.
  const float kept = quor::State().globalGain;
  quor::State().globalGain = 1.25f;
  const std::vector<std::string> steps = OpenSteps(Family::Quor, "2c1tq");
  quor::State().globalGain = kept;
  // Global gain 1.25 quantised: t = trunc(log10(1.25) * -569.8) = -55, register 194 + 55.
  ASSERT_GE(steps.size(), 10u);
  EXPECT_EQ(steps[0], "?BF");  // model descriptor of the open
  EXPECT_EQ(steps[1], "?BF");  // fresh handle for the gain write
  EXPECT_EQ(steps[2], "Q1=F9");
  // Red, green, green, blue: a settings packet each through a fresh handle.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(steps[3 + 2 * i], "?BF");
    EXPECT_EQ(steps[4 + 2 * i], "B");
  }
  EXPECT_EQ(steps.back(), "S");
  // The timing program ends with gain, 2 = 1, shutter, 17 = 1, 19 = 1 before the start.
  const size_t n = steps.size();
  EXPECT_EQ(steps[n - 6], "Q1=F9");
  EXPECT_EQ(steps[n - 5], "Q2=1");
  EXPECT_EQ(steps[n - 3], "Q17=1");
  EXPECT_EQ(steps[n - 2], "Q19=1");
}

// The head of each Quor sensor's timing program and its first settings packet as the
// camera receives them: columns - 1, rows per field - 1, the red channel word that the
// open sets first, and the readout byte with its padding. (The other channel words are
// still those of an earlier opening in the process, which the library keeps.)
TEST(DarvOpenSequence, QuorTimingHeadAndSettingsPacket) {
  const struct {
    const char* model;
    std::vector<std::string> head;  // from the switch to bank 1 on
    std::vector<uint8_t> packet;    // bytes 0-5 and 12-15
  } cases[] = {
      // Sensor 272: 1360 columns, 1024 rows a field; bank 1 table opens with 0DC009.
      {"2c1tq",
       {"Q16=1", "Q48=0", "Q49=1001", "Q0=4", "Q127=1", "Q0=DC009", "Q1=98038", "Q2=58000"},
       {0x4F, 0x05, 0xFF, 0x03, 0xC8, 0x07, 0, 0, 0, 0}},
      // Sensor 304: 2048 columns, two fields of 768 rows; register 49 is 4100.
      {"2c2tq",
       {"Q16=1", "Q48=0", "Q49=1004", "Q0=4", "Q127=1", "Q0=E79517", "Q1=A7B4F4", "Q2=CE1D3D"},
       {0xFF, 0x07, 0xFF, 0x02, 0x59, 0x05, 0, 0, 0, 0}},
      // Sensor 336: 2592 columns, three fields of 640 rows.
      {"2c3tq",
       {"Q16=1", "Q48=0", "Q49=1001", "Q0=4", "Q127=1", "Q0=36AB4F", "Q1=8D90E0", "Q2=D6ECF7"},
       {0x1F, 0x0A, 0x7F, 0x02, 0x63, 0x06, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const std::vector<sim::Transaction> log = OpenLog(Family::Quor, c.model);
    const std::vector<std::string> steps = Steps(log, Family::Quor);
    const auto start = std::find(steps.begin(), steps.end(), "Q16=1");
    ASSERT_NE(start, steps.end());
    ASSERT_GE(steps.end() - start, 8);
    EXPECT_EQ(std::vector<std::string>(start, start + 8), c.head);
    const auto packet = std::find_if(log.begin(), log.end(), [](const sim::Transaction& t) {
      return t.code == kIoctlPipeBulkWrite;
    });
    ASSERT_NE(packet, log.end());
    ASSERT_EQ(packet->sent.size(), 16u);
    std::vector<uint8_t> pinned(packet->sent.begin(), packet->sent.begin() + 6);
    pinned.insert(pinned.end(), packet->sent.begin() + 12, packet->sent.end());
    EXPECT_EQ(pinned, c.packet);
  }
}

}  // namespace
}  // namespace tesk::darv::testing
