#pragma once
// The drawing tools: the mouse of an image view in annotation mode goes to the current tool,
// which creates, selects, moves and resizes annotation objects. One CDrawTools holds the tools
// and the state they share (the current tool kind among it); the application owns it.
#include <memory>
#include <string>
#include <vector>

#include "annotation/draw_obj.h"

namespace tesk {

constexpr uint32_t MK_LBUTTON = 0x0001;
constexpr uint32_t MK_SHIFT = 0x0004;
constexpr uint32_t MK_CONTROL = 0x0008;

enum ToolKind {
  kToolSelect = 0, kToolLine = 1, kToolRect = 2, kToolRoundRect = 3, kToolEllipse = 4,
  kToolPoly = 5, kToolArrow = 6, kToolText = 7, kToolMicrometer = 8
};

enum class ToolCursor { Arrow, Cross, Pencil, Handle, IBeam, ScaleBar };

// The values of the scale-bar dialog, which last from one scale bar to the next.
struct ScaleBarChoice {
  POINT current;
  POINT last;  // where the previous scale bar went ("Use Last Position")
  double length = 100.0;
  std::string description = "100 um";
  LOGFONTA font;
  COLORREF colour = 0;
  int32_t lineWidth = 3;
  double unitsPerPixel = 1.0;
  std::string unit = "um";
};

// What the tools need of the document beyond what objects need.
class ToolDocument : public AnnotationDocument {
 public:
  // The topmost object under the image point, or null.
  virtual CDrawObj* ObjectAt(POINT p) = 0;
  // Takes the object out of the list and out of every view's selection.
  virtual std::unique_ptr<CDrawObj> RemoveObject(CDrawObj* obj) = 0;
};

// What the tools need of the image view: its selection, the mouse capture, cursors, the
// rubber band and the coordinate conversions.
class ToolView : public AnnotationView {
 public:
  virtual ToolDocument& Document() = 0;
  virtual const std::vector<CDrawObj*>& Selection() const = 0;
  // Null clears the selection; add keeps what was selected.
  virtual void Select(CDrawObj* obj, bool add) = 0;
  virtual void SelectWithinRect(const RECT& client, bool add) = 0;
  virtual void Deselect(CDrawObj* obj) = 0;
  // Copies of the selected objects go on top at the same place, unselected.
  virtual void CloneSelection() = 0;
  virtual bool IsSelected(const CDrawObj* obj) const = 0;
  virtual void InvalidateClientRect(const RECT& client) = 0;
  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
  virtual bool HasCapture() const = 0;
  virtual void SetCursor(ToolCursor cursor, HandleCursor handle = HandleCursor::Arrow) = 0;
  // Draws or erases (the same call again) the rubber band.
  virtual void DrawFocusRect(const RECT& client) = 0;
  // The attributes new objects take.
  virtual const ANNOTATIONDEFAULTS& Defaults() const = 0;
  // False for the live-video window.
  virtual bool HasImage() const = 0;
  // The text and graphics pages over a new text: on OK the object and the defaults take the
  // pages' values and true is returned.
  virtual bool RunTextSheet(CDrawText& obj) = 0;
  // The image's scale: the user's unit per pixel and the unit's name.
  virtual void ScaleBarCalibration(double& unitsPerPixel, std::string& unit) const = 0;
  // The scale-bar dialog over its lasting values; true on OK.
  virtual ScaleBarChoice& ScaleBarDialogValues() = 0;
  virtual bool RunScaleBarDialog() = 0;
  // A double click on an object: its properties, or the file object's desktop handler.
  virtual void OpenObject(CDrawObj& obj) = 0;
  // Annotate > Properties with one object selected.
  virtual void EditObjectProperties(CDrawObj& obj) = 0;
};

class CDrawTools;

class CDrawTool {
 public:
  CDrawTool(CDrawTools& tools, int kind) : m_tools(tools), m_kind(kind) {}
  virtual ~CDrawTool() = default;
  CDrawTool(const CDrawTool&) = delete;
  CDrawTool& operator=(const CDrawTool&) = delete;

