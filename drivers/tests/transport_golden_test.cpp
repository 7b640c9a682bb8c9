// Golden bytes of every transport operation, as a recording device sees them.
#include <gtest/gtest.h>

#include <cstring>

#include "drivers/common/transport.h"
#include "simulator/sim_bus.h"

namespace tesk::darv {
namespace {

using Bytes = std::vector<uint8_t>;
using sim::Transaction;

// Builds a simulated bus from the camera list, attaches a recorder to it and registers the bus as
// a back end of a DeviceIo, so that transactions the transports send through io land in the
// recorder's log.
struct Recording {
  explicit Recording(const char* list)
      : bus(std::make_shared<sim::SimulatedBus>(*sim::ParseCameraList(list))),
        recorder(std::make_shared<sim::Recorder>()) {
    io.AddBackEnd(bus);
    bus->SetRecorder(recorder);
  }
  // The one control call recorded since the last look.
  Transaction OnlyCall() {
    // Take empties the log, so each call sees only what was recorded since the previous Take.
    auto log = recorder->Take();
    // The size check does not stop the test. An empty log yields a default Transaction, so later
    // comparisons fail without reading past the end. With several entries only the first is
    // returned.
    EXPECT_EQ(log.size(), 1u);
    return log.empty() ? Transaction{} : log.front();
  }
  std::shared_ptr<sim::SimulatedBus> bus;
  std::shared_ptr<sim::Recorder> recorder;
  DeviceIo io;
};

// The 38-byte transfer header with the given first eight bytes, buffer offset and length.
Bytes TransferHeaderBytes(Bytes first8, uint8_t endpoint, uint32_t offset, uint32_t length) {
  // The buffer is zero-filled, so every byte not set below stays 0.
  Bytes h(38, 0);
  // first8 must hold at least eight bytes.
  std::memcpy(h.data(), first8.data(), 8);
  h[13] = endpoint;
  // Offset and length are copied in host byte order. On a little-endian host, offset 38 gives
  // bytes 30..33 = 26 00 00 00.
  std::memcpy(h.data() + 30, &offset, 4);
  std::memcpy(h.data() + 34, &length, 4);
  return h;
}

// a is taken by value, so the caller's vector is untouched and the extended copy is returned.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DarvTransportGolden, RequestStyle) {
  Recording rec("tarn:2a1tq,quor:2c2tq");
  RequestStyleTransport t(rec.io);
  // In C++ source, "\\\\.\\" is the four characters \\.\, so prefix "Tarn00-" and index 0 give
  // \\.\Tarn00-0.
  EXPECT_EQ(RequestStyleTransport::DeviceName("Tarn00-", 0), "\\\\.\\Tarn00-0");
  const Handle h = t.OpenDevice("\\\\.\\Tarn00-0");
  ASSERT_NE(h, kNoHandle);
  // Opening records exactly one Open transaction. Take discards it, so the next OnlyCall sees only
  // the register read.
  auto log = rec.recorder->Take();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, Transaction::Kind::Open);

  uint8_t id[2];
  ASSERT_TRUE(ReadRegisters8(t, h, 0x0A, id, 2));
  Transaction c = rec.OnlyCall();
  EXPECT_EQ(c.code, 0x222059u);
  // Across these 10-byte blocks, byte 0 is 1 for reads and 0 for writes, byte 4 selects the
  // request, and byte 6 carries the register address (0x0A here, 0x12 below).
  EXPECT_EQ(c.in, (Bytes{0x01, 0x02, 0x00, 0x00, 0xB7, 0x00, 0x0A, 0x00, 0x00, 0x00}));
  EXPECT_EQ(c.answer, (Bytes{0x36, 0x10}));

  ASSERT_TRUE(WriteRegister8(t, h, 0x12, 0x80));
  c = rec.OnlyCall();
  EXPECT_EQ(c.in, (Bytes{0x00, 0x02, 0x00, 0x00, 0xB7, 0x00, 0x12, 0x00, 0x00, 0x00}));
  // Written data travels in sent, apart from the request block.
  EXPECT_EQ(c.sent, (Bytes{0x80}));

