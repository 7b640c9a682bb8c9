/*
 * Implements the protocol side of a TWAIN data source. DispatchTriplet clears the return and
 * condition codes, ignores callers other than the connected application and routes each triplet to
 * a control or image handler; each handler checks the session state (3 to 7) before acting and
 * records failures through Report. MSG_OPENDS connects to the source manager and opens the device.
 * Enabling creates the dialog and starts a TickTimer whose thread forwards elapsed milliseconds to
 * the device, and disabling or closing walks the state back down. Settings, device and dialogs
 * come from virtual getters of a derived class, and blocks handed to the application come from
 * m_memory, which DAT_ENTRYPOINT may replace in state 3.
 */
#include "twain_source/gen_ds.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/atomic_file.h"

namespace tesk::twain {
namespace {

// Interval between device ticks while the source is enabled; the timer starts in MSG_ENABLEDS.
constexpr auto kTimerPeriod = std::chrono::milliseconds(200);
// Name offered by MSG_GETDEFAULT of DAT_SETUPFILEXFER.
constexpr const char* kDefaultFileName = "TwainImg.bmp";

// A longer string is cut rather than written past the field; e.g. a 40-character name keeps its
// first 32 characters, and a terminator is written after them.
void CopyText(char* dst, const std::string& text) {
  // At most 32 characters into a 34-character field.
  const size_t n = std::min<size_t>(text.size(), 32);
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

}  // namespace

// Stop comes first so a running thread is joined before m_thread is assigned again; assigning over
// a joinable std::thread would call std::terminate.
void TickTimer::Start(std::chrono::milliseconds period, std::function<void(uint32_t)> tick) {
  Stop();
  {
    MutexLock lock(m_mutex);
    // Cleared under the mutex so the flag left by an earlier Stop does not end the new thread at
    // once.
    m_stop = false;
  }
  m_thread = std::thread([this, period, tick = std::move(tick)] {
    // Each tick carries the total time since the thread began, not the period; e.g. with 200 ms
    // the third tick passes about 600.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      {
        // A period, or less when stopped.
        const auto until = std::chrono::steady_clock::now() + period;
        MutexLock lock(m_mutex);
        // The loop absorbs spurious wakeups; a false result from WaitUntil is taken as the
        // deadline passing.
        while (!m_stop)
          if (!m_cv.WaitUntil(m_mutex, until)) break;
        // Checked after the wait, so a Stop that lands just at the deadline ends the thread
        // without one more tick.
        if (m_stop) return;
      }
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      // The callback runs without the mutex held, so Stop can set the flag at once and then waits
      // in join until the tick returns.
      tick(static_cast<uint32_t>(ms.count()));
    }
  });
}

// With no thread running this does nothing, so it may be called repeatedly, including from the
// destructor.
void TickTimer::Stop() {
  if (!m_thread.joinable()) return;
  {
    MutexLock lock(m_mutex);
    m_stop = true;
  }
  m_cv.NotifyAll();
  // A thread cannot join itself, so Stop must not be called from inside the tick callback.
  m_thread.join();
}

// Builds the identity answered by MSG_GET of DAT_IDENTITY and starts in state 3; the Id is filled
// in later by MSG_OPENDS.
CGenDS::CGenDS(const SourceTexts& texts) {
  // These memory functions serve until DAT_ENTRYPOINT supplies the manager's.
  m_memory = DefaultMemory();
  // Tracing is on whenever the variable is set, whatever its value.
  m_trace = std::getenv("TESK_TWAIN_TRACE") != nullptr;
  Trace("CGenDS: InitInstance\n");
  m_identity.Version.MajorNum = 2;
  m_identity.Version.MinorNum = 72;
  m_identity.Version.Language = TWLG_USA;
  m_identity.Version.Country = TWCY_USA;
  char info[64];
  // Gives "Version 2.72  build 0", which fits the 64-byte buffer; CopyText then keeps at most 32
  // characters.
  std::snprintf(info, sizeof info, "Version %d.%02d  build %d", 2, 72, 0);
  CopyText(m_identity.Version.Info, info);
  // A 2.x protocol and DF_DS2, so that a 2.x source manager hands over its entry points.
  m_identity.ProtocolMajor = 2;
  m_identity.ProtocolMinor = 4;
  m_identity.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_DS2;
  CopyText(m_identity.Manufacturer, texts.manufacturer);
  CopyText(m_identity.ProductFamily, texts.family);
  // The product name repeats the family text.
  CopyText(m_identity.ProductName, texts.family);
  m_state = 3;
}

