#pragma once
// The Annotate commands of an image view: the drawing tools as the view's annotation mode,
// selection, properties, layer order, delete, external files and Burn into Image. The view
// keeps one ViewAnnotation; each document keeps one DocAnnotations, which is what the
// annotation objects and the tools see of it.
#include "imaging/image_history.h"  // before Qt: the history has a member named like a Qt macro

#include <QRect>
#include <QString>
#include <filesystem>
#include <functional>

#include "annotation/draw_tool.h"
#include "shell/core/commands.h"

class QMouseEvent;
class QPainter;
class QWidget;

namespace tesk {

class CTeskDoc;
class CTeskView;
class IDocumentHost;

// The modal dialogs of the annotation commands; tests put scripts in their place.
struct AnnotationDialogs {
  std::function<bool(ANNOTATIONDEFAULTS&, QWidget*)> editDefaults;
  std::function<bool(CDrawObj&, ANNOTATIONDEFAULTS&, QWidget*)> objectProperties;
  std::function<bool(CDrawText&, ANNOTATIONDEFAULTS&, QWidget*)> textSheet;
  std::function<bool(ScaleBarChoice&, QWidget*)> scaleBar;
  // Annotate > External: the file and whether to link it; false when cancelled.
  std::function<bool(QWidget*, std::filesystem::path&, bool& link)> chooseFile;
  // Opens a file with the desktop's handler.
  std::function<bool(const std::filesystem::path&)> openFile;
};

// What every view of the program shares: the tools with the current tool kind, the dialogs.
// The application object owns it.
struct AnnotationShared {
  explicit AnnotationShared(IDocumentHost& host);
  CDrawTools tools;
  AnnotationDialogs dialogs;
};

class DocAnnotations : public ToolDocument {
 public:
  explicit DocAnnotations(CTeskDoc& doc) : m_doc(doc) {}
  CDrawObj* AddObject(std::unique_ptr<CDrawObj> obj) override;
  void SetModifiedFlag() override;
  void UpdateAllViews(const CDrawObj* obj) override;
  CDrawObj* ObjectAt(POINT p) override;
  std::unique_ptr<CDrawObj> RemoveObject(CDrawObj* obj) override;

  // Layer order of one object: 0 uppermost, 1 lowermost, 2 up one, 3 down one.
  void Reorder(CDrawObj* obj, int how);
  // Draws every annotation into the image as one undo step and deletes them all; false
  // (annotations kept) when the image could not take the picture.
  bool BurnIntoImage();

 private:
  CTeskDoc& m_doc;
};

class ViewAnnotation : public ToolView {
 public:
  explicit ViewAnnotation(CTeskView& view);

  void AddCommands(CommandMap& m);
  // The view's mouse in annotation mode.
  void OnMouse(QMouseEvent* e);
  // The Escape key: the current tool's cancel.
  void OnCancel();
  // The rubber band of a net selection, over the picture.
  void Paint(QPainter& p) const;
  // The annotation commands' choice of tool (Annotate > Line .. Select).
  void ChooseTool(int kind);

  // ToolView.
  POINT ClientToDocPoint(POINT client) const override;
  POINT DocToClientPoint(POINT doc) const override;
  void InvalidateAll() override;
  ToolDocument& Document() override;
  const std::vector<CDrawObj*>& Selection() const override;
  void Select(CDrawObj* obj, bool add) override;
  void SelectWithinRect(const RECT& client, bool add) override;
  void Deselect(CDrawObj* obj) override;
  void CloneSelection() override;
  bool IsSelected(const CDrawObj* obj) const override;
  void InvalidateClientRect(const RECT& client) override;
  void SetCapture() override { m_capture = true; }
  void ReleaseCapture() override { m_capture = false; }
  bool HasCapture() const override { return m_capture; }
  void SetCursor(ToolCursor cursor, HandleCursor handle) override;
  void DrawFocusRect(const RECT& client) override;
  const ANNOTATIONDEFAULTS& Defaults() const override;
  bool HasImage() const override;
  bool RunTextSheet(CDrawText& obj) override;
  void ScaleBarCalibration(double& unitsPerPixel, std::string& unit) const override;
  ScaleBarChoice& ScaleBarDialogValues() override;
  bool RunScaleBarDialog() override;
  void OpenObject(CDrawObj& obj) override;
  void EditObjectProperties(CDrawObj& obj) override;

  // The commands, for the menus and the tests.
  void OnSelectAll();
  void OnDelete();
  void OnProperties();
  void OnReorder(int how);
  void OnBurn();
  void OnInsertExternal();
  void OnHandTool();

 private:
  AnnotationShared& Shared() const;
  CTeskDoc& Doc() const;
  // Measurement mode off, annotation mode on.
  void EnterAnnotationMode();

  CTeskView& m_view;
  bool m_capture = false;
  QRect m_band;  // the rubber band in client coordinates, empty when none
  ScaleBarChoice m_scaleBar;
};

}  // namespace tesk