  uint8_t identity[8];
  ASSERT_TRUE(t.ReadCameraId(h, identity));
  c = rec.OnlyCall();
  EXPECT_EQ(c.in, (Bytes{0x01, 0x02, 0x00, 0x00, 0xB9, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(c.answer.size(), 8u);

  const uint8_t start[6] = {0x01, 0x00, 0x80, 0xA9, 0x03, 0x00};
  ASSERT_TRUE(t.BulkWrite(h, start, sizeof start));
  c = rec.OnlyCall();
  EXPECT_EQ(c.code, 0x222051u);
  // Bulk transfers use a 4-byte block instead of the 10-byte one: zero for this write, 1 for the
  // read below.
  EXPECT_EQ(c.in, (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(c.sent, Bytes(start, start + 6));

  uint8_t frame[64];
  t.BulkRead(h, frame, sizeof frame);  // no frames yet: only the request's bytes matter
  c = rec.OnlyCall();
  EXPECT_EQ(c.code, 0x22204Eu);
  EXPECT_EQ(c.in, (Bytes{1, 0, 0, 0}));
  // outLength is the caller's buffer size, 64.
  EXPECT_EQ(c.outLength, 64u);
  t.Close(h);
  // Drops the Close record so the Quor opening starts from an empty log.
  rec.recorder->Take();

  // Quor: model descriptor, a 24-bit register write and the one-byte start.
  const Handle q = t.OpenDevice(RequestStyleTransport::DeviceName("Quor00-", 0));
  ASSERT_NE(q, kNoHandle);
  rec.recorder->Take();
  uint8_t descriptor[7];
  ASSERT_TRUE(t.VendorRequest(q, kRequestModelDescriptor, Direction::DeviceToHost, 0, descriptor, 7));
  c = rec.OnlyCall();
  EXPECT_EQ(c.in, (Bytes{0x01, 0x02, 0x00, 0x00, 0xBF, 0x00, 0x00, 0x00, 0x00, 0x00}));
  // Answer bytes 4 and 5 form a value read low byte first: 304 = 0x0130, so answer[4] = 0x30 and
  // answer[5] = 0x01.
  EXPECT_EQ(c.answer[4] | (c.answer[5] << 8), 304);
  // The three bytes after the first, read low byte first, give 0x123456.
  uint8_t reg[4] = {99, 0x56, 0x34, 0x12};
  ASSERT_TRUE(t.VendorRequest(q, kRequestQuorRegister, Direction::HostToDevice, 0, reg, 4));
  c = rec.OnlyCall();
  EXPECT_EQ(c.in, (Bytes{0x00, 0x02, 0x00, 0x00, 0xB5, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(c.sent, (Bytes{99, 0x56, 0x34, 0x12}));
  t.Close(q);
  // Checked once at the end, so it covers every transaction of both cameras.
  EXPECT_TRUE(rec.bus->Violations().empty());
}

TEST(DarvTransportGolden, TransferStyle) {
  Recording rec("welk:2b1tq,welk:2b3tq");
  TransferStyleTransport t(rec.io);
  std::string first, last, zero;
  // Each lookup returns 2, the count of interfaces for the two Welk cameras, while filling in the
  // path for the requested index.
  EXPECT_EQ(t.FindDevicePath(1, &first), 2);
  EXPECT_EQ(t.FindDevicePath(2, &last), 2);
  EXPECT_EQ(t.FindDevicePath(0, &zero), 2);
  EXPECT_EQ(zero, last);  // index 0 is the last interface enumerated
  EXPECT_NE(first, last);

  uint16_t vendor = 0, product = 0;
  const Handle h = t.OpenDevice(first, &vendor, &product);
  ASSERT_NE(h, kNoHandle);
  EXPECT_EQ(vendor, 0x7E10);
  EXPECT_EQ(product, 0x7E10);
  auto log = rec.recorder->Take();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].kind, Transaction::Kind::Open);
  // The descriptor read uses one buffer: the 38-byte header with offset 38 and length 18, so the
  // 18 data bytes follow the header directly.
  EXPECT_EQ(log[1].code, 0x220020u);
  EXPECT_EQ(log[1].in, Concat(TransferHeaderBytes({0x80, 0x06, 0x00, 0x01, 0, 0, 18, 0}, 0, 38, 18),
                              Bytes(18, 0)));
  EXPECT_EQ(log[1].sent, log[1].in);  // one block as input and output
  EXPECT_EQ(log[1].answer.size(), 38u + 18u);

  // A read of n bytes gives exactly the n bytes behind the header, high byte first.
  uint16_t chip = 0;
  ASSERT_TRUE(ReadRegister16(t, h, 0x00, &chip));
  EXPECT_EQ(chip, 0x1621);
  Transaction c = rec.OnlyCall();
  // In these headers, byte 0 is 0xC0 for reads and 0x40 for writes, byte 1 is the same request
  // code as in the request-style block, byte 2 is the register and byte 6 is the data length.
  EXPECT_EQ(c.in, Concat(TransferHeaderBytes({0xC0, 0xB7, 0, 0, 0, 0, 2, 0}, 0, 38, 2), Bytes(2, 0)));
  EXPECT_EQ(Bytes(c.answer.begin() + 38, c.answer.end()), (Bytes{0x16, 0x21}));

  ASSERT_TRUE(WriteRegister16(t, h, 0x1E, 0x8040));
  c = rec.OnlyCall();
  // 0x8040 is appended high byte first: 0x80, 0x40.
  EXPECT_EQ(c.in, Concat(TransferHeaderBytes({0x40, 0xB7, 0x1E, 0, 0, 0, 2, 0}, 0, 38, 2),
                         Bytes{0x80, 0x40}));

  uint8_t identity[8];
  ASSERT_TRUE(t.ReadCameraId(h, identity));
  c = rec.OnlyCall();
  EXPECT_EQ(Bytes(c.in.begin(), c.in.begin() + 38),
            TransferHeaderBytes({0xC0, 0xB9, 0, 0, 0, 0, 8, 0}, 0, 38, 8));
  EXPECT_EQ(0, std::memcmp(identity, c.answer.data() + 38, 8));

  const uint8_t line[6] = {0xFF, 0x03, 0, 0, 0, 0};
  WriteRegister16(t, h, 0x04, 2047);
  // The register write's record is dropped unchecked, so OnlyCall sees only the bulk write.
  rec.recorder->Take();
  ASSERT_TRUE(t.BulkWrite(h, line, sizeof line));
  c = rec.OnlyCall();
  EXPECT_EQ(c.code, 0x22004Bu);
  // Bulk headers have zero first eight bytes and carry only the endpoint at byte 13, with offset
  // and length 0. The payload is in sent.
  EXPECT_EQ(c.in, TransferHeaderBytes({0, 0, 0, 0, 0, 0, 0, 0}, 0x02, 0, 0));
  EXPECT_EQ(c.sent, Bytes(line, line + 6));

  ASSERT_TRUE(t.SetTransferSize(h));
  c = rec.OnlyCall();
  EXPECT_EQ(c.code, 0x220038u);
  EXPECT_EQ(c.in, (Bytes{0x86, 0x00, 0x00, 0x18, 0x00}));
  EXPECT_EQ(c.sent, c.in);

  // A bulk read opens the path anew, reads and closes that handle.
  uint8_t frame[512];
  // BulkRead takes the path rather than the handle. Its result is not checked, since only the
  // three recorded transactions matter.
  t.BulkRead(first, frame, sizeof frame);
  log = rec.recorder->Take();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].kind, Transaction::Kind::Open);
  EXPECT_EQ(log[0].device, first);
  EXPECT_EQ(log[1].in, TransferHeaderBytes({0, 0, 0, 0, 0, 0, 0, 0}, 0x86, 0, 0));
  EXPECT_EQ(log[1].outLength, 512u);
  EXPECT_EQ(log[2].kind, Transaction::Kind::Close);
  t.Close(h);
  EXPECT_TRUE(rec.bus->Violations().empty());
}

TEST(DarvTransportGolden, MissingHandlesAndShortAnswers) {
  Recording rec("tarn:2a1tq,welk:2b2tq");
  RequestStyleTransport request(rec.io);
  TransferStyleTransport transfer(rec.io);
  uint8_t data[8] = {};
  // A request on a missing handle never reaches the device.
  EXPECT_FALSE(request.ReadCameraId(kNoHandle, data));
  // 4711 was never returned by OpenDevice here. Like kNoHandle, it must fail before any
  // transaction is sent.
  EXPECT_FALSE(transfer.ReadCameraId(4711, data));
  EXPECT_TRUE(rec.recorder->Take().empty());

  const Handle tarn = request.OpenDevice("\\\\.\\Tarn00-0");
  std::string path;
  transfer.FindDevicePath(1, &path);
  const Handle welk = transfer.OpenDevice(path);
  const uint8_t packet[6] = {0x01, 0x00, 0x80, 0xA9, 0x03, 0x00};
  // Each case is a lambda that captures by reference, so it uses the tarn, welk, path and data set
  // above at the time it runs.
  const struct {
    const char* what;
    std::function<bool()> call;
  } cases[] = {
      {"request-style read", [&] { return request.ReadCameraId(tarn, data); }},
      {"request-style bulk write", [&] { return request.BulkWrite(tarn, packet, 6); }},
      {"transfer-style read", [&] { return transfer.ReadCameraId(welk, data); }},
      {"descriptor read", [&] {
         // Opens a second handle on the same path. With a short answer, the opening must yield
         // kNoHandle.
         uint16_t v, p;
         const Handle h = transfer.OpenDevice(path, &v, &p);
         return h != kNoHandle;
       }},
  };
  for (const auto& c : cases) {
    // Armed anew before every case, and each call must then report failure.
    rec.bus->ShortAnswerAt(1);
    EXPECT_FALSE(c.call()) << c.what;
  }
  request.Close(tarn);
  transfer.Close(welk);
  // A count of zero after closing tarn and welk shows that no failing call, the descriptor opening
  // included, left a handle open.
  EXPECT_EQ(rec.io.OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace tesk::darv
