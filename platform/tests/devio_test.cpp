/*
 * Tests for DeviceIo, which sends handle-based calls to the back ends added with AddBackEnd, and
 * for the byte layout of the transfer and vendor-request headers. EchoBackEnd counts every control
 * call that reaches one of its connections, so a test can show that DeviceIo refused a call itself
 * rather than passing it on. Each test adds its back ends before it opens anything. The handle
 * checks, the clamp on the reported length and the refusal of a length without a block are all
 * checked against that count.
 */
#include "platform/devio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace tesk {
namespace {

// A back end with one device that echoes its input and counts the calls that reach it.
class EchoBackEnd : public DeviceBackEnd {
 public:
  // Holds a raw pointer to the back end that opened it, so that back end must outlive the
  // connection; Ioctl increments its call count through that pointer.
  struct Connection : DeviceConnection {
    explicit Connection(EchoBackEnd* owner) : owner(owner) {}
    bool Ioctl(uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
               uint32_t* returned) override {
      ++owner->calls;
      // The input is copied before anything is written out, because the caller may pass one block
      // as both input and output, and a memcpy between overlapping ranges would be undefined.
      std::vector<uint8_t> copy(static_cast<const uint8_t*>(in),
                                static_cast<const uint8_t*>(in) + inLen);
      const uint32_t n = std::min(inLen, outLen);
      if (n) std::memcpy(out, copy.data(), n);
      *returned = code == 0xBAD ? outLen + 100 : n;  // 0xBAD: a back end that over-reports
      return true;
    }
    EchoBackEnd* owner;
  };
  std::unique_ptr<DeviceConnection> Open(std::string_view name) override {
    // Only the one configured name opens; any other name gives nullptr, which DeviceIo turns into
    // kInvalidHandle.
    if (name != device) return nullptr;
    return std::make_unique<Connection>(this);
  }
  std::vector<std::string> InterfacePaths(const DeviceGuid& g) override {
    // Paths are reported only for the configured GUID; any other class gets an empty list.
    return g == guid ? paths : std::vector<std::string>{};
  }
  std::string device;
  DeviceGuid guid;
  std::vector<std::string> paths;
  // Counts only the calls that reached a connection, not those DeviceIo refused.
  int calls = 0;
};

// After Close, a second Close and a call on that handle both fail, and so does a call on a handle
// that was never issued; none of these reaches the back end.
TEST(DevIo, UnknownOrClosedHandlesNeverReachTheBackEnd) {
  auto backEnd = std::make_shared<EchoBackEnd>();
  backEnd->device = "\\\\.\\Dev0";
  DeviceIo io;
  io.AddBackEnd(backEnd);
  EXPECT_EQ(io.Open("\\\\.\\Dev1"), DeviceIo::kInvalidHandle);
  const auto h = io.Open("\\\\.\\Dev0");
  ASSERT_NE(h, DeviceIo::kInvalidHandle);
  uint8_t in[3] = {1, 2, 3}, out[3] = {};
  uint32_t returned = 99;
  EXPECT_TRUE(io.Ioctl(h, 1, in, 3, out, 3, &returned));
  EXPECT_EQ(returned, 3u);
  EXPECT_EQ(0, std::memcmp(in, out, 3));
  EXPECT_TRUE(io.Close(h));
  EXPECT_FALSE(io.Close(h));
  returned = 99;
  EXPECT_FALSE(io.Ioctl(h, 1, in, 3, out, 3, &returned));
  EXPECT_FALSE(io.Ioctl(12345, 1, in, 3, out, 3, &returned));
  // The refused calls overwrite the 99 set before them, so a caller never reads a stale count
  // after a failure.
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(backEnd->calls, 1);
  EXPECT_EQ(io.OpenHandleCount(), 0u);
}

TEST(DevIo, HandlesAreNotReusedAndOneBlockMayBeInAndOut) {
  auto backEnd = std::make_shared<EchoBackEnd>();
  backEnd->device = "\\\\.\\Dev0";
  DeviceIo io;
  io.AddBackEnd(backEnd);
  const auto a = io.Open("\\\\.\\Dev0");
  const auto b = io.Open("\\\\.\\Dev0");
  io.Close(a);
  // Opened after a was closed, c still gets a handle of its own rather than a's old one.
  const auto c = io.Open("\\\\.\\Dev0");
  EXPECT_NE(a, b);
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  uint8_t block[4] = {9, 8, 7, 6};
  uint32_t returned = 0;
  // With input and output in one block, the echo leaves the four bytes unchanged.
  EXPECT_TRUE(io.Ioctl(b, 1, block, 4, block, 4, &returned));
  EXPECT_EQ(block[0], 9);
  EXPECT_EQ(block[3], 6);
  // A back end that claims more than the output block is held to the block's size.
  EXPECT_TRUE(io.Ioctl(b, 0xBAD, block, 4, block, 4, &returned));
  EXPECT_EQ(returned, 4u);
  // A length without a block is refused before the back end sees it.
  const int before = backEnd->calls;
  // A null input pointer with a length of 4 fails in DeviceIo, and the unchanged call count shows
  // the back end never saw it.
  EXPECT_FALSE(io.Ioctl(b, 1, nullptr, 4, block, 4, &returned));
  EXPECT_EQ(backEnd->calls, before);
}

TEST(DevIo, InterfacePathsComeFromEveryBackEndInOrder) {
  const DeviceGuid g{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
  auto first = std::make_shared<EchoBackEnd>();
  first->guid = g;
  first->paths = {"p1", "p2"};
  auto second = std::make_shared<EchoBackEnd>();
  second->guid = g;
  second->paths = {"p3"};
  DeviceIo io;
  io.AddBackEnd(first);
  io.AddBackEnd(second);
  EXPECT_EQ(io.InterfacePaths(g), (std::vector<std::string>{"p1", "p2", "p3"}));
  EXPECT_TRUE(io.InterfacePaths(DeviceGuid{}).empty());
  // The first three fields print as 8, 4 and 4 hex digits, and the eight bytes print as a group of
  // 2 and a group of 6.
  EXPECT_EQ(GuidToString(g), "{11223344-5566-7788-0102-030405060708}");
}

// Each field is stored with no padding and its low byte first; for example wValue 0x1234 becomes
// 0x34, 0x12, and bufferOffset 38 equals the header's own size.
TEST(DevIo, TransferHeaderIsThirtyEightPackedLittleEndianBytes) {
  TransferHeader h;
  h.bmRequestType = 0xC0;
  h.bRequest = 0xB7;
  h.wValue = 0x1234;
  h.wIndex = 0x5678;
  h.wLength = 0x0002;
  h.timeout = 0x01020304;
  h.reserved = 0xAA;
  h.endpoint = 0x86;
  h.kernelStatus = 0x11121314;
  h.usbStatus = 0x21222324;
  h.isoPacketOffset = 0x31323334;
  h.isoPacketLength = 0x41424344;
  h.bufferOffset = 38;
  h.bufferLength = 0x51525354;
  uint8_t bytes[kTransferHeaderSize];
  h.StoreTo(bytes);
  const uint8_t expected[kTransferHeaderSize] = {
      0xC0, 0xB7, 0x34, 0x12, 0x78, 0x56, 0x02, 0x00, 0x04, 0x03, 0x02, 0x01, 0xAA,
      0x86, 0x14, 0x13, 0x12, 0x11, 0x24, 0x23, 0x22, 0x21, 0x34, 0x33, 0x32, 0x31,
      0x44, 0x43, 0x42, 0x41, 38,   0,    0,    0,    0x54, 0x53, 0x52, 0x51};
  EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
  // LoadFrom must give back exactly the header that StoreTo wrote.
  EXPECT_EQ(TransferHeader::LoadFrom(bytes), h);
}

TEST(DevIo, VendorRequestHeaderLayout) {
  VendorRequestHeader h;
  h.direction = 1;
  h.request = 0xB9;
  h.value = 0x0A0B;
  uint8_t bytes[kVendorRequestHeaderSize];
  // The struct is copied as it sits in memory, so this checks its native layout rather than a
  // serializer.
  std::memcpy(bytes, &h, sizeof bytes);
  // The request lands at byte 4 and the value at bytes 6 and 7 with its low byte first; the bytes
  // not set here come from the header's defaults.
  const uint8_t expected[kVendorRequestHeaderSize] = {1, 2, 0, 0, 0xB9, 0, 0x0B, 0x0A, 0, 0};
  EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
}

}  // namespace
}  // namespace tesk
