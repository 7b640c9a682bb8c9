// Printing: the page arithmetic of the three layouts, and PDF files printed through the
// printer and read back with poppler's pdfinfo, pdftoppm and pdftotext.
#include "imaging/image_history.h"  // before Qt

#include <gtest/gtest.h>

#include <cstring>

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "platform/testing/temp_dir.h"
#include "shell/document/print_layout.h"
#include "resources/ui_data.h"
#include "shell/document/view_print.h"

namespace tesk {
namespace {

constexpr int64_t kA4Width = 21000, kA4Height = 29700;

TEST(PrintLayout, AllImagesOnA4) {
  // Largest 80 mm x 60 mm: two columns 50 mm apart, four rows of 72 mm with 3 mm between.
  const std::vector<PrintImageSize> images = {{1, 80000, 60000}, {1, 40000, 30000}, {1, 60000, 20000}};
  const AllImagesLayout L = LayoutAllImages(kA4Width, kA4Height, 1.0, images);
  EXPECT_EQ(L.columns, 2);
  EXPECT_EQ(L.rows, 4);
  EXPECT_EQ(L.perPage, 8);
  EXPECT_EQ(L.pages, 1);
  EXPECT_EQ(L.gapX, 5000);
  EXPECT_EQ(L.gapY, 300);
  ASSERT_EQ(L.items.size(), 3u);
  // Each image centred in its 80 x 60 mm cell; the caption band under the cell.
  EXPECT_EQ(L.items[0].picture, (PrintRect{0, 0, 8000, 6000}));
  EXPECT_EQ(L.items[1].picture, (PrintRect{15000, 1500, 4000, 3000}));
  EXPECT_EQ(L.items[2].picture, (PrintRect{1000, 9500, 6000, 2000}));
  EXPECT_EQ(L.items[1].caption, (PrintRect{13000, 6000, 8000, 1200}));
  EXPECT_EQ(L.items[2].caption, (PrintRect{0, 13500, 8000, 1200}));
}

TEST(PrintLayout, SizesThatCannotPrintNeitherDivideNorOverflow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<PrintImageSize> images;
    double zoom;
    size_t laidOut;
  };
  const Case cases[] = {
      {"larger than the page", {{1, 80000, 60000}, {1, 300000, 10000}}, 1.0, 0},
      {"taller than the page with its band", {{1, 10000, 290000}}, 1.0, 0},
      {"pixel size 0 is left out", {{1, 0, 0}, {1, 40000, 30000}}, 1.0, 1},
      {"only pixel size 0", {{1, 0, 0}, {100, 0, 5}}, 1.0, 0},
      {"tiny zoom", {{1, 40000, 30000}}, 1e-9, 0},
      {"zoom beyond any paper", {{1, 40000, 30000}}, 1e300, 0},
      {"magnification not a number", {{nan, 40000, 30000}, {1, 40000, 30000}}, 1.0, 1},
      {"infinite width", {{1, inf, 30000}}, 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AllImagesLayout L = LayoutAllImages(kA4Width, kA4Height, c.zoom, c.images);
    EXPECT_EQ(L.items.size(), c.laidOut);
    if (c.laidOut == 0) {
      EXPECT_EQ(L.pages, 0);
    }
  }
}

TEST(PrintLayout, ManyImagesAllGetAPlace) {
  // 20 mm squares: ten columns and nine rows of 32 mm, 90 a page.
  const std::vector<PrintImageSize> images(300, PrintImageSize{1, 20000, 20000});
  const AllImagesLayout L = LayoutAllImages(kA4Width, kA4Height, 1.0, images);
  EXPECT_EQ(L.perPage, 90);
  EXPECT_EQ(L.pages, 4);
  ASSERT_EQ(L.items.size(), 300u);
  EXPECT_EQ(L.items[299].page, 3);
  EXPECT_EQ(L.items[299].image, 299);
  // 299 = 3 x 90 + 29: row 2, column 9 of the last page.
  EXPECT_EQ(L.items[299].picture.x, 9 * (2000 + L.gapX));
  EXPECT_EQ(L.items[299].picture.y, 2 * (2000 + L.gapY + 1200));
}

TEST(PrintLayout, FitToPaperAndAbsolutePosition) {
  // A wide image fills the width at the top; a tall one the height, centred across.
  EXPECT_EQ(FitToPaper(kA4Width, kA4Height, {1, 200000, 50000}), (PrintRect{0, 0, 21000, 5250}));
  EXPECT_EQ(FitToPaper(kA4Width, kA4Height, {1, 10000, 100000}), (PrintRect{9015, 0, 2970, 29700}));
  EXPECT_EQ(FitToPaper(kA4Width, kA4Height, {1, 0, 0}), std::nullopt);
  // 100 um at magnification 200 is 20 mm; an inch of displacement is 25.4 mm.
  const PrintImageSize square{200, 100, 100};
  EXPECT_EQ(AbsolutePosition(square, 1.0, 1, 2, 1), (PrintRect{2540, 5080, 2000, 2000}));
  EXPECT_EQ(AbsolutePosition(square, 0.5, 3, 4, 0), (PrintRect{300, 400, 1000, 1000}));
  EXPECT_EQ(AbsolutePosition({1, 0, 0}, 1.0, 1, 2, 0), std::nullopt);
  const auto far = AbsolutePosition(square, 1.0, INT32_MAX, INT32_MIN, 1);
  ASSERT_TRUE(far);
  EXPECT_EQ(far->x, kBeyondPaper);
  EXPECT_EQ(far->y, -kBeyondPaper);
}

TEST(PrintLayout, CaptionFontIsOneTheSystemHas) {
  const QFont font = CaptionFont();
  EXPECT_EQ(font.pointSize(), 12);
  EXPECT_TRUE(QFontDatabase::families().contains(QFontInfo(font).family()));
}

// ---- printed files ----------------------------------------------------------------------

// A black image of w x h pixels of the given size (micrometres) and magnification.
std::unique_ptr<CImageHistory> BlackImage(int w, int h, double pixelSize, double magnification) {
  std::vector<uint8_t> bgr(size_t(w) * h * 3, 0);
  auto image = std::make_unique<CPlanarImage>(w, h, 3, bgr.data());
  image->SetCalibration(&pixelSize, &pixelSize, &magnification);
  return std::make_unique<CImageHistory>(2, std::move(image));
}

struct PrintedPage {
  QImage page;           // rendered at 72 dpi: one pixel is 25.4 / 72 mm
  QString info, text;    // pdfinfo's report, pdftotext -bbox's words
};

QString RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

class PrintToPdf : public ::testing::Test {
 protected:
  // Prints the job on an A4 PDF with the given margins (mm) and reads page 1 back.
  PrintedPage Print(CViewPrintJob& job, double margin = 0) {
    const QString pdf = QString::fromStdString((dir.path() / "out.pdf").string());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter);
    uint32_t reason = 0;
    EXPECT_TRUE(PrintJob(printer, job, &reason)) << reason;
    PrintedPage out;
    out.info = RunTool("pdfinfo", {pdf});
    const QString stem = QString::fromStdString((dir.path() / "page").string());
    RunTool("pdftoppm", {"-r", "72", "-gray", "-f", "1", "-l", "1", "-singlefile", pdf, stem});
    out.page.load(stem + ".pgm");
    out.text = RunTool("pdftotext", {"-bbox", pdf, "-"});
    return out;
  }
  // The box of dark pixels, in millimetres from the page's top-left corner.
  static QRectF DarkBox(const QImage& page, QRect within = {}) {
    if (within.isNull()) within = page.rect();
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    for (int y = within.top(); y <= within.bottom(); ++y)
      for (int x = within.left(); x <= within.right(); ++x)
        if (qGray(page.pixel(x, y)) < 128) {
          left = std::min(left, x);
          right = std::max(right, x + 1);
          top = std::min(top, y);
          bottom = std::max(bottom, y + 1);
        }
    if (right < 0) return {};
    const double mm = 25.4 / 72;
    return QRectF(left * mm, top * mm, (right - left) * mm, (bottom - top) * mm);
  }
  testing::TempDir dir;
};

// Within a pixel of 72 dpi and a little more for the rasteriser's edges.
constexpr double kToleranceMm = 0.8;

void ExpectBox(const QRectF& got, double x, double y, double w, double h) {
  EXPECT_NEAR(got.x(), x, kToleranceMm);
  EXPECT_NEAR(got.y(), y, kToleranceMm);
  EXPECT_NEAR(got.width(), w, kToleranceMm);
  EXPECT_NEAR(got.height(), h, kToleranceMm);
}

TEST_F(PrintToPdf, FitToPaperIsCentredAtTheTop) {
  auto wide = BlackImage(400, 100, 1.0, 100.0);
  PrintSettings s;  // layout 2 by default
  CViewPrintJob job(s, wide.get(), {});
  const PrintedPage out = Print(job);
  EXPECT_TRUE(out.info.contains(QRegularExpression("Pages:\\s+1\\n")));
  EXPECT_TRUE(out.info.contains("(A4)")) << out.info.toStdString();
  ASSERT_FALSE(out.page.isNull());
  ExpectBox(DarkBox(out.page), 0, 0, 210, 52.5);

  auto tall = BlackImage(100, 400, 1.0, 100.0);
  CViewPrintJob tallJob(s, tall.get(), {});
  // 297 mm high and a quarter of that wide, in the middle across.
  ExpectBox(DarkBox(Print(tallJob).page), (210 - 74.25) / 2, 0, 74.25, 297);
}

// The printed picture shows the graphics plane in the overlay colours the job was given (the
// views' colours), not the built-in ones.
TEST(PrintColours, GraphicsPrintInTheGivenOverlayColours) {
  auto history = BlackImage(64, 64, 1.0, 100.0);
  CPlanarImage& image = *history->GetCurrentImage();
  std::memset(image.GetGraphicsPlane(), 1, image.GetPlaneSize());  // every pixel marked
  history->SetShowGraphics(1);
  OverlayPalette colors = DefaultOverlayPalette();
  for (auto& c : colors) c = {40, 150, 220};
  int w = 0, h = 0;
  const uint8_t* shown = history->RenderRgb(&w, &h, colors);
  ASSERT_TRUE(shown);
  const QColor expected(shown[2], shown[1], shown[0]);
  const uint8_t* builtIn = history->RenderRgb(&w, &h);
  ASSERT_NE(QColor(builtIn[2], builtIn[1], builtIn[0]), expected);

  PrintSettings s;
  CViewPrintJob job(s, history.get(), {}, colors);
  ASSERT_EQ(job.OnBeginPrinting(10000, 10000), 1);  // 100 x 100 mm
  QImage page(200, 200, QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter painter(&page);
  painter.scale(0.02, 0.02);  // hundredths of a millimetre to pixels
  job.OnPrint(painter, 1);
  painter.end();
  EXPECT_EQ(page.pixelColor(100, 50), expected);
}

TEST_F(PrintToPdf, AbsolutePositionInInchesFromThePrintableCorner) {
  auto square = BlackImage(100, 100, 1.0, 200.0);  // 20 mm on paper
  PrintSettings s;
  s.m_nAlignment = 1;
  s.m_nDisplacementUnit = 1;
  s.m_nDisplacementX = 1;
  s.m_nDisplacementY = 2;
  CViewPrintJob job(s, square.get(), {});
  ExpectBox(DarkBox(Print(job).page), 25.4, 50.8, 20, 20);
  // With 10 mm margins everything moves by the margin.
  CViewPrintJob again(s, square.get(), {});
  ExpectBox(DarkBox(Print(again, 10).page), 35.4, 60.8, 20, 20);
}

TEST_F(PrintToPdf, AllImagesWithTheirCaptions) {
  auto a = BlackImage(800, 600, 1.0, 100.0);  // 80 x 60 mm
  auto b = BlackImage(400, 300, 1.0, 100.0);  // 40 x 30 mm
  auto none = BlackImage(64, 64, 0.0, 100.0);  // pixel size 0: left out
  PrintSettings s;
  s.m_nAlignment = 0;
  CViewPrintJob job(s, a.get(), {{a.get(), "Alpha"}, {none.get(), "Nothing"}, {b.get(), "Beta"}});
  const PrintedPage out = Print(job);
  ASSERT_FALSE(out.page.isNull());
  const double px = 72 / 25.4;  // pixels per millimetre
  // Alpha fills its cell at the top left; Beta is centred in the second column's cell.
  ExpectBox(DarkBox(out.page, QRect(0, 0, int(100 * px), int(65 * px))), 0, 0, 80, 60);
  ExpectBox(DarkBox(out.page, QRect(int(100 * px), 0, int(110 * px) - 1, int(65 * px))), 150, 15, 40, 30);
  // Each caption names its document and its magnification times the zoom, in the band below.
  EXPECT_TRUE(out.text.contains(">Alpha<")) << out.text.toStdString();
  EXPECT_TRUE(out.text.contains(">Beta<"));
  EXPECT_TRUE(out.text.contains(">100.00X<"));
  EXPECT_FALSE(out.text.contains("Nothing"));
  const QRegularExpression word("yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">Alpha<");
  const auto m = word.match(out.text);
  ASSERT_TRUE(m.hasMatch());
  const double bottomMm = m.captured(2).toDouble() * 25.4 / 72;
  EXPECT_GT(bottomMm, 60.0);
  EXPECT_LE(bottomMm, 72.0 + kToleranceMm);
}

TEST_F(PrintToPdf, NothingToPrintIsReported) {
  auto huge = BlackImage(64, 64, 1e9, 100.0);
  PrintSettings s;
  s.m_nAlignment = 0;
  CViewPrintJob job(s, huge.get(), {{huge.get(), "Huge"}});
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString((dir.path() / "none.pdf").string()));
  uint32_t reason = 0;
  EXPECT_FALSE(PrintJob(printer, job, &reason));
  EXPECT_EQ(reason, res::IDS_NOTHING_TO_PRINT);
}

}  // namespace
}  // namespace tesk
