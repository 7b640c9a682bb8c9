#pragma once
// Printing of image windows in the three layouts of the print settings: every open still
// image in cells with captions (0), the view's image at its true size times the zoom at a
// displacement (1), or the view's image fitted to the paper (2).
#include "imaging/image_history.h"  // before Qt: the history has a member named like a Qt macro

#include <QFont>
#include <QString>
#include <vector>

#include "shell/core/commands.h"
#include "shell/core/settings_groups.h"
#include "shell/document/print_layout.h"

class QPainter;
class QPrinter;

namespace tesk {

class CTeskView;

struct PrintDocument {
  CImageHistory* history = nullptr;
  QString title;
};

// The caption font: "TkFont" at 12 points where the system has it, else the system's
// general font at 12 points.
QFont CaptionFont();

class CViewPrintJob {
 public:
  // own: the view's image (layouts 1 and 2); all: the open still images in window order
  // (layout 0). Neither is owned.
  // colors: the overlay colours the pictures are rendered in, as the views show them.
  CViewPrintJob(const PrintSettings& settings, CImageHistory* own, std::vector<PrintDocument> all,
                const OverlayPalette& colors = DefaultOverlayPalette());

  // The page count for a printable area of the given size in hundredths of a millimetre;
  // 0 when nothing will be printed.
  int OnBeginPrinting(int64_t pageWidth, int64_t pageHeight);
  // Page p (1-based) onto a painter whose unit is a hundredth of a millimetre from the
  // top-left corner of the printable area.
  void OnPrint(QPainter& painter, int page);

  const AllImagesLayout& Layout() const { return m_layout; }
  QString Caption(const AllImagesLayout::Item& item) const;
  // Where the view's own image goes in layouts 1 and 2.
  std::optional<PrintRect> OwnRect() const;

 private:
  PrintSettings m_settings;
  CImageHistory* m_own;
  std::vector<PrintDocument> m_all;
  OverlayPalette m_colors;
  std::vector<PrintImageSize> m_sizes;
  int64_t m_width = 0, m_height = 0;
  AllImagesLayout m_layout;
};

// Prints every page of the job to the printer (its page range when one is set). False, with
// the string id of the reason, when there was nothing to print or the printer could not start.
bool PrintJob(QPrinter& printer, CViewPrintJob& job, uint32_t* reasonId = nullptr);

// The still images of every open window in window order (the view's own when the program
// lists none) printed in the view's layout on the printer. False with the reason in the
// program's language.
bool PrintViewOn(CTeskView& view, QPrinter& printer, QString* error = nullptr);

// File > Print and File > Print Preview into the view's message map.
void InstallPrintCommands(CTeskView& view, CommandMap& map);

}  // namespace tesk
