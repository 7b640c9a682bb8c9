#pragma once
// What the image documents and views need of the program around them: the camera and its
// single preview slot, the settings the commands read, the status bar and the questions
// asked of the user. The application implements it; tests script it.
#include <QString>
#include <memory>
#include <vector>

#include "imaging/processing/overlay_colors.h"
#include "shell/core/settings_groups.h"
#include "shell/document/doc_view.h"

class QDialog;
class QPrinter;

namespace tesk {

class CEzUsbCamera;
struct AnnotationShared;
class CImageHistory;
class CTeskDoc;
class IFieldImages;
class IViewDialogs;
class LanguageModule;
class IMeasureUi;
class IViewPanes;
struct MEASUREITEMINFO;

class IDocumentHost {
 public:
  enum Answer { kYes, kNo, kCancel };
  IDocumentHost();
  virtual ~IDocumentHost();
  // A host moved into another starts with annotation state of its own; its documents stay
  // with the host they were made over.
  IDocumentHost(IDocumentHost&&) noexcept;
  IDocumentHost& operator=(IDocumentHost&&) noexcept;

  virtual CEzUsbCamera* Camera() = 0;
  // One view shows live video at a time: whether one does. The view that starts live video
  // takes the slot, the one that stops it frees it.
  virtual bool PreviewActive() const = 0;
  virtual void SetPreviewActive(bool active) = 0;
  virtual SettingsGroups& Groups() = 0;
  virtual QString LangString(int id) = 0;

  // A Yes/No (withCancel: Yes/No/Cancel) question.
  virtual Answer Ask(const QString& text, bool withCancel) = 0;
  // The save dialog: filter in the '|' form, the default extension, the type index (1..n)
  // and the starting path; both come back changed on OK. False when cancelled.
  virtual bool ChooseSavePath(const QString& filter, const QString& defaultExtension, int* typeIndex,
                              QString* path) = 0;
  virtual void ShowError(const QString& text) = 0;
  virtual void AddRecentFile(const QString& path) = 0;

  // Status bar and panes of the main frame.
  virtual void ShowPixelInfo(int x, int y, int r, int g, int b, int h, int s, int i) = 0;
  virtual void ShowCalibration(double magnification, double width, double height, int widthPixels,
                               int heightPixels) = 0;
  virtual void ResetStatusPanes() = 0;

  // What the view's image commands reach; each is absent until the program provides it.
  virtual IFieldImages* FieldImages() { return nullptr; }
  virtual IViewDialogs* ViewDialogs() { return nullptr; }
  // The language the view's dialogs are re-texted in; null keeps their built-in texts.
  virtual const LanguageModule* Language() { return nullptr; }
  // Runs a dialog of the view modally; its result code.
  virtual int RunDialog(QDialog& dialog);
  // A result image (Combine Interactively) in a new window of its own.
  virtual void OpenImageWindow(std::unique_ptr<CImageHistory> /*history*/, const QString& /*title*/) {}
  // The camera's settings changed (mirrors, rotation, gain...): the camera panels read them again.
  virtual void CameraSettingsChanged() {}
  // The dialogs and panes the measurement modes use; none: those steps do nothing.
  virtual IMeasureUi* MeasureUi() { return nullptr; }
  // What printing reaches: the open still images in window order and the program's printer
  // (none: the view prints its own image on a printer of its own).
  virtual std::vector<CTeskDoc*> StillImageDocuments() { return {}; }
  virtual QPrinter* Printer() { return nullptr; }
  // The panes the views fill; none by default.
  virtual IViewPanes* Panes() { return nullptr; }
  // The values stored with a database image, appended to the list; nothing without a database.
  virtual void LoadDbMeasurements(const QString& /*caption*/, std::vector<MEASUREITEMINFO>& /*list*/) {}
  // A value the previewing camera reported (WM_CAMERA_VALUE): the focus value (wParam 1) or
  // the exposure continuous auto exposure chose (wParam 0, ms).
  virtual void CameraValue(int /*wParam*/, int /*lParam*/) {}

  // The documents made over this host, oldest first: each joins the list when made and
  // leaves it when deleted.
  CDocManager& DocumentList() { return m_documents; }
  const std::vector<CDocument*>& Documents() const { return m_documents.Documents(); }

  // The drawing tools and the annotation dialogs that every view of this host shares.
  AnnotationShared& Annotation();
  // The overlay colours every render of a document uses: the "Colors" group, read again at
  // each call so that whatever changed the group (settings loaded, View > Overlay Color) shows.
  const OverlayPalette& OverlayColors();

 private:
  CDocManager m_documents;
  std::unique_ptr<AnnotationShared> m_annotation;
  COverlayColorTable m_overlayColors;
};

// A host with no camera, no status bar and no one to ask: every question is answered No and
// no file is chosen (documents made outside the program, tests and benchmarks).
class QuietDocumentHost : public IDocumentHost {
 public:
  CEzUsbCamera* Camera() override { return nullptr; }
  bool PreviewActive() const override { return m_previewActive; }
  void SetPreviewActive(bool active) override { m_previewActive = active; }
  SettingsGroups& Groups() override { return m_groups; }
  QString LangString(int) override { return {}; }
  Answer Ask(const QString&, bool) override { return kNo; }
  bool ChooseSavePath(const QString&, const QString&, int*, QString*) override { return false; }
  void ShowError(const QString&) override {}
  void AddRecentFile(const QString&) override {}
  void ShowPixelInfo(int, int, int, int, int, int, int, int) override {}
  void ShowCalibration(double, double, double, int, int) override {}
  void ResetStatusPanes() override {}

 private:
  bool m_previewActive = false;
  SettingsGroups m_groups;
};

// The dialogs of a desktop session: message boxes and the file dialog.
class DesktopDocumentHost : public IDocumentHost {
 public:
  Answer Ask(const QString& text, bool withCancel) override;
  bool ChooseSavePath(const QString& filter, const QString& defaultExtension, int* typeIndex,
                      QString* path) override;
  void ShowError(const QString& text) override;
};

// A warning with an OK button over the active window, shown until the user answers it even
// when that window is deleted meanwhile.
void ShowWarning(const QString& title, const QString& text);

// "A|*.a|B|*.b||" as the file dialog's filter list ("A (*.a)", "B (*.b)").
QStringList DialogFilters(const QString& filter);

}  // namespace tesk
