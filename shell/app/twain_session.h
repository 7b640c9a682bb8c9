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
#include <mutex>
#include <vector>
#include <string>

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

  // Queues the work of a source's message; public for the callback, which calls it with
  // the active session's lock held.
  void OnSourceMessage(TW_UINT16 message);

 private:
  TW_UINT16 Call(TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
  bool SetTransferCount(int images);
  void TransferImages();
  void CloseSource();
  // Makes this the session the callback reaches, or lets go of it.
  void SetActive(bool active);
  // The queued messages, on the user-interface thread.
  void HandleMessages();

  class Receiver;
  struct Message {
    uint64_t session;
    TW_UINT16 message;
  };

  QObject* m_context;
  std::unique_ptr<Receiver> m_receiver;  // lives on this thread; goes with its posted events
  std::mutex m_messageLock;
  std::vector<Message> m_messages;  // guarded by m_messageLock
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
  uint64_t m_session = 0;  // numbers the openings of a source; written under the callback's lock
};

}  // namespace tesk