CGenDS::~CGenDS() {
  Trace("CGenDS: ExitInstance\n");
  // Stops the tick thread so it cannot reach OnTimerTick while the object is torn down; derived
  // members are already gone here, so derived destructors stop it earlier.
  m_timer.Stop();
}

void CGenDS::Trace(const char* text) const {
  if (m_trace) std::fputs(text, stderr);
}

void CGenDS::SetState(int state) { m_state = state; }

// Once m_returnCode is not success, later calls change nothing. That includes a CHECKSTATUS
// recorded through Report, so a failure after it is dropped, and a return code that a handler sets
// directly.
void CGenDS::Report(uint16_t cc, uint16_t rc) {
  if (m_returnCode != TWRC_SUCCESS) return;
  m_returnCode = rc;
  m_conditionCode = cc;
}

// Returns the TWRC code; a failure leaves its TWCC in m_conditionCode for a later DAT_STATUS.
TW_UINT16 CGenDS::DispatchTriplet(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                  TW_MEMREF data) {
  m_returnCode = TWRC_SUCCESS;
  // The status and its text describe the triplet before them.
  if (!(dg == DG_CONTROL && (dat == DAT_STATUS || dat == DAT_STATUSUTF8))) {
    m_conditionCode = TWCC_SUCCESS;
    m_conditionText.clear();
  }
  // Without an origin the caller cannot be told apart from the connected application.
  if (!origin) {
    Report(TWCC_BADPROTOCOL);
    return m_returnCode;
  }
  // Once an application is connected, triplets from any other origin get success and nothing else.
  // Before MSG_OPENDS the Id is 0, so every origin passes.
  if (m_appIdentity.Id != 0 && origin->Id != m_appIdentity.Id) return TWRC_SUCCESS;
  // m_origin is valid only during this call, which is why MSG_OPENDS copies what it points to.
  m_origin = origin;
  // MSG_PROCESSEVENT is handled first, whatever the data group.
  if (msg == MSG_PROCESSEVENT) {
    ProcessEvent(static_cast<TW_EVENT*>(data));
  } else if (dg == DG_CONTROL) {
    ControlMessage(dat, msg, data);
  } else if (dg == DG_IMAGE) {
    ImageMessage(dat, msg, data);
  } else {
    Report(TWCC_BADPROTOCOL);
  }
  m_origin = nullptr;
  return m_returnCode;
}

// The event reaches the dialog only while it has a window. MSG_NULL tells the application nothing
// further came of it. Both outcomes set the return code directly, since neither is a failure.
void CGenDS::ProcessEvent(TW_EVENT* event) {
  if (!event) return Report(TWCC_BADVALUE);
  if (m_uiDialog && m_uiDialog->HasWindow() && m_uiDialog->ProcessEvent(event->pEvent)) {
    event->TWMessage = MSG_NULL;
    m_returnCode = TWRC_DSEVENT;
  } else {
    m_returnCode = TWRC_NOTDSEVENT;
  }
}

void CGenDS::ControlMessage(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  // Every control triplet except these reads or writes its data.
  if (!data && dat != DAT_NULL) return Report(TWCC_BADVALUE);
  switch (dat) {
    case DAT_IDENTITY:
      return IdentityMessage(msg, static_cast<TW_IDENTITY*>(data));
    case DAT_ENTRYPOINT:
      return EntryPointMessage(msg, static_cast<TW_ENTRYPOINT*>(data));
    case DAT_USERINTERFACE:
      return InterfaceMessage(msg, static_cast<TW_USERINTERFACE*>(data));
    case DAT_CAPABILITY:
      return CapabilityMessage(msg, static_cast<TW_CAPABILITY*>(data));
    case DAT_PENDINGXFERS:
      return PendingXferMessage(msg, static_cast<TW_PENDINGXFERS*>(data));
    case DAT_SETUPMEMXFER:
      return SetupMemXferMessage(msg, static_cast<TW_SETUPMEMXFER*>(data));
    case DAT_SETUPFILEXFER:
      return SetupFileXferMessage(msg, static_cast<TW_SETUPFILEXFER*>(data));
    case DAT_STATUS:
      if (msg != MSG_GET) return Report(TWCC_BADPROTOCOL);
      // Because status triplets keep the code, this is the code of the last triplet that was not a
      // status request.
      static_cast<TW_STATUS*>(data)->ConditionCode = m_conditionCode;
      static_cast<TW_STATUS*>(data)->Reserved = 0;
      return;
    case DAT_STATUSUTF8:
      if (msg != MSG_GET) return Report(TWCC_BADPROTOCOL);
      return StatusText(static_cast<TW_STATUSUTF8*>(data));
    case DAT_XFERGROUP: {
      // The transfer group is a TW_UINT32; all of it is written.
      const TW_UINT32 group = DG_IMAGE;
      std::memcpy(data, &group, sizeof group);
      return;
    }
    default:
      return Report(TWCC_BADPROTOCOL);
  }
}

