/*
 * Tests the simulated camera bus through the same DeviceIo calls a driver makes. A parsed camera
 * list builds a SimulatedBus, which is added to a DeviceIo as a back end, and requests reach it as
 * vendor-request or control-transfer ioctls on handles opened by device name. The Rig helper packs
 * those two request shapes. The tests cover parsing, naming, register storage, refusal and
 * reporting of malformed requests, injected faults with unplugging, and the recorder's log of
 * opens, calls and closes.
 */
#include "simulator/sim_bus.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/endian.h"

namespace tesk::sim {
namespace {

// The text is read regardless of case and spaces around entries: the model comes back lower-cased.
// The same list written plainly gives equal identities entry by entry.
TEST(SimCameraList, ParsesEntriesInOrderWithStableIdentities) {
  auto list = ParseCameraList(" welk:2B3TQ , tarn:2a1tq,quor:2c2tq");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].family, Family::Welk);
  EXPECT_EQ((*list)[0].model, "2b3tq");
  EXPECT_EQ((*list)[0].idProduct, 0x7E12);
  EXPECT_EQ((*list)[1].tarnId[0], 0x36);
  EXPECT_EQ((*list)[2].sensorCode, 304);
  auto again = ParseCameraList("welk:2b3tq,tarn:2a1tq,quor:2c2tq");
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ((*list)[i].identity, (*again)[i].identity);
  // Two cameras of one model differ by their position.
  auto twins = ParseCameraList("tarn:2a1tq,tarn:2a1tq");
  EXPECT_NE((*twins)[0].identity, (*twins)[1].identity);
}

TEST(SimCameraList, RejectsWhatItDoesNotKnow) {
  // The texts fail in different ways: a family without a model, a Welk-style model under Tarn, an
  // unknown family, a trailing comma, and a model number the family does not have. Each must also
  // fill the error text.
  for (const char* text : {"tarn", "tarn:2b1tq", "bolt:2a1tq", "welk:2b1tq,", "quor:2c4tq"}) {
    std::string error;
    EXPECT_FALSE(ParseCameraList(text, &error)) << text;
    EXPECT_FALSE(error.empty());
  }
  // An empty or blank list is not an error but a list of no cameras. The result is dereferenced
  // directly, so the parse must succeed.
  EXPECT_TRUE(ParseCameraList("")->empty());
  EXPECT_TRUE(ParseCameraList("  ")->empty());
}

// Built only from lists the test knows to be valid, since the parse result is dereferenced
// unchecked. Attaching the bus to io lets opens by device name reach it.
struct Rig {
  explicit Rig(const char* list) : bus(std::make_shared<SimulatedBus>(*ParseCameraList(list))) {
    io.AddBackEnd(bus);
  }
  // One vendor request: the header names direction, request and value, and data is the buffer for
  // the bytes sent or returned. The returned count goes to a local when the caller does not ask
  // for it.
  bool Vendor(DeviceIo::Handle h, uint8_t dir, uint8_t request, uint16_t value, uint8_t* data,
              uint32_t length, uint32_t* returned = nullptr) {
    VendorRequestHeader header;
    header.direction = dir;
    header.request = request;
    header.value = value;
    uint32_t r = 0;
    return io.Ioctl(h, kIoctlVendorRequest, &header, sizeof header, data, length,
                    returned ? returned : &r);
  }
  // A control transfer travels as one block: the header, then length data bytes at
  // kTransferHeaderSize, which bufferOffset and bufferLength point at. The block is both input and
  // output of the ioctl, so the device's answer is copied back into data afterwards, whether or
  // not the call succeeded.
  bool Control(DeviceIo::Handle h, uint8_t type, uint8_t request, uint16_t value, uint8_t* data,
               uint16_t length, uint32_t* returned = nullptr) {
    TransferHeader header;
    header.bmRequestType = type;
    header.bRequest = request;
    header.wValue = value;
    header.wLength = length;
    header.bufferOffset = kTransferHeaderSize;
    header.bufferLength = length;
    std::vector<uint8_t> block(kTransferHeaderSize + length);
    header.StoreTo(block.data());
    std::memcpy(block.data() + kTransferHeaderSize, data, length);
    uint32_t r = 0;
    const auto size = static_cast<uint32_t>(block.size());
    const bool ok = io.Ioctl(h, kIoctlControlTransfer, block.data(), size, block.data(), size,
                             returned ? returned : &r);
    std::memcpy(data, block.data() + kTransferHeaderSize, length);
    return ok;
  }
  std::shared_ptr<SimulatedBus> bus;
  DeviceIo io;
};

