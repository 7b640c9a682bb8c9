#pragma once
// The client area of an image window. A still image is shown fitted into the window or at
// 1:1 with scroll bars, with the annotations over it; the live-video window hands itself to
// the camera, whose preview thread delivers frames that the view paints.
#include "imaging/image_history.h"  // before Qt: the history has a member named like a Qt macro

#include <QAbstractScrollArea>
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTransform>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "camera/camera_events.h"
#include "camera/ez_usb_camera.h"
#include "shell/core/commands.h"
#include "shell/document/doc_view.h"

namespace tesk {

class CDrawObj;
class CTeskDoc;
class CTeskView;
class ViewAnnotation;
class CVisFields;
class CPalettePreview;
class CLockedEfiTarget;
struct COMBINEPREVIEW;
class CViewMeasure;
class CViewMouse;

// A mouse mode of the view (measurements, drawing tools, areas). Points are client
// coordinates; the view converts them with ClientToImage / ClientToDocPoint.
class IViewMouseTool {
 public:
  virtual ~IViewMouseTool() = default;
  virtual void OnButtonDown(CTeskView& view, QPoint client, Qt::MouseButton button) = 0;
  virtual void OnMouseMove(CTeskView& view, QPoint client) = 0;
  virtual void OnButtonUp(CTeskView& view, QPoint client, Qt::MouseButton button) = 0;
  // The second press of a double click.
  virtual void OnDoubleClick(CTeskView&, QPoint, Qt::MouseButton) {}
  // The mode ended (hint 1, resize, Fit to Window, Centre): drop any state.
  virtual void OnModeEnded(CTeskView& view) = 0;
  // Marks of a measurement in progress, painted over the picture in client coordinates.
  virtual void DrawPending(CTeskView& view, QPainter& painter) = 0;
};

// The Field Group images that Show Previous / Show Next browse.
class IFieldImages {
 public:
  virtual ~IFieldImages() = default;
  virtual int Count() const = 0;
  // Copies image i's colour planes into target; false when they do not fit.
  virtual bool TransferColorPlanes(int i, CPlanarImage& target) = 0;
  // Width, height and channels that every image shares; false without images or when they differ.
  virtual bool GetCommonSize(int* width, int* height, int* channels) const = 0;
  // The list itself, for multi-focus composition and Combine Interactively.
  virtual CVisFields* List() { return nullptr; }
};

class CTeskView : public QAbstractScrollArea, public CViewBase, public ICameraView {
 public:
  explicit CTeskView(CTeskDoc& document, QWidget* parent = nullptr);
  ~CTeskView() override;

  CTeskDoc& Doc() const { return m_doc; }
  // The view's message map: display, live video, mirror and rotate.
  const CommandMap& Commands() const { return m_commands; }
  bool IsLiveView() const;
  bool IsPreviewing() const { return m_pPreviewCamera != nullptr; }

  void OnInitialUpdate();
  // The closing questions of a still image (burn, save), none when the document closes
  // silently. False: the window stays open (Cancel, or a save that was cancelled or failed).
  // The document is left as the answers leave it: a No keeps the image modified.
  bool AskClosingQuestions();
  // The questions, then live video stops and the modified flag is cleared for the close.
  bool ConfirmClose();
  void OnUpdate(CViewBase* sender, long hint) override;
  void OnActivateView(bool activate);
  // The picture size from the history or the camera; true when it changed.
  bool UpdateImageSize();
  // Client size, fit rectangle and the composed picture; true when the client size changed.
  bool Compose();

  // Client pixel -> image pixel; false without a still image or an open preview camera.
  bool ClientToImage(int& x, int& y) const;
  // Image coordinates of the annotations (x, minus the row) <-> client coordinates.
  QTransform ImageTransform() const;
  void PrepareImageDC(QPainter& painter) const;
  void RestoreDC(QPainter& painter) const;
  QPointF ClientToDocPoint(QPointF client) const;
  QPointF DocToClientPoint(QPointF doc) const;
  QRectF ClientToDocRect(const QRectF& client) const;
  QRectF DocToClientRect(const QRectF& doc) const;

  // Live video of the application's camera in this view; one view at a time.
  void EnablePreview(bool on);
  void OnTogglePreview();
  bool CanTogglePreview() const;
  bool UpdatePreviewROI();
  int FramesShown() const { return m_framesShown; }
  // The picture this view last put on screen (the live frame or the composed image); null
  // before the first.
  QImage ShownPicture() const;

  // View commands.
  bool CanCentre() const;
  void OnViewCentre() { ShowAt(m_nImageWidth / 2, m_nImageHeight / 2); }
  void OnCornerTopLeft() { ShowAt(0, 0); }
  void OnCornerTopRight() { ShowAt(m_nImageWidth - 1, 0); }
  void OnCornerBottomLeft() { ShowAt(0, m_nImageHeight - 1); }
  void OnCornerBottomRight() { ShowAt(m_nImageWidth - 1, m_nImageHeight - 1); }
  void OnViewFitToWindow();
  bool IsFitToWindow() const { return m_bFitToWindow; }
  // Field > Show Previous (-1) / Show Next (+1).
  bool CanBrowseFields(IFieldImages* fields) const;
  void ShowFieldImage(IFieldImages& fields, int step);
  // Field > Multi-Focus Composition and Combine Interactively (view_compositions.cpp).
  bool CanComposeMultiFocus() const;
  void OnMultiFocusComposition();
  void OnCombineInteractively();
  // Image commands with a live-video variant or a preview (view_commands.cpp).
  void MirrorLive(uint32_t id);
  void RotateLive(int turn);
  bool RestartPreview(int degrees);
  void OnInteractive(bool gamma);
  void OnSphericalAberrationCorrection();
  void OnFluorescentSpecial(int mode);
  bool CanSetWindowSize() const;
  void OnWindowSize();
  int FramesSkipped() const { return m_framesSkipped.load(); }
  const COMBINEPREVIEW* CombinePreview() const { return m_pCombinePreview; }
  const CPalettePreview* AdjustPreview() const { return m_pAdjustPreview; }

