#pragma once
// Annotation objects: vector shapes over a still image, in image coordinates (x = pixel column,
// y = minus the pixel row, so y points up). Draw takes a painter whose world transform already
// maps image coordinates to the device (ImageToDevice for one image pixel per device pixel).
#include <QPainter>
#include <QTransform>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "annotation/annotation_defaults.h"
#include "platform/win_types.h"

namespace tesk {

class CDrawObj;

// What objects and tools need of the image view that shows them.
class AnnotationView {
 public:
  virtual ~AnnotationView() = default;
  virtual POINT ClientToDocPoint(POINT client) const = 0;
  virtual POINT DocToClientPoint(POINT doc) const = 0;
  virtual void InvalidateAll() = 0;
};

// What objects and tools need of the document that owns the annotation list.
class AnnotationDocument {
 public:
  virtual ~AnnotationDocument() = default;
  virtual CDrawObj* AddObject(std::unique_ptr<CDrawObj> obj) = 0;
  virtual void SetModifiedFlag() = 0;
  // Every view repaints; obj is the hint object (null: everything).
  virtual void UpdateAllViews(const CDrawObj* obj) = 0;
};

// Image coordinates onto a bitmap of the image's own size.
inline QTransform ImageToDevice() { return QTransform(1, 0, 0, -1, 0, 0); }

struct LOGPEN {
  uint32_t lopnStyle = 0;
  POINT lopnWidth;
  COLORREF lopnColor = 0;
};

struct LOGBRUSH {
  uint32_t lbStyle = 0;
  COLORREF lbColor = 0;
  uint32_t lbHatch = 0;
};

enum class HandleCursor { SizeNWSE, SizeNESW, SizeNS, SizeWE, SizeAll, Arrow };

enum TrackerState { kTrackerNormal = 0, kTrackerSelected = 1, kTrackerActive = 2 };

RECT NormalizedRect(const RECT& r);

class CDrawObj {
 public:
  CDrawObj(const RECT& position, const ANNOTATIONDEFAULTS& defaults);
  virtual ~CDrawObj() = default;
  CDrawObj(const CDrawObj&) = delete;
  CDrawObj& operator=(const CDrawObj&) = delete;

  virtual int GetHandleCount() const;
  virtual POINT GetHandle(int n) const;
  virtual HandleCursor GetHandleCursor(int n) const;
  virtual void SetLineColor(COLORREF c);
  virtual void SetFillColor(COLORREF c);
  virtual void SetTextColor(COLORREF) {}
  virtual void Draw(QPainter& dc) const = 0;
  virtual std::unique_ptr<CDrawObj> Clone(const ANNOTATIONDEFAULTS& defaults) const = 0;
  virtual void DrawTracker(QPainter& dc, int state) const;
  virtual void MoveTo(const RECT& r, AnnotationView* view);
  virtual int HitTest(POINT p, const AnnotationView* view, bool selected) const;
  virtual bool Intersects(const RECT& r) const;
  virtual bool IsInside(const RECT& r) const;
  virtual void MoveHandleTo(int n, POINT p, AnnotationView* view);
  virtual void ApplyDefaults(const ANNOTATIONDEFAULTS& d);

  // A copy added to doc; the document owns it.
  CDrawObj* CloneInto(AnnotationDocument& doc, const ANNOTATIONDEFAULTS& defaults) const;

  int isMeasurementLabel = 0;
  AnnotationDocument* document = nullptr;
  RECT position;
  int penOn = 1;
  LOGPEN pen;
  int fillOn = 1;
  LOGBRUSH fill;
  int32_t lineStyle = 0;
  int roundEnds = 0;

 protected:
  void CopyPenAndFill(CDrawObj& to) const;
  void Changed(AnnotationView* view);  // repaint and mark modified
};

enum DrawShape { kRectangle = 0, kRoundRectangle = 1, kEllipse = 2, kLine = 3, kArrow = 4, kScaleBar = 5 };

class CDrawRect : public CDrawObj {
 public:
  CDrawRect(const RECT& position, const ANNOTATIONDEFAULTS& defaults);

  int GetHandleCount() const override;
  POINT GetHandle(int n) const override;
  HandleCursor GetHandleCursor(int n) const override;
  void Draw(QPainter& dc) const override;
  std::unique_ptr<CDrawObj> Clone(const ANNOTATIONDEFAULTS& defaults) const override;
  bool Intersects(const RECT& r) const override;
  void MoveHandleTo(int n, POINT p, AnnotationView* view) override;
  void ApplyDefaults(const ANNOTATIONDEFAULTS& d) override;

  // Grows the position (never shrinks it) so w x h fits inside the outline.
  void GrowToFit(int32_t w, int32_t h);