// The caller names the condition code it asks about in Status.ConditionCode. The answer is a block
// of the text plus its terminator, e.g. "condition code 4" takes 17 bytes.
void CGenDS::StatusText(TW_STATUSUTF8* data) {
  // The words of the last failure go with its code; another code gets its number.
  const std::string text = data->Status.ConditionCode == m_conditionCode && !m_conditionText.empty()
                               ? m_conditionText
                               : "condition code " + std::to_string(data->Status.ConditionCode);
  const auto size = static_cast<TW_UINT32>(text.size() + 1);
  TW_HANDLE h = m_memory.allocate(size);
  if (!h) return Report(TWCC_LOWMEMORY);
  {
    LockedBlock block(m_memory, h);
    if (!block.get()) {
      // A block that cannot be locked is freed here so it does not leak; Size and UTF8string stay
      // untouched on either failure.
      m_memory.free(h);
      return Report(TWCC_LOWMEMORY);
    }
    std::memcpy(block.get(), text.c_str(), size);
  }
  data->Size = size;
  data->UTF8string = h;
}

void CGenDS::IdentityMessage(TW_UINT16 msg, TW_IDENTITY* data) {
  switch (msg) {
    case MSG_GET:
      *data = m_identity;
      return;
    case MSG_OPENDS:
      // Opening only from state 3, so a second MSG_OPENDS fails with a sequence error.
      if (m_state != 3) return Report(TWCC_SEQERROR);
      if (!InternalOpenSource()) return Report(TWCC_BUMMER);
      // Copied only after the open succeeds, so a failed open leaves the source unconnected and
      // open to any origin.
      m_appIdentity = *m_origin;
      // The source's own Id comes from the identity passed in data.
      m_identity.Id = data->Id;
      SetState(4);
      return;
    case MSG_CLOSEDS:
      // Any open state from 4 to 7 may close; CloseSession takes the transfers and the dialog
      // down.
      if (m_state < 4) return Report(TWCC_SEQERROR);
      return CloseSession();
    default:
      return Report(TWCC_BADPROTOCOL);
  }
}

void CGenDS::EntryPointMessage(TW_UINT16 msg, TW_ENTRYPOINT* data) {
  if (msg != MSG_SET) return Report(TWCC_BADPROTOCOL);
  // The memory functions may change only while nothing the source allocated is out.
  if (m_state != 3) return Report(TWCC_SEQERROR);
  // The size check keeps a shorter structure from being read past its end.
  if (data->Size < sizeof(TW_ENTRYPOINT) || !data->DSM_Entry) return Report(TWCC_BADVALUE);
  MemoryFunctions mem{data->DSM_MemAllocate, data->DSM_MemFree, data->DSM_MemLock,
                      data->DSM_MemUnlock};
  // A set that Complete rejects is refused, and the previous functions stay in place.
  if (!mem.Complete()) return Report(TWCC_BADVALUE);
  // Assigned only after every check has passed, so a refused call changes nothing.
  m_dsmEntry = data->DSM_Entry;
  m_memory = mem;
}

bool CGenDS::ConnectToDSM() {
  Trace("CGenDS: ConnectToDSM\n");
  if (!m_dsmEntry) {
    // A manager that sent no entry points has already loaded us into its process.
    m_dsmEntry = reinterpret_cast<DSMENTRYPROC>(dlsym(RTLD_DEFAULT, "DSM_Entry"));
  }
  return m_dsmEntry != nullptr;
}

// Settings go back to their defaults on each open, before the device opens, and the remaining
// count starts from the reset transfer count.
bool CGenDS::InternalOpenSource() {
  Trace("CGenDS: InternalOpenSource\n");
  if (!ConnectToDSM()) return false;
  GetSettings().ResetAll();
  if (!GetDevice().Open()) return false;
  m_remaining = GetSettings().xferCount();
  return true;
}

void CGenDS::CloseSession() {
  // The timer goes first, whatever the state, so that no tick outlives the session.
  m_timer.Stop();
  // With the Id cleared, DispatchTriplet lets any origin through again.
  m_appIdentity.Id = 0;
  // Runs while m_state still holds the old state, so SourceDisable sees whether a transfer was
  // under way.
  CloseSourceHook();
  SetState(3);
}

// In state 3 nothing is open, and nothing happens.
void CGenDS::HostGone() {
  if (m_state >= 4) CloseSession();
}

