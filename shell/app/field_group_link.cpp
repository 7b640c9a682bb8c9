/*
 * Carries the Field Group list's requests to the main frame and the application, and answers the
 * image views from the list. Opening an image goes to the frame and texts come from the language
 * module. Appending, counting and colour-plane transfer go to the list given by SetList; until
 * then these calls report failure or a count of zero. SilentPrompts supplies prompt callbacks that
 * open no dialog.
 */
#include "shell/app/field_group_link.h"

#include "imaging/image_history.h"
#include "resources/ui_data.h"
#include "shell/app/main_frame.h"
#include "shell/app/tesk_app.h"
#include "shell/core/language.h"

namespace tesk {

int FieldGroupLink::OpenFieldImage(std::unique_ptr<CImageHistory> history, int index) {
  return m_frame.OnOpenFieldImage(std::move(history), index);
}

int FieldGroupLink::OpenNewImage(std::unique_ptr<CImageHistory> history, const std::string& title) {
  return m_frame.OnOpenNewImage(std::move(history), QString::fromStdString(title));
}

QString FieldGroupLink::Text(uint32_t id) {
  QString text;
  m_app.Lang().LoadLangString(id, text);
  return text;
}

QString FieldGroupLink::Caption() { return Text(res::IDS_APP_TITLE); }

void FieldGroupLink::ShowContextMenu(const QPoint& globalPos) { m_frame.ShowFieldGroupMenu(globalPos); }

bool FieldGroupLink::AppendImage(const CPlanarImage& image) { return m_list && m_list->AppendImage(image) >= 0; }

// The list's message text is written to fullMessage when one is given, and an index of zero or
// more from the list counts as taken.
bool FieldGroupLink::AppendImageQuietly(const CPlanarImage& image, std::string* fullMessage) {
  if (!m_list) return false;
  QString text;
  const bool taken = m_list->AppendImage(image, &text) >= 0;
  if (fullMessage) *fullMessage = text.toStdString();
  return taken;
}

int FieldGroupLink::ImageCount() const { return m_list ? m_list->GetCount() : 0; }

bool FieldGroupLink::TransferColorPlanes(int i, CPlanarImage& target) {
  return m_list && m_list->TransferColorPlanes(i, target, 1);
}

bool FieldGroupLink::GetCommonSize(int* width, int* height, int* channels) const {
  return m_list && m_list->GetCommonSize(width, height, channels);
}

// The file callbacks return an empty path or list, meaning nothing was chosen, and askYesNo
// answers No. Only message has an effect: it writes the text to the frame's status bar and ignores
// the title.
FieldGroupPrompts FieldGroupLink::SilentPrompts() {
  FieldGroupPrompts p;
  p.openFile = [](const QString&, const QString&, const std::string&) { return std::string(); };
  p.openFiles = [](const QString&, const QString&, const std::string&, int*) { return std::vector<std::string>(); };
  p.saveFile = [](const QString&, const QString&, const std::string&, const QString&, int*) { return std::string(); };
  p.askYesNo = [](const QString&, const QString&) { return false; };
  p.message = [this](const QString&, const QString& text) { m_frame.SetMessageText(text); };
  return p;
}

}  // namespace tesk
