/*
 * Finds the table's cameras on USB and hands out connections that answer the driver libraries' two
 * ioctl contracts with libusb. ListCameras is the one enumeration behind PresentCameras,
 * InterfacePaths, Survey and Open: it keeps devices whose ids the table knows, sorts them by bus
 * and port path and names them per family. Open shares one UsbDevice per location through the weak
 * map m_open, so connections to one camera reuse it while any of them lives. UsbConnection chooses
 * the contract by family and counts its calls under a mutex, so its destructor can wait for them.
 */
#include "usb/usb_bus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "platform/endian.h"

namespace tesk::usb {
namespace {

// Ioctl dispatches on this: every family but Welk speaks the request-style contract.
bool RequestStyle(CameraFamily family) { return family != CameraFamily::Welk; }

// The firmware's start request (every family, vendor, host to device): the camera's stream
// begins anew.
constexpr uint8_t kStartRequest = 0xB3;
// Direction bit clear and recipient zero: a vendor request from host to device. Both contracts
// compare against it to spot the start request.
constexpr uint8_t kVendorOut = LIBUSB_REQUEST_TYPE_VENDOR;

// The standard device descriptor in its wire form.
void StoreDescriptor(const libusb_device_descriptor& d, uint8_t out[18]) {
  // USB wire layout: 18 bytes, with the two-byte fields at offsets 2, 8, 10 and 12 stored
  // little-endian.
  out[0] = d.bLength;
  out[1] = d.bDescriptorType;
  StoreLE16(out + 2, d.bcdUSB);
  out[4] = d.bDeviceClass;
  out[5] = d.bDeviceSubClass;
  out[6] = d.bDeviceProtocol;
  out[7] = d.bMaxPacketSize0;
  StoreLE16(out + 8, d.idVendor);
  StoreLE16(out + 10, d.idProduct);
  StoreLE16(out + 12, d.bcdDevice);
  out[14] = d.iManufacturer;
  out[15] = d.iProduct;
  out[16] = d.iSerialNumber;
  out[17] = d.bNumConfigurations;
}

// The first interface with bulk endpoints (the cameras have one interface).
Endpoints FindEndpoints(libusb_device* device) {
  Endpoints found;
  libusb_config_descriptor* config = nullptr;
  // When the active configuration cannot be read, configuration 0 is tried; if both fail, the
  // default Endpoints come back.
  if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS &&
      libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS)
    return found;
  // The search ends after the first interface that gives either bulk endpoint, even if it gives
  // only one direction.
  for (int i = 0; i < config->bNumInterfaces && !found.bulkIn && !found.bulkOut; ++i) {
    const libusb_interface& interface = config->interface[i];
    if (interface.num_altsetting < 1) continue;
    const libusb_interface_descriptor& alt = interface.altsetting[0];
    for (int e = 0; e < alt.bNumEndpoints; ++e) {
      const libusb_endpoint_descriptor& ep = alt.endpoint[e];
      // The low two bits of bmAttributes hold the transfer type.
      if ((ep.bmAttributes & 0x03) != LIBUSB_TRANSFER_TYPE_BULK) continue;
      uint8_t& slot = (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) ? found.bulkIn : found.bulkOut;
      // Only the first endpoint of each direction is kept.
      if (!slot) slot = ep.bEndpointAddress;
      found.interfaceNumber = alt.bInterfaceNumber;
    }
  }
  libusb_free_config_descriptor(config);
  return found;
}

class UsbConnection : public DeviceConnection {
 public:
  UsbConnection(std::shared_ptr<UsbBus> bus, std::shared_ptr<UsbDevice> device, CameraFamily family)
      : m_bus(std::move(bus)), m_device(std::move(device)), m_family(family) {}

  // Ends a read under way on another thread and waits until every call has returned.
  ~UsbConnection() override {
    // Set before locking, because a BulkRead under way reads it through a pointer without the
    // mutex; an Ioctl that has not started yet sees it under the mutex and refuses.
    m_closing = true;
    MutexLock lock(m_mutex);
    // A reader blocked in libusb's event handling checks the flag only between waits, so it is
    // woken again every 20 ms until the count drops.
    while (m_calls > 0) {
      m_device->WakeReaders();
      m_idle.WaitFor(m_mutex, std::chrono::milliseconds(20));
    }
  }

