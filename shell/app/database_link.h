#pragma once
// The Database pane's view of the program: the active image window as its document, the
// application opening loaded images, and the language's texts.
#include <memory>

#include "imagedb/ui/db_ports.h"

namespace tesk {

class CChildFrame;
using CImageWindow = CChildFrame;
class CTeskApp;

class DatabaseLink : public IDbMainFrame, public IDbTexts {
 public:
  explicit DatabaseLink(CTeskApp& app);
  ~DatabaseLink() override;

  IDbDocument* ActiveDocument() override;
  void OpenDbImage(const std::string& nativeFile, const std::string& caption) override;

  QString String(uint32_t id) const override;
  QString Tooltip(uint32_t commandId) const override;
  QIcon CommandIcon(uint32_t commandId) const override;
  void LocalizeDialog(QWidget* dialog, uint32_t dialogId) const override;

 private:
  class WindowDocument;
  CTeskApp& m_app;
  std::unique_ptr<WindowDocument> m_document;
};

// Answers for a program that shows no modal boxes (tests): messages go to the status bar,
// questions are declined, nothing is stored.
class StatusBarDbPrompts : public IDbPrompts {
 public:
  explicit StatusBarDbPrompts(CTeskApp& app) : m_app(app) {}
  void Message(const QString& text) override;
  bool AskYesNo(const QString&) override { return false; }
  bool EditStoreTexts(StoreTexts&) override { return false; }
  void Busy(bool) override {}

 private:
  CTeskApp& m_app;
};

}  // namespace tesk
