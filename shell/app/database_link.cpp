/*
 * Connects the Database pane's ports to the application. ActiveDocument wraps whichever image
 * window the main frame reports as active in one reused WindowDocument. OpenDbImage hands a loaded
 * file to the application to open in a window. The text methods look up strings, tooltips and
 * dialog texts in the application's language module. StatusBarDbPrompts writes its messages to the
 * main frame's status bar.
 */
#include "shell/app/database_link.h"

#include "imaging/image_history.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tesk_app.h"
#include "shell/core/language.h"
#include "shell/document/tesk_doc.h"
#include "shell/panes/toolbars.h"
#include "shell/widgets/localize.h"

namespace tesk {

// The active image window as the pane's document, with the measurement values its view has
// made (or loaded with it from the database).
class DatabaseLink::WindowDocument : public IDbDocument {
 public:
  // Rebound on each ActiveDocument call; while it is null, every accessor returns an empty value
  // or null.
  CImageWindow* window = nullptr;
  const CImageHistory* History() const override { return window ? window->History() : nullptr; }
  std::string DbCaption() const override { return window ? window->DatabaseCaption().toStdString() : std::string(); }
  std::string Title() const override { return window ? window->windowTitle().toStdString() : std::string(); }
  std::vector<MEASUREITEMINFO> Measurements() const override {
    // Returned by value, so the pane gets its own vector rather than the document's list.
    return window ? window->Doc().m_measurements : std::vector<MEASUREITEMINFO>();
  }
};

DatabaseLink::DatabaseLink(CTeskApp& app) : m_app(app), m_document(std::make_unique<WindowDocument>()) {}

DatabaseLink::~DatabaseLink() = default;

// One WindowDocument serves every call and only its window is swapped, so a pointer handed out
// earlier now describes the newly active window. Null comes back when there is no frame or no
// active image window.
IDbDocument* DatabaseLink::ActiveDocument() {
  CMainFrame* frame = m_app.MainFrame();
  m_document->window = frame ? frame->ActiveImageWindow() : nullptr;
  return m_document->window ? m_document.get() : nullptr;
}

void DatabaseLink::OpenDbImage(const std::string& nativeFile, const std::string& caption) {
  m_app.OpenImageFileWindow(QString::fromStdString(caption), QString::fromStdString(nativeFile));
}

QString DatabaseLink::String(uint32_t id) const {
  QString text;
  m_app.Lang().LoadLangString(id, text);
  return text;
}

QString DatabaseLink::Tooltip(uint32_t commandId) const {
  QString text;
  m_app.Lang().LangGetCommandTooltip(commandId, text);
  return text;
}

QIcon DatabaseLink::CommandIcon(uint32_t commandId) const {
  return ToolbarIcon(commandId, Tooltip(commandId));
}

void DatabaseLink::LocalizeDialog(QWidget* dialog, uint32_t dialogId) const {
  tesk::LocalizeDialog(m_app.Lang(), dialog, dialogId);
}

void StatusBarDbPrompts::Message(const QString& text) {
  // Without a main frame the message is dropped.
  if (CMainFrame* frame = m_app.MainFrame()) frame->SetMessageText(text);
}

}  // namespace tesk
