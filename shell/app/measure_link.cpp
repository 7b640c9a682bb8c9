#include "shell/app/measure_link.h"

#include <QFontMetrics>
#include <QPainter>

#include "annotation/font_mapping.h"
#include "annotation/ui/measure_dialogs.h"
#include "shell/app/main_frame.h"
#include "shell/app/tesk_app.h"
#include "shell/core/language.h"
#include "shell/document/tesk_doc.h"
#include "shell/widgets/localize.h"

namespace tesk {

namespace {

enum DialogId : uint32_t { kScalerDialog = 139, kScalerTestDialog = 143, kOverlayDialog = 196,
                           kMeasureDialog = 210, kGridDialog = 231 };

QColor Colour(uint32_t c) { return QColor(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff)); }

// The one-line label of a finished measurement, anchored at an image point; the text keeps
// its screen size whatever the zoom.
class MeasureLabel : public CDrawObj {
 public:
  MeasureLabel(QPointF anchor, QString text, const MeasureSettings& s)
      : m_anchor(anchor), m_text(std::move(text)), m_font(FontFromLogFont(s.labelFont)),
        m_textColour(Colour(s.labelTextColour)), m_lineColour(Colour(s.labelLineColour)),
        m_fillColour(Colour(s.labelFillColour)), m_fill(!s.labelNoFill), m_lineWidth(s.labelLineWidth) {
    m_bMeasureLabel = true;
  }
  void Draw(QPainter& painter) const override {
    const QPointF at = painter.transform().map(m_anchor);
    painter.save();
    painter.resetTransform();
    painter.setFont(m_font);
    const QRectF box = Box(painter, at);
    painter.setBrush(m_fill ? QBrush(m_fillColour) : QBrush(Qt::NoBrush));
    painter.setPen(m_lineWidth > 0 ? QPen(m_lineColour, m_lineWidth) : QPen(Qt::NoPen));
    painter.drawRect(box);
    painter.setPen(m_textColour);
    painter.drawText(box, Qt::AlignCenter, m_text);
    painter.restore();
  }
  void DrawTracker(QPainter&, int) const override {}
  bool Intersects(const QRect& imageRect) const override { return imageRect.contains(m_anchor.toPoint()); }

 private:
  QRectF Box(QPainter& painter, QPointF at) const {
    const QFontMetricsF m(painter.font());
    const QSizeF size(m.horizontalAdvance(m_text) + 8, m.height() + 4);
    return QRectF(at - QPointF(size.width() / 2, size.height() / 2), size);
  }
  QPointF m_anchor;
  QString m_text;
  QFont m_font;
  QColor m_textColour, m_lineColour, m_fillColour;
  bool m_fill;
  int m_lineWidth;
};

// The dialog's texts in the current language; false when the program shows no dialogs.
bool Prepare(CTeskApp& app, COptionDialog& dialog, uint32_t dialogId) {
  if (!app.InteractiveMessages()) return false;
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
  if (!Prepare(m_app, dialog, kGridDialog)) return kGridCancel;
  const int result = dialog.exec();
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

void MeasureLink::OnMeasureOptions() {
  CDlgMeasureOptions dialog(LabelOptionsFromSettings(m_app.m_groups), Parent(m_app));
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
  CTeskDoc& doc = view.Doc();
  doc.AddObject(std::make_unique<MeasureLabel>(view.ClientToDocPoint(QPointF(client)), QString::fromStdString(text),
                                               m_app.m_groups.measure));
  doc.SetModifiedFlag(true);
}

void MeasureLink::SetFieldGroupCalibration(double pixelSizeX, double pixelSizeY, double magnification) {
  if (CMainFrame* frame = m_app.MainFrame())
    if (CVisFields* fields = frame->FieldGroupList()) fields->SetCalibrationAll(pixelSizeX, pixelSizeY, magnification);
}

void MeasureLink::CalibrationChanged() {
  if (onCalibrationChanged) onCalibrationChanged();
}

}  // namespace tesk