  bool Ioctl(uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
             uint32_t* returned) override TESK_EXCLUDES(m_mutex) {
    {
      MutexLock lock(m_mutex);
      if (m_closing) return false;
      // Counted before the call, so the destructor cannot finish while this call still uses
      // m_device.
      ++m_calls;
    }
    *returned = 0;
    // A code of the other contract reaches the default case and fails.
    const bool ok = RequestStyle(m_family)
                        ? RequestStyleCall(code, static_cast<const uint8_t*>(in), inLen,
                                           static_cast<uint8_t*>(out), outLen, returned)
                        : TransferStyleCall(code, static_cast<const uint8_t*>(in), inLen,
                                            static_cast<uint8_t*>(out), outLen, returned);
    MutexLock lock(m_mutex);
    --m_calls;
    m_idle.NotifyAll();
    return ok;
  }

 private:
  bool RequestStyleCall(uint32_t code, const uint8_t* in, uint32_t inLen, uint8_t* out,
                        uint32_t outLen, uint32_t* returned) {
    const Endpoints& ep = m_device->EndpointsOf();
    switch (code) {
      case kIoctlVendorRequest: {
        // outLen is capped at 0xFFFF because it is passed on as a 16-bit control transfer length.
        if (inLen != kVendorRequestHeaderSize || outLen > 0xFFFF) return false;
        VendorRequestHeader h;
        std::memcpy(&h, in, sizeof h);
        // The bounds keep each field in its own bits. Example: direction 1, requestType 2,
        // recipient 0 gives 0x80 | 0x40 | 0 = 0xC0.
        if (h.direction > 1 || h.requestType > 3 || h.recipient > 3) return false;
        const auto type = static_cast<uint8_t>((h.direction ? LIBUSB_ENDPOINT_IN : 0) |
                                               (h.requestType << 5) | h.recipient);
        // The device's stream is reset before the request is sent, so chunks left from an earlier
        // stream are not read as part of the new one.
        if (type == kVendorOut && h.request == kStartRequest) m_device->StartOfStream();
        return m_device->Control(type, h.request, h.value, h.index, out,
                                 static_cast<uint16_t>(outLen), returned);
      }
      case kIoctlPipeBulkWrite:
        if (inLen != kPipeNumberSize || LoadLE32(in) != 0) return false;
        // The bytes to send come from the output buffer. A short send makes BulkWrite fail, so
        // success always reports the full length.
        if (!m_device->BulkWrite(ep.bulkOut, out, outLen)) return false;
        *returned = outLen;
        return true;
      case kIoctlPipeBulkRead:
        if (inLen != kPipeNumberSize || LoadLE32(in) != 1) return false;
        // m_closing lets the destructor cut this read short.
        if (!m_device->BulkRead(ep.bulkIn, out, outLen, &m_closing)) return false;
        *returned = outLen;
        return true;
      default:
        return false;
    }
  }

