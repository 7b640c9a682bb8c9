/*
 * Implements the shared module pieces that need more than the header: the system device table,
 * saturating tables, the named camera lock, the identity split and several ModuleCore members. Io
 * builds the device table lazily under its own mutex. MarkOpen and CloseAll bracket an open
 * camera. WaitForCurrentSettings pairs the settings counter with the frames the acquisition thread
 * publishes.
 */
#include "drivers/common/module_core.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/device_plugins.h"
#include "platform/endian.h"

namespace tesk::darv {

std::shared_ptr<DeviceIo> MakeSystemDeviceIo() {
  auto io = std::make_shared<DeviceIo>();
  for (auto& backEnd : LoadDeviceBackEnds()) io->AddBackEnd(std::move(backEnd));
  return io;
}

AlignedArray<int32_t> MakeSaturatingTable(size_t entries) {
  AlignedArray<int32_t> table = AllocateAligned<int32_t>(entries);
  // A failed allocation comes back null, which EightBitTables::Allocate tests.
  if (!table) return table;
  for (size_t i = 0; i < entries; ++i) table[i] = i <= 255 ? static_cast<int32_t>(i) : 255;
  return table;
}

CAM_RESULT AcquireCameraLock(const std::string& name, std::unique_ptr<NamedLock>* lock) {
  std::string why;
  *lock = NamedLock::Acquire(name, std::chrono::milliseconds(1000), &why);
  if (*lock) return CAM_OK;
  // A failed acquire counts as busy only if the lock is held at that moment; otherwise the lock
  // could not be made.
  if (NamedLock::IsHeld(name)) return CAM_E_BUSY;
  // The exports return only a code: the reason (a runtime folder the lock cannot live in,
  // by name) goes to standard error, where the user of any host can read it.
  if (!why.empty()) std::fprintf(stderr, "Darv: the camera cannot be opened: %s\n", why.c_str());
  return CAM_E_FAIL;
}

bool CameraLockExists(const std::string& name) { return NamedLock::IsHeld(name); }

bool ReadIdentityHalves(Transport& t, Handle h, int* high, int* low) {
  uint8_t id[8];
  if (!t.ReadCameraId(h, id)) return false;
  *high = static_cast<int>(LoadLE32(id + 4));
  *low = static_cast<int>(LoadLE32(id));
  return true;
}

DeviceIo& ModuleCore::Io() {
  MutexLock lock(m_ioMutex);
  // Built under m_ioMutex, so concurrent first calls make only one table.
  if (!m_io) m_io = MakeSystemDeviceIo();
  return *m_io;
}

void ModuleCore::UseDeviceIo(std::shared_ptr<DeviceIo> io) {
  MutexLock lock(m_ioMutex);
  m_io = std::move(io);
}

void ModuleCore::MarkOpen() {
  open = true;
  frameEvent = std::make_unique<AutoResetEvent>();
}

void ModuleCore::CloseAll(Transport& transport) {
  // The camera lock is released last, after the device is closed.
  frameEvent.reset();
  transport.Close(device);
  device = kNoHandle;
  cameraLock.reset();
  open = false;
}

bool ModuleCore::WaitForCurrentSettings(int frames, std::chrono::milliseconds frameWait) {
  const uint64_t wanted = SettingsWrites();
  MutexLock lock(frameLock);
  // The frame budget counts from the publishes seen now, and a negative count is 0, so with 0
  // frames only a frame that already matches returns true.
  const uint64_t last = m_published + static_cast<uint64_t>(std::max(frames, 0));
  while (m_latestSettings < wanted) {
    if (m_published >= last) return false;
    // Each wait ends on a publish or after frameWait; a timeout gives false.
    if (!m_frameArrived.WaitFor(frameLock, frameWait)) return false;
  }
  return true;
}

void ModuleCore::RealSleep(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace tesk::darv