void CGenDS::CloseSourceHook() {
  if (m_state >= 5) SourceDisable();
}

void CGenDS::InterfaceMessage(TW_UINT16 msg, TW_USERINTERFACE* data) {
  switch (msg) {
    case MSG_ENABLEDS: {
      if (m_state != 4) return Report(TWCC_SEQERROR);
      // The argument is true when no user interface is asked for.
      if (!GetDevice().Prepare(!data->ShowUI)) return Report(TWCC_OPERATIONERROR);
      m_parent = data->hParent;
      // SourceEnable reports its own condition code, so this path adds none.
      if (!SourceEnable(data->ShowUI != 0)) {
        Trace("InterfaceMessage: MSG_ENABLEDS: SourceEnable failed\n");
        // The camera opened by Prepare is closed again: the state stays 4.
        GetDevice().Close();
        return;
      }
      // State 5 is set before the timer starts, so the first tick and an acquisition started just
      // below find the source enabled.
      SetState(5);
      m_timer.Start(kTimerPeriod, [this](uint32_t tick) { OnTimerTick(tick); });
      // With no dialog nothing else can start an acquisition, so one starts at once.
      if (!m_uiDialog) {
        Trace("InterfaceMessage: MSG_ENABLEDS: no show UI\n");
        GetDevice().Acquire(false);
      }
      return;
    }
    case MSG_DISABLEDS:
      // Disabling from 5, 6 or 7; the timer stops first so no tick runs while the transfers are
      // taken down.
      if (m_state < 5) return Report(TWCC_SEQERROR);
      m_timer.Stop();
      SourceDisable();
      SetState(4);
      return;
    default:
      return Report(TWCC_BADPROTOCOL);
  }
}

// Each enable restarts the remaining count. With a UI, a missing dialog fails with TWCC_BUMMER.
// Without one, GetNoUIDialog may return null, which is accepted and leaves m_uiDialog null.
bool CGenDS::SourceEnable(bool showUI) {
  m_remaining = GetSettings().xferCount();
  DsUserInterface* dialog = showUI ? GetUserInterface() : GetNoUIDialog();
  if (showUI && !dialog) {
    Report(TWCC_BUMMER);
    return false;
  }
  if (dialog) {
    if (!dialog->Create()) {
      Report(TWCC_LOWMEMORY);
      return false;
    }
    dialog->Show();
  }
  m_uiDialog = dialog;
  return true;
}

// Steps down one state at a time: a transfer in state 7 ends and is counted, pending images in
// state 6 are discarded, then the dialog goes. Clearing m_uiDialog stops ProcessEvent from passing
// events to it.
void CGenDS::SourceDisable() {
  if (m_state == 7) {
    EndXferInState7();
    SetState(6);
  }
  if (m_state >= 6) {
    ResetXfers();
    SetState(5);
  }
  if (m_uiDialog) {
    m_uiDialog->Destroy();
    m_uiDialog = nullptr;
  }
}

void CGenDS::OnTimerTick(uint32_t tick) { GetDevice().OnTimerTick(tick); }

// Outside state 5, e.g. already in 6, the call is ignored, so the application is told once per
// ready image.
void CGenDS::TransferReady() {
  Trace("CGenDS: TransferReady\n");
  if (m_state != 5) return;
  SetState(6);
  SendToApplication(MSG_XFERREADY);
}

void CGenDS::RequestClose() {
  Trace("CGenDS: RequestClose\n");
  SendToApplication(MSG_CLOSEDSREQ);
}

// Goes through the manager with this source as origin and the application as destination; without
// an entry point nothing is sent.
void CGenDS::SendToApplication(TW_UINT16 msg) {
  if (m_dsmEntry) m_dsmEntry(&m_identity, &m_appIdentity, DG_CONTROL, DAT_NULL, msg, nullptr);
}

// A remaining count of zero overrides the device; the initial -1 is not zero, so the device's
// count is used.
int CGenDS::GetPendingCount() {
  if (m_remaining == 0) return 0;
  return GetDevice().GetPendingCount();
}

// An image that was ready but not transferred is dropped without being counted.
void CGenDS::EndXferInState6() { GetDevice().EndImage(); }

// Only a positive limit counts down; e.g. 2 becomes 1, then 0, after which GetPendingCount reports
// none. -1 is left as it is.
void CGenDS::EndXferInState7() {
  if (m_remaining > 0) --m_remaining;
  GetDevice().EndImage();
}

