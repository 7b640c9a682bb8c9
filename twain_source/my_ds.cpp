#include "twain_source/my_ds.h"

namespace tesk::twain {

CMyDS::CMyDS(FamilyConfig config)
    : CGenDS(SourceTexts{"Vandrel", config.family}),
      m_device(*this, m_settings, std::move(config.cameraFactory), std::move(config.messageBox),
               config.noCameraText, config.family) {
  if (config.dialogFactory) m_dialog = config.dialogFactory(*this);
}

CMyDS::~CMyDS() { Shutdown(); }

void CMyDS::Shutdown() {
  StopTimer();
  m_device.Close();
}

void CMyDS::SourceDisable() {
  m_device.Close();
  CGenDS::SourceDisable();
}

}  // namespace tesk::twain