  bool TransferStyleCall(uint32_t code, const uint8_t* in, uint32_t inLen, uint8_t* out,
                         uint32_t outLen, uint32_t* returned) {
    const Endpoints& ep = m_device->EndpointsOf();
    switch (code) {
      case kIoctlControlTransfer: {
        // The block is the header followed by wLength bytes of data and must be as long going out
        // as coming in. Example: a header plus 64 bytes needs wLength 64.
        if (inLen < kTransferHeaderSize || outLen != inLen) return false;
        const TransferHeader h = TransferHeader::LoadFrom(in);
        const uint32_t n = inLen - kTransferHeaderSize;
        if (h.wLength != n) return false;
        // The block may be the same memory in and out: keep what was sent.
        std::vector<uint8_t> block(in, in + inLen);
        uint8_t* data = block.data() + kTransferHeaderSize;
        uint32_t moved = 0;
        // A request for the device descriptor is answered from the descriptor read at enumeration,
        // without asking the device.
        if (h.bmRequestType == LIBUSB_ENDPOINT_IN && h.bRequest == LIBUSB_REQUEST_GET_DESCRIPTOR &&
            h.wValue == (LIBUSB_DT_DEVICE << 8)) {
          // Known since enumeration; the device need not be asked.
          uint8_t descriptor[18];
          StoreDescriptor(m_device->Descriptor(), descriptor);
          // Example: a request for 64 bytes copies 18 and returns the header size plus 18.
          moved = std::min<uint32_t>(n, sizeof descriptor);
          std::memcpy(data, descriptor, moved);
        } else {
          if (h.bmRequestType == kVendorOut && h.bRequest == kStartRequest)
            m_device->StartOfStream();
          if (!m_device->Control(h.bmRequestType, h.bRequest, h.wValue, h.wIndex, data,
                                 static_cast<uint16_t>(n), &moved))
            return false;
        }
        // The header goes back unchanged and the data area holds what moved; for an OUT request
        // that is what was sent.
        std::memcpy(out, block.data(), inLen);
        *returned = kTransferHeaderSize + moved;
        return true;
      }
      case kIoctlBulkTransfer: {
        if (inLen != kTransferHeaderSize) return false;
        const uint8_t endpoint = in[13];
        if (endpoint == 0) return false;
        // The direction comes from matching the interface's own endpoints, so any other address
        // fails.
        if (endpoint == ep.bulkIn) {
          if (!m_device->BulkRead(endpoint, out, outLen, &m_closing)) return false;
        } else if (endpoint == ep.bulkOut) {
          if (!m_device->BulkWrite(endpoint, out, outLen)) return false;
        } else {
          return false;
        }
        *returned = outLen;
        return true;
      }
      case kIoctlSetTransferSize:
        // usbfs has no such setting: every read is split into the chunks of the read plan.
        if (inLen != kTransferSizeBlockSize || outLen != kTransferSizeBlockSize ||
            in[0] != ep.bulkIn)
          return false;
        // The block is echoed back so the caller sees the setting accepted; memmove is used
        // because in and out may overlap.
        std::memmove(out, in, kTransferSizeBlockSize);
        *returned = kTransferSizeBlockSize;
        return true;
      default:
        return false;
    }
  }

