#pragma once
// The program's TWAIN application side over a TWAIN source manager loaded at run time
// (ours, libTeskTwainDsm.so, or another that exports DSM_Entry). Images come by native
// transfer and go to the sink as packed bitmaps; everything runs on the user-interface
// thread: a source's "transfer ready" or "close" message, which may come from any thread,
// is queued to it. Thread-bound: made, used and destroyed on that thread; only the
// source's callback comes from elsewhere.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/thread_annotations.h"
#include "shell/app/app_seams.h"
#include "twain_source/twain_defs.h"

class QObject;

namespace tesk {

class CTwain : public ITwainSession {
 public:
  using ImageSink = std::function<void(const uint8_t* block, size_t length)>;

  // `context` receives the queued work (the main frame); `managerPath` names the source
  // manager library (DefaultManagerPath() when empty).
  CTwain(QObject* context, ImageSink sink, std::string managerPath = {});
  ~CTwain() override;
  CTwain(const CTwain&) = delete;
  CTwain& operator=(const CTwain&) = delete;

  // $TESK_TWAIN_DSM, else our manager as the loader finds it.
  static std::string DefaultManagerPath();
  // The program's identity as the source manager sees it.
  static TW_IDENTITY GetIdentity();

  bool OpenSourceManager() override;
  void ReleaseSourceManager() override;
  bool SelectSource() override;
  bool Acquire(int images) override;
  bool SourceOpen() const override { return m_sourceOpen; }

 private:
  // The callback carries no pointer wide enough for ours: the one session that has a source
  // open is found through s_active. The source may call back from a thread of its own, so
  // the session is handed over under this lock: the callback posts its message while
  // holding it, and a session becomes active and stops being so under it, so that once a
  // session has let go no callback still reaches it.
  static Mutex s_activeLock;
  static CTwain* s_active TESK_GUARDED_BY(s_activeLock);
  static TW_UINT16 SourceCallback(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16 msg,
                                  TW_MEMREF) TESK_EXCLUDES(s_activeLock);
  static bool AnyActive() TESK_EXCLUDES(s_activeLock);
  // Queues the work of a source's message; the callback calls it with the lock held.
  void OnSourceMessage(TW_UINT16 message) TESK_REQUIRES(s_activeLock) TESK_EXCLUDES(m_messageLock);

  TW_UINT16 Call(TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
  bool SetTransferCount(int images);
  void TransferImages();
  void CloseSource();
  // Makes this the session the callback reaches, or lets go of it.
  void SetActive(bool active) TESK_EXCLUDES(s_activeLock);
  // The queued messages, on the user-interface thread.
  void HandleMessages() TESK_EXCLUDES(s_activeLock, m_messageLock);

  class Receiver;
  struct Message {
    uint64_t session;
    TW_UINT16 message;
  };

  QObject* m_context;
  std::unique_ptr<Receiver> m_receiver;  // lives on this thread; goes with its posted events
  Mutex m_messageLock;
  std::vector<Message> m_messages TESK_GUARDED_BY(m_messageLock);
  ImageSink m_sink;
  std::string m_managerPath;
  void* m_library = nullptr;
  DSMENTRYPROC m_entry = nullptr;
  TW_ENTRYPOINT m_memory{};  // the manager's memory functions (zero when it has none)
  TW_IDENTITY m_app{};
  TW_IDENTITY m_source{};
  bool m_sourceChosen = false;
  bool m_sourceOpen = false;
  bool m_enabled = false;
  uint64_t m_session TESK_GUARDED_BY(s_activeLock) = 0;  // numbers the openings of a source
};

}  // namespace tesk
