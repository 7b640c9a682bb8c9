#include "usb/tests/support/emulated_usb.h"

#include <errno.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/devio.h"
#include "platform/endian.h"

namespace tesk::usb::testing {
namespace {

// The emulated node always polls ready, and libusb reaps after every poll until nothing is
// left. A reap that finds nothing right after one that found a transfer answers at once (a
// real poll would have woken for that transfer alone); a second in a row stands for a poll
// that blocks: it is answered when a transfer of the client ends, or after this long. It
// waits apart from umockdev's one thread for every device and process, which it would
// otherwise hold up.
constexpr auto kReapWait = std::chrono::milliseconds(20);
// The bulk IN endpoint takes the stream in pieces, so that a transfer given back meanwhile
// (cancelled) gets what arrived until then and the rest stays with the device.
constexpr uint32_t kPiece = 64 * 1024;
constexpr uint32_t kPacket = 512;
constexpr uint8_t kStartRequest = 0xB3;

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", bytes[i]);
    s += b;
  }
  return s;
}

// One submitted URB: our copy of the client's record and of its buffer, written back to
// the client when it is reaped.
struct Urb {
  UMockdevIoctlData* record = nullptr;
  UMockdevIoctlData* buffer = nullptr;
  UMockdevIoctlClient* client = nullptr;
  uint64_t id = 0;
  uint32_t filled = 0;  // bytes of a bulk IN transfer received so far
  usbdevfs_urb* Fields() const { return reinterpret_cast<usbdevfs_urb*>(record->data); }
  uint8_t* Bytes() const { return buffer ? buffer->data : nullptr; }
};

}  // namespace

