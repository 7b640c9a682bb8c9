/*
 * Stands in for the application around an image window so document tests run without user input.
 * ScriptedHost answers questions from a queue, picks save paths from chosenPath, hands modal
 * dialogs to a script, and counts or stores everything it is asked to show. An unscripted question
 * or dialog fails the test and cancels. DocumentTest opens frames over that host and a temporary
 * directory, CodedHistory builds an image with distinct channel values, and WaitFor pumps events
 * until an asynchronous result appears.
 */
#pragma once
// The image windows over a scripted host: no message box, file dialog or modal dialog opens;
// the questions, the save dialog and the view's dialogs are answered from the test's script.
#include "imaging/image_history.h"  // before Qt

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QThread>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "shell/document/child_frame.h"
#include "shell/document/document_host.h"

namespace tesk::testing {

class ScriptedHost : public IDocumentHost {
 public:
  CEzUsbCamera* Camera() override { return camera; }
  bool PreviewActive() const override { return previewActive; }
  void SetPreviewActive(bool active) override { previewActive = active; }
  SettingsGroups& Groups() override { return groups; }
  // Only these four ids have text; any other id returns an empty string.
  QString LangString(int id) override {
    switch (id) {
      case 37125: return QStringLiteral("[burn?]");
      case 37126: return QStringLiteral("[save?]");
      case 37063: return QStringLiteral("Video");
      case 37620: return QStringLiteral("[%1 not saved: %2]");
      default: return QString();
    }
  }
  // Answers are consumed in order, one per question, while the text and whether cancel was offered
  // are kept for checking.
  Answer Ask(const QString& text, bool withCancel) override {
    questions.push_back(text);
    cancelOffered.push_back(withCancel);
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected question: " << text.toStdString();
      return kCancel;
    }
    const Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  // The inputs are recorded first. An empty chosenPath acts as a cancelled dialog and leaves
  // typeIndex and path unchanged; otherwise both are replaced by the scripted choice.
  bool ChooseSavePath(const QString& filter, const QString& extension, int* typeIndex, QString* path) override {
    dialogFilter = filter;
    dialogExtension = extension;
    dialogType = *typeIndex;
    dialogPath = *path;
    ++dialogs;
    if (chosenPath.isEmpty()) return false;
    *typeIndex = chosenType;
    *path = chosenPath;
    return true;
  }
  void ShowError(const QString& text) override { errors.push_back(text); }
  void AddRecentFile(const QString& path) override { recent.push_back(path); }
  void ShowPixelInfo(int x, int y, int r, int g, int b, int, int, int) override {
    pixel = {x, y, r, g, b};
    ++readouts;
  }
  void ShowCalibration(double, double, double, int, int) override {}
  void ResetStatusPanes() override {}
  IFieldImages* FieldImages() override { return fields; }
  IViewDialogs* ViewDialogs() override { return dialogs_; }
  const LanguageModule* Language() override { return language; }
  // A modal dialog is handed to the script, which plays the user and returns the result.
  int RunDialog(QDialog& dialog) override {
    ++dialogsRun;
    // Without a script the dialog is rejected and the test fails.
    if (!runDialog) {
      ADD_FAILURE() << "unexpected dialog";
      return QDialog::Rejected;
    }
    return runDialog(dialog);
  }
  // Opened windows are kept with their titles, so a test can inspect the new history.
  void OpenImageWindow(std::unique_ptr<CImageHistory> history, const QString& title) override {
    opened.emplace_back(std::move(history), title);
  }
  void CameraSettingsChanged() override { ++settingsChanges; }

  CEzUsbCamera* camera = nullptr;
  bool previewActive = false;
  SettingsGroups groups;
  std::deque<Answer> answers;
  QStringList questions;
  std::vector<bool> cancelOffered;
  QString dialogFilter, dialogExtension, dialogPath, chosenPath;
  int dialogType = 0, chosenType = 1, dialogs = 0;
  QStringList errors, recent;
  std::vector<int> pixel;
  int readouts = 0;
  IFieldImages* fields = nullptr;
  IViewDialogs* dialogs_ = nullptr;
  const LanguageModule* language = nullptr;
  std::function<int(QDialog&)> runDialog;
  int dialogsRun = 0;
  std::vector<std::pair<std::unique_ptr<CImageHistory>, QString>> opened;
  int settingsChanges = 0;
};

// A colour image whose every pixel differs: blue = x, green = y, red = x + y.
inline std::unique_ptr<CImageHistory> CodedHistory(int w, int h) {
  std::vector<uint8_t> bgr(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &bgr[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      // Red is (7x + 13y) mod 256, so pixel (2, 1) has blue 2, green 1 and red 27; blue and green
      // wrap past 255.
      p[2] = uint8_t((x * 7 + y * 13) & 0xff);
    }
  return std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(w, h, 3, bgr.data()));
}

inline QRgb ImagePixel(CImageHistory& history, int x, int y) {
  int w = 0, h = 0;
  // The rendered buffer is read with three bytes per pixel and rows of exactly w pixels, blue
  // first, so the third byte becomes red.
  const uint8_t* rgb = history.RenderRgb(&w, &h);
  const uint8_t* p = rgb + (size_t(y) * w + x) * 3;
  return qRgb(p[2], p[1], p[0]);
}


class DocumentTest : public ::testing::Test {
 protected:
  // A frame of the given client size showing the history (null: live video).
  std::unique_ptr<CChildFrame> Open(std::unique_ptr<CImageHistory> history, QSize client = {320, 240}) {
    auto frame = std::make_unique<CChildFrame>(host, std::move(history));
    frame->resize(client);
    frame->show();
    frame->View().OnInitialUpdate();
    // Cleared after the initial update, so opening does not leave the document modified.
    frame->SetModified(false);
    return frame;
  }
  static void Resize(CChildFrame& frame, QSize client) {
    frame.resize(client);
    QApplication::processEvents();
  }
  static QImage Grab(CTeskView& view) { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  ScriptedHost host;
  TempDir dir;
};

// Runs the event loop until the condition holds; the limit only ends a test that would hang.
template <typename P>
bool WaitFor(P condition) {
  // Events are pumped for up to 20 ms, with a 2 ms sleep, between checks; a false result means two
  // minutes passed without the condition holding.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

}  // namespace tesk::testing
