/*
 * Loads a TWAIN source manager library at run time and drives it for the program:
 * OpenSourceManager must come first, SelectSource is optional, and Acquire opens a source,
 * registers the callback, asks for a number of images and enables the source. The source's
 * callback reaches the one active session through s_active under s_activeLock; that session queues
 * each message, tagged with its opening number, and posts an event to its Receiver. On the
 * user-interface thread HandleMessages then runs the native transfers into the sink or closes the
 * source. ReleaseSourceManager, also run by the destructor, closes any open source and unloads the
 * library.
 */
#include "shell/app/twain_session.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "shell/app/twain_dib.h"

namespace tesk {
namespace {

// Zeroes the whole buffer, then copies at most size - 1 bytes, so the text always ends in a zero
// byte; longer text is cut, and size must be at least 1.
void CopyText(char* dst, size_t size, const char* text) {
  std::memset(dst, 0, size);
  std::strncpy(dst, text, size - 1);
}

// Bytes of a packed bitmap as its header gives them: header, colour table, rows. Zero when
// the header is not one the program reads.
size_t PackedDibLength(const uint8_t* dib) {
  // Fields are read with memcpy at the fixed offsets of a BITMAPINFOHEADER, so the block needs no
  // alignment but must hold at least its first 36 bytes.
  uint32_t size = 0, used = 0;
  int32_t width = 0, height = 0;
  uint16_t bits = 0;
  std::memcpy(&size, dib, 4);
  std::memcpy(&width, dib + 4, 4);
  std::memcpy(&height, dib + 8, 4);
  std::memcpy(&bits, dib + 14, 2);
  std::memcpy(&used, dib + 32, 4);
  if (size < 40 || size > 1024 || width <= 0 || height == 0 || bits == 0 || bits > 32) return 0;
  // Up to 8 bits the table has biClrUsed entries, capped at 2^bits, or the full 2^bits when
  // biClrUsed is zero; deeper pixels count no table. Example: 8 bits with biClrUsed 0 gives 256
  // entries, 1024 bytes.
  const uint64_t colours = bits <= 8 ? (used ? std::min<uint64_t>(used, 1u << bits) : 1u << bits) : 0;
  // Each row is rounded up to whole 32-bit words: width 100 at 24 bits is 2400 bits, 75 words, 300
  // bytes.
  const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  // A negative height marks top-down rows; only its size counts here.
  const uint64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  // Summed in 64 bits, so it cannot wrap; a block over kMaxTwainDibBytes gives 0, and the sink is
  // then not called.
  const uint64_t total = size + colours * 4 + stride * rows;
  return total > kMaxTwainDibBytes ? 0 : static_cast<size_t>(total);
}

}  // namespace

Mutex CTwain::s_activeLock;
CTwain* CTwain::s_active = nullptr;

// The lock is held while the message is forwarded, so SetActive(false) cannot complete while a
// message is still reaching the session; every call returns success.
TW_UINT16 CTwain::SourceCallback(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16 msg,
                                 TW_MEMREF) {
  MutexLock lock(s_activeLock);
  if (s_active) s_active->OnSourceMessage(msg);
  return TWRC_SUCCESS;
}

bool CTwain::AnyActive() {
  MutexLock lock(s_activeLock);
  return s_active != nullptr;
}

CTwain::CTwain(QObject* context, ImageSink sink, std::string managerPath)
    : m_context(context),
      m_receiver(std::make_unique<Receiver>(*this)),
      m_sink(std::move(sink)),
      m_managerPath(managerPath.empty() ? DefaultManagerPath() : std::move(managerPath)) {}

// ReleaseSourceManager closes the source, which already lets go of s_active; SetActive(false)
// covers the case of no manager being loaded.
CTwain::~CTwain() {
  ReleaseSourceManager();
  SetActive(false);
}

// Each activation raises m_session, so messages queued under an earlier opening carry an older
// number; deactivation clears s_active only when it still points here, so one session never
// unhooks another.
void CTwain::SetActive(bool active) {
  MutexLock lock(s_activeLock);
  if (active) {
    s_active = this;
    ++m_session;
  } else if (s_active == this) {
    s_active = nullptr;
  }
}

// A non-empty variable wins; the bare name is found through the dynamic loader's search path.
std::string CTwain::DefaultManagerPath() {
  if (const char* path = std::getenv("TESK_TWAIN_DSM"); path && *path) return path;
  return "libTeskTwainDsm.so";
}

TW_IDENTITY CTwain::GetIdentity() {
  TW_IDENTITY id{};
  id.Id = 0;
  id.Version.MajorNum = 4;
  id.Version.MinorNum = 1;
  id.Version.Language = 13;  // English
  id.Version.Country = 1;    // USA
  CopyText(id.Version.Info, sizeof id.Version.Info, "4.1");
  id.ProtocolMajor = 1;
  id.ProtocolMinor = 8;
  id.SupportedGroups = DG_CONTROL | DG_IMAGE;
  CopyText(id.Manufacturer, sizeof id.Manufacturer, "Vandrel");
  CopyText(id.ProductFamily, sizeof id.ProductFamily, "Vandrel");
  CopyText(id.ProductName, sizeof id.ProductName, "Vandrel");
  return id;
}

// Every call names the program as origin; without a loaded entry point it fails, so each operation
// before OpenSourceManager fails too.
TW_UINT16 CTwain::Call(TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  return m_entry ? m_entry(&m_app, dest, dg, dat, msg, data) : TW_UINT16{TWRC_FAILURE};
}

// Succeeds at once when already open; any failure unloads the library and resets the entry point,
// leaving the session unopened.
bool CTwain::OpenSourceManager() {
  if (m_entry) return true;
  m_library = dlopen(m_managerPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_library) return false;
  m_entry = reinterpret_cast<DSMENTRYPROC>(dlsym(m_library, "DSM_Entry"));
  m_app = GetIdentity();
  // The frame is the parent; the manager only needs it to be there.
  TW_MEMREF parent = m_context;
  if (!m_entry || Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent) != TWRC_SUCCESS) {
    m_entry = nullptr;
    dlclose(m_library);
    m_library = nullptr;
    return false;
  }
  // Size is set before the request; when the manager refuses it the table stays zero, and
  // SetTransferCount and TransferImages then work without it.
  m_memory = TW_ENTRYPOINT{};
  m_memory.Size = sizeof m_memory;
  if (Call(nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &m_memory) != TWRC_SUCCESS)
    m_memory = TW_ENTRYPOINT{};
  return true;
}

