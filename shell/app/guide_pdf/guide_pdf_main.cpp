// tesk_guide_pdf <output.pdf> <title> <page.htm>...
// Prints the Guide pages, in the order given, into one A4 PDF: a title page listing them,
// then each page from the top of a new sheet. Exits with 1 when a page cannot be read or
// the PDF cannot be written.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>
#include <cstdio>

namespace {

struct Page {
  QString title;
  QString html;
};

bool ReadPage(const QString& path, Page& page) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  page.html = QString::fromUtf8(file.readAll());
  QTextDocument probe;
  probe.setHtml(page.html);
  page.title = probe.metaInformation(QTextDocument::DocumentTitle);
  if (page.title.isEmpty()) page.title = QFileInfo(path).completeBaseName();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Only fonts and a paint device are used: no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: tesk_guide_pdf <output.pdf> <title> <page.htm>...\n");
    return 2;
  }
  const QString output = QString::fromLocal8Bit(argv[1]);
  const QString title = QString::fromLocal8Bit(argv[2]);
  std::vector<Page> pages;
  for (int i = 3; i < argc; ++i) {
    Page page;
    if (!ReadPage(QString::fromLocal8Bit(argv[i]), page)) {
      std::fprintf(stderr, "tesk_guide_pdf: cannot read %s\n", argv[i]);
      return 1;
    }
    pages.push_back(std::move(page));
  }

  QTextDocument manual;
  manual.setMetaInformation(QTextDocument::DocumentTitle, title);
  QTextCursor cursor(&manual);
  QString contents = QStringLiteral("<h1>%1</h1><h3>Contents</h3><ol>").arg(title.toHtmlEscaped());
  for (const Page& page : pages) contents += QStringLiteral("<li>%1</li>").arg(page.title.toHtmlEscaped());
  cursor.insertHtml(contents + QStringLiteral("</ol>"));
  for (const Page& page : pages) {
    cursor.movePosition(QTextCursor::End);
    // A plain block: not part of the list the page before may end with.
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    const int start = cursor.position();
    QTextDocument source;
    source.setHtml(page.html);
    cursor.insertFragment(QTextDocumentFragment(&source));
    // Each page begins a sheet of its own.
    QTextCursor first(&manual);
    first.setPosition(start);
    if (QTextList* list = first.currentList()) list->remove(first.block());
    QTextBlockFormat format = first.blockFormat();
    format.setIndent(0);
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    first.setBlockFormat(format);
  }

  QFile::remove(output);
  QPdfWriter writer(output);
  writer.setTitle(title);
  writer.setCreator(QStringLiteral("Tesk"));
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                   QPageLayout::Millimeter));
  manual.print(&writer);
  if (QFileInfo(output).size() <= 0) {
    std::fprintf(stderr, "tesk_guide_pdf: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
