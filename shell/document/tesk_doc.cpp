/*
 * Serves as the document of an image window: it owns the still image's undo history (absent on the
 * live-video window), the annotation objects drawn over it and a command map filled once when it
 * is made. Most editing commands funnel through RunEdit, which applies one history operation,
 * updates every view with kHintImageChanged and sets the modified flag. Without a history, some
 * commands act on the host's camera instead. Settings, the camera, questions, strings, overlay
 * colours and the Field Group are all reached through the IDocumentHost held by reference. Save
 * and Save As first offer to burn the annotations in.
 */
#include "shell/document/tesk_doc.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <cstring>

#include "camera/ez_usb_camera.h"
#include "imaging/image_file.h"
#include "imaging/processing/history_ops.h"
#include "imaging/processing/planar_ops.h"
#include "imaging/ui/vis_fields.h"
#include "platform/archive.h"
#include "platform/ui/wait_cursor.h"
#include "resources/ui_data.h"
#include "shell/document/document_host.h"
#include "shell/document/tesk_view.h"
#include "shell/document/view_annotate.h"

namespace tesk {

namespace {
constexpr int kSaveAsFilterId = 37107;
// "... contains one or more annotation objects that have not yet been burned..." (after the title)
constexpr int kBurnQuestion = 37125;

}  // namespace

CTeskDoc::CTeskDoc(IDocumentHost& host)
    : CDocument(host.DocumentList()),
      m_host(host),
      m_annotationList(std::make_unique<DocAnnotations>(*this)) {
  // Each handler captures this, so the map is only valid for as long as the document exists.
  BuildCommands();
}

void CTeskDoc::BuildCommands() {
  CommandMap& m = m_commands;
  // Shared enable rule: commands that need a still image are greyed out on the live-video window.
  const auto history = [this](CmdUI& ui) { ui.Enable(HasHistory()); };
  m.On(57643, [this](uint32_t) { OnEditUndo(); });
  m.OnUpdate(57643, [this](CmdUI& ui) { ui.Enable(CanUndo()); });
  m.On(57644, [this](uint32_t) { OnEditRedo(); });
  m.OnUpdate(57644, [this](CmdUI& ui) { ui.Enable(CanRedo()); });
  m.On(57634, [this](uint32_t) { OnEditCopy(); });
  m.OnUpdate(57634, history);
  // The written file holds the image alone, so annotations are offered for burning in before it is
  // written.
  m.On(57603, [this](uint32_t) {
    OfferBurnIn();
    OnFileSave();
  });
  m.OnUpdate(57603, history);
  m.On(57604, [this](uint32_t) {
    OfferBurnIn();
    OnFileSaveAs();
  });
  m.OnUpdate(57604, history);
  // The editing commands, each one undo step, with their fixed values or those of the
  // settings at the time they run.
  using Plain = int (*)(CImageHistory&);  // picks the history's overload of each operation
  const std::pair<uint32_t, HistoryOp> edits[] = {
      {32812, Plain{&ops::MaxContrast}},   {32813, Plain{&ops::Equalize}},
      {32814, Plain{&ops::AdaptiveEdgeEmphasis}}, {32949, Plain{&ops::AmplitudeDepletion}},
      {32832, Plain{&ops::Negative}},      {33061, Plain{&ops::Erode}},
      {33062, Plain{&ops::Dilate}},        {33063, Plain{&ops::FillContours}},
      {33064, Plain{&ops::MorphGradient}}, {33067, Plain{&ops::ConvexHulls}},
      {33066, Plain{&ops::BoundingRectangles}}, {33068, Plain{&ops::BoundingCircles}},
      {33065, Plain{&ops::EquivalentEllipses}},
      {32818, [](CImageHistory& h) { return ops::Denoise(h, 1, 1, 1); }},
      {32826, [](CImageHistory& h) { return ops::RemoveBadPixels(h, 1, 26); }},
      {32828, [](CImageHistory& h) { return ops::Sketch(h, 3, 0.5); }},
      {32948, [](CImageHistory& h) { return ops::Darkfield(h, 1); }},
      {32830, [](CImageHistory& h) { return ops::Monochrome(h, 2); }},
      {32816,
       [this](CImageHistory& h) {
         // The settings are read when the command runs, so a changed Unsharp setting applies to
         // the next run without rebuilding the map.
         const UnsharpSettings& u = m_host.Groups().unsharp;
         return ops::Unsharp(h, u.latitude, u.highBoost, u.combine, u.radius);
       }},
  };
  for (const auto& [id, op] : edits) {
    // op = op copies the std::function into the handler, since the edits array is gone once
    // BuildCommands returns.
    m.On(id, [this, op = op](uint32_t) { RunEdit(op); });
    m.OnUpdate(id, history);
  }
  // Flatfield Correction: on a still image with the group's radius; on the live-video
  // window the camera takes its flat field.
  m.On(32811, [this](uint32_t) {
    if (m_pHistory) {
      const int radius = m_host.Groups().flatfield.radius;
      RunEdit([radius](CImageHistory& h) { return ops::FlatFieldCorrection(h, radius); });
    } else if (CEzUsbCamera* camera = m_host.Camera()) {
      {
        // The inner scope ends the wait cursor once the flat field is taken, before the camera
        // panels read their settings again.
        WaitCursor wait;
        camera->CreateFlatField(1);
      }
      m_host.CameraSettingsChanged();
    }
  });
  m.OnUpdate(32811, [this](CmdUI& ui) { ui.Enable(HasHistory() || m_host.Camera() != nullptr); });
  // Adjust > More / Less: the still image by the Increments steps, the camera by the same
  // step in 255ths of the quantity's range.
  for (const uint32_t id : {32819u, 32820u, 32821u, 32822u, 32823u, 32824u}) {
    // Example: 32819 to 32821 are More of quantities 0, 1 and 2, and 32822 to 32824 are Less;
    // 32823 gives (4 % 3) = 1, saturation, with sign -1.
    const int quantity = static_cast<int>((id - 32819) % 3), sign = id < 32822 ? 1 : -1;
    m.On(id, [this, quantity, sign](uint32_t) { AdjustMoreLess(quantity, sign); });
    m.OnUpdate(id, [this, quantity](CmdUI& ui) {
      float value = 0;
      // On the live-video window, the command is enabled only when the camera reports that
      // quantity.
      ui.Enable(HasHistory() || CameraQuantity(quantity, &value, nullptr, nullptr));
    });
  }
  // Field > Append, Vector Arithmetic: the Field Group with the current image.
  m.On(32864, [this](uint32_t) {
    if (CVisFields* fields = FieldList()) fields->AppendImage(*m_pHistory->GetCurrentImage());
  });
  m.OnUpdate(32864, history);
  m.On(33020, [this](uint32_t) {
    CVisFields* fields = FieldList();
    if (!fields) return;
    // The three channels are appended one by one; a channel that cannot be extracted is skipped.
    for (int c = 0; c < 3; ++c) {
      WaitCursor wait;
      if (std::unique_ptr<CPlanarImage> channel = m_pHistory->GetCurrentImage()->ExtractChannel(c))
        fields->AppendImage(*channel);
    }
  });
  // Splitting into fields needs exactly three channels.
  m.OnUpdate(33020, [this](CmdUI& ui) { ui.Enable(HasHistory() && m_pHistory->GetCurrentImage()->GetChannels() == 3); });
  for (const uint32_t id : {33018u, 33019u}) {
    // 33018 subtracts; 33019 divides.
    const bool subtract = id == 33018;
    m.On(id, [this, subtract](uint32_t) { CombineFieldGroup(subtract); });
    m.OnUpdate(id, [this, subtract](CmdUI& ui) {
      const CVisFields* fields = FieldList();
      const CPlanarImage* image = HasHistory() ? m_pHistory->GetCurrentImage() : nullptr;
      // Subtraction needs every field image to match the current image; division needs only
      // matching sizes.
      ui.Enable(fields && image && (subtract ? fields->MatchesAll(*image) : fields->MatchesAllSize(*image)));
    });
  }
}

CVisFields* CTeskDoc::FieldList() const {
  IFieldImages* images = m_host.FieldImages();
  // Null when the host offers no field images.
  return images ? images->List() : nullptr;
}

int CTeskDoc::CameraQuantity(int quantity, float* value, float* min, float* max) const {
  const CEzUsbCamera* camera = m_host.Camera();
  // 0 means the quantity is not available, which is also the case with no camera.
  if (!camera) return 0;
  switch (quantity) {
    case 0: return camera->GetGain(value, min, max);
    case 1: return camera->GetSaturation(value, min, max);
    default: return camera->GetHue(value, min, max);
  }
}

void CTeskDoc::AdjustMoreLess(int quantity, int sign) {
  const IncrementSettings& steps = m_host.Groups().increment;
  // Example: an increment of 5 for saturation with sign -1 gives a step of -5.
  const int step = sign * (quantity == 0 ? steps.intensity : quantity == 1 ? steps.saturation : steps.hue);
  if (m_pHistory) {
    RunEdit([quantity, step](CImageHistory& h) {
      // Only the chosen HSV component gets the step; the other two get 0.
      return ops::AdjustHsv(h, quantity == 0 ? step : 0, quantity == 1 ? step : 0, quantity == 2 ? step : 0);
    });
    return;
  }
  CEzUsbCamera* camera = m_host.Camera();
  float value = 0, min = 0, max = 0;
  if (!camera || !CameraQuantity(quantity, &value, &min, &max)) return;
  // Example: gain range 0 to 10 and step 5 add 10 * 5 / 255, about 0.196.
  value += (max - min) * step / 255.0f;
  switch (quantity) {
    case 0: camera->SetGain(&value); break;
    case 1: camera->SetSaturation(&value); break;
    default: camera->SetHue(&value); break;
  }
  m_host.CameraSettingsChanged();
}

void CTeskDoc::CombineFieldGroup(bool subtract) {
  CVisFields* fields = FieldList();
  if (!fields || !m_pHistory) return;
  const CPlanarImage& image = *m_pHistory->GetCurrentImage();
  WaitCursor wait;
  for (int i = 0; i < fields->GetCount(); ++i) {
    std::unique_ptr<CPlanarImage> copy = fields->GetImage(i);
    // Each field image is combined on a copy and written back only when the operation succeeds;
    // otherwise the field stays as it was.
    if (copy && (subtract ? ops::Subtract(*copy, image) : ops::Divide(*copy, image)))
      fields->TransferImage(i, *copy, 0);
  }
}

CTeskDoc::~CTeskDoc() = default;

bool CTeskDoc::OnNewDocument() {
  // Drops any history, so the window starts as the live-video kind.
  m_pHistory.reset();
  return true;
}

bool CTeskDoc::TakeHistory(std::unique_ptr<CImageHistory> history) {
  // On false, the history passed in is destroyed together with the parameter.
  if (m_pHistory || !history) return false;
  m_pHistory = std::move(history);
  return true;
}

// ---- annotations ----------------------------------------------------------------------------

CDrawObj* CTeskDoc::AddObject(std::unique_ptr<CDrawObj> object) {
  if (!object) return nullptr;
  // The back-pointer lets each object reach its document through the DocAnnotations list.
  object->document = m_annotationList.get();
  m_annotations.push_back(std::move(object));
  SetModifiedFlag(true);
  // The pointer stays valid while the list owns the object, because moving a unique_ptr does not
  // move the object.
  return m_annotations.back().get();
}

std::unique_ptr<CDrawObj> CTeskDoc::RemoveObject(CDrawObj* object) {
  std::unique_ptr<CDrawObj> out;
  for (auto it = m_annotations.begin(); it != m_annotations.end(); ++it)
    if (it->get() == object) {
      out = std::move(*it);
      m_annotations.erase(it);
      break;
    }
  SetModifiedFlag(true);
  // Every view drops the object from its selection, so no view keeps a pointer to an object the
  // list no longer holds.
  for (CViewBase* v : Views())
    if (auto* view = dynamic_cast<CTeskView*>(v)) view->RemoveFromSelection(object);
  return out;
}

CDrawObj* CTeskDoc::ObjectAt(POINT p) const {
  // The pixel at the point: y grows upward, so its row lies below it.
  const RECT probe{p.x, p.y, p.x + 1, p.y - 1};
  // Searched from the tail, because later objects are drawn on top and the topmost hit wins.
  for (auto it = m_annotations.rbegin(); it != m_annotations.rend(); ++it)
    if ((*it)->Intersects(probe)) return it->get();
  return nullptr;
}

void CTeskDoc::DrawAnnotations(QPainter& painter, CTeskView& view) const {
  if (m_annotations.empty()) return;
  // PrepareImageDC and RestoreDC bracket the drawing; trackers are drawn only in the active view
  // and only for selected objects.
  view.PrepareImageDC(painter);
  for (const auto& object : m_annotations) {
    object->Draw(painter);
    if (view.ViewActive() && view.IsSelected(object.get())) object->DrawTracker(painter, 1);
  }
  view.RestoreDC(painter);
}

void CTeskDoc::DeleteAllObjects() {
  // The selections are cleared first, so no view is left pointing at a deleted object.
  for (CViewBase* v : Views())
    if (auto* view = dynamic_cast<CTeskView*>(v))
      for (const auto& object : m_annotations) view->RemoveFromSelection(object.get());
  m_annotations.clear();
}

void CTeskDoc::RenderAnnotations(QPainter& painter) const {
  // Draws with the painter as given: no image DC setup and no trackers.
  for (const auto& object : m_annotations) object->Draw(painter);
}

// ---- editing ---------------------------------------------------------------------------------

const QImage& CTeskDoc::RenderPicture(const OverlayPalette& colors, int* width, int* height) {
  if (!m_pHistory) {
    // A null image, so m_picture keeps nothing that points into an earlier buffer.
    m_picture = QImage();
    return m_picture;
  }
  int w = 0, h = 0;
  const uint8_t* bgr = m_pHistory->RenderRgb(&w, &h, colors);
  if (width) *width = w;
  if (height) *height = h;
  if (!bgr || w <= 0 || h <= 0) {
    m_picture = QImage();
    return m_picture;
  }
  // Read-only over the history's buffer: nothing may write through it (that would copy).
  m_picture = QImage(bgr, w, h, qsizetype(w) * 3, QImage::Format_BGR888);
  return m_picture;
}

bool CTeskDoc::RunEdit(const HistoryOp& op) {
  if (!m_pHistory) return false;
  WaitCursor wait;
  op(*m_pHistory);
  UpdateAllViews(nullptr, kHintImageChanged);
  SetModifiedFlag(true);
  return true;
}

QByteArray MakeClipboardDib(CImageHistory& history, const OverlayPalette& colors) {
  int w = 0, h = 0;
  const uint8_t* rgb = history.RenderRgb(&w, &h, colors);
  if (!rgb || w <= 0 || h <= 0) return {};
  const qsizetype row = qsizetype(w) * 3;
  // Example: w 8 and h 2 give a row of 24 bytes and 40 + 48 = 88 bytes in all; the fill leaves
  // compression and the other header fields at 0.
  QByteArray dib(40 + row * h, '\0');
  uint8_t* d = reinterpret_cast<uint8_t*>(dib.data());
  const auto put32 = [d](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = uint8_t(v >> (8 * i));
  };
  // Written little-endian byte by byte: header size, width, then a positive height, which means
  // rows run bottom-up.
  put32(0, 40);
  put32(4, uint32_t(w));
  put32(8, uint32_t(h));
  d[12] = 1;   // planes
  d[14] = 24;  // bits per pixel
  // Widths are multiples of 8, so rows need no padding to stay 4-byte aligned.
  for (int i = 0; i < h; ++i) std::memcpy(d + 40 + row * (h - 1 - i), rgb + row * i, size_t(row));
  return dib;
}

QByteArray MakeBmpFile(const QByteArray& dib) {
  QByteArray file(14, '\0');
  uint8_t* d = reinterpret_cast<uint8_t*>(file.data());
  // Example: an 88-byte DIB gives a file size of 102, with the pixels 54 bytes in.
  const uint32_t size = uint32_t(14 + dib.size()), offset = 14 + 40;
  d[0] = 'B';
  d[1] = 'M';
  for (int i = 0; i < 4; ++i) {
    d[2 + i] = uint8_t(size >> (8 * i));
    d[10 + i] = uint8_t(offset >> (8 * i));
  }
  return file + dib;
}

void CTeskDoc::OnEditCopy() {
  if (!m_pHistory) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return;
  WaitCursor wait;
  const OverlayPalette& colors = m_host.OverlayColors();
  const QByteArray dib = MakeClipboardDib(*m_pHistory, colors);
  if (dib.isEmpty()) return;
  auto* data = new QMimeData;
  data->setData(QStringLiteral("image/bmp"), MakeBmpFile(dib));
  int w = 0, h = 0;
  // Rendered again for the image form; copy() gives the clipboard its own pixels, detached from
  // the history's buffer.
  const uint8_t* rgb = m_pHistory->RenderRgb(&w, &h, colors);
  data->setImageData(QImage(rgb, w, h, qsizetype(w) * 3, QImage::Format_BGR888).copy());
  clipboard->setMimeData(data);  // the clipboard owns it
}

void CTeskDoc::OnEditUndo() {
  if (!CanUndo()) return;
  WaitCursor wait;
  m_pHistory->Undo();
  // The views' update marks the document modified.
  UpdateAllViews(nullptr, kHintImageChanged);
}

void CTeskDoc::OnEditRedo() {
  if (!CanRedo()) return;
  WaitCursor wait;
  m_pHistory->Redo();
  UpdateAllViews(nullptr, kHintImageChanged);
}

// ---- files -------------------------------------------------------------------------------------

bool CTeskDoc::OnSaveDocument(const QString& path) {
  // Without a history there is nothing to write and no message is shown.
  if (!m_pHistory) return false;
  ArchiveWriter ar;
  m_pHistory->Serialize(ar);
  std::string why;
  if (!ar.SaveTo(path.toStdString(), &why)) {
    ShowNotSaved(path, why);
    return false;
  }
  SetModifiedFlag(false);
  return true;
}

void CTeskDoc::OfferBurnIn() {
  // The question is asked only when there are annotations; any answer but Yes leaves them as they
  // are.
  if (m_annotations.empty() || m_host.Ask(QuestionText(kBurnQuestion), false) != IDocumentHost::kYes) return;
  // With no burn function set, Yes only marks the document modified.
  if (m_burnAnnotations) m_burnAnnotations(*this);
  SetModifiedFlag(true);
}

bool CTeskDoc::OnFileSave() {
  if (!m_pHistory) return false;
  // An untitled document goes through Save As.
  if (GetPathName().isEmpty()) return OnFileSaveAs();
  return OnSaveDocument(GetPathName());
}

bool CTeskDoc::OnFileSaveAs() {
  if (!m_pHistory) return false;
  PathSettings& remembered = m_host.Groups().path;
  int typeIndex = remembered.saveAsType;
  // A null extension for the remembered type ends the command before any dialog is shown.
  const char* extension = GetSaveAsExtension(typeIndex);
  if (!extension) return false;
  QString filter = m_host.LangString(kSaveAsFilterId);
  // Falls back to the built-in filter when the language has no text for it.
  if (filter.isEmpty()) filter = QString::fromLatin1(kSaveAsFilter);
  QString path = QString::fromStdString(remembered.saveAsPath);
  if (!m_host.ChooseSavePath(filter, QString::fromLatin1(extension), &typeIndex, &path)) return false;
  // The remembered path is cut to 259 characters before it is stored.
  remembered.saveAsPath = path.left(259).toStdString();
  // Only a type index inside 1..kSaveAsTypeCount is remembered.
  if (typeIndex >= 1 && typeIndex <= kSaveAsTypeCount) remembered.saveAsType = typeIndex;
  std::string saved, error;
  WaitCursor wait;
  if (!m_pHistory->SaveAs(path.toStdString(), m_host.Groups().jpeg.m_nQuality, &saved, &error,
                          m_host.OverlayColors())) {
    ShowNotSaved(path, error);
    return false;
  }
  // The window is named after the file it was saved to, extension and all: "cells.tif"
  // and "cells.png" are two files.
  SetTitle(QFileInfo(path).fileName());
  // An empty saved path means another format was written: the document keeps its old path and its
  // modified flag.
  if (!saved.empty()) {
    // Only the native layout makes the file the document's own.
    SetPathName(QString::fromStdString(saved));
    m_host.AddRecentFile(GetPathName());
    SetModifiedFlag(false);
  }
  return true;
}

void CTeskDoc::ShowNotSaved(const QString& path, const std::string& why) {
  m_host.ShowError(
      m_host.LangString(int(res::IDS_NOT_SAVED_BECAUSE)).arg(path, QString::fromStdString(why)));
}

QString CTeskDoc::QuestionText(int stringId) const {
  // Example: the title "cells.tif" gives "cells.tif " followed by the language text.
  return GetTitle() + QLatin1Char(' ') + m_host.LangString(stringId);
}

bool CTeskDoc::SaveModified() {
  // Only the first CTeskView is asked, and its answer decides; with no such view, the flag is
  // cleared and the window may close.
  for (CViewBase* v : Views())
    if (auto* view = dynamic_cast<CTeskView*>(v)) return view->ConfirmClose();
  SetModifiedFlag(false);
  return true;
}

}  // namespace tesk
