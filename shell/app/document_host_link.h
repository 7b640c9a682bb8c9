#pragma once
// The program's side of the image documents: the application's camera and settings, the
// main frame's status bar, message boxes unless the program runs without them.
#include <QStringList>
#include <memory>

#include "shell/document/document_host.h"

namespace tesk {

class CTeskApp;
class MeasureLink;

class AppDocumentHost : public DesktopDocumentHost {
 public:
  explicit AppDocumentHost(CTeskApp& app);
  ~AppDocumentHost() override;

  CEzUsbCamera* Camera() override;
  bool PreviewActive() const override;
  void SetPreviewActive(bool active) override;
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
  void CameraSettingsChanged() override;
  void CameraValue(int wParam, int lParam) override;
  IFieldImages* FieldImages() override;
  // The view's option and processing dialogs, borrowed from whoever builds them.
  IViewDialogs* ViewDialogs() override { return m_dialogs; }
  void SetViewDialogs(IViewDialogs* dialogs) { m_dialogs = dialogs; }
  const LanguageModule* Language() override;
  void OpenImageWindow(std::unique_ptr<CImageHistory> history, const QString& title) override;
  IMeasureUi* MeasureUi() override;
  void LoadDbMeasurements(const QString& caption, std::vector<MEASUREITEMINFO>& list) override;
  MeasureLink& Measure() const { return *m_measure; }
  IViewPanes* Panes() override;
  std::vector<CTeskDoc*> StillImageDocuments() override;
  QPrinter* Printer() override;

 private:
  CTeskApp& m_app;
  IViewDialogs* m_dialogs = nullptr;
  std::unique_ptr<MeasureLink> m_measure;
};

}  // namespace tesk