class EmulatedDevice {
 public:
  EmulatedDevice(UMockdevTestbed* testbed, std::shared_ptr<sim::SimulatedBus> bus, size_t camera,
                 int port, UsbIds ids)
      : m_testbed(testbed), m_bus(std::move(bus)), m_camera(camera), m_port(port), m_ids(ids),
        m_name(m_bus->DeviceName(camera)),
        m_transferStyle(m_name.rfind("\\\\?\\", 0) == 0) {
    m_node = "/dev/bus/usb/001/" + Three(m_port + 1);
    m_sysfs = "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(m_port);
    m_handler = umockdev_ioctl_base_new();
    g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(&EmulatedDevice::OnIoctl), this);
    g_signal_connect(m_handler, "client-vanished", G_CALLBACK(&EmulatedDevice::OnVanished), this);
    m_worker = std::thread([this] { Serve(); });
    m_reaper = std::thread([this] { Reap(); });
    PowerOn();
    Add();
  }

  ~EmulatedDevice() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
      m_removed = true;
    }
    m_wake.notify_all();
    m_reapable.notify_all();
    m_worker.join();
    m_reaper.join();
    umockdev_testbed_detach_ioctl(m_testbed, m_node.c_str(), nullptr);
    g_object_unref(m_handler);
    std::lock_guard lock(m_mutex);
    for (Urb& u : m_queue) Drop(u);
    for (auto& [client, done] : m_done)
      for (Urb& u : done) Drop(u);
    for (ParkedReap& p : m_parked) {
      g_object_unref(p.slot);
      g_object_unref(p.client);
    }
  }

  void Add() {
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(m_testbed, m_node.c_str(), m_handler, &error)) {
      std::fprintf(stderr, "attach_ioctl %s: %s\n", m_node.c_str(), error ? error->message : "?");
      g_clear_error(&error);
    }
    uint8_t d[50] = {18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64};
    StoreLE16(d + 8, m_ids.vendor);
    StoreLE16(d + 10, m_ids.product);
    const uint8_t rest[] = {0x00, 0x01, 0, 0, 0, 1,
                            // configuration: one interface, two bulk endpoints
                            9, 2, 32, 0, 1, 1, 0, 0x80, 50,
                            9, 4, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0,
                            7, 5, m_ids.bulkIn, 2, 0x00, 0x02, 0,
                            7, 5, m_ids.bulkOut, 2, 0x00, 0x02, 0};
    std::memcpy(d + 12, rest, sizeof rest);
    const std::string dev = Three(m_port + 1);
    const std::string text = "P: " + m_sysfs + "\nN: bus/usb/001/" + dev +
                             "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
                             "E: BUSNUM=001\nE: DEVNUM=" + dev + "\nE: DEVNAME=" + m_node +
                             "\nA: busnum=1\\n\nA: devnum=" + std::to_string(m_port + 1) +
                             "\\n\nA: bConfigurationValue=1\\n\nA: speed=480\\n\n"
                             "H: descriptors=" + Hex(d, 12 + sizeof rest) + "\n";
    if (!umockdev_testbed_add_from_string(m_testbed, text.c_str(), &error)) {
      std::fprintf(stderr, "add_from_string: %s\n", error ? error->message : "?");
      g_clear_error(&error);
    }
  }

  void Unplug() {
    {
      std::lock_guard lock(m_mutex);
      m_removed = true;
    }
    m_wake.notify_all();
    m_bus->Unplug(m_camera);
    umockdev_testbed_remove_device(m_testbed, ("/sys" + m_sysfs).c_str());
  }

  void Replug() {
    umockdev_testbed_detach_ioctl(m_testbed, m_node.c_str(), nullptr);
    m_bus->Replug(m_camera);
    {
      std::lock_guard lock(m_mutex);
      m_removed = false;
      m_halted = false;
      m_claims.clear();
      m_carry.clear();
    }
    PowerOn();
    Add();
  }

  void StallIn() {
    std::lock_guard lock(m_mutex);
    m_halted = true;
  }
  void ShortIn() {
    std::lock_guard lock(m_mutex);
    m_shortNext = true;
  }
  int HaltsCleared() const {
    std::lock_guard lock(m_mutex);
    return m_haltsCleared;
  }
  void DropUnread(bool drop) {
    {
      std::lock_guard lock(m_mutex);
      m_dropUnread = drop;
    }
    m_wake.notify_all();
  }
  void LimitMemory(uint64_t bytes) {
    std::lock_guard lock(m_mutex);
    m_memoryLimit = bytes;
  }
  uint64_t Submitted() const {
    std::lock_guard lock(m_mutex);
    return m_submitted;
  }
  uint64_t Served() const {
    std::lock_guard lock(m_mutex);
    return m_served;
  }
  const std::string& Node() const { return m_node; }

 private:
  static std::string Three(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%03d", n);
    return b;
  }

  // What the camera's side of the kernel driver sets up once (the transfer size).
  void PowerOn() {
    if (!m_transferStyle) return;
    uint8_t block[kTransferSizeBlockSize] = {0x86};
    StoreLE32(block + 1, 1572864);
    uint32_t got = 0;
    m_bus->Call(m_camera, m_name, kIoctlSetTransferSize, block, sizeof block, block, sizeof block, &got);
  }

  static void Drop(Urb& u) {
    if (u.buffer) g_object_unref(u.buffer);
    if (u.record) g_object_unref(u.record);
    if (u.client) g_object_unref(u.client);
    u = Urb{};
  }

  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<EmulatedDevice*>(self)->Handle(client);
  }

  static void OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    auto* d = static_cast<EmulatedDevice*>(self);
    std::lock_guard lock(d->m_mutex);
    for (auto it = d->m_claims.begin(); it != d->m_claims.end();)
      it = it->second == client ? d->m_claims.erase(it) : std::next(it);
    for (auto it = d->m_queue.begin(); it != d->m_queue.end();) {
      if (it->client != client) {
        ++it;
        continue;
      }
      Drop(*it);
      it = d->m_queue.erase(it);
    }
    d->m_idlePolls.erase(client);
    for (auto it = d->m_parked.begin(); it != d->m_parked.end();) {
      if (it->client != client) {
        ++it;
        continue;
      }
      g_object_unref(it->slot);
      g_object_unref(it->client);
      it = d->m_parked.erase(it);
    }
    if (auto it = d->m_done.find(client); it != d->m_done.end()) {
      for (Urb& u : it->second) Drop(u);
      d->m_done.erase(it);
    }
  }

  // Control transfer or bulk OUT, answered at once by the firmware.
  void Answer(Urb& u) {
    usbdevfs_urb* f = u.Fields();
    uint8_t* bytes = u.Bytes();
    uint32_t got = 0;
    bool ok = false;
    if (f->type == USBDEVFS_URB_TYPE_CONTROL) {
      const uint8_t type = bytes[0];
      if (type == 0x40 && bytes[1] == kStartRequest) {
        // A start begins a new stream: what the device still held of the old one goes.
        std::lock_guard lock(m_mutex);
        m_carry.clear();
      }
      const bool in = type & 0x80;
      const uint32_t n = std::min<uint32_t>(LoadLE16(bytes + 6), f->buffer_length - 8);
      uint8_t* data = bytes + 8;
      if (m_transferStyle) {
        TransferHeader h;
        h.bmRequestType = type;
        h.bRequest = bytes[1];
        h.wValue = LoadLE16(bytes + 2);
        h.wIndex = LoadLE16(bytes + 4);
        h.wLength = static_cast<uint16_t>(n);
        h.bufferOffset = kTransferHeaderSize;
        h.bufferLength = n;
        std::vector<uint8_t> block(kTransferHeaderSize + n);
        h.StoreTo(block.data());
        std::memcpy(block.data() + kTransferHeaderSize, data, n);
        const auto size = static_cast<uint32_t>(block.size());
        ok = m_bus->Call(m_camera, m_name, kIoctlControlTransfer, block.data(), size, block.data(), size, &got);
        if (ok && in) std::memcpy(data, block.data() + kTransferHeaderSize, n);
        got = n;
      } else {
        VendorRequestHeader h;
        h.direction = in ? 1 : 0;
        h.requestType = (type >> 5) & 3;
        h.recipient = type & 0x1F;
        h.request = bytes[1];
        h.value = LoadLE16(bytes + 2);
        h.index = LoadLE16(bytes + 4);
        std::vector<uint8_t> work(data, data + n);
        ok = m_bus->Call(m_camera, m_name, kIoctlVendorRequest, &h, sizeof h, work.data(), n, &got);
        if (ok && in) std::memcpy(data, work.data(), got);
        if (!in) got = n;
      }
    } else {
      const uint32_t n = static_cast<uint32_t>(f->buffer_length);
      if (m_transferStyle) {
        TransferHeader h;
        h.endpoint = 0x02;
        uint8_t block[kTransferHeaderSize];
        h.StoreTo(block);
        ok = m_bus->Call(m_camera, m_name, kIoctlBulkTransfer, block, sizeof block, bytes, n, &got);
      } else {
        uint8_t pipe[kPipeNumberSize] = {0, 0, 0, 0};
        ok = m_bus->Call(m_camera, m_name, kIoctlPipeBulkWrite, pipe, sizeof pipe, bytes, n, &got);
      }
    }
    // A request the firmware refuses stalls the pipe, as on the wire.
    f->status = ok ? 0 : -EPIPE;
    f->actual_length = ok ? static_cast<int>(got) : 0;
  }

  // Answers a reap: the transfer, or "nothing yet" without one.
  static void GiveReaped(UMockdevIoctlClient* client, UMockdevIoctlData* slot, Urb& u) {
    if (u.record) {
      umockdev_ioctl_data_set_ptr(slot, 0, u.record);
      umockdev_ioctl_client_complete(client, 0, 0);
      Drop(u);
    } else {
      umockdev_ioctl_client_complete(client, -1, EAGAIN);
    }
    if (slot) g_object_unref(slot);
  }

  // Answers the reaps that wait: when a transfer of theirs ends, or at their time.
  void Reap() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      if (m_stop) return;
      auto next = std::chrono::steady_clock::time_point::max();
      std::vector<std::pair<ParkedReap, Urb>> answers;
      const auto now = std::chrono::steady_clock::now();
      for (auto it = m_parked.begin(); it != m_parked.end();) {
        auto& done = m_done[it->client];
        if (done.empty() && now < it->until) {
          next = std::min(next, it->until);
          ++it;
          continue;
        }
        Urb u;
        if (!done.empty()) {
          u = done.front();
          done.pop_front();
        }
        m_idlePolls[it->client] = !u.record;
        answers.emplace_back(*it, u);
        it = m_parked.erase(it);
      }
      if (answers.empty()) {
        m_reapable.wait_until(lock, std::min(next, std::chrono::steady_clock::now() + kReapWait));
        continue;
      }
      lock.unlock();
      for (auto& [parked, u] : answers) {
        GiveReaped(parked.client, parked.slot, u);
        g_object_unref(parked.client);
      }
      lock.lock();
    }
  }

  // Gives the front transfer back with its bytes so far (the caller holds the mutex).
  void Complete(int status) {
    Urb u = m_queue.front();
    m_queue.pop_front();
    usbdevfs_urb* f = u.Fields();
    f->status = status;
    f->actual_length = static_cast<int>(u.filled);
    if (status == 0) ++m_served;
    m_done[u.client].push_back(u);
    m_reapable.notify_all();
  }

  // The bulk IN endpoint: transfers in submission order, each filled from the stream as its
  // bytes come. What the device sent into a transfer that was cancelled meanwhile stays with
  // the device for the next one, unless the device drops what no transfer takes.
  void Serve() {
    std::vector<uint8_t> piece(kPiece);
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [&] { return m_stop || !m_queue.empty() || m_dropUnread; });
      if (m_stop) return;
      if (m_queue.empty()) {
        // A sensor that does not wait: its bytes go whether or not a transfer takes them.
        lock.unlock();
        const bool sent = ReadStream(piece.data(), kPacket);
        lock.lock();
        if (sent && !m_queue.empty())
          m_carry.insert(m_carry.end(), piece.begin(), piece.begin() + kPacket);
        if (!sent) m_wake.wait_for(lock, std::chrono::milliseconds(5));
        continue;
      }
      Urb& u = m_queue.front();
      usbdevfs_urb* f = u.Fields();
      if (m_removed) {
        Complete(-ENODEV);
        continue;
      }
      if (m_halted) {
        Complete(-EPIPE);
        continue;
      }
      const auto length = static_cast<uint32_t>(f->buffer_length);
      if (m_shortNext && u.filled == 0) {
        m_shortNext = false;
        m_shortLength = length / 2;
      }
      const uint32_t target = m_shortLength ? m_shortLength : length;
      if (!m_carry.empty()) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(m_carry.size(), target - u.filled));
        std::memcpy(u.Bytes() + u.filled, m_carry.data(), n);
        m_carry.erase(m_carry.begin(), m_carry.begin() + n);
        u.filled += n;
      } else {
        const uint64_t id = u.id;
        const uint32_t n = std::min(kPiece, target - u.filled);
        lock.unlock();
        const bool sent = ReadStream(piece.data(), n);
        lock.lock();
        if (!sent) {
          // A camera sends when it has bytes; until then the transfer waits (or is
          // cancelled, or the camera goes away).
          m_wake.wait_for(lock, std::chrono::milliseconds(5));
          continue;
        }
        if (m_queue.empty() || m_queue.front().id != id) {
          if (!m_dropUnread) m_carry.insert(m_carry.end(), piece.begin(), piece.begin() + n);
          continue;
        }
        std::memcpy(m_queue.front().Bytes() + m_queue.front().filled, piece.data(), n);
        m_queue.front().filled += n;
      }
      if (m_queue.front().filled == target) {
        m_shortLength = 0;
        Complete(0);
      }
    }
  }

  // The next `length` bytes of the camera's stream, as its kernel driver would read them.
  bool ReadStream(uint8_t* dst, uint32_t length) {
    uint32_t got = 0;
    if (m_transferStyle) {
      TransferHeader h;
      h.endpoint = 0x86;
      uint8_t block[kTransferHeaderSize];
      h.StoreTo(block);
      return m_bus->Call(m_camera, m_name, kIoctlBulkTransfer, block, sizeof block, dst, length,
                         &got) &&
             got == length;
    }
    uint8_t pipe[kPipeNumberSize] = {1, 0, 0, 0};
    return m_bus->Call(m_camera, m_name, kIoctlPipeBulkRead, pipe, sizeof pipe, dst, length,
                       &got) &&
           got == length;
  }

  gboolean Handle(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    {
      // Gone: requests fail, but transfers under way are still given back (reaped with
      // ENODEV), as usbfs does for a disconnected device (REAP_AFTER_DISCONNECT).
      std::lock_guard lock(m_mutex);
      const bool givesBack = request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY ||
                             request == USBDEVFS_DISCARDURB || request == USBDEVFS_RELEASEINTERFACE;
      if (m_removed && !givesBack) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
      }
    }
    switch (request) {
      case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
        // What a current kernel offers on a USB 2 port: one URB per transfer.
        const uint32_t caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                              USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        std::memcpy(d->data, &caps, sizeof caps);
        g_object_unref(d);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
      }
      case USBDEVFS_CLAIMINTERFACE:
      case USBDEVFS_RELEASEINTERFACE: {
        UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
        unsigned interface = 0;
        std::memcpy(&interface, d->data, sizeof interface);
        g_object_unref(d);
        std::lock_guard lock(m_mutex);
        auto it = m_claims.find(interface);
        if (request == USBDEVFS_CLAIMINTERFACE) {
          // One file claims an interface at a time: another process gets EBUSY.
          if (it != m_claims.end() && it->second != client) {
            umockdev_ioctl_client_complete(client, -1, EBUSY);
            return TRUE;
          }
          m_claims[interface] = client;
        } else if (it != m_claims.end() && it->second == client) {
          m_claims.erase(it);
        }
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
      }
      case USBDEVFS_CLEAR_HALT: {
        std::lock_guard lock(m_mutex);
        if (m_halted) ++m_haltsCleared;
        m_halted = false;
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
      }
      case USBDEVFS_RESET:
      case USBDEVFS_RESETEP:
      case USBDEVFS_SETINTERFACE:
      case USBDEVFS_SETCONFIGURATION:
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
      case USBDEVFS_GETDRIVER:
      case USBDEVFS_IOCTL:
        // No kernel driver is bound to a camera.
        umockdev_ioctl_client_complete(client, -1, ENODATA);
        return TRUE;
      case USBDEVFS_SUBMITURB: {
        Urb u;
        u.record = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        const int length = u.Fields()->buffer_length;
        if (length > 0)
          u.buffer = umockdev_ioctl_data_resolve(u.record, offsetof(usbdevfs_urb, buffer),
                                                 static_cast<gsize>(length), nullptr);
        u.client = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
        usbdevfs_urb* f = u.Fields();
        const bool bulk = f->type == USBDEVFS_URB_TYPE_BULK;
        if ((!bulk && f->type != USBDEVFS_URB_TYPE_CONTROL) || (f->type == USBDEVFS_URB_TYPE_CONTROL && length < 8)) {
          Drop(u);
          umockdev_ioctl_client_complete(client, -1, EINVAL);
          return TRUE;
        }
        if (bulk && (f->endpoint & 0x80)) {
          if (f->endpoint != m_ids.bulkIn) {
            Drop(u);
            umockdev_ioctl_client_complete(client, -1, ENOENT);
            return TRUE;
          }
          std::lock_guard lock(m_mutex);
          uint64_t queued = 0;
          for (const Urb& q : m_queue)
            if (q.client == client) queued += static_cast<uint64_t>(q.Fields()->buffer_length);
          if (queued + static_cast<uint64_t>(length) > m_memoryLimit) {
            Drop(u);
            umockdev_ioctl_client_complete(client, -1, ENOMEM);
            return TRUE;
          }
          ++m_submitted;
          u.id = m_submitted;
          m_queue.push_back(u);
          m_wake.notify_all();
        } else {
          if (bulk && f->endpoint != m_ids.bulkOut) {
            Drop(u);
            umockdev_ioctl_client_complete(client, -1, ENOENT);
            return TRUE;
          }
          Answer(u);
          std::lock_guard lock(m_mutex);
          m_done[client].push_back(u);
          m_reapable.notify_all();
        }
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
      }
      case USBDEVFS_DISCARDURB: {
        const gulong address = reinterpret_cast<gulong>(*reinterpret_cast<void**>(arg->data));
        std::lock_guard lock(m_mutex);
        // Given back at once with the bytes it holds, as usbfs does.
        auto it = std::find_if(m_queue.begin(), m_queue.end(), [&](const Urb& u) {
          return u.record->client_addr == address && u.client == client;
        });
        const bool found = it != m_queue.end();
        if (found) {
          if (it == m_queue.begin()) m_shortLength = 0;
          Urb u = *it;
          m_queue.erase(it);
          u.Fields()->status = -ENOENT;
          u.Fields()->actual_length = static_cast<int>(u.filled);
          m_done[client].push_back(u);
          m_reapable.notify_all();
        }
        umockdev_ioctl_client_complete(client, found ? 0 : -1, found ? 0 : EINVAL);
        return TRUE;
      }
      case USBDEVFS_REAPURB:
      case USBDEVFS_REAPURBNDELAY: {
        Urb u;
        {
          std::lock_guard lock(m_mutex);
          auto& done = m_done[client];
          bool& idle = m_idlePolls[client];
          const bool waiting = std::any_of(m_queue.begin(), m_queue.end(),
                                           [&](const Urb& q) { return q.client == client; });
          if (done.empty() && idle && waiting) {
            g_object_ref(client);
            m_parked.push_back({client, umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr),
                                std::chrono::steady_clock::now() + kReapWait});
            m_reapable.notify_all();
            return TRUE;
          }
          idle = done.empty();
          if (!done.empty()) {
            u = done.front();
            done.pop_front();
          }
        }
        GiveReaped(client,
                   u.record ? umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr) : nullptr,
                   u);
        return TRUE;
      }
      default:
        return FALSE;
    }
  }

  UMockdevTestbed* m_testbed;
  std::shared_ptr<sim::SimulatedBus> m_bus;
  size_t m_camera;
  int m_port;
  UsbIds m_ids;
  std::string m_name;
  bool m_transferStyle;
  std::string m_node, m_sysfs;
  UMockdevIoctlBase* m_handler = nullptr;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake, m_reapable;
  std::deque<Urb> m_queue;       // bulk IN transfers; the front one is being filled
  std::vector<uint8_t> m_carry;  // sent by the device, taken by no transfer yet
  uint32_t m_shortLength = 0;    // the front transfer ends short at this length
  bool m_dropUnread = false;
  std::map<UMockdevIoctlClient*, std::deque<Urb>> m_done;
  std::map<UMockdevIoctlClient*, bool> m_idlePolls;  // its last reap found nothing
  std::map<unsigned, UMockdevIoctlClient*> m_claims;
  bool m_stop = false, m_removed = false, m_halted = false, m_shortNext = false;
  int m_haltsCleared = 0;
  uint64_t m_served = 0, m_submitted = 0;
  uint64_t m_memoryLimit = 16ull << 20;
  struct ParkedReap {
    UMockdevIoctlClient* client;
    UMockdevIoctlData* slot;
    std::chrono::steady_clock::time_point until;
  };
  std::vector<ParkedReap> m_parked;
  std::thread m_worker, m_reaper;
};