  virtual void OnLButtonDown(ToolView& view, uint32_t flags, POINT client);
  virtual void OnLButtonDblClk(ToolView&, uint32_t, POINT) {}
  virtual void OnLButtonUp(ToolView& view, uint32_t flags, POINT client);
  virtual void OnMouseMove(ToolView& view, uint32_t flags, POINT client);
  virtual void OnEditProperties(ToolView&) {}
  virtual void OnCancel();

  int kind() const { return m_kind; }

 protected:
  CDrawTools& m_tools;
  int m_kind;
};

enum SelectMode { kSelectNone = 0, kSelectNet = 1, kSelectMove = 2, kSelectSize = 3 };

class CSelectTool : public CDrawTool {
 public:
  explicit CSelectTool(CDrawTools& tools) : CDrawTool(tools, kToolSelect) {}
  void OnLButtonDown(ToolView& view, uint32_t flags, POINT client) override;
  void OnLButtonDblClk(ToolView& view, uint32_t flags, POINT client) override;
  void OnLButtonUp(ToolView& view, uint32_t flags, POINT client) override;
  void OnMouseMove(ToolView& view, uint32_t flags, POINT client) override;
  void OnEditProperties(ToolView& view) override;
};

class CRectTool : public CDrawTool {
 public:
  CRectTool(CDrawTools& tools, int kind) : CDrawTool(tools, kind) {}
  void OnLButtonDown(ToolView& view, uint32_t flags, POINT client) override;
  void OnLButtonUp(ToolView& view, uint32_t flags, POINT client) override;
  void OnMouseMove(ToolView& view, uint32_t flags, POINT client) override;
  // The shape a tool kind draws.
  static int ShapeOf(int kind);
};

class CPolyTool : public CDrawTool {
 public:
  explicit CPolyTool(CDrawTools& tools) : CDrawTool(tools, kToolPoly) {}
  void OnLButtonDown(ToolView& view, uint32_t flags, POINT client) override;
  void OnLButtonDblClk(ToolView& view, uint32_t flags, POINT client) override;
  void OnLButtonUp(ToolView&, uint32_t, POINT) override {}
  void OnMouseMove(ToolView& view, uint32_t flags, POINT client) override;
  void OnCancel() override;

  CDrawPoly* drawObj = nullptr;  // the polygon being drawn
};

class CTextTool : public CRectTool {
 public:
  explicit CTextTool(CDrawTools& tools) : CRectTool(tools, kToolText) {}
  void OnLButtonDown(ToolView& view, uint32_t flags, POINT client) override;
  void OnLButtonUp(ToolView& view, uint32_t flags, POINT client) override;
  void OnMouseMove(ToolView& view, uint32_t flags, POINT client) override;

 protected:
  CTextTool(CDrawTools& tools, int kind) : CRectTool(tools, kind) {}
  // Adds a finished object, selects it alone and returns to the select tool.
  void Place(ToolView& view, std::unique_ptr<CDrawObj> obj);
};

class CMicrometerTool : public CTextTool {
 public:
  explicit CMicrometerTool(CDrawTools& tools) : CTextTool(tools, kToolMicrometer) {}
  void OnLButtonDown(ToolView& view, uint32_t flags, POINT client) override;
  void OnMouseMove(ToolView& view, uint32_t flags, POINT client) override;
};

// The tools and their shared state.
class CDrawTools {
 public:
  CDrawTools();
  // The first tool of the kind, or null.
  CDrawTool* FindTool(int kind);
  CSelectTool& select() { return m_select; }

  int currentKind = kToolSelect;
  POINT downPoint, lastPoint;
  uint32_t downFlags = 0;
  int selectMode = kSelectNone;
  int dragHandle = 0;
  POINT lastImagePoint;

 private:
  CSelectTool m_select;
  CRectTool m_line, m_rect, m_roundRect, m_ellipse, m_arrow;
  CPolyTool m_poly;
  CTextTool m_text;
  CMicrometerTool m_micrometer;
  std::vector<CDrawTool*> m_list;
};

}  // namespace tesk
