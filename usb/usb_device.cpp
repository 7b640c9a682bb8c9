#include "usb/usb_device.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace tesk::usb {

using Clock = std::chrono::steady_clock;

// One queued chunk of the stream, and what it brought.
struct StreamChunk {
  BulkInStream* stream = nullptr;
  libusb_transfer* transfer = nullptr;
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t length = 0;
  uint32_t received = 0;  // valid once done
  uint32_t taken = 0;     // handed to reads
  bool done = false;
};

// The bulk IN endpoint's chunks in the order the device fills them. Only the read under
// way (UsbDevice::m_readMutex) queues and takes chunks; their callbacks run in whichever
// thread handles the context's events at the time, so what they write goes through the
// mutex.
class BulkInStream {
 public:
  BulkInStream(libusb_device_handle* handle, uint8_t endpoint, const ReadPlan& plan)
      : m_handle(handle),
        m_endpoint(endpoint),
        m_plannedChunk(plan.chunkBytes),
        m_plannedDepth(plan.chunksInFlight),
        m_chunk(plan.chunkBytes),
        m_depth(plan.chunksInFlight),
        m_smallest(plan.smallestChunk) {}

  uint8_t Endpoint() const { return m_endpoint; }
  int* CompletedFlag() { return &m_completed; }

  // Copies the bytes that have come, in order, up to `length`; returns how many.
  uint32_t Take(uint8_t* data, uint32_t length) TESK_EXCLUDES(m_mutex) {
    MutexLock lock(m_mutex);
    uint32_t copied = 0;
    while (copied < length && !m_chunks.empty() && m_chunks.front()->done) {
      StreamChunk& c = *m_chunks.front();
      const uint32_t n = std::min(length - copied, c.received - c.taken);
      std::copy_n(c.bytes.get() + c.taken, n, data + copied);
      c.taken += n;
      copied += n;
      if (c.taken == c.received) {
        libusb_free_transfer(c.transfer);
        m_chunks.pop_front();
      }
    }
    return copied;
  }

  // Puts bytes a failed read took back before all others.
  void GiveBack(const uint8_t* data, uint32_t length) TESK_EXCLUDES(m_mutex) {
    if (length == 0) return;
    auto c = std::make_unique<StreamChunk>();
    c->bytes.reset(new uint8_t[length]);
    std::copy_n(data, length, c->bytes.get());
    c->length = c->received = length;
    c->done = true;
    MutexLock lock(m_mutex);
    m_chunks.push_front(std::move(c));
  }

  // Queues chunks until the `needed` bytes of the read under way and the `ahead` bytes of
  // the next one beyond those taken are held or on their way, as far as the queue depth and
  // usbfs allow. False when not even the smallest chunk is taken.
  bool Queue(uint32_t needed, uint32_t ahead) TESK_EXCLUDES(m_mutex) {
    for (;;) {
      uint64_t coming = 0;
      {
        MutexLock lock(m_mutex);
        // usbfs memory is the whole system's: a shortage passes when other transfers end.
        // Once a chunk has come since the refusal, the plan is tried again (a refusal costs
        // a call or a few), so that a sensor that does not wait is not left with one chunk
        // queued for as long as the camera stays open.
        if (m_arrivals > m_arrivalsAtRefusal) {
          m_chunk = m_plannedChunk;
          m_depth = m_plannedDepth;
        }
        if (m_failed || m_inFlight >= m_depth) return true;
        for (const auto& c : m_chunks) coming += (c->done ? c->received : c->length) - c->taken;
      }
      // Chunk ends fall where a read ends: a device that sends just that much (one field of
      // a long exposure) fills every chunk of the read.
      const uint64_t end = coming < needed ? needed : uint64_t{needed} + ahead;
      if (coming >= end) return true;
      const auto n = static_cast<uint32_t>(std::min<uint64_t>(m_chunk, end - coming));
      auto c = std::make_unique<StreamChunk>();
      c->stream = this;
      c->length = n;
      c->bytes.reset(new uint8_t[n]);
      c->transfer = libusb_alloc_transfer(0);
      int r = LIBUSB_ERROR_NO_MEM;
      int stillQueued = 0;
      if (c->transfer) {
        libusb_fill_bulk_transfer(c->transfer, m_handle, m_endpoint, c->bytes.get(),
                                  static_cast<int>(n), &ChunkDone, c.get(), 0);
        libusb_transfer* transfer = c->transfer;
        {
          // Counted before the submission: its callback may come before the call returns.
          // Only this reader adds or removes chunks, so the last one stays this one.
          MutexLock lock(m_mutex);
          ++m_inFlight;
          m_chunks.push_back(std::move(c));
        }
        r = libusb_submit_transfer(transfer);
        if (r == LIBUSB_SUCCESS) continue;
        MutexLock lock(m_mutex);
        --m_inFlight;
        c = std::move(m_chunks.back());
        m_chunks.pop_back();
        stillQueued = m_inFlight;
      }
      libusb_free_transfer(c->transfer);
      if (r == LIBUSB_ERROR_NO_MEM) {
        MutexLock lock(m_mutex);
        m_arrivalsAtRefusal = m_arrivals;
      }
      // Over the usbfs memory limit: queue fewer chunks, or smaller ones when not even
      // one fits, until chunks come again; only when the smallest chunk does not fit either
      // does the read fail.
      if (r == LIBUSB_ERROR_NO_MEM && stillQueued > 0) {
        m_depth = stillQueued;
        return true;
      }
      if (r == LIBUSB_ERROR_NO_MEM && m_chunk / 2 >= m_smallest) {
        m_chunk /= 2;
        continue;
      }
      m_submitError = r;
      return false;
    }
  }

