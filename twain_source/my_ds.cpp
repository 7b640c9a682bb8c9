/*
 * Binds the generic protocol layer to one camera family, building the device over m_settings,
 * which is declared before it, and an optional dialog. An entry lock records its holder so that
 * re-entrant triplets can run under it.
 */
#include "twain_source/my_ds.h"

namespace tesk::twain {

CMyDS::CMyDS(FamilyConfig config)
    : CGenDS(SourceTexts{"Vandrel", config.family}),
      m_device(*this, m_settings, std::move(config.cameraFactory), std::move(config.messageBox),
               config.noCameraText, config.family) {
  // Without a factory m_dialog stays null, so MSG_ENABLEDS with a user interface fails.
  if (config.dialogFactory) m_dialog = config.dialogFactory(*this);
}

CMyDS::~CMyDS() { Shutdown(); }

void CMyDS::Enter() {
  m_entryLock.lock();
  m_entryHolder = std::this_thread::get_id();
}

bool CMyDS::TryEnter() {
  if (!m_entryLock.try_lock()) return false;
  m_entryHolder = std::this_thread::get_id();
  return true;
}

void CMyDS::Leave() {
  // Cleared before unlocking: once unlocked, another thread may already have stored its own id.
  m_entryHolder = std::thread::id{};
  m_entryLock.unlock();
}

void CMyDS::Shutdown() {
  StopTimer();
  m_device.Close();
}

void CMyDS::SourceDisable() {
  m_device.Close();
  CGenDS::SourceDisable();
}

}  // namespace tesk::twain
