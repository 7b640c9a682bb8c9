// The view's image commands that have a live-video variant or show a preview while a dialog
// runs, the Field Group browsing and the window size.
#include "imaging/image_history.h"  // before Qt

#include <QAbstractButton>
#include <QMdiSubWindow>
#include <QPainter>
#include <array>

#include "imaging/fieldgroup/channel_combine.h"
#include "imaging/processing/color_kernels.h"
#include "imaging/processing/history_ops.h"
#include "imaging/processing/palette_preview.h"
#include "platform/ui/wait_cursor.h"
#include "shell/core/command_ids.h"
#include "shell/document/document_host.h"
#include "shell/document/tesk_doc.h"
#include "shell/document/tesk_view.h"
#include "shell/document/view_dialogs.h"
#include "shell/widgets/icon_buttons.h"
#include "shell/widgets/localize.h"

namespace tesk {

namespace {

// The frame whose size makes the client area: the workspace's sub-window, else the window.
QWidget* FrameOf(QWidget* view) {
  for (QWidget* w = view; w; w = w->parentWidget())
    if (qobject_cast<QMdiSubWindow*>(w)) return w;
  return view->window();
}

}  // namespace

void CTeskView::BuildImageCommands() {
  CommandMap& m = m_commands;
  IDocumentHost& host = m_doc.Host();
  const auto stillOrOpenCamera = [this](CmdUI& ui) {
    ui.Enable(!IsLiveView() || (LiveCamera() && LiveCamera()->IsOpen()));
  };
  for (uint32_t id : {ID_MIRROR_VERTICAL, ID_MIRROR_HORIZONTAL, ID_MIRROR_DIAGONAL}) m.OnUpdate(id, stillOrOpenCamera);
  for (uint32_t id : {32849u, 32850u, 32851u})
    m.OnUpdate(id, [this](CmdUI& ui) {
      int degrees = 0;
      ui.Enable(!IsLiveView() || (LiveCamera() && LiveCamera()->GetRotation(&degrees)));
    });

  // View > Overlay: the current slot's graphics shown or hidden.
  m.On(32896, [this](uint32_t) {
    if (CImageHistory* history = m_doc.History()) {
      history->SetShowGraphics(1 - history->GetShowGraphics());
      m_doc.UpdateAllViews(nullptr, kHintImageChanged);
    }
  });
  m.OnUpdate(32896, [this](CmdUI& ui) {
    ui.Enable(!IsLiveView());
    ui.SetCheck(!IsLiveView() && m_doc.History()->GetShowGraphics() == 1);
  });

  m.On(32944, [this](uint32_t) { OnInteractive(false); });
  m.On(32976, [this](uint32_t) { OnInteractive(true); });
  m.OnUpdate(32944, stillOrOpenCamera);
  m.OnUpdate(32976, stillOrOpenCamera);

  m.On(33009, [this](uint32_t) { OnSphericalAberrationCorrection(); });
  m.OnUpdate(33009, [this](CmdUI& ui) { ui.Enable(!IsLiveView()); });
  m.On(33015, [&host](uint32_t) {
    if (IViewDialogs* dialogs = host.ViewDialogs()) dialogs->RunDeblurOptions(host.Groups().deblur);
  });
  m.OnUpdate(33015, [](CmdUI& ui) { ui.Enable(); });

  // Fluorescent Special: 3-Channel, Green Red, Green Blue.
  const std::array<std::pair<uint32_t, int>, 3> modes{{{33030, 1}, {33031, -2}, {33032, 2}}};
  for (const auto& [id, mode] : modes) {
    m.On(id, [this, mode = mode](uint32_t) { OnFluorescentSpecial(mode); });
    m.OnUpdate(id, [this, mode = mode](CmdUI& ui) {
      int current = 0;
      const bool reports = LiveCamera() && LiveCamera()->GetFrameMode(&current);
      ui.Enable(reports);
      if (reports) ui.SetCheck(current == mode);
      else if (mode == 1 && LiveCamera()) ui.SetCheck(true);
    });
  }

  m.On(33026, [this](uint32_t) { OnWindowSize(); });
  m.OnUpdate(33026, [this](CmdUI& ui) { ui.Enable(CanSetWindowSize()); });

  m.On(33010, [this, &host](uint32_t) {
    if (IFieldImages* fields = host.FieldImages(); CanBrowseFields(fields)) ShowFieldImage(*fields, -1);
  });
  m.On(33011, [this, &host](uint32_t) {
    if (IFieldImages* fields = host.FieldImages(); CanBrowseFields(fields)) ShowFieldImage(*fields, +1);
  });
  for (uint32_t id : {33010u, 33011u})
    m.OnUpdate(id, [this, &host](CmdUI& ui) { ui.Enable(CanBrowseFields(host.FieldImages())); });
  m.On(33014, [this](uint32_t) { OnMultiFocusComposition(); });
  m.OnUpdate(33014, [this](CmdUI& ui) { ui.Enable(CanComposeMultiFocus()); });
  m.On(33048, [this](uint32_t) { OnCombineInteractively(); });
  m.OnUpdate(33048, [this](CmdUI& ui) { ui.Enable(!IsLiveView()); });
}

// ---- live video -----------------------------------------------------------------------------

void CTeskView::MirrorLive(uint32_t id) {
  CEzUsbCamera* camera = LiveCamera();
  if (!camera || !camera->IsOpen()) return;
  WaitCursor wait;
  int x = camera->GetMirrorX(), y = camera->GetMirrorY();
  if (id == ID_MIRROR_VERTICAL || id == ID_MIRROR_DIAGONAL) y = !y;
  if (id == ID_MIRROR_HORIZONTAL || id == ID_MIRROR_DIAGONAL) x = !x;
  camera->SetMirror(x, y);
  camera->ApplyFlip();
  camera->SetDisplayROI(*this, m_bFitToWindow, m_nCentreX, m_nCentreY);
  m_doc.Host().CameraSettingsChanged();
}

void CTeskView::RotateLive(int turn) {
  CEzUsbCamera* camera = LiveCamera();
  int degrees = 0;
  if (!camera || !camera->IsOpen() || !camera->GetRotation(&degrees)) return;
  if (turn == 90 || turn == 270) {
    // A quarter turn exchanges what left-right and up-down mean.
    camera->SetMirror(camera->GetMirrorY(), camera->GetMirrorX());
    camera->ApplyFlip();
  }
  RestartPreview((degrees + turn) % 360);
  m_doc.Host().CameraSettingsChanged();
}

bool CTeskView::RestartPreview(int degrees) {
  CEzUsbCamera* camera = LiveCamera();
  if (!camera || !camera->IsOpen()) return false;
  WaitCursor wait;
  camera->StartPreview(nullptr, m_bFitToWindow, m_nCentreX, m_nCentreY);
  camera->SetRotation(&degrees);
  UpdateImageSize();
  Compose();
  viewport()->update();
  camera->StartPreview(this, m_bFitToWindow, m_nCentreX, m_nCentreY);
  return true;
}

void CTeskView::OnFluorescentSpecial(int mode) {
  CEzUsbCamera* camera = LiveCamera();
  if (!camera || !camera->SetFrameMode(&mode)) return;
  UpdateImageSize();
  camera->SetDisplayROI(*this, m_bFitToWindow, m_nCentreX, m_nCentreY);
}

// ---- adjustments with a preview ---------------------------------------------------------------

void CTeskView::OnInteractive(bool gamma) {
  IDocumentHost& host = m_doc.Host();
  IViewDialogs* dialogs = host.ViewDialogs();
  if (!dialogs) return;
  if (IsLiveView()) {
    CEzUsbCamera* camera = LiveCamera();
    if (camera && camera->IsOpen()) gamma ? dialogs->RunImageGamma(*camera) : dialogs->RunInteractive(*camera);
    return;
  }
  CImageHistory* history = m_doc.History();
  auto preview = std::make_unique<CPalettePreview>();
  {
    WaitCursor wait;
    int w = 0, h = 0;
    const uint8_t* bgr = history->RenderRgb(&w, &h, m_doc.Host().OverlayColors());
    if (!preview->Create(w, h, bgr, std::max(1, viewport()->width()), std::max(1, viewport()->height()))) return;
  }
  m_pAdjustPreview = preview.get();
  viewport()->update();
  const auto redraw = [this] { viewport()->repaint(); };
  float value = 1.0f;
  const IncrementSettings& steps = host.Groups().increment;
  const bool ok = gamma ? dialogs->RunImageGamma(*preview, redraw, &value)
                        : dialogs->RunInteractive(*preview, redraw, steps.hue, steps.saturation, steps.intensity);
  if (ok) {
    const WaitCursor wait;
    if (gamma) {
      std::array<uint8_t, 256> table{};
      BuildIdentityLut(table.data());
      BuildGammaLut(table.data(), int(value * 100));
      m_doc.RunEdit([&table](CImageHistory& h) { return ops::ApplyGammaLut(h, table.data()); });
    } else {
      const int v = preview->GetIntensityShift(), s = preview->GetSaturationShift(), hue = preview->GetHueShift();
      m_doc.RunEdit([=](CImageHistory& h) { return ops::AdjustHsv(h, v, s, hue); });
    }
  }
  m_pAdjustPreview = nullptr;
  viewport()->update();
}

void CTeskView::OnSphericalAberrationCorrection() {
  if (IsLiveView()) return;
  const int strength = m_doc.Host().Groups().deblur.strength;
  if (strength == 100) return;  // no effect: no undo step
  const float exponent = float(std::clamp(strength, 1, 200)) * 0.01f;
  m_doc.RunEdit([exponent](CImageHistory& h) { return ops::SphericalAberrationCorrection(h, 4, 1.0f, 1.0f, exponent); });
}

// ---- window size ------------------------------------------------------------------------------

bool CTeskView::CanSetWindowSize() const {
  const QWidget* frame = FrameOf(const_cast<CTeskView*>(this));
  return !(frame->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

void CTeskView::OnWindowSize() {
  IViewDialogs* dialogs = m_doc.Host().ViewDialogs();
  if (!dialogs || !CanSetWindowSize()) return;
  int w = viewport()->width() & ~3, h = viewport()->height() & ~3;
  if (!dialogs->RunWindowSize(&w, &h)) return;
  QWidget* frame = FrameOf(this);
  frame->move(0, 0);
  frame->resize(frame->size() - viewport()->size() + QSize(w, h));
}

// ---- dialogs and previews ---------------------------------------------------------------------

void CTeskView::PrepareDialog(QDialog& dialog, uint32_t dialogId,
                              const std::vector<std::pair<uint32_t, QWidget*>>& controls) {
  for (const auto& [id, widget] : controls) SetControlId(widget, id);
  if (const LanguageModule* lang = m_doc.Host().Language()) LocalizeDialog(*lang, &dialog, dialogId);
  for (const auto& [id, widget] : controls)
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && (id == 1 || id == 2))
      SetIconButton(button, id == 1 ? kIconOk : kIconCancel);
}

bool CTeskView::PaintPreviews(QPainter& p) {
  if (!m_pCombinePreview && !m_pAdjustPreview) return false;
  const QRect client = viewport()->rect();
  p.fillRect(client, Qt::white);
  if (const COMBINEPREVIEW* c = m_pCombinePreview) {
    const QImage picture(c->preview.data(), c->width, c->height, qsizetype(c->width) * 3, QImage::Format_BGR888);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(c->destX, c->destY, c->destWidth, c->destHeight), picture);
  } else {
    QImage surface(client.size(), QImage::Format_BGR888);
    surface.fill(Qt::white);
    DrawSurface s{surface.bits(), surface.width(), surface.height(), surface.bytesPerLine()};
    m_pAdjustPreview->Draw(s);
    p.drawImage(0, 0, surface);
  }
  return true;
}

void CTeskView::RerenderPicture() {
  UpdateImageSize();
  Compose();
  viewport()->update();
}

}  // namespace tesk