// Zeroing the count makes GetPendingCount report 0 until the next enable; the device is reset only
// while it still holds images.
void CGenDS::ResetXfers() {
  m_remaining = 0;
  GetDevice().EndImage();
  if (GetDevice().GetPendingCount() > 0) GetDevice().Reset();
}

void CGenDS::PendingXferMessage(TW_UINT16 msg, TW_PENDINGXFERS* data) {
  switch (msg) {
    case MSG_GET:
      data->Count = static_cast<TW_UINT16>(GetPendingCount());
      return;
    case MSG_ENDXFER: {
      if (m_state != 6 && m_state != 7) return Report(TWCC_SEQERROR);
      if (m_state == 7) {
        EndXferInState7();
      } else {
        EndXferInState6();
      }
      // The count after ending decides the next state: another image is snapped and the source
      // stays in 6; none returns it to 5.
      const int count = GetPendingCount();
      data->Count = static_cast<TW_UINT16>(count);
      if (count != 0) {
        GetDevice().Snap();
        SetState(6);
      } else {
        SetState(5);
      }
      return;
    }
    // Reset only from 6; a transfer in 7 must be ended first.
    case MSG_RESET:
      if (m_state != 6) return Report(TWCC_SEQERROR);
      ResetXfers();
      data->Count = 0;
      SetState(5);
      return;
    default:
      return Report(TWCC_BADPROTOCOL);
  }
}

void CGenDS::SetupMemXferMessage(TW_UINT16 msg, TW_SETUPMEMXFER* data) {
  if (msg != MSG_GET) return Report(TWCC_BADPROTOCOL);
  if (m_state < 4 || m_state > 6) return Report(TWCC_SEQERROR);
  GetDevice().GetMemXferSizes(&data->MinBufSize, &data->MaxBufSize, &data->Preferred);
}

// Every message needs state 6, MSG_GET and MSG_GETDEFAULT included.
void CGenDS::SetupFileXferMessage(TW_UINT16 msg, TW_SETUPFILEXFER* data) {
  if (m_state != 6) {
    Trace("SetupFileXferMessage: WRONG STATE!\n");
    return Report(TWCC_SEQERROR);
  }
  switch (msg) {
    case MSG_SET: {
      // TIFF has its own branch only to trace it; every format other than BMP fails the same way.
      if (data->Format == TWFF_TIFF) {
        Trace("SetupFileXferMessage: TIFF format\n");
        return Report(TWCC_BADVALUE);
      }
      if (data->Format != TWFF_BMP) return Report(TWCC_BADVALUE);
      Trace("SetupFileXferMessage: BMP format\n");
      // Set before the name is read; a refused format leaves both previous values.
      m_fileFormat = TWFF_BMP;
      // The name ends at its terminator within 255 bytes, so a field without one yields 255
      // characters and nothing past them is read.
      const void* end = std::memchr(data->FileName, '\0', 255);
      const size_t n = end ? static_cast<const char*>(end) - data->FileName : 255;
      m_fileName.assign(data->FileName, n);
      return;
    }
    case MSG_GET:
      // Zeroed so that no earlier bytes follow the copied name.
      std::memset(data->FileName, 0, sizeof data->FileName);
      std::memcpy(data->FileName, m_fileName.data(), std::min<size_t>(m_fileName.size(), 255));
      // m_fileFormat stays -1 until a MSG_SET, and the cast turns -1 into 65535.
      data->Format = static_cast<TW_UINT16>(m_fileFormat);
      data->VRefNum = 0;
      return;
    case MSG_GETDEFAULT:
      std::memset(data->FileName, 0, sizeof data->FileName);
      std::strcpy(data->FileName, kDefaultFileName);
      data->Format = TWFF_BMP;
      data->VRefNum = 0;
      return;
    default:
      return;
  }
}

// If the block cannot be built, hContainer and ConType stay as the caller sent them.
void CGenDS::AnswerContainer(TW_CAPABILITY* cap, const Container& c) {
  TW_HANDLE h = NewContainerBlock(m_memory, c);
  if (!h) return Report(TWCC_LOWMEMORY);
  cap->hContainer = h;
  cap->ConType = c.conType;
}

