/*
 * Implements the measurement modes' UI seam for the application. Each dialog runs modally over the
 * main frame, with texts in the current language, and copies its values back only on OK. Calls
 * that reach the camera panels or the Field Group go through the main frame, and they are skipped
 * when there is no frame or no panels. Label attributes move between the "Measure" settings group
 * and the Properties sheet through a pair of field-by-field copies, and AddLabel reads the same
 * fields.
 */
#include "shell/app/measure_link.h"

#include <cmath>

#include "annotation/ui/measure_dialogs.h"
#include "annotation/ui/property_pages.h"
#include "camera/ez_usb_camera.h"
#include "shell/app/app_seams.h"
#include "shell/app/palettes.h"
#include "shell/app/main_frame.h"
#include "shell/app/tesk_app.h"
#include "shell/core/language.h"
#include "shell/document/tesk_doc.h"
#include "shell/widgets/localize.h"

namespace tesk {

namespace {

enum DialogId : uint32_t { kScalerDialog = 139, kScalerTestDialog = 143, kOverlayDialog = 196,
                           kMeasureDialog = 210, kGridDialog = 231 };

// The dialog's texts in the current language; false when the program shows no dialogs.
bool Prepare(CTeskApp& app, COptionDialog& dialog, uint32_t dialogId) {
  // In non-interactive runs no dialog is built up or shown, so every Run* method reports a cancel
  // and leaves the caller's values untouched.
  if (!app.InteractiveMessages()) return false;
  // The control ids are attached before LocalizeDialog runs, so each control carries its id when
  // the texts are applied.
  for (const auto& [widget, id] : dialog.ControlIds()) SetControlId(widget, id);
  LocalizeDialog(app.Lang(), &dialog, dialogId);
  return true;
}

QWidget* Parent(CTeskApp& app) { return app.MainFrame(); }

}  // namespace

bool MeasureLink::RunScalerTest(ScalerTestValues& values) {
  CDlgScalerTest dialog(values, Parent(m_app));
  if (!Prepare(m_app, dialog, kScalerTestDialog) || dialog.exec() != QDialog::Accepted) return false;
  values = dialog.Values();
  return true;
}

bool MeasureLink::RunScaler(ScalerValues& values) {
  CDlgScaler dialog(values, Parent(m_app));
  if (!Prepare(m_app, dialog, kScalerDialog) || dialog.exec() != QDialog::Accepted) return false;
  values = dialog.Values();
  return true;
}

IMeasureUi::GridResult MeasureLink::RunGrid(GridDialogState& state) {
  CDlgGrid dialog(state, Parent(m_app));
  // A dialog that is never shown leaves the state as it was and counts as a cancel.
  if (!Prepare(m_app, dialog, kGridDialog)) return kGridCancel;
  const int result = dialog.exec();
  // The state is copied back even when the dialog is not accepted. This lets a dialog closed to
  // pick the grid with the mouse report kGridUseMouse instead of a plain cancel.
  state = dialog.State();
  if (result == QDialog::Accepted) return kGridOk;
  return state.useMouse ? kGridUseMouse : kGridCancel;
}

bool MeasureLink::RunOverlaySize(OverlayValues& values) {
  CDlgOverlaySize dialog(values, Parent(m_app));
  if (!Prepare(m_app, dialog, kOverlayDialog) || dialog.exec() != QDialog::Accepted) return false;
  values = dialog.Values();
  return true;
}

QColor WhiteBalanceTargetColour(bool hasCamera, std::optional<float> kelvin, const QColor& chosen) {
  if (!hasCamera) return chosen;
  // Each palette entry's kelvin comes from its name. A reading of 5405 is 5 from "5400" and takes
  // its colour. A reading of 5410 is exactly 10 from it, so it fails the strict test; with no
  // other entry nearer, the result is white.
  if (kelvin)
    for (const NamedColour& c : TemperaturePalette())
      if (std::abs(KelvinOfColour(c.Colour()) - *kelvin) < 10.0f) return c.Colour();
  return Qt::white;
}

LabelAttributes LabelAttributesFromSettings(const MeasureSettings& s) {
  LabelAttributes a;
  a.font = s.labelFont;
  a.textColour = s.labelTextColour;
  a.frameShape = s.labelFrameShape;
  a.alignment = s.labelAlignment;
  a.noFill = s.labelNoFill;
  a.lineWidth = s.labelLineWidth;
  a.lineColour = s.labelLineColour;
  a.fillColour = s.labelFillColour;
  a.lineStyle = s.labelLineStyle;
  return a;
}

void LabelAttributesToSettings(const LabelAttributes& a, MeasureSettings& s) {
  s.labelFont = a.font;
  s.labelTextColour = a.textColour;
  s.labelFrameShape = a.frameShape;
  s.labelAlignment = a.alignment;
  s.labelNoFill = a.noFill;
  s.labelLineWidth = a.lineWidth;
  s.labelLineColour = a.lineColour;
  s.labelFillColour = a.fillColour;
  s.labelLineStyle = a.lineStyle;
}

void MeasureLink::OnMeasureOptions() {
  // Two separate stores happen here. The Properties sheet opened from this dialog writes the label
  // attributes as soon as that sheet ends with OK, whether or not this dialog is later accepted.
  // The label options are written only when this dialog's own OK is pressed.
  CDlgMeasureOptions dialog(LabelOptionsFromSettings(m_app.m_groups), Parent(m_app));
  // The label attributes are taken when their own sheet ends with OK.
  dialog.SetPropertiesHandler([this](QWidget* parent) {
    LanguageModule& lang = m_app.Lang();
    // Language strings that are missing or empty fall back to the English text supplied with each
    // id.
    const AnnotationTexts texts = [&lang](int id, const char* english) {
      QString text;
      lang.LoadLangString(uint32_t(id), text);
      return text.isEmpty() ? QString::fromUtf8(english) : text;
    };
    const AnnotationLocalizer localize = [&lang](QWidget* page, uint32_t id) { LocalizeDialog(lang, page, id); };
    MeasureSettings& settings = m_app.m_groups.measure;
    LabelAttributes attributes = LabelAttributesFromSettings(settings);
    if (RunLabelProperties(attributes, texts, parent, localize)) LabelAttributesToSettings(attributes, settings);
  });
  if (!Prepare(m_app, dialog, kMeasureDialog) || dialog.exec() != QDialog::Accepted) return;
  LabelOptionsToSettings(dialog.Options(), m_app.m_groups);
}

void MeasureLink::ShowGuidePage(const QString& page) {
  if (CMainFrame* frame = m_app.MainFrame(); frame && !page.isEmpty()) frame->ShowGuidePage(page);
}

void MeasureLink::AddMeasurementRow(const MEASUREITEMINFO& item) {
  if (onRowAdded) onRowAdded(item);
}

void MeasureLink::ClearMeasurementRows() {
  if (onRowsCleared) onRowsCleared();
}

void MeasureLink::AddLabel(CTeskView& view, QPoint client, const std::string& text) {
  // A one-line text with the label attributes of the measure options.
  const MeasureSettings& s = m_app.m_groups.measure;
  const QPointF at = view.ClientToDocPoint(QPointF(client));
  // Document coordinates are floored, not rounded. For example, (12.7, -0.3) becomes (12, -1), so
  // a click always lands on the pixel that contains it.
  const int32_t x = int32_t(std::floor(at.x())), y = int32_t(std::floor(at.y()));
  // The 5x5 rectangle is only a starting size, because RecalcSize below fits the frame to the
  // text.
  auto label = std::make_unique<CDrawText>(RECT{x, y, x + 5, y + 5}, m_app.m_groups.annotation);
  label->isMeasurementLabel = 1;
  label->fillOn = !s.labelNoFill;
  label->fill.lbColor = s.labelFillColour;
  // A line width of 0 turns the pen off and leaves the pen width at its default.
  label->penOn = s.labelLineWidth != 0;
  if (s.labelLineWidth != 0) label->pen.lopnWidth = POINT{s.labelLineWidth, s.labelLineWidth};
  label->pen.lopnColor = s.labelLineColour;
  label->lineStyle = s.labelLineStyle;
  label->font = s.labelFont;
  label->textColour = s.labelTextColour;
  label->SetFrameShape(s.labelFrameShape);
  label->alignment = s.labelAlignment;
  // Clearing first makes the label hold exactly the one line passed in.
  label->RemoveAllLines();
  label->AddLine(text);
  label->RecalcSize();
  CTeskDoc& doc = view.Doc();
  doc.AddObject(std::move(label));
  // The document is marked modified so the new label is offered for saving.
  doc.SetModifiedFlag(true);
}

void MeasureLink::SetFieldGroupCalibration(double pixelSizeX, double pixelSizeY, double magnification) {
  if (CMainFrame* frame = m_app.MainFrame())
    if (CVisFields* fields = frame->FieldGroupList()) fields->SetCalibrationAll(pixelSizeX, pixelSizeY, magnification);
}

void MeasureLink::CalibrationChanged() {
  // The selected preset can take the new calibration: its Update button comes back.
  if (CMainFrame* frame = m_app.MainFrame())
    if (ICameraPanels* panels = frame->CameraPanels()) panels->CameraSettingsChanged();
}

QColor MeasureLink::WhiteBalanceTarget() {
  CEzUsbCamera* camera = m_app.Camera();
  const CMainFrame* frame = m_app.MainFrame();
  // Without a main frame, the Image Temperature choice is taken as white.
  const QColor chosen = frame ? frame->TemperatureColour() : QColor(Qt::white);
  float kelvin = 0.0f;
  const bool readable = camera && camera->GetKelvin(&kelvin);
  // A camera that cannot report its kelvin gives no value, which makes the target white.
  return WhiteBalanceTargetColour(camera != nullptr, readable ? std::optional<float>(kelvin) : std::nullopt, chosen);
}

void MeasureLink::AppendToFieldGroup(const CPlanarImage& image) {
  if (CMainFrame* frame = m_app.MainFrame()) frame->FieldGroup().AppendImage(image);
}

void MeasureLink::Capture() {
  if (CMainFrame* frame = m_app.MainFrame())
    if (ICameraPanels* panels = frame->CameraPanels()) panels->Capture();
}

// The area mode is not used. Any applied area is treated like a calibration change, so the camera
// panels refresh.
void MeasureLink::CameraAreaApplied(int) {
  if (CMainFrame* frame = m_app.MainFrame())
    if (ICameraPanels* panels = frame->CameraPanels()) panels->CameraSettingsChanged();
}

}  // namespace tesk