  // Chunks completed since the stream began; a failure of the device, if any.
  uint64_t Arrivals() TESK_EXCLUDES(m_mutex) {
    MutexLock lock(m_mutex);
    m_completed = 0;
    return m_arrivals;
  }
  bool Failed(libusb_transfer_status* status, int* submitError) TESK_EXCLUDES(m_mutex) {
    MutexLock lock(m_mutex);
    *status = m_failure;
    *submitError = m_submitError;
    return m_failed || m_submitError != LIBUSB_SUCCESS;
  }

  // Cancels every queued chunk and waits (bounded) until the kernel gives them back. With
  // `keep`, the bytes that came stay for the next read and the failure is forgotten;
  // without, the stream starts empty. False when chunks are still out at the bound.
  bool Cancel(libusb_context* context, std::chrono::milliseconds bound, bool keep)
      TESK_EXCLUDES(m_mutex) {
    {
      MutexLock lock(m_mutex);
      for (const auto& c : m_chunks)
        if (!c->done) libusb_cancel_transfer(c->transfer);
    }
    const auto deadline = Clock::now() + bound;
    for (;;) {
      {
        MutexLock lock(m_mutex);
        if (m_inFlight == 0) break;
        m_completed = 0;
      }
      if (Clock::now() > deadline) return false;
      timeval tv{0, 50 * 1000};
      libusb_handle_events_timeout_completed(context, &tv, &m_completed);
    }
    MutexLock lock(m_mutex);
    for (auto it = m_chunks.begin(); it != m_chunks.end();) {
      if (keep && (*it)->received > (*it)->taken) {
        ++it;
        continue;
      }
      libusb_free_transfer((*it)->transfer);
      it = m_chunks.erase(it);
    }
    m_failed = false;
    m_failure = LIBUSB_TRANSFER_COMPLETED;
    m_submitError = LIBUSB_SUCCESS;
    return true;
  }

 private:
  static void LIBUSB_CALL ChunkDone(libusb_transfer* transfer) {
    auto* c = static_cast<StreamChunk*>(transfer->user_data);
    BulkInStream& s = *c->stream;
    MutexLock lock(s.m_mutex);
    --s.m_inFlight;
    c->done = true;
    // A cancelled chunk keeps what came before the cancel.
    c->received = static_cast<uint32_t>(std::max(0, transfer->actual_length));
    if (transfer->status == LIBUSB_TRANSFER_COMPLETED && c->received == c->length) {
      ++s.m_arrivals;
    } else if (transfer->status != LIBUSB_TRANSFER_CANCELLED && !s.m_failed) {
      // A short chunk ends the device's transfer early: the frame would be incomplete.
      s.m_failed = true;
      s.m_failure = transfer->status;
    }
    s.m_completed = 1;
  }