  std::shared_ptr<UsbBus> m_bus;  // keeps the libusb context alive
  std::shared_ptr<UsbDevice> m_device;
  CameraFamily m_family;
  // Atomic because BulkRead reads it without m_mutex.
  std::atomic<bool> m_closing{false};
  Mutex m_mutex;
  CondVar m_idle;
  // Ioctl calls under way; the destructor waits until this reaches zero.
  int m_calls TESK_GUARDED_BY(m_mutex) = 0;
};

// device is valid only until the device list it came from is freed.
struct Listed {
  UsbBus::Present camera;
  libusb_device* device;
  uint8_t bus;
  std::vector<uint8_t> ports;
};

// The table's devices in bus/port order, named; the list holds a reference to each.
std::vector<Listed> ListCameras(libusb_context* context, const CameraTable& table,
                                libusb_device*** list) {
  std::vector<Listed> cameras;
  *list = nullptr;
  // A negative count skips the loop and leaves the result empty.
  const ssize_t count = libusb_get_device_list(context, list);
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device* device = (*list)[i];
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(device, &d) != LIBUSB_SUCCESS) continue;
    const TableEntry* entry = table.Find(d.idVendor, d.idProduct);
    if (!entry) continue;
    // The name is left empty here and set only after sorting, because it depends on the order.
    Listed l{{entry->family, d.idVendor, d.idProduct, {}, {}}, device, libusb_get_bus_number(device), {}};
    uint8_t ports[8];
    // libusb_get_port_numbers returns an error when the path is deeper than 8, and then ports stay
    // empty.
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    if (depth > 0) l.ports.assign(ports, ports + depth);
    // "<bus>-<port>.<port>...", as the kernel names the device (by address when it has no port).
    std::string& location = l.camera.location;
    location = std::to_string(l.bus);
    location += '-';
    for (size_t p = 0; p < l.ports.size(); ++p) {
      if (p) location += '.';
      location += std::to_string(l.ports[p]);
    }
    if (l.ports.empty()) {
      // Example: bus 3 with no ports and device address 5 gives "3-a5"; bus 1 with ports 2 and 4
      // gives "1-2.4".
      location += 'a';
      location += std::to_string(libusb_get_device_address(device));
    }
    cameras.push_back(std::move(l));
  }
  std::sort(cameras.begin(), cameras.end(), [](const Listed& a, const Listed& b) {
    // Vectors compare element by element, so "1-2" sorts before "1-2.1" and "1-2.1" before "1-3".
    return std::tie(a.bus, a.ports) < std::tie(b.bus, b.ports);
  });
  // One counter for each of the three families, indexed by the family's value.
  int perFamily[3] = {0, 0, 0};
  for (Listed& l : cameras) {
    UsbBus::Present& c = l.camera;
    // Each family counts from 0. Example: two Tarn and one Quor give Tarn00-0, Tarn00-1 and
    // Quor00-0.
    const int index = perFamily[static_cast<int>(c.family)]++;
    switch (c.family) {
      case CameraFamily::Tarn: c.name = "\\\\.\\Tarn00-" + std::to_string(index); break;
      case CameraFamily::Quor: c.name = "\\\\.\\Quor00-" + std::to_string(index); break;
      case CameraFamily::Welk: {
        // The port path stands where the kernel driver's instance id would: the same
        // camera on the same port has the same path (and lock) in every process.
        char head[64];
        // Vendor and product are written as four hex digits each.
        std::snprintf(head, sizeof head, "\\\\?\\usb#vid_%04x&pid_%04x#", c.vendor, c.product);
        c.name = head + c.location + "#" + GuidToString(kTransferStyleInterface);
        break;
      }
    }
  }
  return cameras;
}

}  // namespace

std::shared_ptr<UsbBus> UsbBus::Create(BusOptions options, std::string* error) {
  // The constructor is private, so the shared_ptr is built with new rather than make_shared.
  std::shared_ptr<UsbBus> bus(new UsbBus(std::move(options)));
  const int r = libusb_init(&bus->m_context);
  if (r != LIBUSB_SUCCESS) {
    // Reset so the destructor does not call libusb_exit on a context that failed to start.
    bus->m_context = nullptr;
    if (error) *error = std::string("libusb cannot start: ") + libusb_strerror(r);
    return nullptr;
  }
  return bus;
}

UsbBus::~UsbBus() {
  if (m_context) libusb_exit(m_context);
}

std::vector<UsbBus::Present> UsbBus::PresentCameras() {
  libusb_device** list = nullptr;
  std::vector<Present> present;
  // Each Present is copied out before the list, and with it the device references, is freed.
  for (Listed& l : ListCameras(m_context, m_options.table, &list)) present.push_back(l.camera);
  if (list) libusb_free_device_list(list, 1);
  return present;
}

std::vector<std::string> UsbBus::InterfacePaths(const DeviceGuid& interfaceClass) {
  std::vector<std::string> paths;
  // Only the transfer-style interface class has paths; any other class gets an empty list.
  if (!(interfaceClass == kTransferStyleInterface)) return paths;
  for (const Present& c : PresentCameras())
    if (c.family == CameraFamily::Welk) paths.push_back(c.name);
  return paths;
}

namespace {

CameraAccess AccessOf(const UsbBus::Present& camera, CameraAccess::State state) {
  CameraAccess a;
  a.family = FamilyName(camera.family);
  a.vendor = camera.vendor;
  a.product = camera.product;
  a.location = camera.location;
  a.state = state;
  return a;
}

}  // namespace

CameraAccess UsbBus::Denied(const Present& camera) const {
  CameraAccess a = AccessOf(camera, CameraAccess::State::Denied);
  // An id in the shipped table is covered by the installed rules file; any other id is given its
  // own rule line to add.
  if (m_options.shipped.Find(camera.vendor, camera.product)) a.rulesFile = m_options.rulesFile;
  else a.ruleLine = RuleLine(camera.vendor, camera.product);
  return a;
}