// Names count per family in list order, so the second Tarn is Tarn00-1 although a Welk and a Quor
// lie between. Only the two Welk cameras appear as transfer-style interfaces: the first under its
// plain device name, the second under a USB interface path that also opens. A third Tarn name,
// which the list does not hold, fails to open.
TEST(SimBus, NamesFollowTheFamilyOrderAndInterfacesTheWelkCameras) {
  Rig rig("tarn:2a1tq,welk:2b1tq,quor:2c1tq,tarn:2a2tq,welk:2b4tq");
  EXPECT_EQ(rig.bus->DeviceName(0), "\\\\.\\Tarn00-0");
  EXPECT_EQ(rig.bus->DeviceName(2), "\\\\.\\Quor00-0");
  EXPECT_EQ(rig.bus->DeviceName(3), "\\\\.\\Tarn00-1");
  const auto paths = rig.io.InterfacePaths(kTransferStyleInterface);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], rig.bus->DeviceName(1));
  EXPECT_EQ(paths[1].rfind("\\\\?\\usb#vid_7e10&pid_7e14#", 0), 0u);
  EXPECT_NE(paths[1].find("{7b2e4a16-3c5d-4e6f-8a9b-0c1d2e3f4a56}"), std::string::npos);
  EXPECT_NE(rig.io.Open(paths[1]), DeviceIo::kInvalidHandle);
  EXPECT_EQ(rig.io.Open("\\\\.\\Tarn00-2"), DeviceIo::kInvalidHandle);
}

// Each family reaches its registers its own way: Tarn by vendor request 0xB7 with the register in
// value, Welk by control transfers whose two data bytes carry the value, and Quor by four-byte
// writes through request 0xB5.
TEST(SimBus, RegisterFilesKeepWhatIsWritten) {
  Rig rig("tarn:2a2tq,welk:2b2tq,quor:2c3tq");
  const auto tarn = rig.io.Open(rig.bus->DeviceName(0));
  uint8_t id[2] = {};
  ASSERT_TRUE(rig.Vendor(tarn, 1, 0xB7, 0x0A, id, 2));
  EXPECT_EQ(id[0], 0x56);
  EXPECT_EQ(id[1], 0x11);
  uint8_t v = 0x5A;
  ASSERT_TRUE(rig.Vendor(tarn, 0, 0xB7, 0x33, &v, 1));
  EXPECT_EQ(rig.bus->Register(0, 0x33), 0x5Au);

  const auto welk = rig.io.Open(rig.bus->DeviceName(1));
  uint8_t w[2] = {0x12, 0x34};  // high byte first
  ASSERT_TRUE(rig.Control(welk, 0x40, 0xB7, 0x2C, w, 2));
  EXPECT_EQ(rig.bus->Register(1, 0x2C), 0x1234u);
  uint8_t chip[2] = {};
  ASSERT_TRUE(rig.Control(welk, 0xC0, 0xB7, 0x00, chip, 2));
  EXPECT_EQ(chip[0], 0x18);
  EXPECT_EQ(chip[1], 0x01);

  const auto quor = rig.io.Open(rig.bus->DeviceName(2));
  // After the write led by 127 and 1, the write to register 5 lands in bank 1, not bank 0. Its
  // three value bytes are read low first, so 0x33, 0x22, 0x11 give 0x112233.
  uint8_t bank1[4] = {127, 1, 0, 0}, write[4] = {5, 0x33, 0x22, 0x11};
  ASSERT_TRUE(rig.Vendor(quor, 0, 0xB5, 0, bank1, 4));
  ASSERT_TRUE(rig.Vendor(quor, 0, 0xB5, 0, write, 4));
  EXPECT_EQ(rig.bus->QuorRegister(2, 1, 5), 0x112233u);
  EXPECT_EQ(rig.bus->QuorRegister(2, 0, 5), 0u);
  uint8_t descriptor[7] = {};
  // The model descriptor is read as seven bytes, with a little-endian 16-bit value at offset 4.
  ASSERT_TRUE(rig.Vendor(quor, 1, 0xBF, 0, descriptor, 7));
  EXPECT_EQ(LoadLE16(descriptor + 4), 336);
  // None of these well-formed requests was counted as a violation.
  EXPECT_TRUE(rig.bus->Violations().empty());
}

