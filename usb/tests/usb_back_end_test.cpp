// The USB back end through its plug-in table, below the driver libraries: what the read
// plan does under a lower usbfs memory limit, a read that gets no bytes, a close that ends
// a read under way, and the Welk transfer-size call usbfs has no counterpart for.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/device_plugin.h"
#include "platform/endian.h"
#include "usb/tests/support/usb_rig.h"
#include "usb/usb_bus.h"

namespace tesk::usb::testing {
namespace {

const TeskDevicePlugin* Plugin() {
  void* so = ::dlopen(USB_PLUGIN, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!so) return nullptr;
  auto* entry = reinterpret_cast<TeskDevicePluginEntry*>(::dlsym(so, TESK_DEVICE_PLUGIN_ENTRY));
  return entry ? entry(TESK_DEVICE_PLUGIN_VERSION) : nullptr;
}

bool Vendor(const TeskDevicePlugin* p, TeskDeviceLink* link, uint8_t request, uint16_t value,
            uint8_t* data, uint32_t length) {
  VendorRequestHeader h;
  h.request = request;
  h.value = value;
  uint32_t got = 0;
  return p->ioctl(link, kIoctlVendorRequest, &h, sizeof h, data, length, &got) != 0;
}

// Starts a Tarn camera the way its library does: register 0x0C = 24, the start packet,
// request 0xB3.
bool StartTarn(const TeskDevicePlugin* p, TeskDeviceLink* link) {
  uint8_t twentyFour = 24;
  uint8_t packet[6] = {0x01, 0x00, 0x80, 0xA9, 0x03, 0x00};
  uint8_t start[10];
  std::memset(start, 0xFF, sizeof start);
  uint8_t pipe[kPipeNumberSize] = {0, 0, 0, 0};
  uint32_t got = 0;
  return Vendor(p, link, 0xB7, 0x0C, &twentyFour, 1) &&
         p->ioctl(link, kIoctlPipeBulkWrite, pipe, sizeof pipe, packet, sizeof packet, &got) &&
         Vendor(p, link, 0xB3, 0, start, sizeof start);
}

// A Tarn camera opened and started through the plug-in table, closed at the end.
struct StartedTarn {
  explicit StartedTarn(const TeskDevicePlugin* plugin) : p(plugin), bus(p->create_bus()) {
    if (bus) link = p->open(bus, "\\\\.\\Tarn00-0");
    started = link && StartTarn(p, link);
  }
  ~StartedTarn() {
    if (link) p->close(link);
    if (bus) p->destroy_bus(bus);
  }
  const TeskDevicePlugin* p;
  TeskDeviceBus* bus = nullptr;
  TeskDeviceLink* link = nullptr;
  bool started = false;
};

bool ReadBulk(const TeskDevicePlugin* p, TeskDeviceLink* link, std::vector<uint8_t>* data) {
  uint8_t pipe[kPipeNumberSize] = {1, 0, 0, 0};
  uint32_t got = 0;
  const auto size = static_cast<uint32_t>(data->size());
  return p->ioctl(link, kIoctlPipeBulkRead, pipe, sizeof pipe, data->data(), size, &got) != 0 &&
         got == size;
}

// Whether the frame a read brought is whole: a coded frame holds its number, then
// (k + i) mod 251.
bool WholeCodedFrame(const uint8_t* d, size_t frame) {
  const uint32_t k = LoadLE32(d);
  for (size_t i = 4; i < frame; ++i)
    if (d[i] != (k + i) % 251) return false;
  return true;
}

// A Tarn camera with a coded scene at an eighth of the sensor's own rate (a frame in
// 1.2 s; the emulated bus keeps up with that on a loaded machine), plugged in as emulated
// device 0 and started through the plug-in table.
struct SlowCodedTarn {
  static std::shared_ptr<sim::SimulatedBus> CodedBus() {
    auto bus = GradientBus("tarn:2a1tq", 8.0);
    bus->SetScene(0, sim::Scene{sim::Scene::Kind::Coded});
    return bus;
  }
  explicit SlowCodedTarn(const TeskDevicePlugin* p)
      : bus(CodedBus()), device(usb.Plug(bus, 0, 1, kTarnIds)), tarn(p) {}
  UsbRig rig;
  std::shared_ptr<sim::SimulatedBus> bus;
  EmulatedUsb usb;
  size_t device;
  StartedTarn tarn;
};

// Reads `count` frames while the sensor does not wait (what it sends while no transfer is
// queued is lost), pausing before each: every one whole and the one after the frame
// before (*frame holds the frame read last).
void ExpectWholeFramesInTurn(const TeskDevicePlugin* p, TeskDeviceLink* link, EmulatedUsb& usb,
                             std::vector<uint8_t>* frame, int count,
                             std::chrono::milliseconds pause) {
  usb.DropUnread(0, true);
  uint32_t last = LoadLE32(frame->data());
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    std::this_thread::sleep_for(pause);
    ASSERT_TRUE(ReadBulk(p, link, frame));
    EXPECT_TRUE(WholeCodedFrame(frame->data(), frame->size()));
    EXPECT_EQ(LoadLE32(frame->data()), last + 1);
    last = LoadLE32(frame->data());
  }
  usb.DropUnread(0, false);
}

// With usbfs allowing less than the read plan queues, reads queue fewer or smaller chunks
// and still bring whole frames, the same bytes as the simulated bus.
TEST(UsbBackEnd, ALowerUsbfsMemoryLimitStillReadsWholeFrames) {
  if (!EmulatedUsb::Available()) GTEST_FAIL() << "run under umockdev-wrapper";
  const TeskDevicePlugin* p = Plugin();
  ASSERT_NE(p, nullptr);
  for (const uint64_t limit : {uint64_t{1} << 20, uint64_t{100} << 10}) {
    SCOPED_TRACE(limit);
    UsbRig rig;
    auto bus = GradientBus("tarn:2a1tq");
    bus->SetScene(0, sim::Scene{sim::Scene::Kind::Coded});
    EmulatedUsb usb;
    usb.Plug(bus, 0, 1, kTarnIds);
    usb.LimitMemory(0, limit);
    TeskDeviceBus* b = p->create_bus();
    ASSERT_NE(b, nullptr);
    TeskDeviceLink* link = p->open(b, "\\\\.\\Tarn00-0");
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(StartTarn(p, link));
    // Two frames in one read: a coded frame holds its number, then (k + i) mod 251.
    const size_t frame = 2048 * 1536;
    std::vector<uint8_t> data(2 * frame);
    ASSERT_TRUE(ReadBulk(p, link, &data));
    for (size_t f = 0; f < 2; ++f) {
      EXPECT_TRUE(WholeCodedFrame(data.data() + f * frame, frame)) << "frame " << f;
      // Whole frames in order (the emulated camera drops frames a slow reader misses).
      if (f == 1) {
        EXPECT_GT(LoadLE32(data.data() + frame), LoadLE32(data.data()));
      }
    }
    p->close(link);
    p->destroy_bus(b);
    EXPECT_TRUE(bus->Violations().empty()) << bus->Violations().front();
  }
}

// A sensor that does not wait for the host loses what it sends while no transfer is
// queued. Chunks stay queued between two reads, so a reader that pauses between frames
// still gets every frame whole, one after the other.
TEST(UsbBackEnd, ASensorThatDoesNotWaitLosesNothingBetweenReads) {
  if (!EmulatedUsb::Available()) GTEST_FAIL() << "run under umockdev-wrapper";
  const TeskDevicePlugin* p = Plugin();
  ASSERT_NE(p, nullptr);
  SlowCodedTarn camera(p);
  ASSERT_TRUE(camera.tarn.started);
  std::vector<uint8_t> data(2048 * 1536);
  ASSERT_TRUE(ReadBulk(p, camera.tarn.link, &data));
  // What a library does between two frames (copies, hands over), drawn out.
  ExpectWholeFramesInTurn(p, camera.tarn.link, camera.usb, &data, 5,
                          std::chrono::milliseconds(100));
  EXPECT_TRUE(camera.bus->Violations().empty()) << camera.bus->Violations().front();
}

// usbfs memory is shared by every program and camera on the system, so it runs short for a
// while and then is free again. A read during the shortage queues fewer or smaller chunks;
// once transfers complete again the queue is back to its planned depth and chunk, so a
// sensor that does not wait loses nothing at the chunks' ends afterwards.
TEST(UsbBackEnd, AMemoryShortageDuringOneReadLeavesLaterReadsWhole) {
  if (!EmulatedUsb::Available()) GTEST_FAIL() << "run under umockdev-wrapper";
  const TeskDevicePlugin* p = Plugin();
  ASSERT_NE(p, nullptr);
  const ReadPlan plan;
  const size_t frame = 2048 * 1536;
  constexpr int kFrames = 5;
  // Room for one planned chunk and no second; room for no planned chunk, only a smaller one.
  for (const uint64_t shortage : {uint64_t{plan.chunkBytes} * 3 / 2, uint64_t{100} << 10}) {
    SCOPED_TRACE(shortage);
    SlowCodedTarn camera(p);
    ASSERT_TRUE(camera.tarn.started);
    EmulatedUsb& usb = camera.usb;
    TeskDeviceLink* link = camera.tarn.link;
    std::vector<uint8_t> data(frame);
    usb.LimitMemory(0, shortage);
    ASSERT_TRUE(ReadBulk(p, link, &data));
    EXPECT_TRUE(WholeCodedFrame(data.data(), frame));
    usb.LimitMemory(0, uint64_t{16} << 20);
    // Transfers complete again (the device still waits for the host).
    ASSERT_TRUE(ReadBulk(p, link, &data));
    const uint64_t submittedBefore = usb.TransfersSubmitted(0);
    ExpectWholeFramesInTurn(p, link, usb, &data, kFrames, std::chrono::milliseconds(0));
    // Planned chunks again, not the small ones of the shortage: the frames took about as
    // many transfers as whole chunks give (and the queue ahead of them).
    const uint64_t planned = kFrames * frame / plan.chunkBytes + plan.chunksInFlight;
    EXPECT_LE(usb.TransfersSubmitted(0) - submittedBefore, planned + 2);
    EXPECT_TRUE(camera.bus->Violations().empty()) << camera.bus->Violations().front();
  }
}

// A camera that stops sending fails the read under way after the read time-out (the
// call does not wait for bytes that never come); once it sends again, so do reads.
TEST(UsbBackEnd, AReadWithoutBytesFailsAtItsTimeOut) {
  if (!EmulatedUsb::Available()) GTEST_FAIL() << "run under umockdev-wrapper";
  const TeskDevicePlugin* p = Plugin();
  ASSERT_NE(p, nullptr);
  UsbRig rig;  // the time-outs stretched as for every emulated camera
  auto bus = GradientBus("tarn:2a1tq");
  EmulatedUsb usb;
  usb.Plug(bus, 0, 1, kTarnIds);
  StartedTarn tarn(p);
  ASSERT_TRUE(tarn.started);
  std::vector<uint8_t> frame(2048 * 1536);
  ASSERT_TRUE(ReadBulk(p, tarn.link, &frame));
  bus->Stall(0, true);  // the sensor sends nothing more
  // The frame after it may have come already (chunks stay queued between reads).
  EXPECT_FALSE(ReadBulk(p, tarn.link, &frame) && ReadBulk(p, tarn.link, &frame));
  bus->Stall(0, false);
  EXPECT_TRUE(ReadBulk(p, tarn.link, &frame));
  EXPECT_TRUE(bus->Violations().empty()) << bus->Violations().front();
}

// A read waits for a long stretch of a streaming camera; closing its link ends it at once
// with a failure instead of letting it run to the end.
TEST(UsbBackEnd, ClosingALinkEndsItsRead) {
  if (!EmulatedUsb::Available()) GTEST_FAIL() << "run under umockdev-wrapper";
  const TeskDevicePlugin* p = Plugin();
  ASSERT_NE(p, nullptr);
  UsbRig rig;
  auto bus = GradientBus("tarn:2a1tq", 1.0);
  EmulatedUsb usb;
  usb.Plug(bus, 0, 1, kTarnIds);
  TeskDeviceBus* b = p->create_bus();
  ASSERT_NE(b, nullptr);
  TeskDeviceLink* control = p->open(b, "\\\\.\\Tarn00-0");
  TeskDeviceLink* reading = p->open(b, "\\\\.\\Tarn00-0");
  ASSERT_NE(control, nullptr);
  ASSERT_NE(reading, nullptr);
  ASSERT_TRUE(StartTarn(p, control));
  // Forty frames at the sensor's own rate: seconds of data arriving without a pause.
  std::vector<uint8_t> data(40ull * 2048 * 1536);
  std::atomic<int> result{-1};
  std::thread reader([&] { result = ReadBulk(p, reading, &data) ? 1 : 0; });
  while (usb.TransfersServed(0) < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  p->close(reading);
  reader.join();
  EXPECT_EQ(result, 0);
  EXPECT_LT(usb.TransfersServed(0), 40u * 6);  // far from the whole read
  p->close(control);
  p->destroy_bus(b);
}

// usbfs has no transfer size: the Welk library's call is accepted for the bulk IN endpoint
// (reads are split by the read plan instead) and refused for any other, as its kernel
// driver would.
TEST(UsbBackEnd, TheTransferSizeCallIsAcceptedForTheBulkInEndpoint) {
  if (!EmulatedUsb::Available()) GTEST_FAIL() << "run under umockdev-wrapper";
  UsbRig rig;
  auto bus = GradientBus("welk:2b3tq");
  EmulatedUsb usb;
  usb.Plug(bus, 0, 1, kWelkIds);
  auto io = UsbRig::SystemIo();
  const auto paths = io->InterfacePaths(kTransferStyleInterface);
  ASSERT_EQ(paths.size(), 1u);
  const DeviceIo::Handle h = io->Open(paths[0]);
  ASSERT_NE(h, DeviceIo::kInvalidHandle);
  for (const uint8_t endpoint : {uint8_t{0x86}, uint8_t{0x02}}) {
    SCOPED_TRACE(endpoint);
    uint8_t block[kTransferSizeBlockSize] = {endpoint};
    StoreLE32(block + 1, 1572864);
    uint8_t answer[kTransferSizeBlockSize] = {};
    uint32_t returned = 0;
    const bool ok = io->Ioctl(h, kIoctlSetTransferSize, block, sizeof block, answer, sizeof answer,
                              &returned);
    EXPECT_EQ(ok, endpoint == 0x86);
    if (ok) {
      EXPECT_EQ(returned, kTransferSizeBlockSize);
      EXPECT_EQ(std::memcmp(answer, block, sizeof block), 0);
    }
  }
  EXPECT_TRUE(io->Close(h));
}

}  // namespace
}  // namespace tesk::usb::testing
