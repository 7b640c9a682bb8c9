#pragma once
// The simulated cameras as a back end that a test breaks, or watches, while they stream
// (faulty_cameras_plugin.cpp): the faults, and the test's side, which sets the back end up
// for the driver libraries and reaches its exports.
#include <dlfcn.h>
#include <stdlib.h>

#include <string>

// What tesk_break_open_cameras does to each open camera it finds.
enum FaultyCameraFault { kFaultUnplug = 0, kFaultShortRead = 1, kFaultStall = 2 };

#ifdef TESK_FAULTY_CAMERAS_PLUGIN
#include "platform/testing/env_guard.h"

namespace tesk::testing {

class FaultyCameras {
 public:
  // Before the first driver call of the process: the libraries load their back end once.
  FaultyCameras() {
    m_env.Set("TESK_SIMULATOR_PLUGIN", TESK_FAULTY_CAMERAS_PLUGIN);
    m_handle = ::dlopen(TESK_FAULTY_CAMERAS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) return;
    m_break = reinterpret_cast<int (*)(const char*, int)>(
        ::dlsym(m_handle, "tesk_break_open_cameras"));
    m_mend = reinterpret_cast<void (*)()>(::dlsym(m_handle, "tesk_mend_cameras"));
    m_record =
        reinterpret_cast<int (*)(const char*)>(::dlsym(m_handle, "tesk_record_open_cameras"));
    m_count =
        reinterpret_cast<int (*)(int, int)>(::dlsym(m_handle, "tesk_count_recorded_requests"));
  }
  ~FaultyCameras() {
    if (m_handle) ::dlclose(m_handle);
  }
  FaultyCameras(const FaultyCameras&) = delete;
  FaultyCameras& operator=(const FaultyCameras&) = delete;

  bool Loaded() const { return m_break && m_mend && m_record && m_count; }
  // The number of open cameras whose device name holds the text that the fault broke.
  int Break(const std::string& nameContains, FaultyCameraFault fault) {
    return m_break(nameContains.c_str(), fault);
  }
  // Plugged in again and streaming freely.
  void Mend() { m_mend(); }
  // From now on the requests to the open cameras whose device name holds the text are
  // recorded; the number of those cameras.
  int Record(const std::string& nameContains) { return m_record(nameContains.c_str()); }
  // Of the requests recorded since the last count: the vendor requests `request` whose
  // data begin with `first` (register writes to that address).
  int CountRequests(int request, int first) { return m_count(request, first); }

 private:
  ScopedEnv m_env;
  void* m_handle = nullptr;
  int (*m_break)(const char*, int) = nullptr;
  void (*m_mend)() = nullptr;
  int (*m_record)(const char*) = nullptr;
  int (*m_count)(int, int) = nullptr;
};

}  // namespace tesk::testing
#endif
