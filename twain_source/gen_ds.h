#pragma once
// The TWAIN data source: triplet dispatch, states 3 to 7, condition codes, the connection
// to the source manager, enabling with and without a user interface, pending transfers,
// capabilities and the image transfers. One instance lives in each loaded data source.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/thread_annotations.h"
#include "twain_source/cap_container.h"
#include "twain_source/dib.h"
#include "twain_source/ds_device.h"
#include "twain_source/ds_settings.h"
#include "twain_source/twain_defs.h"
#include "twain_source/twain_memory.h"

namespace tesk::twain {

// The dialog shown while the source is enabled with a user interface.
class DsUserInterface {
 public:
  virtual ~DsUserInterface() = default;
  virtual bool Create() = 0;  // false: the dialog could not be made
  virtual void Show() = 0;
  virtual void Destroy() = 0;
  virtual bool HasWindow() const = 0;
  // The application's event; true when the dialog took it.
  virtual bool ProcessEvent(void* event) = 0;
};

// A periodic tick on a thread of its own, stopped and joined by Stop.
class TickTimer {
 public:
  TickTimer() = default;
  ~TickTimer() { Stop(); }
  TickTimer(const TickTimer&) = delete;
  TickTimer& operator=(const TickTimer&) = delete;
  void Start(std::chrono::milliseconds period, std::function<void(uint32_t)> tick)
      TESK_EXCLUDES(m_mutex);
  void Stop() TESK_EXCLUDES(m_mutex);
  bool Running() const { return m_thread.joinable(); }

 private:
  std::thread m_thread;
  Mutex m_mutex;
  CondVar m_cv;
  bool m_stop TESK_GUARDED_BY(m_mutex) = false;
};

struct SourceTexts {
  std::string manufacturer = "Vandrel";
  std::string family;   // product family and product name
};

class CGenDS {
 public:
  explicit CGenDS(const SourceTexts& texts);
  virtual ~CGenDS();
  CGenDS(const CGenDS&) = delete;
  CGenDS& operator=(const CGenDS&) = delete;

  TW_UINT16 DispatchTriplet(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                            TW_MEMREF data);
  // In state 5: state 6 and MSG_XFERREADY to the application; otherwise nothing.
  void TransferReady();
  // Asks the application to close the source (MSG_CLOSEDSREQ).
  void RequestClose();
  // The application ended with the source open (the process exits): the source closes as
  // on MSG_CLOSEDS, so that the camera's settings are saved and its windows end.
  void HostGone();
  void Trace(const char* text) const;

  int state() const { return m_state; }
  uint16_t conditionCode() const { return m_conditionCode; }
  // Why the current triplet fails, in words (DAT_STATUSUTF8 answers it with its code).
  void ReportText(std::string text) { m_conditionText = std::move(text); }
  const TW_IDENTITY& identity() const { return m_identity; }
  const TW_IDENTITY& applicationIdentity() const { return m_appIdentity; }
  const MemoryFunctions& memory() const { return m_memory; }
  bool timerRunning() const { return m_timer.Running(); }
  int remainingTransfers() const { return m_remaining; }

 protected:
  virtual CSettings& GetSettings() = 0;
  virtual CGenDevice& GetDevice() = 0;
  virtual DsUserInterface* GetUserInterface() = 0;
  virtual DsUserInterface* GetNoUIDialog() { return nullptr; }
  virtual void OnCapabilityChanged(uint16_t) {}
  virtual void SourceDisable();
  virtual void OnTimerTick(uint32_t tick);

  void SetState(int state);
  // Derived sources stop the timer before their device goes.
  void StopTimer() { m_timer.Stop(); }
  // Only the first failure of a triplet is kept.
  void Report(uint16_t cc, uint16_t rc = TWRC_FAILURE);

 private:
  void ProcessEvent(TW_EVENT* event);
  void ControlMessage(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
  void StatusText(TW_STATUSUTF8* data);
  void ImageMessage(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
  void IdentityMessage(TW_UINT16 msg, TW_IDENTITY* data);
  void EntryPointMessage(TW_UINT16 msg, TW_ENTRYPOINT* data);
  void InterfaceMessage(TW_UINT16 msg, TW_USERINTERFACE* data);
  void CapabilityMessage(TW_UINT16 msg, TW_CAPABILITY* data);
  void PendingXferMessage(TW_UINT16 msg, TW_PENDINGXFERS* data);
  void SetupMemXferMessage(TW_UINT16 msg, TW_SETUPMEMXFER* data);
  void SetupFileXferMessage(TW_UINT16 msg, TW_SETUPFILEXFER* data);
  void ImageInfoMessage(TW_UINT16 msg, TW_IMAGEINFO* data);
  void ImageLayoutMessage(TW_UINT16 msg, TW_IMAGELAYOUT* data);
  void NativeTransferMessage(TW_UINT16 msg, TW_HANDLE* data);
  void MemoryTransferMessage(TW_UINT16 msg, TW_IMAGEMEMXFER* data);
  void FileTransferMessage(TW_UINT16 msg);

  bool InternalOpenSource();
  void CloseSession();
  bool ConnectToDSM();
  void CloseSourceHook();
  bool SourceEnable(bool showUI);
  void EndXferInState6();
  void EndXferInState7();
  void ResetXfers();
  int GetPendingCount();
  void AnswerContainer(TW_CAPABILITY* cap, const Container& c);
  void SendToApplication(TW_UINT16 msg);

  int m_state = 3;
  uint16_t m_conditionCode = TWCC_SUCCESS;
  std::string m_conditionText;  // said with m_conditionCode, when there are words for it
  uint16_t m_returnCode = TWRC_SUCCESS;
  CStripBuffer m_strip;
  TW_IDENTITY* m_origin = nullptr;
  TW_IDENTITY m_identity{};
  TW_IDENTITY m_appIdentity{};
  DsUserInterface* m_uiDialog = nullptr;
  TW_HANDLE m_parent = nullptr;
  DSMENTRYPROC m_dsmEntry = nullptr;
  MemoryFunctions m_memory;
  TickTimer m_timer;
  int m_remaining = -1;
  int m_fileFormat = -1;
  std::string m_fileName;
  bool m_trace = false;
};

}  // namespace tesk::twain