// The source is closed before the manager, and the chosen source is forgotten because its identity
// came from this manager.
void CTwain::ReleaseSourceManager() {
  if (!m_entry) return;
  CloseSource();
  TW_MEMREF parent = m_context;
  Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
  m_entry = nullptr;
  m_sourceChosen = false;
  if (m_library) dlclose(m_library);
  m_library = nullptr;
}

// Not while a source is open; a failed or cancelled choice keeps the earlier one.
bool CTwain::SelectSource() {
  if (!m_entry || m_sourceOpen) return false;
  TW_IDENTITY chosen{};
  if (Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen) != TWRC_SUCCESS) return false;
  m_source = chosen;
  m_sourceChosen = true;
  return true;
}

// Refused while any session, not only this one, has a source open, since the callback can reach
// only one; the chosen source is used, else the manager's default.
bool CTwain::Acquire(int images) {
  if (!m_entry || m_sourceOpen || AnyActive()) return false;
  TW_IDENTITY source{};
  if (m_sourceChosen) {
    source = m_source;
  } else if (Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &source) != TWRC_SUCCESS) {
    return false;
  }
  if (Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source) != TWRC_SUCCESS) return false;
  m_source = source;
  m_sourceOpen = true;
  // Made active before the callback is registered, so every message from that point reaches this
  // session.
  SetActive(true);
  TW_CALLBACK callback{};
  callback.CallBackProc = reinterpret_cast<TW_MEMREF>(&SourceCallback);
  Call(&m_source, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &callback);
  // The result is not checked: without the manager's memory functions no count is set and the
  // source keeps its own.
  SetTransferCount(images);
  // The source's own user interface when it has one; a source without one captures at once.
  TW_USERINTERFACE ui{};
  ui.ShowUI = 1;
  ui.hParent = m_context;
  if (Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) {
    ui.ShowUI = 0;
    if (Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) {
      // m_enabled is still false here, so only MSG_CLOSEDS is sent.
      CloseSource();
      return false;
    }
  }
  m_enabled = true;
  return true;
}

