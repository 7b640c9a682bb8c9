// A source manager with one source whose window thread, not the application's, speaks to
// the application, as a source with a user interface of its own does: "transfer ready"
// once it is enabled and "close me" as soon as its transfers are done, each from that
// thread whenever it gets to it, also while the application closes the source. It has said
// all it had to say before it opens again. Each transfer is a 4 x 2 bitmap.
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "twain_source/twain_defs.h"

namespace {

TW_HANDLE Allocate(TW_UINT32 size) { return std::calloc(1, size); }
void Free(TW_HANDLE handle) { std::free(handle); }
TW_MEMREF Lock(TW_HANDLE handle) { return handle; }
void Unlock(TW_HANDLE) {}

class SourceThread {
 public:
  SourceThread() : m_thread([this] { Loop(); }) {}
  ~SourceThread() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  void SetCallback(DSMENTRYPROC callback) {
    std::lock_guard lock(m_mutex);
    m_callback = callback;
  }
  void Announce(TW_UINT16 message) {
    {
      std::lock_guard lock(m_mutex);
      m_messages.push_back(message);
    }
    m_wake.notify_all();
  }
  void WaitUntilQuiet() {
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_messages.empty() && !m_speaking; });
  }

 private:
  void Loop() {
    for (;;) {
      TW_UINT16 message = 0;
      DSMENTRYPROC callback = nullptr;
      {
        std::unique_lock lock(m_mutex);
        m_speaking = false;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return m_stop || !m_messages.empty(); });
        if (m_stop) return;
        message = m_messages.front();
        m_messages.pop_front();
        callback = m_callback;
        m_speaking = true;
      }
      // Outside the lock: the application may call in while it handles the message.
      if (callback) callback(nullptr, nullptr, DG_CONTROL, DAT_NULL, message, nullptr);
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<TW_UINT16> m_messages;
  DSMENTRYPROC m_callback = nullptr;
  bool m_speaking = false;
  bool m_stop = false;
  std::thread m_thread;
};

SourceThread g_source;

TW_UINT16 Native(TW_HANDLE* out) {
  constexpr int kWidth = 4, kHeight = 2, kStride = 12;
  auto* dib = static_cast<uint8_t*>(Allocate(40 + kStride * kHeight));
  const uint32_t size = 40;
  const int32_t width = kWidth, height = kHeight;
  const uint16_t planes = 1, bits = 24;
  std::memcpy(dib, &size, 4);
  std::memcpy(dib + 4, &width, 4);
  std::memcpy(dib + 8, &height, 4);
  std::memcpy(dib + 12, &planes, 2);
  std::memcpy(dib + 14, &bits, 2);
  *out = dib;
  return TWRC_XFERDONE;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32 dg,
                                                                      TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  if (dg == DG_CONTROL && dat == DAT_ENTRYPOINT && msg == MSG_GET) {
    auto* ep = static_cast<TW_ENTRYPOINT*>(data);
    ep->DSM_Entry = &DSM_Entry;
    ep->DSM_MemAllocate = &Allocate;
    ep->DSM_MemFree = &Free;
    ep->DSM_MemLock = &Lock;
    ep->DSM_MemUnlock = &Unlock;
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_GETDEFAULT) {
    std::strcpy(static_cast<TW_IDENTITY*>(data)->ProductName, "Threaded");
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_OPENDS) {
    g_source.WaitUntilQuiet();
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_CALLBACK && msg == MSG_REGISTER_CALLBACK) {
    g_source.SetCallback(reinterpret_cast<DSMENTRYPROC>(static_cast<TW_CALLBACK*>(data)->CallBackProc));
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_USERINTERFACE && msg == MSG_ENABLEDS) {
    g_source.Announce(MSG_XFERREADY);
    return TWRC_SUCCESS;
  }
  if (dg == DG_IMAGE && dat == DAT_IMAGENATIVEXFER && msg == MSG_GET) return Native(static_cast<TW_HANDLE*>(data));
  if (dg == DG_CONTROL && dat == DAT_PENDINGXFERS) {
    static_cast<TW_PENDINGXFERS*>(data)->Count = 0;
    if (msg == MSG_ENDXFER) g_source.Announce(MSG_CLOSEDSREQ);
    return TWRC_SUCCESS;
  }
  return TWRC_SUCCESS;  // the rest: manager, open, close, capabilities, disable
}