  // Mouse modes: the mode number, the tool that receives the mouse, the points.
  void SetMouseTool(int mode, IViewMouseTool* tool);
  void EndMouseMode();
  int m_nMeasureMode = 0;
  std::vector<QPoint> m_measurePoints;
  // The measurement modes and their commands (view_measure.cpp).
  CViewMeasure& Measure() const { return *m_measure; }
  // Modes 11 and 12 (view_mouse.cpp); false without a still image or an open preview camera.
  bool BeginWhiteBalanceArea();
  bool BeginExposureArea();

  // Selection of annotation objects.
  bool IsSelected(const CDrawObj* object) const;
  void Select(CDrawObj* object);
  void RemoveFromSelection(CDrawObj* object);

  // Geometry, for the tools and the tests.
  int ImageWidth() const { return m_nImageWidth; }
  int ImageHeight() const { return m_nImageHeight; }
  int CentreX() const { return m_nCentreX; }
  int CentreY() const { return m_nCentreY; }
  int ComposedClientWidth() const { return m_clientWidth; }
  int ComposedClientHeight() const { return m_clientHeight; }
  QRect FitRect() const { return m_fit; }
  double DisplayZoom() const { return m_dDisplayZoom; }
  bool ViewActive() const { return m_bViewActive; }

  // ICameraView.
  int ClientWidth() const override;
  int ClientHeight() const override;
  void Repaint(bool erase) override;
  void PresentFrame(const QImage& frame, const RECT& displayRect) override;
  void PostCameraValue(int wParam, int lParam) override;

  // The Zoom Preview again at the last mouse position while live video runs; true when done.
  bool RefreshZoomPreview();

 protected:
  // WM_CAMERA_VALUE the preview thread posted: on to the program (view_camera_values.cpp).
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override {}

 private:
  friend class ViewAnnotation;  // the Annotate commands and the drawing tools
  friend class CViewMouse;      // panning, the double click and the camera areas
  // The tool of the current mode; in mode 0 the hand tool.
  IViewMouseTool* MouseTool() const;
  void BuildCommands();
  void BuildImageCommands();  // view_commands.cpp
  // The combine or adjustment preview while its dialog runs; false without one.
  bool PaintPreviews(QPainter& painter);
  void RerenderPicture();
  // Runs f, which reads the current image, under the lock of a multi-focus worker writing it.
  void ReadImage(const std::function<void()>& f);
  void PrepareDialog(QDialog& dialog, uint32_t dialogId, const std::vector<std::pair<uint32_t, QWidget*>>& controls);
  CEzUsbCamera* LiveCamera() const;
  void ShowAt(int x, int y);
  void SetScrollPositions();
  void OnScroll(Qt::Orientation orientation, int position);
  void TakeFrame();
  void ShowPixelReadout(QPoint client);
  void ShowImageState();
  // The panes around the view (view_panes.cpp).
  void BuildPaneCommands();
  void PanesOnUpdate();
  void PanesOnActivate(bool activate);
  void PanesPictureShown(const QImage& picture);
  void PanesMouseMove(QPoint client);

  CTeskDoc& m_doc;
  CommandMap m_commands;
  CEzUsbCamera* m_pPreviewCamera = nullptr;
  CPalettePreview* m_pAdjustPreview = nullptr;   // owned by the command while its dialog runs
  COMBINEPREVIEW* m_pCombinePreview = nullptr;   // likewise
  CLockedEfiTarget* m_pEfiTarget = nullptr;      // while a multi-focus worker writes the image
  const QImage* m_render = nullptr;  // the document's rendered picture, B, G, R, not owned
  int m_nImageWidth = 0, m_nImageHeight = 0;
  int m_nCentreX = 0, m_nCentreY = 0;
  int m_clientWidth = 32, m_clientHeight = 32;
  QRect m_fit;
  bool m_bFitToWindow = true;
  double m_dDisplayZoom = 1.0;
  std::vector<CDrawObj*> m_selection;
  bool m_bViewActive = false;
  bool m_bAnnotationMode = false;
  IViewMouseTool* m_tool = nullptr;
  std::unique_ptr<CViewMeasure> m_measure;
  std::unique_ptr<CViewMouse> m_mouse;
  std::unique_ptr<ViewAnnotation> m_annotate;
  bool m_settingScroll = false;
  // The composed picture: the fit rectangle's content, or the whole client area at 1:1. It
  // grows with the window, never bounded by the screen.
  QImage m_viewBuffer;
  CPreviewMailbox m_mailbox;
  QImage m_frame;
  RECT m_frameRect{};
  int m_framesShown = 0;
  std::atomic<int> m_framesSkipped{0};  // frames replaced in the mailbox before the view took them
  QPoint m_zoomPoint;  // the last mouse position, for the Zoom Preview
};

}  // namespace tesk
