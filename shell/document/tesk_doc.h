#pragma once
// The document of an image window: a still image with its undo history, or (without one)
// the live-video window. It also keeps the annotation objects drawn over the image and the
// measurement values taken on it; neither is ever written to the image file.
#include "imaging/image_history.h"  // before Qt: the history has a member named like a Qt macro

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "annotation/draw_obj.h"
#include "annotation/measure_item.h"
#include "shell/core/commands.h"
#include "shell/document/doc_view.h"

namespace tesk {

// The rendered picture as a 24-bit device-independent bitmap: a 40-byte header (positive
// height: rows bottom-up) and the rows, the picture's bottom row first. Empty without an image.
QByteArray MakeClipboardDib(CImageHistory& history, const OverlayPalette& colors = DefaultOverlayPalette());
// The same bitmap with the 14-byte file header in front, as an image/bmp file.
QByteArray MakeBmpFile(const QByteArray& dib);

class CTeskDoc;
class CVisFields;
class CTeskView;
class IDocumentHost;
class DocAnnotations;

// Document update hints.
enum : long { kHintRedraw = 0, kHintImageChanged = 1, kHintSelection = -3 };

class CTeskDoc : public CDocument {
 public:
  explicit CTeskDoc(IDocumentHost& host);
  ~CTeskDoc() override;

  IDocumentHost& Host() const { return m_host; }
  CImageHistory* History() const { return m_pHistory.get(); }
  // The current image as views paint it: rendered with its overlays (RenderRgb) and read
  // where the history keeps that picture, B, G, R, without a copy: a large image holds one
  // whole picture for the screen, not two. Made again by each call: views call it when the
  // image, its overlays or their colours change, and compose from it only what they show.
  // Null without a history or pixels; width and height receive the image's size as
  // RenderRgb gives it.
  const QImage& RenderPicture(const OverlayPalette& colors, int* width, int* height);
  bool HasHistory() const { return m_pHistory != nullptr; }
  // The new-document step: the document is left without a history.
  bool OnNewDocument();
  // The image of a new still-image window; only an empty document takes one.
  bool TakeHistory(std::unique_ptr<CImageHistory> history);

  // Annotations, head drawn first. The list is what objects and tools see of the document.
  DocAnnotations& AnnotationList() const { return *m_annotationList; }
  CDrawObj* AddObject(std::unique_ptr<CDrawObj> object);
  // Removes without deleting: the caller gets the object back (null when it was not there).
  std::unique_ptr<CDrawObj> RemoveObject(CDrawObj* object);
  CDrawObj* ObjectAt(POINT imagePoint) const;
  void DrawAnnotations(QPainter& painter, CTeskView& view) const;
  void RenderAnnotations(QPainter& painter) const;
  // Deletes every annotation; no view keeps one selected.
  void DeleteAllObjects();
  const std::vector<std::unique_ptr<CDrawObj>>& Annotations() const { return m_annotations; }

  // Commands. An editing command is one undo step of the history, followed by an update of
  // every view (hint 1) and the modified flag; without a history nothing happens.
  using HistoryOp = std::function<int(CImageHistory&)>;
  bool RunEdit(const HistoryOp& op);
  bool CanUndo() const { return m_pHistory && m_pHistory->CanUndo(); }
  bool CanRedo() const { return m_pHistory && m_pHistory->CanRedo(); }
  void OnEditUndo();
  void OnEditRedo();
  // Edit > Copy to Clipboard: the rendered picture as a 24-bit bitmap and as an image.
  void OnEditCopy();

  // The closing question for annotations not burned in (Yes burns them in); asked as well
  // before File > Save and Save As, which write the image alone.
  void OfferBurnIn();
  // File > Save: to the path name, or as Save As without one. True when written.
  bool OnFileSave();
  // File > Save As with the remembered type and path; true when a file was written.
  bool OnFileSaveAs();
  // The native layout to the path, replaced atomically; false with a message on failure.
  bool OnSaveDocument(const QString& path);

  // Before the window closes: the first view's closing questions. False: stay open.
  bool SaveModified();

  // What the close of a modified document would say; the title and a space come first.
  QString QuestionText(int stringId) const;

  // The document's message map: the editing, undo and file commands.
  const CommandMap& Commands() const { return m_commands; }

  QString m_strDbCaption;
  std::vector<MEASUREITEMINFO> m_measurements;
  int32_t m_nFieldIndex = 0;
  bool m_bCloseSilently = false;
  // Burn into Image: draws the annotations into the image and deletes them. Set by the
  // annotation commands; until then a Yes to the burn question leaves them as they are.
  std::function<bool(CTeskDoc&)> m_burnAnnotations;

 private:
  // "<path> could not be saved: <why>" in the current language.
  void ShowNotSaved(const QString& path, const std::string& why);
  // The Field Group list the Field commands reach; null outside the program.
  CVisFields* FieldList() const;
  // The camera's gain (0), saturation (1) or hue (2) with its range; 0 when it has none.
  int CameraQuantity(int quantity, float* value, float* min, float* max) const;
  // Adjust > More (sign 1) / Less (-1) of that quantity on the image or the camera.
  void AdjustMoreLess(int quantity, int sign);
  // Field > Vector Arithmetic: every Field Group image minus (or divided by) this image.
  void CombineFieldGroup(bool subtract);
  friend class DocAnnotations;
  void BuildCommands();

  IDocumentHost& m_host;
  std::unique_ptr<DocAnnotations> m_annotationList;
  CommandMap m_commands;
  std::vector<std::unique_ptr<CDrawObj>> m_annotations;
  std::unique_ptr<CImageHistory> m_pHistory;
  QImage m_picture;  // see RenderPicture
};

}  // namespace tesk