std::vector<CameraAccess> UsbBus::Survey() {
  libusb_device** list = nullptr;
  std::vector<CameraAccess> cameras;
  for (Listed& l : ListCameras(m_context, m_options.table, &list)) {
    CameraAccess a = AccessOf(l.camera, CameraAccess::State::Opens);
    {
      MutexLock lock(m_mutex);
      // A camera this bus already holds, and has not seen go away, counts as Opens without another
      // open or claim.
      const auto it = m_open.find(l.camera.location);
      const auto open = it == m_open.end() ? nullptr : it->second.lock();
      if (open && !open->Gone()) {
        cameras.push_back(std::move(a));
        continue;
      }
    }
    libusb_device_handle* handle = nullptr;
    const int r = libusb_open(l.device, &handle);
    if (r == LIBUSB_ERROR_ACCESS) {
      a = Denied(l.camera);
    } else if (r != LIBUSB_SUCCESS) {
      a.state = CameraAccess::State::Fails;
      a.detail = libusb_strerror(r);
    } else {
      // Another program's claim on the interface (usbfs grants it to one file at a time)
      // shows only when we claim it ourselves; a kernel driver bound to it is no obstacle,
      // the back end detaches it when it opens the camera.
      const int interface = FindEndpoints(l.device).interfaceNumber;
      // The claim is tried only when no kernel driver is bound. Only BUSY changes the state; a
      // successful claim is released again at once.
      if (libusb_kernel_driver_active(handle, interface) != 1) {
        const int c = libusb_claim_interface(handle, interface);
        if (c == LIBUSB_ERROR_BUSY) a.state = CameraAccess::State::Busy;
        if (c == LIBUSB_SUCCESS) libusb_release_interface(handle, interface);
      }
      libusb_close(handle);
    }
    cameras.push_back(std::move(a));
  }
  if (list) libusb_free_device_list(list, 1);
  return cameras;
}

std::unique_ptr<DeviceConnection> UsbBus::Open(std::string_view name) {
  libusb_device** list = nullptr;
  std::shared_ptr<UsbDevice> device;
  CameraFamily family = CameraFamily::Tarn;
  for (Listed& l : ListCameras(m_context, m_options.table, &list)) {
    if (l.camera.name != name) continue;
    family = l.camera.family;
    MutexLock lock(m_mutex);
    // operator[] inserts an empty weak_ptr for a new location; lock() gives null once the last
    // connection has dropped the device.
    device = m_open[l.camera.location].lock();
    // A device that reported NO_DEVICE is replaced by a fresh open.
    if (device && device->Gone()) device.reset();
    if (!device) {
      libusb_device_handle* handle = nullptr;
      const int r = libusb_open(l.device, &handle);
      if (r == LIBUSB_ERROR_ACCESS) {
        // The permission message is printed once per location for as long as the bus lives; later
        // denials stay silent.
        if (m_deniedReported.insert(l.camera.location).second)
          std::fprintf(
              stderr, "Tesk: %s\n",
              ExplainNoCamera({Denied(l.camera)}, {}, false, {}, EnglishCameraAccessTexts())
                  .c_str());
      } else if (r == LIBUSB_SUCCESS) {
        libusb_device_descriptor d{};
        libusb_get_device_descriptor(l.device, &d);
        device = std::make_shared<UsbDevice>(m_context, handle, d, FindEndpoints(l.device),
                                             m_options.readPlan);
        // Only a weak reference is kept, so the device closes when its last connection ends.
        m_open[l.camera.location] = device;
      }
    }
    // Only the first camera with this name is used.
    break;
  }
  if (list) libusb_free_device_list(list, 1);
  if (!device) return nullptr;
  // The connection holds the bus, and through it the libusb context, for as long as it lives.
  return std::make_unique<UsbConnection>(shared_from_this(), std::move(device), family);
}

}  // namespace tesk::usb