// Support is checked before any message, and the device's online state is passed to the settings
// before they answer.
void CGenDS::CapabilityMessage(TW_UINT16 msg, TW_CAPABILITY* data) {
  CSettings& settings = GetSettings();
  if (!settings.IsSupported(data->Cap)) return Report(TWCC_BADCAP);
  settings.SetDeviceOnline(GetDevice().IsOnline());
  switch (msg) {
    case MSG_GET:
      return AnswerContainer(data, settings.Get(data->Cap));
    case MSG_GETCURRENT:
      return AnswerContainer(data, settings.GetCurrent(data->Cap));
    case MSG_GETDEFAULT:
      return AnswerContainer(data, settings.GetDefault(data->Cap));
    case MSG_SET: {
      // Setting a capability is allowed only in state 4, before enabling.
      if (m_state != 4) return Report(TWCC_SEQERROR);
      if (!data->hContainer) return Report(TWCC_BADVALUE);
      Container c;
      {
        LockedBlock block(m_memory, data->hContainer);
        if (!block.get()) return Report(TWCC_BADVALUE);
        // The block's size is not known to the source: its header says how many bytes
        // its items take, which the reader bounds before reading them.
        const size_t size = RequiredBlockSize(data->ConType, block.get(), sizeof(TW_ENUMERATION));
        // A zero size is refused in the same way as a failed read.
        if (size == 0 || !ReadContainer(data->ConType, block.get(), size, &c, nullptr))
          return Report(TWCC_BADVALUE);
      }
      const Outcome out = settings.Set(data->Cap, c);
      if (out.rc == TWRC_FAILURE) return Report(out.cc);
      // CHECKSTATUS means the value was taken, perhaps altered; it is recorded without failing,
      // and the change hook still runs.
      if (out.rc == TWRC_CHECKSTATUS) Report(TWCC_SUCCESS, TWRC_CHECKSTATUS);
      OnCapabilityChanged(data->Cap);
      return;
    }
    case MSG_RESET:
      if (m_state != 4) return Report(TWCC_SEQERROR);
      settings.Reset(data->Cap);
      OnCapabilityChanged(data->Cap);
      // The reset is answered with the whole container, as MSG_GET would answer it.
      return AnswerContainer(data, settings.Get(data->Cap));
    default:
      return Report(TWCC_BADPROTOCOL);
  }
}

// These two pass with null data: the file transfer takes no data, and palettes are refused below.
void CGenDS::ImageMessage(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  if (!data && dat != DAT_PALETTE8 && dat != DAT_IMAGEFILEXFER) return Report(TWCC_BADVALUE);
  switch (dat) {
    case DAT_IMAGEINFO:
      Trace("ImageMessage DAT_IMAGEINFO\n");
      return ImageInfoMessage(msg, static_cast<TW_IMAGEINFO*>(data));
    case DAT_IMAGELAYOUT:
      return ImageLayoutMessage(msg, static_cast<TW_IMAGELAYOUT*>(data));
    case DAT_IMAGENATIVEXFER:
      Trace("ImageMessage DAT_IMAGENATIVEXFER\n");
      return NativeTransferMessage(msg, static_cast<TW_HANDLE*>(data));
    case DAT_IMAGEMEMXFER:
      Trace("ImageMessage DAT_IMAGEMEMXFER\n");
      return MemoryTransferMessage(msg, static_cast<TW_IMAGEMEMXFER*>(data));
    case DAT_IMAGEFILEXFER:
      Trace("ImageMessage DAT_IMAGEFILEXFER\n");
      return FileTransferMessage(msg);
    case DAT_PALETTE8:
      Trace("ImageMessage DAT_PALETTE8\n");
      Trace("calling PaletteMessage\n");
      return Report(TWCC_BADPROTOCOL);
    default:
      Trace("ImageMessage FAILURE: Unrecognized message\n");
      return Report(TWCC_BADPROTOCOL);
  }
}

// Answers only in state 6, when an image is ready; the structure is zeroed so fields not set below
// read 0.
void CGenDS::ImageInfoMessage(TW_UINT16 msg, TW_IMAGEINFO* data) {
  if (msg != MSG_GET) return Report(TWCC_BADPROTOCOL);
  if (m_state != 6) return Report(TWCC_SEQERROR);
  const ImageDescription d = GetDevice().GetImageDescription();
  std::memset(data, 0, sizeof *data);
  data->XResolution = ToFix32(d.xResolution);
  data->YResolution = ToFix32(d.yResolution);
  data->ImageWidth = d.width;
  data->ImageLength = d.height;
  switch (d.pixelType) {
    case TWPT_BW:
    case TWPT_GRAY:
    case TWPT_PALETTE:
      data->SamplesPerPixel = 1;
      break;
    case TWPT_CMYK:
    case TWPT_YUVK:
      data->SamplesPerPixel = 4;
      break;
    // Any pixel type not listed above, RGB among them, counts three samples.
    default:
      data->SamplesPerPixel = 3;
      break;
  }
  for (int i = 0; i < 4; ++i) data->BitsPerSample[i] = static_cast<TW_INT16>(d.bitsPerSample[i]);
  data->BitsPerPixel = static_cast<TW_INT16>(d.bitsPerPixel);
  data->Planar = static_cast<TW_BOOL>(d.planar);
  data->PixelType = static_cast<TW_INT16>(d.pixelType);
  data->Compression = static_cast<TW_UINT16>(d.compression);
}

