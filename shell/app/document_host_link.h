#pragma once
// The program's side of the image documents: the application's camera and settings, the
// main frame's status bar, message boxes unless the program runs without them.
#include <QStringList>

#include "shell/document/document_host.h"

namespace tesk {

class CTeskApp;

class AppDocumentHost : public DesktopDocumentHost {
 public:
  explicit AppDocumentHost(CTeskApp& app) : m_app(app) {}

  CEzUsbCamera* Camera() override;
  int& PreviewActive() override;
  SettingsGroups& Groups() override;
  QString LangString(int id) override;
  Answer Ask(const QString& text, bool withCancel) override;
  bool ChooseSavePath(const QString& filter, const QString& defaultExtension, int* typeIndex,
                      QString* path) override;
  void ShowError(const QString& text) override;
  void AddRecentFile(const QString& path) override;
  void ShowPixelInfo(int x, int y, int r, int g, int b, int h, int s, int i) override;
  void ShowCalibration(double magnification, double width, double height, int widthPixels,
                       int heightPixels) override;
  void ResetStatusPanes() override;
  const LanguageModule* Language() override;
  void CameraValuesChanged() override;
  std::vector<CTeskDoc*> StillImageDocuments() override;
  QPrinter* Printer() override;

  // Files saved in the native format, newest first.
  const QStringList& RecentFiles() const { return m_recent; }

 private:
  CTeskApp& m_app;
  QStringList m_recent;
};

}  // namespace tesk
