#pragma once
// One opened USB camera over libusb: control transfers, bulk writes and the chunked,
// asynchronously queued bulk reads a frame needs. Every link of the process to the same
// camera shares one of these (usbfs lets one file claim the interface), so the per-read
// opens of the drivers cost nothing and never meet a claim of their own process.
//
// Thread-safe: the drivers send configuration requests from one thread while their
// acquisition thread reads.
#include <libusb.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/thread_annotations.h"

namespace tesk::usb {

// Bulk reads are split into chunks queued together: usbfs charges every queued byte, and a
// little for each transfer, to one limit for the whole system (usbfs_memory_mb, 16 MB by
// default), shared with every other camera and program using usbfs, so a 15 MB frame is
// never one transfer. When usbfs refuses a chunk, fewer or smaller ones are queued until
// chunks come again; then the plan is tried again.
// The time-outs are those of the cameras' kernel drivers: a control request or bulk write
// as a whole, a bulk read that gets no bytes. A read that times out leaves its chunks
// queued and what they bring to the next read, so a library that reads again until an
// exposure is over (Quor stills) loses nothing, however long the exposure.
struct ReadPlan {
  uint32_t chunkBytes = 512 * 1024;  // a multiple of every bulk packet size
  int chunksInFlight = 8;            // 4 MB queued at most
  uint32_t smallestChunk = 16 * 1024;
  std::chrono::milliseconds requestTimeout{5000};
  std::chrono::milliseconds readIdleTimeout{1000};
};

class BulkInStream;

struct Endpoints {
  int interfaceNumber = 0;
  uint8_t bulkIn = 0;   // 0 when the interface has none
  uint8_t bulkOut = 0;
};

class UsbDevice {
 public:
  // Takes the handle (closed by the destructor).
  UsbDevice(libusb_context* context, libusb_device_handle* handle,
            const libusb_device_descriptor& descriptor, Endpoints endpoints, ReadPlan plan);
  ~UsbDevice();
  UsbDevice(const UsbDevice&) = delete;
  UsbDevice& operator=(const UsbDevice&) = delete;

  const libusb_device_descriptor& Descriptor() const { return m_descriptor; }
  const Endpoints& EndpointsOf() const { return m_endpoints; }

  // A control transfer; *transferred gets the data bytes moved.
  bool Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
               uint8_t* data, uint16_t length, uint32_t* transferred);
  // The whole block or failure.
  bool BulkWrite(uint8_t endpoint, const uint8_t* data, uint32_t length);
  // Exactly length bytes or failure: a short transfer, a stall (the halt is cleared once),
  // no bytes within the read time-out, the device gone, or *cancel set (checked while the
  // read waits; WakeReaders makes it look at once). The bulk IN endpoint is read as one
  // stream: chunks stay queued after a read for as much again (the sensor sends on between
  // two reads), and every byte they bring goes to a read, in order; a read that fails hands
  // back what it took.
  bool BulkRead(uint8_t endpoint, uint8_t* data, uint32_t length, const std::atomic<bool>* cancel)
      TESK_EXCLUDES(m_readMutex);
  void WakeReaders();
  // The camera is told to start streaming: what the host holds of the stream before (read
  // ahead, for reads that never came) is not part of the new one. Waits for a read under
  // way.
  void StartOfStream() TESK_EXCLUDES(m_readMutex);

  // The device was unplugged: every later call fails at once.
  bool Gone() const { return m_gone; }

 private:
  bool Claim() TESK_EXCLUDES(m_claimMutex);
  void NoteError(int libusbError);

  libusb_context* m_context;
  libusb_device_handle* m_handle;
  libusb_device_descriptor m_descriptor;
  Endpoints m_endpoints;
  ReadPlan m_plan;
  Mutex m_claimMutex;
  bool m_claimed TESK_GUARDED_BY(m_claimMutex) = false;
  Mutex m_readMutex;  // one read at a time
  // Created by the first read; left behind (never freed) when the kernel does not give its
  // chunks back.
  BulkInStream* m_stream TESK_GUARDED_BY(m_readMutex) = nullptr;
  std::atomic<bool> m_gone{false};
};

}  // namespace tesk::usb
