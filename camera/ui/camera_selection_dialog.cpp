#include "camera/ui/camera_selection_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace tesk {

CDlgCameraSelection::CDlgCameraSelection(std::vector<CameraListRow> rows,
                                         const CameraSelectionTexts& texts, QWidget* parent)
    : QDialog(parent), m_rows(std::move(rows)) {
  setWindowTitle(texts.caption);
  m_list = new QTableWidget(int(m_rows.size()), 2, this);
  m_list->setHorizontalHeaderLabels({texts.model, texts.subindex});
  m_list->horizontalHeader()->setDefaultSectionSize(64);
  m_list->horizontalHeader()->setStretchLastSection(true);
  m_list->verticalHeader()->hide();
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (size_t i = 0; i < m_rows.size(); ++i) {
    const int r = int(i);
    m_list->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(m_rows[i].model)));
    m_list->setItem(r, 1, new QTableWidgetItem(QString::number(m_rows[i].deviceNumber)));
  }
  // Every camera in use is shown selected; the last of them is the current row.
  for (size_t i = 0; i < m_rows.size(); ++i) {
    if (!m_rows[i].inUse) continue;
    m_list->selectionModel()->select(m_list->model()->index(int(i), 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_shownSelected.push_back(int(i));
    m_currentRow = int(i);
  }

  m_ok = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), texts.ok, this);
  m_cancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), texts.cancel, this);
  m_ok->setDefault(true);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_list);
  layout->addLayout(buttons);
  resize(260, 220);
}

void CDlgCameraSelection::accept() {
  std::vector<int> selected;
  for (const QModelIndex& index : m_list->selectionModel()->selectedRows()) selected.push_back(index.row());
  std::sort(selected.begin(), selected.end());
  m_selectedRow = -1;
  // The rows shown as in use are not a choice: other programs' cameras are among them, and
  // OK on an untouched table must change nothing. A choice is the first row the user
  // selected that was not shown so, or, when the user narrowed the shown rows, the first
  // row left selected.
  if (!selected.empty() && selected != m_shownSelected) {
    auto added = std::find_if(selected.begin(), selected.end(), [&](int r) {
      return std::find(m_shownSelected.begin(), m_shownSelected.end(), r) == m_shownSelected.end();
    });
    m_selectedRow = added != selected.end() ? *added : selected.front();
  }
  QDialog::accept();
}

}  // namespace tesk
