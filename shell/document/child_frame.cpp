#include "shell/document/child_frame.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace tesk {

namespace {
// The document's title is the window's title.
class FrameDoc : public CTeskDoc {
 public:
  FrameDoc(IDocumentHost& host, QWidget& frame) : CTeskDoc(host), m_frame(frame) {}
  void SetTitle(const QString& title) override {
    CTeskDoc::SetTitle(title);
    m_frame.setWindowTitle(title);
  }

 private:
  QWidget& m_frame;
};
}  // namespace

CChildFrame::CChildFrame(IDocumentHost& host, std::unique_ptr<CImageHistory> history, QWidget* parent)
    : QWidget(parent), m_doc(std::make_unique<FrameDoc>(host, *this)) {
  m_doc->OnNewDocument();
  m_doc->TakeHistory(std::move(history));
  m_view = new CTeskView(*m_doc, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_view);
  setFocusProxy(m_view);
  setMinimumSize(64, 64);
}

CChildFrame::~CChildFrame() {
  // The view stops any live video and leaves the document before the document goes.
  delete m_view;
  m_view = nullptr;
}

QSize CChildFrame::NewClientSize(int w, int h) {
  if (w <= 0 || h <= 0) return {640, 640};
  const double s = 640.0 / std::max(w, h);
  return {int(w * s), int(h * s)};
}

bool CChildFrame::AskCloseQuestions() {
  // The frame's questions, then the document's own check asks the first view again:
  // questions whose subject is gone are not repeated, a declined burn question is.
  return m_view->ConfirmClose() && m_doc->SaveModified();
}

void CChildFrame::closeEvent(QCloseEvent* e) {
  if (!AskCloseQuestions()) {
    e->ignore();
    return;
  }
  e->accept();
}

}  // namespace tesk
