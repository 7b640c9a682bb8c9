/*
 * Prints open still images from an image view, in one of the layouts chosen by the print settings.
 * PrintViewOn collects the host's still-image documents that have a history (or the view's own),
 * builds a CViewPrintJob from the host's print settings and overlay colours, and hands it to
 * PrintJob. PrintJob calls OnBeginPrinting once with the printable area in hundredths of a
 * millimetre, then calls OnPrint for each page in the printer's range, on a painter scaled so that
 * one unit is a hundredth of a millimetre. OnBeginPrinting must come first, because it stores the
 * page size, the image sizes and the layout that OnPrint and Caption read. InstallPrintCommands
 * binds Print and Print Preview to this path, and disables both while the view is live.
 */
#include "shell/document/view_print.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "resources/ui_data.h"
#include "shell/document/document_host.h"
#include "shell/document/tesk_doc.h"
#include "shell/document/tesk_view.h"

namespace tesk {

namespace {

// The magnification and physical width and height come back through out-parameters of the history.
PrintImageSize SizeOf(const CImageHistory& h) {
  PrintImageSize s;
  h.GetPhysicalSize(&s.magnification, &s.physicalWidth, &s.physicalHeight);
  return s;
}

// The rendered picture, copied out of the history's buffer.
QImage Rendered(CImageHistory& h, const OverlayPalette& colors) {
  int w = 0, ht = 0;
  const uint8_t* bgr = h.RenderRgb(&w, &ht, colors);
  if (!bgr || w <= 0 || ht <= 0) return {};
  // The QImage only wraps the history's buffer, with packed rows of 3 bytes per pixel, so copy()
  // detaches the picture before that buffer can change.
  return QImage(bgr, w, ht, qsizetype(w) * 3, QImage::Format_BGR888).copy();
}

QRectF ToF(const PrintRect& r) { return QRectF(double(r.x), double(r.y), double(r.width), double(r.height)); }

void DrawPicture(QPainter& p, CImageHistory& h, const PrintRect& r, const OverlayPalette& colors) {
  const QImage picture = Rendered(h, colors);
  // A failed render leaves the cell blank, but OnPrint still draws its caption.
  if (!picture.isNull()) p.drawImage(ToF(r), picture);
}

}  // namespace

QFont CaptionFont() {
  static const QString kFace = QStringLiteral("TkFont");
  QFont font = QFontDatabase::families().contains(kFace) ? QFont(kFace)
                                                          : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(12);
  return font;
}

CViewPrintJob::CViewPrintJob(const PrintSettings& settings, CImageHistory* own, std::vector<PrintDocument> all,
                             const OverlayPalette& colors)
    : m_settings(settings), m_own(own), m_all(std::move(all)), m_colors(colors) {
  // Documents without an image are skipped.
  std::erase_if(m_all, [](const PrintDocument& d) { return d.history == nullptr; });
}

// m_layout is reset so that Layout() reports nothing from an earlier call when the alignment is
// not 0.
int CViewPrintJob::OnBeginPrinting(int64_t pageWidth, int64_t pageHeight) {
  m_width = pageWidth;
  m_height = pageHeight;
  m_layout = {};
  // Layouts 1 and 2 print the view's image on a single page, or print nothing when there is no
  // image.
  if (m_settings.m_nAlignment != 0) return OwnRect() ? 1 : 0;
  m_sizes.clear();
  // m_sizes runs parallel to m_all, so an item's image index selects both the size and the
  // document.
  for (const PrintDocument& d : m_all) m_sizes.push_back(SizeOf(*d.history));
  m_layout = LayoutAllImages(pageWidth, pageHeight, m_settings.m_dZoom, m_sizes);
  return m_layout.items.empty() ? 0 : m_layout.pages;
}

std::optional<PrintRect> CViewPrintJob::OwnRect() const {
  if (!m_own) return std::nullopt;
  const PrintImageSize s = SizeOf(*m_own);
  // Alignment 1 places the image at an absolute displacement, and any other nonzero alignment fits
  // it to the page size stored by OnBeginPrinting.
  if (m_settings.m_nAlignment == 1)
    return AbsolutePosition(s, m_settings.m_dZoom, m_settings.m_nDisplacementX, m_settings.m_nDisplacementY,
                            m_settings.m_nDisplacementUnit);
  return FitToPaper(m_width, m_height, s);
}

QString CViewPrintJob::Caption(const AllImagesLayout::Item& item) const {
  // The title is the user's text: it is joined, never used as a format.
  const double magnification = m_sizes[size_t(item.image)].magnification * m_settings.m_dZoom;
  return m_all[size_t(item.image)].title + QStringLiteral("  ") + QString::number(magnification, 'f', 2) +
         QStringLiteral("X");
}

void CViewPrintJob::OnPrint(QPainter& painter, int page) {
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  if (m_settings.m_nAlignment != 0) {
    if (const auto r = OwnRect()) DrawPicture(painter, *m_own, *r, m_colors);
    painter.restore();
    return;
  }
  QFont font = CaptionFont();
  // 12 points in hundredths of a millimetre, since the painter's unit is one.
  font.setPixelSize(int(12.0 / 72.0 * 2540.0));
  painter.setFont(font);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::black);
  // Text is drawn with a transparent background, so it does not paint a box over the picture.
  painter.setBackgroundMode(Qt::TransparentMode);
  for (const AllImagesLayout::Item& item : m_layout.items) {
    // Layout pages are 0-based and the page argument is 1-based, so page 1 draws the items with
    // page 0.
    if (item.page != page - 1) continue;
    DrawPicture(painter, *m_all[size_t(item.image)].history, item.picture, m_colors);
    painter.drawText(ToF(item.caption), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine | Qt::TextDontClip,
                     Caption(item));
  }
  painter.restore();
}

