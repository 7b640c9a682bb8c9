#pragma once
// The frame of an image window: it owns the document and its view, sizes a new window from
// the picture and asks the view's closing questions before the window goes.
#include "imaging/image_history.h"  // before Qt: the history has a member named like a Qt macro

#include <QSize>
#include <QWidget>
#include <memory>

#include "shell/document/tesk_doc.h"
#include "shell/document/tesk_view.h"

namespace tesk {

class IDocumentHost;

class CChildFrame : public QWidget {
 public:
  // Null history: the live-video window.
  CChildFrame(IDocumentHost& host, std::unique_ptr<CImageHistory> history, QWidget* parent = nullptr);
  ~CChildFrame() override;

  CTeskDoc& Doc() const { return *m_doc; }
  CTeskView& View() const { return *m_view; }

  // The client size of a new window for a picture of w x h: its longer side gets 640 pixels.
  static QSize NewClientSize(int w, int h);

  // What the main frame asks of an image window.
  bool IsLiveView() const { return m_view->IsLiveView(); }
  bool IsPreviewing() const { return m_view->IsPreviewing(); }
  void EnablePreview(bool on) { m_view->EnablePreview(on); }
  CImageHistory* History() const { return m_doc->History(); }
  const QString& PathName() const { return m_doc->GetPathName(); }
  void SetPathName(const QString& path) { m_doc->SetPathName(path); }
  bool IsModified() const { return m_doc->IsModified(); }
  void SetModified(bool on) { m_doc->SetModifiedFlag(on); }
  const QString& DatabaseCaption() const { return m_doc->m_strDbCaption; }
  void SetDatabaseCaption(const QString& caption) { m_doc->m_strDbCaption = caption; }
  int FramesShown() const { return m_view->FramesShown(); }
  // The window's questions as File > Exit asks them before anything closes: each once,
  // and the window left as the answers leave it. False when the user wants to stay.
  bool AskExitQuestions() { return m_view->AskClosingQuestions(); }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  // The questions closing the window asks; false when the user wants to keep it.
  bool AskCloseQuestions();
  std::unique_ptr<CTeskDoc> m_doc;
  CTeskView* m_view = nullptr;  // a child widget, deleted before the document
};

}  // namespace tesk
