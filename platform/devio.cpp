/*
 * Implements the DeviceIo handle table and the byte layout of TransferHeader. DeviceIo keeps back
 * ends in the order they were added and maps integer handles to shared connections. Open asks each
 * back end in turn, while Ioctl and Close look a handle up under the mutex and then act on a
 * shared_ptr copy outside it, so a Close racing an Ioctl cannot destroy a connection during the
 * call. StoreTo and LoadFrom write and read the 38-byte little-endian header at fixed offsets.
 */
#include "platform/devio.h"

#include <cstdio>

#include "platform/endian.h"

namespace tesk {

// Fields go in declaration order; bufferLength takes bytes 34 to 37, so out must hold
// kTransferHeaderSize (38) bytes.
void TransferHeader::StoreTo(uint8_t* out) const {
  out[0] = bmRequestType;
  out[1] = bRequest;
  StoreLE16(out + 2, wValue);
  StoreLE16(out + 4, wIndex);
  StoreLE16(out + 6, wLength);
  StoreLE32(out + 8, timeout);
  out[12] = reserved;
  out[13] = endpoint;
  StoreLE32(out + 14, kernelStatus);
  StoreLE32(out + 18, usbStatus);
  StoreLE32(out + 22, isoPacketOffset);
  StoreLE32(out + 26, isoPacketLength);
  StoreLE32(out + 30, bufferOffset);
  StoreLE32(out + 34, bufferLength);
}

// The inverse of StoreTo: loading what StoreTo wrote gives an equal header.
TransferHeader TransferHeader::LoadFrom(const uint8_t* in) {
  TransferHeader h;
  h.bmRequestType = in[0];
  h.bRequest = in[1];
  h.wValue = LoadLE16(in + 2);
  h.wIndex = LoadLE16(in + 4);
  h.wLength = LoadLE16(in + 6);
  h.timeout = LoadLE32(in + 8);
  h.reserved = in[12];
  h.endpoint = in[13];
  h.kernelStatus = LoadLE32(in + 14);
  h.usbStatus = LoadLE32(in + 18);
  h.isoPacketOffset = LoadLE32(in + 22);
  h.isoPacketLength = LoadLE32(in + 26);
  h.bufferOffset = LoadLE32(in + 30);
  h.bufferLength = LoadLE32(in + 34);
  return h;
}

std::string GuidToString(const DeviceGuid& g) {
  // The text is 1 + 8 + 1 + 4 + 1 + 4 + 1 + 4 + 1 + 12 + 1 = 38 characters, and 39 with the
  // terminator, which fits in 40.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.d1, g.d2,
                g.d3, g.d4[0], g.d4[1], g.d4[2], g.d4[3], g.d4[4], g.d4[5], g.d4[6], g.d4[7]);
  return buf;
}

void DeviceIo::AddBackEnd(std::shared_ptr<DeviceBackEnd> backEnd) {
  MutexLock lock(m_mutex);
  m_backEnds.push_back(std::move(backEnd));
}

DeviceIo::Handle DeviceIo::Open(std::string_view name) {
  std::vector<std::shared_ptr<DeviceBackEnd>> backEnds;
  {
    MutexLock lock(m_mutex);
    // The vector of shared_ptrs is copied so back ends can be called without the lock and stay
    // alive through the call.
    backEnds = m_backEnds;
  }
  // Back ends are asked outside the table lock: opening may take time on real devices.
  for (const auto& backEnd : backEnds) {
    // The unique_ptr from the back end converts into the shared_ptr the table stores.
    std::shared_ptr<DeviceConnection> connection = backEnd->Open(name);
    if (!connection) continue;
    MutexLock lock(m_mutex);
    // Handles count up and skip values still in use, so a stale handle never reaches a
    // device opened later (until the counter wraps, which takes 2^31 opens).
    Handle h;
    do {
      h = m_next;
      // After INT32_MAX the counter wraps to 1, never to 0 or a negative value, so kInvalidHandle
      // (-1) is never issued.
      m_next = m_next == INT32_MAX ? 1 : m_next + 1;
    } while (m_handles.count(h));
    m_handles.emplace(h, std::move(connection));
    return h;
  }
  return kInvalidHandle;
}

bool DeviceIo::Close(Handle handle) {
  std::shared_ptr<DeviceConnection> connection;
  {
    MutexLock lock(m_mutex);
    auto it = m_handles.find(handle);
    if (it == m_handles.end()) return false;
    // The connection is moved out so its destructor runs when this local goes out of scope, after
    // the mutex is released.
    connection = std::move(it->second);
    m_handles.erase(it);
  }
  // The connection ends when the last call still running on it returns.
  return true;
}

bool DeviceIo::Ioctl(Handle handle, uint32_t code, const void* in, uint32_t inLen, void* out,
                     uint32_t outLen, uint32_t* returned) {
  // Cleared first so every failure below reports zero bytes.
  if (returned) *returned = 0;
  std::shared_ptr<DeviceConnection> connection;
  {
    MutexLock lock(m_mutex);
    auto it = m_handles.find(handle);
    if (it == m_handles.end()) return false;
    connection = it->second;
  }
  // Checked after the lookup: a null buffer with a nonzero length fails without reaching the back
  // end.
  if ((inLen && !in) || (outLen && !out)) return false;
  uint32_t got = 0;
  const bool ok = connection->Ioctl(code, in, inLen, out, outLen, &got);
  if (got > outLen) got = outLen;  // a back end never reports more than it could write
  if (returned) *returned = got;
  return ok;
}

std::vector<std::string> DeviceIo::InterfacePaths(const DeviceGuid& interfaceClass) {
  std::vector<std::shared_ptr<DeviceBackEnd>> backEnds;
  {
    MutexLock lock(m_mutex);
    backEnds = m_backEnds;
  }
  std::vector<std::string> paths;
  for (const auto& backEnd : backEnds) {
    // The paths follow back-end order, and within each back end its own order.
    auto more = backEnd->InterfacePaths(interfaceClass);
    paths.insert(paths.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
  }
  return paths;
}

size_t DeviceIo::OpenHandleCount() const {
  MutexLock lock(m_mutex);
  return m_handles.size();
}

}  // namespace tesk
