#include "usb/usb_device.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace tesk::usb {
namespace {

using Clock = std::chrono::steady_clock;

// What the chunks of one read report back. Their callbacks run in whichever thread
// handles the context's events at the time, so everything goes through the mutex.
struct ReadProgress {
  Mutex mutex;
  int inFlight TESK_GUARDED_BY(mutex) = 0;
  uint64_t chunksDone TESK_GUARDED_BY(mutex) = 0;
  libusb_transfer_status failure TESK_GUARDED_BY(mutex) = LIBUSB_TRANSFER_COMPLETED;
  bool failed TESK_GUARDED_BY(mutex) = false;
  // libusb's wake-up flag for libusb_handle_events_timeout_completed, which reads it under
  // libusb's own event lock; written here under the mutex.
  int completed = 0;
};

void LIBUSB_CALL ChunkDone(libusb_transfer* transfer) {
  auto* progress = static_cast<ReadProgress*>(transfer->user_data);
  MutexLock lock(progress->mutex);
  --progress->inFlight;
  // A short chunk ends the device's transfer early: the frame would be incomplete.
  if (transfer->status != LIBUSB_TRANSFER_COMPLETED || transfer->actual_length != transfer->length) {
    if (!progress->failed) {
      progress->failed = true;
      progress->failure = transfer->status;
    }
  } else {
    ++progress->chunksDone;
  }
  progress->completed = 1;
}

}  // namespace

UsbDevice::UsbDevice(libusb_context* context, libusb_device_handle* handle,
                     const libusb_device_descriptor& descriptor, Endpoints endpoints, ReadPlan plan)
    : m_context(context), m_handle(handle), m_descriptor(descriptor), m_endpoints(endpoints),
      m_plan(plan) {}

UsbDevice::~UsbDevice() {
  if (m_claimed) libusb_release_interface(m_handle, m_endpoints.interfaceNumber);
  libusb_close(m_handle);
}

void UsbDevice::NoteError(int libusbError) {
  if (libusbError == LIBUSB_ERROR_NO_DEVICE) m_gone = true;
}

// Bulk transfers need the interface; control requests to the device do not, so another
// program that streams the camera never stops this one from identifying it.
bool UsbDevice::Claim() {
  MutexLock lock(m_claimMutex);
  if (m_claimed) return true;
  libusb_set_auto_detach_kernel_driver(m_handle, 1);
  const int r = libusb_claim_interface(m_handle, m_endpoints.interfaceNumber);
  NoteError(r);
  m_claimed = r == LIBUSB_SUCCESS;
  return m_claimed;
}

bool UsbDevice::Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                        uint8_t* data, uint16_t length, uint32_t* transferred) {
  *transferred = 0;
  if (m_gone) return false;
  const int r = libusb_control_transfer(m_handle, requestType, request, value, index, data, length,
                                        static_cast<unsigned>(m_plan.requestTimeout.count()));
  if (r < 0) {
    NoteError(r);
    return false;
  }
  *transferred = static_cast<uint32_t>(r);
  return true;
}

bool UsbDevice::BulkWrite(uint8_t endpoint, const uint8_t* data, uint32_t length) {
  if (m_gone || !endpoint || !Claim()) return false;
  int sent = 0;
  const int r = libusb_bulk_transfer(m_handle, endpoint, const_cast<uint8_t*>(data),
                                     static_cast<int>(length), &sent,
                                     static_cast<unsigned>(m_plan.requestTimeout.count()));
  if (r == LIBUSB_ERROR_PIPE) libusb_clear_halt(m_handle, endpoint);
  NoteError(r);
  return r == LIBUSB_SUCCESS && static_cast<uint32_t>(sent) == length;
}

void UsbDevice::WakeReaders() { libusb_interrupt_event_handler(m_context); }