// The container comes from the manager's allocator, is filled while locked, and is freed whether
// MSG_SET succeeds or not.
bool CTwain::SetTransferCount(int images) {
  if (!m_memory.DSM_MemAllocate) return false;
  TW_CAPABILITY cap{};
  cap.Cap = CAP_XFERCOUNT;
  cap.ConType = TWON_ONEVALUE;
  cap.hContainer = m_memory.DSM_MemAllocate(sizeof(TW_ONEVALUE));
  if (!cap.hContainer) return false;
  auto* one = static_cast<TW_ONEVALUE*>(m_memory.DSM_MemLock(cap.hContainer));
  one->ItemType = TWTY_INT16;
  // The count is cut to 16 bits, so -1 becomes 65535.
  one->Item = static_cast<TW_UINT32>(static_cast<TW_UINT16>(images));
  m_memory.DSM_MemUnlock(cap.hContainer);
  const bool ok = Call(&m_source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap) == TWRC_SUCCESS;
  m_memory.DSM_MemFree(cap.hContainer);
  return ok;
}

// Wakes the user-interface thread for the queued messages. The event itself carries
// nothing: what it stands for is handed over under the message lock.
class CTwain::Receiver : public QObject {
 public:
  explicit Receiver(CTwain& twain) : m_twain(twain) {}

 protected:
  // The event itself is ignored; one call drains every queued message, and later events find the
  // queue empty.
  void customEvent(QEvent*) override { m_twain.HandleMessages(); }

 private:
  CTwain& m_twain;
};

void CTwain::OnSourceMessage(TW_UINT16 message) {
  // The source may speak from its own thread, and from inside one of our calls: the work
  // is queued to the user-interface thread and runs after the call returns.
  {
    MutexLock lock(m_messageLock);
    m_messages.push_back({m_session, message});
  }
  // Qt takes the event and delivers it on the receiver's thread after this call returns.
  QCoreApplication::postEvent(m_receiver.get(), new QEvent(QEvent::User));
}

void CTwain::HandleMessages() {
  std::vector<Message> messages;
  {
    MutexLock lock(m_messageLock);
    // Swapping under the lock lets callbacks keep queuing while this batch is handled.
    messages.swap(m_messages);
  }
  uint64_t session;
  {
    MutexLock lock(s_activeLock);
    session = m_session;
  }
  for (const Message& m : messages) {
    // A message of an earlier opening of the source is dropped.
    if (m.session != session || !m_sourceOpen) continue;
    if (m.message == MSG_XFERREADY) TransferImages();
    else if (m.message == MSG_CLOSEDSREQ || m.message == MSG_CLOSEDSOK) CloseSource();
  }
}

void CTwain::TransferImages() {
  TW_PENDINGXFERS pending{};
  do {
    TW_HANDLE dib = nullptr;
    const TW_UINT16 rc = Call(&m_source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
    if (rc == TWRC_XFERDONE && dib) {
      // Without the manager's lock function the handle is read as the block itself; the sink gets
      // the block before it is unlocked and freed, so it must copy what it keeps.
      const auto* block = static_cast<const uint8_t*>(m_memory.DSM_MemLock ? m_memory.DSM_MemLock(dib) : dib);
      if (block) {
        if (const size_t length = PackedDibLength(block)) m_sink(block, length);
      }
      if (m_memory.DSM_MemUnlock) m_memory.DSM_MemUnlock(dib);
      if (m_memory.DSM_MemFree) m_memory.DSM_MemFree(dib);
    } else if (rc != TWRC_CANCEL) {
      // A failed transfer ends the session's transfers.
      Call(&m_source, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
      break;
    }
    // Cleared before MSG_ENDXFER fills Count with the transfers still waiting; a cancelled image
    // still ends its transfer, and the loop stops at zero or on a failed MSG_ENDXFER.
    pending = TW_PENDINGXFERS{};
    if (Call(&m_source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) != TWRC_SUCCESS) break;
  } while (pending.Count != 0);
  // Acquire asks for a number of images: once they are in, the source is done.
  CloseSource();
}

// Does nothing when no source is open; disabling comes before closing, and letting go of s_active
// comes last, so no later callback reaches this session.
void CTwain::CloseSource() {
  if (!m_sourceOpen) return;
  if (m_enabled) {
    TW_USERINTERFACE ui{};
    Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    m_enabled = false;
  }
  Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source);
  m_sourceOpen = false;
  SetActive(false);
}

}  // namespace tesk