  libusb_device_handle* const m_handle;
  const uint8_t m_endpoint;
  const uint32_t m_plannedChunk;
  const int m_plannedDepth;
  uint32_t m_chunk;  // below the plan while usbfs refuses it; only the reader uses these
  int m_depth;
  const uint32_t m_smallest;
  Mutex m_mutex;
  std::deque<std::unique_ptr<StreamChunk>> m_chunks TESK_GUARDED_BY(m_mutex);
  int m_inFlight TESK_GUARDED_BY(m_mutex) = 0;
  uint64_t m_arrivals TESK_GUARDED_BY(m_mutex) = 0;
  uint64_t m_arrivalsAtRefusal TESK_GUARDED_BY(m_mutex) = 0;  // m_arrivals at the last ENOMEM
  bool m_failed TESK_GUARDED_BY(m_mutex) = false;
  libusb_transfer_status m_failure TESK_GUARDED_BY(m_mutex) = LIBUSB_TRANSFER_COMPLETED;
  int m_submitError = LIBUSB_SUCCESS;  // only the reader writes it
  // libusb's wake-up flag for libusb_handle_events_timeout_completed, which reads it under
  // libusb's own event lock; written here under the mutex.
  int m_completed = 0;
};

UsbDevice::UsbDevice(libusb_context* context, libusb_device_handle* handle,
                     const libusb_device_descriptor& descriptor, Endpoints endpoints, ReadPlan plan)
    : m_context(context), m_handle(handle), m_descriptor(descriptor), m_endpoints(endpoints),
      m_plan(plan) {}

UsbDevice::~UsbDevice() {
  {
    MutexLock reader(m_readMutex);
    // Left behind when the kernel keeps its chunks (see BulkRead).
    if (m_stream && m_stream->Cancel(m_context, m_plan.requestTimeout, false)) delete m_stream;
    m_stream = nullptr;
  }
  MutexLock lock(m_claimMutex);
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
  MutexLock reader(m_readMutex);
  if (m_stream && m_stream->Endpoint() != endpoint) {
    // The cameras have one bulk IN endpoint; another one starts a stream of its own.
    if (!m_stream->Cancel(m_context, m_plan.requestTimeout, false)) return false;
    delete m_stream;
    m_stream = nullptr;
  }
  if (!m_stream) m_stream = new BulkInStream(m_handle, endpoint, m_plan);
  BulkInStream& stream = *m_stream;
  uint32_t copied = 0;
  uint64_t seen = stream.Arrivals();
  auto lastProgress = Clock::now();
  bool broken = false;
  for (;;) {
    copied += stream.Take(data + copied, length - copied);
    if (copied == length) break;
    libusb_transfer_status failure;
    int submitError;
    // The next read of a streaming camera comes soon and is as long: its chunks are queued
    // before this one ends, so that what the sensor sends meanwhile has somewhere to go.
    if (stream.Failed(&failure, &submitError) || !stream.Queue(length - copied, length)) {
      broken = true;
      break;
    }
    if (const uint64_t arrivals = stream.Arrivals(); arrivals != seen) {
      seen = arrivals;
      lastProgress = Clock::now();
    }
    if ((cancel && *cancel) || Clock::now() - lastProgress > m_plan.readIdleTimeout) break;
    timeval tv{0, 50 * 1000};
    libusb_handle_events_timeout_completed(m_context, &tv, stream.CompletedFlag());
  }
  if (copied == length) {
    stream.Queue(0, length);
    return true;
  }
  // Nothing that came is lost: the next read starts with it.
  stream.GiveBack(data, copied);
  if (broken) {
    libusb_transfer_status failure = LIBUSB_TRANSFER_COMPLETED;
    int submitError = LIBUSB_SUCCESS;
    stream.Failed(&failure, &submitError);
    // The stream broke: its other chunks are given up, the halt cleared.
    if (!stream.Cancel(m_context, m_plan.requestTimeout, true)) {
      // Leaking the chunks is the lesser harm than freeing what the kernel may still fill.
      m_stream = nullptr;
      return false;
    }
    if (failure == LIBUSB_TRANSFER_STALL) libusb_clear_halt(m_handle, endpoint);
    if (failure == LIBUSB_TRANSFER_NO_DEVICE) m_gone = true;
    NoteError(submitError);
  }
  return false;
}

void UsbDevice::StartOfStream() {
  MutexLock reader(m_readMutex);
  if (m_stream && !m_stream->Cancel(m_context, m_plan.requestTimeout, false)) m_stream = nullptr;
}

}  // namespace tesk::usb