// Every malformed request fails and is reported.
TEST(SimBus, MalformedRequestsFail) {
  // Every case runs while the array is built, in order and against the one bus. Afterwards the bus
  // must have reported exactly as many violations as there are cases.
  Rig rig("tarn:2a1tq,welk:2b1tq,quor:2c1tq");
  const auto tarn = rig.io.Open(rig.bus->DeviceName(0));
  const auto welk = rig.io.Open(rig.bus->DeviceName(1));
  const auto quor = rig.io.Open(rig.bus->DeviceName(2));
  uint8_t data[32] = {};
  uint32_t r = 0;
  VendorRequestHeader badType;
  badType.requestType = 1;
  badType.request = 0xB9;
  badType.direction = 1;
  uint8_t pipe1[4] = {1, 0, 0, 0};
  // One byte short of the ten-byte header that the other requests use, as the recorder test's
  // logged header shows.
  uint8_t shortHeader[9] = {1, 2, 0, 0, 0xB9, 0, 0, 0, 0};
  struct Case {
    const char* what;
    bool ok;
  } cases[] = {
      {"identity of 7 bytes", rig.Vendor(tarn, 1, 0xB9, 0, data, 7)},
      {"identity with a value", rig.Vendor(tarn, 1, 0xB9, 1, data, 8)},
      {"header of 9 bytes", rig.io.Ioctl(tarn, kIoctlVendorRequest, shortHeader, 9, data, 8, &r)},
      {"request type 1", rig.io.Ioctl(tarn, kIoctlVendorRequest, &badType, 10, data, 8, &r)},
      {"Tarn register write of 2 bytes", rig.Vendor(tarn, 0, 0xB7, 0x10, data, 2)},
      {"Tarn start without packet", rig.Vendor(tarn, 0, 0xB3, 0, data, 10)},
      {"model descriptor on Tarn", rig.Vendor(tarn, 1, 0xBF, 0, data, 7)},
      {"bulk write on pipe 1", rig.io.Ioctl(tarn, kIoctlPipeBulkWrite, pipe1, 4, data, 6, &r)},
      {"transfer-style code on Tarn", rig.io.Ioctl(tarn, kIoctlSetTransferSize, data, 5, data, 5, &r)},
      {"Welk register read of 1 byte", rig.Control(welk, 0xC0, 0xB7, 0, data, 1)},
      {"Welk descriptor of 17 bytes", rig.Control(welk, 0x80, 6, 0x0100, data, 17)},
      {"Welk start with zeros", rig.Control(welk, 0x40, 0xB3, 0, data, 10)},
      {"Welk wrong transfer size",
       rig.io.Ioctl(welk, kIoctlSetTransferSize, data, 5, data, 5, &r)},
      {"Quor register write of 3 bytes", rig.Vendor(quor, 0, 0xB5, 0, data, 3)},
      {"Quor settings packet of zeros",
       rig.io.Ioctl(quor, kIoctlPipeBulkWrite, data, 4, data, 16, &r)},
  };
  for (const auto& c : cases) EXPECT_FALSE(c.ok) << c.what;
  EXPECT_EQ(rig.bus->Violations().size(), std::size(cases));
}

