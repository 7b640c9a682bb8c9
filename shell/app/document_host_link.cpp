/*
 * Implements the image documents' host on top of the application. Most calls forward to the
 * application or, through it, to the main frame, and do nothing or return null while there is no
 * main frame. Questions, save dialogs and error boxes use the desktop versions only while the
 * application allows interactive messages; otherwise errors go to standard error and questions
 * answer No. The measurement UI is owned here as a MeasureLink, while the view dialogs are only
 * borrowed through SetViewDialogs.
 */
#include "shell/app/document_host_link.h"

#include <cstdio>

#include "imaging/image_history.h"  // before Qt
#include "imagedb/ui/db_work_bar.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/measure_link.h"
#include "shell/app/option_commands.h"
#include "shell/app/tesk_app.h"
#include "shell/core/language.h"
#include "shell/panes/pane_set.h"

namespace tesk {

// The MeasureLink lives as long as this host; MeasureUi hands out a plain pointer to it and keeps
// ownership.
AppDocumentHost::AppDocumentHost(CTeskApp& app) : m_app(app), m_measure(std::make_unique<MeasureLink>(app)) {}
AppDocumentHost::~AppDocumentHost() = default;

IMeasureUi* AppDocumentHost::MeasureUi() { return m_measure.get(); }

// The Database pane fills the list for the given caption; with no frame or no pane the list is
// left as it was.
void AppDocumentHost::LoadDbMeasurements(const QString& caption, std::vector<MEASUREITEMINFO>& list) {
  if (CMainFrame* frame = m_app.MainFrame())
    if (CDBWorkBar* pane = frame->DatabasePane()) pane->LoadMeasurements(caption.toStdString(), list);
}

CEzUsbCamera* AppDocumentHost::Camera() { return m_app.Camera(); }
bool AppDocumentHost::PreviewActive() const { return m_app.PreviewActive(); }
void AppDocumentHost::SetPreviewActive(bool active) { m_app.SetPreviewActive(active); }
SettingsGroups& AppDocumentHost::Groups() { return m_app.m_groups; }

QString AppDocumentHost::LangString(int id) {
  QString text;
  m_app.Lang().LoadLangString(uint32_t(id), text);
  return text;
}

IDocumentHost::Answer AppDocumentHost::Ask(const QString& text, bool withCancel) {
  // A box is shown only when messages are interactive and the application is not ending without
  // questions. If either condition fails the answer is No, even when withCancel offers a Cancel
  // choice.
  if (m_app.InteractiveMessages() && !m_app.EndingWithoutQuestions())
    return DesktopDocumentHost::Ask(text, withCancel);
  // Without message boxes nothing is burned or saved behind the user's back.
  std::fprintf(stderr, "Tesk: %s -> No\n", text.toLocal8Bit().constData());
  return kNo;
}

bool AppDocumentHost::ChooseSavePath(const QString& filter, const QString& defaultExtension, int* typeIndex,
                                     QString* path) {
  // Without interactive messages no dialog opens and false is returned, with path and typeIndex
  // not touched here.
  if (!m_app.InteractiveMessages()) return false;
  return DesktopDocumentHost::ChooseSavePath(filter, defaultExtension, typeIndex, path);
}

void AppDocumentHost::ShowError(const QString& text) {
  // The status bar gets the text in every case, so it is seen even when no box is shown and the
  // text goes to standard error instead.
  if (CMainFrame* frame = m_app.MainFrame()) frame->SetMessageText(text);
  if (m_app.InteractiveMessages())
    DesktopDocumentHost::ShowError(text);
  else
    std::fprintf(stderr, "Tesk: %s\n", text.toLocal8Bit().constData());
}

void AppDocumentHost::AddRecentFile(const QString& path) { m_app.RecentFiles().Add(path); }

void AppDocumentHost::ShowPixelInfo(int x, int y, int r, int g, int b, int h, int s, int i) {
  if (CMainFrame* frame = m_app.MainFrame()) frame->ShowPixelInfo(x, y, r, g, b, h, s, i);
}

void AppDocumentHost::ShowCalibration(double magnification, double width, double height, int widthPixels,
                                      int heightPixels) {
  if (CMainFrame* frame = m_app.MainFrame())
    frame->ShowCalibration(magnification, width, height, widthPixels, heightPixels);
}

IFieldImages* AppDocumentHost::FieldImages() {
  CMainFrame* frame = m_app.MainFrame();
  return frame ? frame->FieldImages() : nullptr;
}

// The application's own language module, never null.
const LanguageModule* AppDocumentHost::Language() { return &m_app.Lang(); }

void AppDocumentHost::OpenImageWindow(std::unique_ptr<CImageHistory> history, const QString& title) {
  m_app.OpenImageWindow(std::move(history), title, nullptr);
}

IViewPanes* AppDocumentHost::Panes() {
  CMainFrame* frame = m_app.MainFrame();
  return frame ? frame->Panes() : nullptr;
}

void AppDocumentHost::ResetStatusPanes() {
  if (CMainFrame* frame = m_app.MainFrame()) frame->ResetStatusPanes();
}

void AppDocumentHost::CameraValue(int wParam, int lParam) {
  if (CMainFrame* frame = m_app.MainFrame())
    if (ICameraPanels* panels = frame->CameraPanels()) panels->CameraValue(wParam, lParam);
}

void AppDocumentHost::CameraSettingsChanged() {
  if (CMainFrame* frame = m_app.MainFrame())
    if (ICameraPanels* panels = frame->CameraPanels()) panels->CameraSettingsChanged();
}

std::vector<CTeskDoc*> AppDocumentHost::StillImageDocuments() {
  std::vector<CTeskDoc*> out;
  // Live-view windows are left out, so only still-image documents are returned, in the order
  // ImageWindows gives them.
  for (CImageWindow* w : m_app.ImageWindows())
    if (!w->IsLiveView()) out.push_back(&w->Doc());
  return out;
}

QPrinter* AppDocumentHost::Printer() { return &m_app.OptionDialogs().Printer(); }

}  // namespace tesk
