#include "shell/document/document_host.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

#include "resources/ui_data.h"
#include "shell/document/view_annotate.h"

namespace tesk {

IDocumentHost::IDocumentHost() = default;
IDocumentHost::~IDocumentHost() = default;
IDocumentHost::IDocumentHost(IDocumentHost&&) noexcept {}
IDocumentHost& IDocumentHost::operator=(IDocumentHost&&) noexcept {
  // The tools' dialogs speak through the host that made them.
  m_annotation.reset();
  return *this;
}

AnnotationShared& IDocumentHost::Annotation() {
  if (!m_annotation) m_annotation = std::make_unique<AnnotationShared>(*this);
  return *m_annotation;
}

const OverlayPalette& IDocumentHost::OverlayColors() {
  // The group keeps the entries as R, G, B in index order, the table's stored form.
  const auto& entries = Groups().colors.colors;
  static_assert(sizeof(entries) == 3 * kOverlayColorCount);
  m_overlayColors.LoadOverlayColors({reinterpret_cast<const uint8_t*>(entries.data()), sizeof(entries)});
  return m_overlayColors.GetPalette();
}

int IDocumentHost::RunDialog(QDialog& dialog) { return dialog.exec(); }

QStringList DialogFilters(const QString& filter) {
  const QStringList parts = filter.split(u'|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    // The description usually repeats the pattern already.
    out.push_back(parts[i].contains(patterns) ? parts[i] : QStringLiteral("%1 (%2)").arg(parts[i], patterns));
  }
  return out;
}

IDocumentHost::Answer DesktopDocumentHost::Ask(const QString& text, bool withCancel) {
  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
  if (withCancel) buttons |= QMessageBox::Cancel;
  const auto answer =
      QMessageBox::question(QApplication::activeWindow(), LangString(int(res::IDS_APP_TITLE)), text, buttons);
  if (answer == QMessageBox::Yes) return kYes;
  if (answer == QMessageBox::No) return kNo;
  return kCancel;
}

bool DesktopDocumentHost::ChooseSavePath(const QString& filter, const QString& defaultExtension, int* typeIndex,
                                         QString* path) {
  QFileDialog dialog(QApplication::activeWindow());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  const QStringList filters = DialogFilters(filter);
  dialog.setNameFilters(filters);
  if (*typeIndex >= 1 && *typeIndex <= filters.size()) dialog.selectNameFilter(filters[*typeIndex - 1]);
  dialog.setDefaultSuffix(defaultExtension);
  if (!path->isEmpty()) dialog.selectFile(*path);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  *path = dialog.selectedFiles().front();
  *typeIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
  return true;
}

void ShowWarning(const QString& title, const QString& text) {
  // The active window may go while the message is up (another file's progress window ends
  // and is deleted), taking its children with it: the box is on the heap and watched, and
  // comes again without that parent, so that the message is neither freed twice nor lost.
  for (QWidget* parent = QApplication::activeWindow();; parent = nullptr) {
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box->exec();
    if (box) {
      delete box.data();
      return;
    }
    if (!parent) return;
  }
}

void DesktopDocumentHost::ShowError(const QString& text) {
  ShowWarning(LangString(int(res::IDS_APP_TITLE)), text);
}

}  // namespace tesk