void CGenDS::ImageLayoutMessage(TW_UINT16 msg, TW_IMAGELAYOUT* data) {
  CSettings& settings = GetSettings();
  // GET, GETDEFAULT and RESET all use this to write a layout back in fixed point.
  auto toTwain = [&](const ImageLayout& l) {
    data->Frame.Left = ToFix32(l.frame.left);
    data->Frame.Top = ToFix32(l.frame.top);
    data->Frame.Right = ToFix32(l.frame.right);
    data->Frame.Bottom = ToFix32(l.frame.bottom);
    data->DocumentNumber = l.documentNumber;
    data->PageNumber = l.pageNumber;
    data->FrameNumber = l.frameNumber;
  };
  switch (msg) {
    case MSG_GET:
    case MSG_GETDEFAULT:
      if (m_state < 4 || m_state > 6) return Report(TWCC_SEQERROR);
      return toTwain(msg == MSG_GET ? settings.Layout() : settings.DefaultLayout());
    case MSG_SET: {
      if (m_state != 4) return Report(TWCC_SEQERROR);
      ImageLayout l;
      // The frame is taken in the current units of the settings.
      l.frame = Frame{FromFix32(data->Frame.Left), FromFix32(data->Frame.Top),
                      FromFix32(data->Frame.Right), FromFix32(data->Frame.Bottom), settings.units()};
      l.documentNumber = data->DocumentNumber;
      l.pageNumber = data->PageNumber;
      l.frameNumber = data->FrameNumber;
      const Outcome out = settings.SetLayout(l);
      // A CHECKSTATUS outcome is recorded without failing the triplet.
      if (out.rc == TWRC_CHECKSTATUS) Report(TWCC_SUCCESS, TWRC_CHECKSTATUS);
      return;
    }
    case MSG_RESET:
      if (m_state != 4) return Report(TWCC_SEQERROR);
      settings.ResetLayout();
      return toTwain(settings.Layout());
    default:
      return Report(TWCC_BADPROTOCOL);
  }
}

void CGenDS::NativeTransferMessage(TW_UINT16 msg, TW_HANDLE* data) {
  if (msg != MSG_GET) return Report(TWCC_BADPROTOCOL);
  if (m_state != 6) return Report(TWCC_SEQERROR);
  Trace("calling NativeTransferMessage\n");
  CDib dib;
  if (!GetDevice().GetDib(&dib)) {
    *data = nullptr;
    return Report(TWCC_OPERATIONERROR);
  }
  // The application owns the block it receives and frees it through the manager; the
  // source keeps nothing that refers to it.
  const auto& packed = dib.Packed();
  TW_HANDLE h = m_memory.allocate(static_cast<TW_UINT32>(packed.size()));
  if (!h) {
    *data = nullptr;
    return Report(TWCC_LOWMEMORY);
  }
  {
    LockedBlock block(m_memory, h);
    if (!block.get()) {
      // Freed here because the application never receives this block.
      m_memory.free(h);
      *data = nullptr;
      return Report(TWCC_LOWMEMORY);
    }
    std::memcpy(block.get(), packed.data(), packed.size());
  }
  *data = h;
  m_returnCode = TWRC_XFERDONE;
  // The source stays in state 7 until MSG_ENDXFER counts the transfer.
  SetState(7);
}

