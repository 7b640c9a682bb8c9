#pragma once
// The data source of one camera family: the protocol layer with its capability store, its
// camera device and its dialog.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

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
  std::recursive_mutex& EntryLock() { return m_entryLock; }

 protected:
  CSettings& GetSettings() override { return m_settings; }
  CGenDevice& GetDevice() override { return m_device; }
  DsUserInterface* GetUserInterface() override { return m_dialog.get(); }
  // The camera closes first (its settings are kept), then the transfers end.
  void SourceDisable() override;
  // The timer and the camera stop; a derived source calls it before its own members go.
  void Shutdown();

 private:
  std::recursive_mutex m_entryLock;
  CSettings m_settings;
  CMyDevice m_device;
  std::unique_ptr<DsUserInterface> m_dialog;
};

}  // namespace tesk::twain
