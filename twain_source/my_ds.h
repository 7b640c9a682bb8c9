#pragma once
// The data source of one camera family: the protocol layer with its capability store, its
// camera device and its dialog.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/thread_annotations.h"
#include "twain_source/ds_device.h"
#include "twain_source/ds_settings.h"
#include "twain_source/gen_ds.h"

namespace tesk::twain {

class CMyDS;

struct FamilyConfig {
  std::string family;        // "Welk", "Tarn", "Quor"
  std::string noCameraText;  // "Please attach an Welk camera!"
  CMyDevice::CameraFactory cameraFactory;
  CMyDevice::MessageBox messageBox;
  // The camera dialog; a build without one refuses MSG_ENABLEDS with a user interface.
  std::function<std::unique_ptr<DsUserInterface>(CMyDS&)> dialogFactory;
};

class CMyDS : public CGenDS {
 public:
  explicit CMyDS(FamilyConfig config);
  ~CMyDS() override;

  // The dialog's Capture: one image, announced in state 5.
  bool Capture() { return m_device.Acquire(false); }

  // Held by DS_Entry for each triplet and by the dialogs' handlers, so that a capture never
  // runs while a transfer reads and the states change on one thread at a time.
  Mutex& EntryLock() TESK_RETURN_CAPABILITY(m_entryLock) { return m_entryLock; }
  // Take and give up the entry lock, noting the thread that holds it. The lock is not
  // re-entrant, but a triplet may come in on the thread that holds it: the source tells
  // the application of a transfer through its callback, from inside a triplet or a
  // dialog's handler, and an application may answer from inside that callback. Such a
  // triplet runs under the hold already there (DS_Entry asks HeldHere first).
  void Enter() TESK_ACQUIRE(m_entryLock);
  bool TryEnter() TESK_TRY_ACQUIRE(true, m_entryLock);
  void Leave() TESK_RELEASE(m_entryLock);
  bool HeldHere() const { return m_entryHolder.load() == std::this_thread::get_id(); }

 protected:
  CSettings& GetSettings() override { return m_settings; }
  CGenDevice& GetDevice() override { return m_device; }
  DsUserInterface* GetUserInterface() override { return m_dialog.get(); }
  // The camera closes first (its settings are kept), then the transfers end.
  void SourceDisable() override;
  // The timer and the camera stop; a derived source calls it before its own members go.
  void Shutdown();

 private:
  Mutex m_entryLock;
  std::atomic<std::thread::id> m_entryHolder{};  // who holds the entry lock through Enter
  CSettings m_settings;
  CMyDevice m_device;
  std::unique_ptr<DsUserInterface> m_dialog;
};

}  // namespace tesk::twain