bool UsbDevice::BulkRead(uint8_t endpoint, uint8_t* data, uint32_t length,
                         const std::atomic<bool>* cancel) {
  if (m_gone || !endpoint || !Claim()) return false;
  if (length == 0) return true;
  // On the heap: chunks the kernel never gives back keep it (see below).
  auto owned = std::make_unique<ReadProgress>();
  ReadProgress& progress = *owned;
  std::vector<libusb_transfer*> transfers;
  uint32_t queued = 0;
  uint32_t chunk = m_plan.chunkBytes;
  int depth = m_plan.chunksInFlight;
  bool failed = false;
  int submitError = LIBUSB_SUCCESS;
  uint64_t seen = 0;
  auto lastProgress = Clock::now();

  while (!failed) {
    // Keep the queue full: the device streams on while earlier chunks are being reaped.
    while (queued < length) {
      {
        MutexLock lock(progress.mutex);
        if (progress.failed || progress.inFlight >= depth) break;
        ++progress.inFlight;
      }
      const uint32_t n = std::min(chunk, length - queued);
      libusb_transfer* t = libusb_alloc_transfer(0);
      int r = LIBUSB_ERROR_NO_MEM;
      if (t) {
        libusb_fill_bulk_transfer(t, m_handle, endpoint, data + queued, static_cast<int>(n), &ChunkDone,
                                  &progress, 0);
        r = libusb_submit_transfer(t);
      }
      if (r == LIBUSB_SUCCESS) {
        transfers.push_back(t);
        queued += n;
        continue;
      }
      libusb_free_transfer(t);
      int stillQueued;
      {
        MutexLock lock(progress.mutex);
        stillQueued = --progress.inFlight;
      }
      // Over the usbfs memory limit: queue fewer chunks, or smaller ones when not even
      // one fits; the read fails only when the smallest chunk does not.
      if (r == LIBUSB_ERROR_NO_MEM && stillQueued > 0) {
        depth = stillQueued;
        break;
      }
      if (r == LIBUSB_ERROR_NO_MEM && chunk / 2 >= m_plan.smallestChunk) {
        chunk /= 2;
        continue;
      }
      submitError = r;
      failed = true;
      break;
    }
    {
      MutexLock lock(progress.mutex);
      if (progress.failed) failed = true;
      if (failed || (queued == length && progress.inFlight == 0)) break;
      if (progress.chunksDone != seen) {
        seen = progress.chunksDone;
        lastProgress = Clock::now();
      }
      progress.completed = 0;
    }
    if ((cancel && *cancel) || Clock::now() - lastProgress > m_plan.readIdleTimeout) {
      failed = true;
      break;
    }
    timeval tv{0, 50 * 1000};
    libusb_handle_events_timeout_completed(m_context, &tv, &progress.completed);
  }

  if (failed) {
    for (libusb_transfer* t : transfers) libusb_cancel_transfer(t);
    // Cancelled chunks come back promptly (also from a device that is gone); the bound
    // only keeps a broken stack from holding the caller.
    const auto deadline = Clock::now() + m_plan.requestTimeout;
    libusb_transfer_status failure = LIBUSB_TRANSFER_COMPLETED;
    for (;;) {
      {
        MutexLock lock(progress.mutex);
        failure = progress.failure;
        if (progress.inFlight == 0) break;
        progress.completed = 0;
      }
      if (Clock::now() > deadline) {
        // Leaking the transfers and their progress is the lesser harm than freeing what
        // the kernel may still fill.
        owned.release();
        return false;
      }
      timeval tv{0, 50 * 1000};
      libusb_handle_events_timeout_completed(m_context, &tv, &progress.completed);
    }
    if (failure == LIBUSB_TRANSFER_STALL) libusb_clear_halt(m_handle, endpoint);
    if (failure == LIBUSB_TRANSFER_NO_DEVICE) m_gone = true;
    NoteError(submitError);
  }
  for (libusb_transfer* t : transfers) libusb_free_transfer(t);
  return !failed;
}

}  // namespace tesk::usb