EmulatedUsb::EmulatedUsb() : m_testbed(umockdev_testbed_new()) {}

EmulatedUsb::~EmulatedUsb() {
  m_devices.clear();
  g_object_unref(m_testbed);
}

bool EmulatedUsb::Available() {
  // The preload library answers for the testbed only when it is loaded.
  const char* preload = std::getenv("LD_PRELOAD");
  return preload && std::strstr(preload, "libumockdev-preload");
}

size_t EmulatedUsb::Plug(std::shared_ptr<sim::SimulatedBus> bus, size_t camera, int port, UsbIds ids) {
  m_devices.push_back(std::make_unique<EmulatedDevice>(m_testbed, std::move(bus), camera, port, ids));
  return m_devices.size() - 1;
}

void EmulatedUsb::Unplug(size_t device) { m_devices.at(device)->Unplug(); }
void EmulatedUsb::Replug(size_t device) { m_devices.at(device)->Replug(); }
void EmulatedUsb::StallIn(size_t device) { m_devices.at(device)->StallIn(); }
void EmulatedUsb::ShortIn(size_t device) { m_devices.at(device)->ShortIn(); }
int EmulatedUsb::HaltsCleared(size_t device) const { return m_devices.at(device)->HaltsCleared(); }
void EmulatedUsb::DropUnread(size_t device, bool drop) { m_devices.at(device)->DropUnread(drop); }
void EmulatedUsb::LimitMemory(size_t device, uint64_t bytes) { m_devices.at(device)->LimitMemory(bytes); }
uint64_t EmulatedUsb::TransfersSubmitted(size_t device) const { return m_devices.at(device)->Submitted(); }
uint64_t EmulatedUsb::TransfersServed(size_t device) const { return m_devices.at(device)->Served(); }

std::string EmulatedUsb::NodeFile(size_t device) const { return RootDir() + m_devices.at(device)->Node(); }

std::string EmulatedUsb::RootDir() const {
  gchar* root = umockdev_testbed_get_root_dir(m_testbed);
  std::string s = root ? root : "";
  g_free(root);
  return s;
}

}  // namespace tesk::usb::testing