// Delivers one strip per call. The first call, in state 6, starts a new image in m_strip; later
// calls, in state 7, continue from rowsDone, and YOffset tells the application where each strip
// goes.
void CGenDS::MemoryTransferMessage(TW_UINT16 msg, TW_IMAGEMEMXFER* data) {
  if (msg != MSG_GET) return Report(TWCC_BADPROTOCOL);
  if (m_state != 6 && m_state != 7) return Report(TWCC_SEQERROR);
  Trace("calling MemoryTransferMessage\n");
  if (m_state == 6) {
    m_strip = CStripBuffer{};
    m_strip.description = GetDevice().GetImageDescription();
    m_strip.width = m_strip.description.width;
    // Bits are rounded up to bytes, then to a multiple of four. E.g. 101 pixels at 24 bits give
    // 303 bytes, padded to 304; 10 pixels at 1 bit give 2 bytes, padded to 4. The 64-bit product
    // avoids overflow.
    m_strip.paddedRow =
        ((static_cast<int64_t>(m_strip.width) * m_strip.description.bitsPerPixel + 7) / 8 + 3) / 4 * 4;
    m_strip.rowsDone = 0;
  }
  // A null buffer is accepted only with a length of zero.
  if (data->Memory.Length > 0 && !data->Memory.TheMem) return Report(TWCC_BADVALUE);
  // Begin: the strip holds as many whole rows as the buffer takes.
  m_strip.xfer = data;
  m_strip.capacity = data->Memory.Length;
  // Rows left in the image; this is never negative.
  const int left = std::max(0, m_strip.description.height - m_strip.rowsDone);
  // E.g. a 64000-byte buffer with 304-byte rows takes 210 rows, fewer near the end of the image; a
  // buffer smaller than one row takes 0.
  m_strip.rowsPerStrip =
      m_strip.paddedRow > 0
          ? static_cast<int>(std::min<int64_t>(m_strip.capacity / m_strip.paddedRow, left))
          : 0;
  m_strip.rowsPlaced = 0;
  // With TWMF_HANDLE the buffer is a handle that is locked for its address and unlocked
  // afterwards; otherwise TheMem is used as the address.
  const bool isHandle = (data->Memory.Flags & TWMF_HANDLE) != 0;
  if (isHandle && data->Memory.TheMem) {
    m_strip.memory = static_cast<uint8_t*>(m_memory.lock(data->Memory.TheMem));
    if (!m_strip.memory && data->Memory.Length > 0) return Report(TWCC_BADVALUE);
  } else {
    m_strip.memory = static_cast<uint8_t*>(data->Memory.TheMem);
  }
  data->Compression = static_cast<TW_UINT16>(m_strip.description.compression);
  data->Columns = static_cast<TW_UINT32>(m_strip.width);
  data->Rows = 0;
  data->XOffset = 0;
  data->YOffset = static_cast<TW_UINT32>(m_strip.rowsDone);
  data->BytesWritten = 0;

  // After FillStrip, rowsPlaced is taken as the rows it wrote. The image is done once rowsDone
  // plus these reach the height, e.g. 420 + 80 for 500 rows.
  if (!GetDevice().FillStrip(m_strip)) {
    Report(TWCC_OPERATIONERROR);
  } else if (m_strip.rowsDone + m_strip.rowsPlaced >= m_strip.description.height) {
    m_returnCode = TWRC_XFERDONE;
  }
  // End.
  data->BytesPerRow = static_cast<TW_UINT32>(m_strip.paddedRow);
  data->Rows = static_cast<TW_UINT32>(m_strip.rowsPlaced);
  // Padded rows are counted, e.g. 210 rows of 304 bytes give 63840.
  data->BytesWritten = static_cast<TW_UINT32>(m_strip.paddedRow * m_strip.rowsPlaced);
  m_strip.rowsDone += m_strip.rowsPlaced;
  // Only a handle that was locked above is unlocked.
  if (isHandle && m_strip.memory) m_memory.unlock(data->Memory.TheMem);
  // Cleared so nothing keeps pointing into the application's buffer after the call.
  m_strip.memory = nullptr;
  m_strip.xfer = nullptr;
  // A transfer under way is state 7, also when its first strip already finished it, so that
  // MSG_ENDXFER counts it.
  if (m_returnCode == TWRC_SUCCESS || m_returnCode == TWRC_XFERDONE) SetState(7);
}

void CGenDS::FileTransferMessage(TW_UINT16 msg) {
  if (msg != MSG_GET) {
    Trace("ImageMessage DAT_IMAGEFILEXFER: FAILURE: not MSG_GET\n");
    return Report(TWCC_BADPROTOCOL);
  }
  if (m_state != 6) {
    Trace("ImageMessage DAT_IMAGEFILEXFER: FAILURE: not State 6\n");
    return Report(TWCC_SEQERROR);
  }
  Trace("calling FileTransferMessage\n");
  // m_fileFormat becomes BMP only through MSG_SET of DAT_SETUPFILEXFER, so without one the request
  // fails.
  if (m_fileFormat != TWFF_BMP) return Report(TWCC_BADPROTOCOL);
  CDib dib;
  if (!GetDevice().GetDib(&dib)) return Report(TWCC_OPERATIONERROR);
  // The image goes to the requested file as a whole or not at all.
  if (!AtomicWriteFile(m_fileName, BmpFileBytes(dib))) {
    // The image is handed back to the device, and the state stays 6.
    GetDevice().RestoreDib(dib);
    return Report(TWCC_FILEWRITEERROR);
  }
  m_returnCode = TWRC_XFERDONE;
  SetState(7);
}

}  // namespace tesk::twain