  // The four corners of the band around a line or arrow that hit tests use.
  std::array<POINT, 4> LineBand() const;
  // The arrowhead vertices of a type (1, 3, 4: polygon; 2: the three stroke points
  // base + q, tip, base - q and then the base; 5: centre and radius as two points).
  static std::vector<POINT> ArrowHeadPoints(int type, POINT tip, POINT base, POINT e);
  // The shaft of an arrow after shortening, and the two arrow vectors (start, end).
  struct ArrowGeometry {
    POINT shaftStart, shaftEnd, eStart, eEnd;
  };
  ArrowGeometry Arrow() const;

  int32_t shape = kRectangle;
  int32_t endArrowType = 0;
  int32_t startArrowType = 0;
  int32_t endArrowSize = 8;
  int32_t startArrowSize = 8;
  POINT roundness{16, 16};
  int32_t barLength = 128;

 protected:
  void TakeArrowDefaults(const ANNOTATIONDEFAULTS& d);
  void CopyRectFields(CDrawRect& to) const;
  void DrawShape(QPainter& dc, int32_t drawShape) const;
  void DrawArrowHead(QPainter& dc, int type, POINT tip, POINT base, POINT e) const;
};

class CDrawPoly : public CDrawObj {
 public:
  CDrawPoly(const RECT& position, const ANNOTATIONDEFAULTS& defaults);

  int GetHandleCount() const override;
  POINT GetHandle(int n) const override;
  HandleCursor GetHandleCursor(int n) const override;
  void Draw(QPainter& dc) const override;
  std::unique_ptr<CDrawObj> Clone(const ANNOTATIONDEFAULTS& defaults) const override;
  void MoveTo(const RECT& r, AnnotationView* view) override;
  bool Intersects(const RECT& r) const override;
  void MoveHandleTo(int n, POINT p, AnnotationView* view) override;

  void AppendPoint(POINT p, AnnotationView* view);
  bool UpdateBounds(AnnotationView* view);
  // Drops the last point (a rubber point left by the tools).
  void RemoveLastPoint();

  const std::vector<POINT>& points() const { return m_points; }
  int pointCount() const { return static_cast<int>(m_points.size()); }

 private:
  std::vector<POINT> m_points;
};

constexpr int kMaxTextLines = 32;

class CDrawText : public CDrawRect {
 public:
  CDrawText(const RECT& position, const ANNOTATIONDEFAULTS& defaults);

  void SetTextColor(COLORREF c) override;
  void Draw(QPainter& dc) const override;
  std::unique_ptr<CDrawObj> Clone(const ANNOTATIONDEFAULTS& defaults) const override;
  bool Intersects(const RECT& r) const override;
  void MoveHandleTo(int n, POINT p, AnnotationView* view) override;
  void ApplyDefaults(const ANNOTATIONDEFAULTS& d) override;
  // Grows the box to hold every line.
  virtual void RecalcSize();

  void RemoveAllLines() { lines.clear(); }
  void AddLine(const std::string& s);
  void SetFrameShape(int32_t s) { frameShape = shape = s; }

  // Where each line's top-left corner goes for these font metrics.
  std::vector<POINT> LineOrigins(const QFontMetrics& fm) const;

  std::vector<std::string> lines;
  int32_t alignment = 0;
  int32_t frameShape = 0;
  LOGFONTA font;
  COLORREF textColour = 0;

 private:
  void TakeTextDefaults(const ANNOTATIONDEFAULTS& d);
};

class CDrawMicrometer : public CDrawRect {
 public:
  // A scale bar longer than this many pixels is not drawn longer.
  static constexpr int32_t kMaxBarLength = 1 << 20;

  CDrawMicrometer(const RECT& position, const ANNOTATIONDEFAULTS& defaults, const LOGFONTA& systemFont);

  void Draw(QPainter& dc) const override;
  std::unique_ptr<CDrawObj> Clone(const ANNOTATIONDEFAULTS& defaults) const override;
  bool Intersects(const RECT& r) const override { return CDrawObj::Intersects(r); }
  void SetTextColor(COLORREF c) override;
  void MoveHandleTo(int n, POINT p, AnnotationView* view) override;
  // Grows the box to hold the description.
  void RecalcSize();

  // Sets length and units per pixel and the bar length from them.
  void SetScale(double length, double unitsPerPixel);
  // Length / units per pixel truncated; 0 when that means nothing, capped at kMaxBarLength.
  static int32_t BarLengthFor(double length, double unitsPerPixel);

  double length = 100.0;
  std::string description = "100 um";
  double unitsPerPixel = 1.0;
  std::string unit = "um";
  LOGFONTA font;
  COLORREF textColour = 0;
};

}  // namespace tesk