bool PrintJob(QPrinter& printer, CViewPrintJob& job, uint32_t* reasonId) {
  const QRectF area = printer.pageLayout().paintRect(QPageLayout::Millimeter);
  // A paint rectangle 190 mm wide becomes 19000 hundredths of a millimetre.
  const int pages = job.OnBeginPrinting(int64_t(area.width() * 100.0), int64_t(area.height() * 100.0));
  if (pages <= 0) {
    if (reasonId) *reasonId = res::IDS_NOTHING_TO_PRINT;
    return false;
  }
  int first = 1, last = pages;
  // Of 5 pages, from 2 to 0 prints pages 2 to 5, and from 2 to 9 is cut down to 2 to 5.
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    first = std::max(1, printer.fromPage());
    last = std::min(pages, printer.toPage() > 0 ? printer.toPage() : pages);
  }
  QPainter painter;
  if (!painter.begin(&printer)) {
    if (reasonId) *reasonId = res::IDS_PRINTER_FAILED;
    return false;
  }
  // An inch is 2540 hundredths of a millimetre, so at 600 dpi one unit is about 0.236 device dots.
  const double perUnit = printer.resolution() / 2540.0;
  painter.scale(perUnit, perUnit);
  for (int p = first; p <= last; ++p) {
    // begin() has already opened the first page, so a new page is started only between pages.
    if (p > first) printer.newPage();
    job.OnPrint(painter, p);
  }
  return painter.end();
}

bool PrintViewOn(CTeskView& view, QPrinter& printer, QString* error) {
  IDocumentHost& host = view.Doc().Host();
  std::vector<PrintDocument> all;
  for (CTeskDoc* doc : host.StillImageDocuments())
    if (doc->HasHistory()) all.push_back({doc->History(), doc->GetTitle()});
  // This covers the case where the host lists no still image that has a history.
  if (all.empty() && view.Doc().HasHistory()) all.push_back({view.Doc().History(), view.Doc().GetTitle()});
  CViewPrintJob job(host.Groups().print, view.Doc().History(), std::move(all), host.OverlayColors());
  uint32_t reason = 0;
  if (PrintJob(printer, job, &reason)) return true;
  // The reason id becomes text in the program's language.
  if (error) *error = host.LangString(int(reason));
  return false;
}

namespace {
constexpr uint32_t ID_FILE_PRINT = 57607;
constexpr uint32_t ID_FILE_PRINT_PREVIEW = 57609;
}  // namespace

void InstallPrintCommands(CTeskView& view, CommandMap& m) {
  // Both commands share this state, so neither can run while the view shows live video.
  const auto printable = [&view](CmdUI& ui) { ui.Enable(!view.IsLiveView()); };
  m.On(ID_FILE_PRINT, [&view](uint32_t) {
    IDocumentHost& host = view.Doc().Host();
    QPrinter local;
    // The host's printer is used when there is one. Otherwise a printer is made that lasts only
    // for this command.
    QPrinter* printer = host.Printer() ? host.Printer() : &local;
    QPrintDialog dialog(printer, &view);
    if (host.RunDialog(dialog) != QDialog::Accepted) return;
    QString error;
    if (!PrintViewOn(view, *printer, &error)) host.ShowError(error);
  });
  m.OnUpdate(ID_FILE_PRINT, printable);
  m.On(ID_FILE_PRINT_PREVIEW, [&view](uint32_t) {
    IDocumentHost& host = view.Doc().Host();
    QPrinter local;
    QPrintPreviewDialog dialog(host.Printer() ? host.Printer() : &local, &view);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &view,
                     [&view](QPrinter* printer) { PrintViewOn(view, *printer); });
    host.RunDialog(dialog);
  });
  m.OnUpdate(ID_FILE_PRINT_PREVIEW, printable);
}

}  // namespace tesk