TEST(SimBus, WelkControlTransferChecksEveryHeaderField) {
  Rig rig("welk:2b3tq");
  const auto h = rig.io.Open(rig.bus->DeviceName(0));
  // Fields 2..37 but wValue: each made non-zero (or wrong) alone must be refused.
  const int offsets[] = {4, 6, 8, 12, 13, 14, 18, 22, 26, 30, 34};
  for (int offset : offsets) {
    TransferHeader header;
    header.bmRequestType = 0xC0;
    header.bRequest = 0xB7;
    header.wLength = 2;
    header.bufferOffset = kTransferHeaderSize;
    header.bufferLength = 2;
    // Flipping the lowest bit of one byte at a time disturbs a single field per attempt.
    uint8_t block[kTransferHeaderSize + 2] = {};
    header.StoreTo(block);
    block[offset] ^= 0x01;
    uint32_t r = 0;
    EXPECT_FALSE(rig.io.Ioctl(h, kIoctlControlTransfer, block, sizeof block, block, sizeof block, &r))
        << "offset " << offset;
  }
  uint8_t data[2] = {};
  // The same request with its header untouched succeeds, so each refusal above came from the
  // disturbed field.
  EXPECT_TRUE(rig.Control(h, 0xC0, 0xB7, 0, data, 2));
}

TEST(SimBus, FaultsStrikeAtTheirStep) {
  Rig rig("tarn:2a1tq,tarn:2a2tq");
  const auto h = rig.io.Open(rig.bus->DeviceName(0));
  uint8_t id[8];
  uint32_t returned = 0;
  // Only the second call made after this fails; the calls on either side succeed.
  rig.bus->FailCallAt(2);
  EXPECT_TRUE(rig.Vendor(h, 1, 0xB9, 0, id, 8));
  EXPECT_FALSE(rig.Vendor(h, 1, 0xB9, 0, id, 8));
  EXPECT_TRUE(rig.Vendor(h, 1, 0xB9, 0, id, 8));

  // A short answer succeeds with half the bytes and leaves the rest untouched.
  rig.bus->ShortAnswerAt(1);
  uint8_t answer[8];
  std::memset(answer, 0xEE, sizeof answer);
  EXPECT_TRUE(rig.Vendor(h, 1, 0xB9, 0, answer, 8, &returned));
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(answer[4], 0xEE);
  // The four bytes that did arrive match the start of the Tarn identity for that model at position
  // 0.
  EXPECT_EQ(0, std::memcmp(answer, IdentityFor(Family::Tarn, "2a1tq", 0).data(), 4));

  // Unplugged: open handles fail and the name no longer opens; the other camera stays.
  rig.bus->UnplugAt(1, 0);
  EXPECT_FALSE(rig.Vendor(h, 1, 0xB9, 0, id, 8));
  EXPECT_EQ(rig.io.Open(rig.bus->DeviceName(0)), DeviceIo::kInvalidHandle);
  EXPECT_NE(rig.io.Open(rig.bus->DeviceName(1)), DeviceIo::kInvalidHandle);
  // The handle opened before the unplug works again without a new open.
  rig.bus->Replug(0);
  EXPECT_TRUE(rig.Vendor(h, 1, 0xB9, 0, id, 8));
  // Injected faults and the unplug are not counted as violations.
  EXPECT_TRUE(rig.bus->Violations().empty());
}

// An open, one request and a close give three log entries. The request's entry keeps the header
// bytes as they went in and, separately, the data bytes sent.
TEST(SimBus, RecorderSeesOpensCallsAndCloses) {
  Rig rig("quor:2c1tq");
  auto recorder = std::make_shared<Recorder>();
  rig.bus->SetRecorder(recorder);
  const auto h = rig.io.Open(rig.bus->DeviceName(0));
  uint8_t data[4] = {127, 0, 0, 0};
  rig.Vendor(h, 0, 0xB5, 0, data, 4);
  rig.io.Close(h);
  const auto log = recorder->Take();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].kind, Transaction::Kind::Open);
  EXPECT_EQ(log[1].code, kIoctlVendorRequest);
  EXPECT_EQ(log[1].in, (std::vector<uint8_t>{0, 2, 0, 0, 0xB5, 0, 0, 0, 0, 0}));
  EXPECT_EQ(log[1].sent, (std::vector<uint8_t>{127, 0, 0, 0}));
  EXPECT_EQ(log[2].kind, Transaction::Kind::Close);
}

}  // namespace
}  // namespace tesk::sim
