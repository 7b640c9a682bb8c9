/*
 * Builds the measurement and statistics grids as plain text rows, with row 0 as the header and the
 * text taken from the language module, then shows them in a four-column table. Fill moves row 0
 * into the horizontal header and puts the other rows in as items. Append adds a single row at the
 * bottom. The measurement pane refills or appends rows and can be sorted by clicking a header. The
 * statistics pane only refills.
 */
#include "shell/panes/grid_panes.h"

#include <QHeaderView>

#include "shell/core/language.h"

namespace tesk {

namespace {

QString Lang(const LanguageModule& lang, uint32_t id) {
  QString text;
  lang.LoadLangString(id, text);
  return text;
}

// Ids of the names of kinds first..last, from firstString on; another kind has no name.
QString KindName(const LanguageModule& lang, int kind, int last, uint32_t firstString) {
  // Kinds 1..last map to consecutive ids, so kind 3 gives firstString+2. Kind 0, or any kind above
  // last, gives an empty cell.
  if (kind < 1 || kind > last) return {};
  return Lang(lang, firstString + uint32_t(kind - 1));
}

// decimals is clamped to 0..15, so -2 prints no decimal places and 20 prints 15.
QString Fixed(double value, int decimals) { return QString::number(value, 'f', std::clamp(decimals, 0, 15)); }

}  // namespace

std::vector<GridRow> MeasurementRows(const std::vector<MEASUREITEMINFO>& list, int decimals,
                                     const LanguageModule& lang) {
  std::vector<GridRow> rows;
  // The extra slot is for the header row.
  rows.reserve(list.size() + 1);
  rows.push_back({Lang(lang, 37458), Lang(lang, 37466), Lang(lang, 37476), Lang(lang, 37477)});
  for (const MEASUREITEMINFO& m : list)
    rows.push_back({KindName(lang, m.toolKind, 7, 37459), KindName(lang, m.paramID, 9, 37467),
                    Fixed(m.value, decimals), QString::fromStdString(m.unit)});
  return rows;
}

std::vector<GridRow> StatisticsRows(const REGIONSTATS& s, int decimals, const LanguageModule& lang) {
  std::vector<GridRow> rows;
  // One header row, 4 statistic rows and 256 level rows make 261.
  rows.reserve(261);
  rows.push_back({QString(), Lang(lang, 37451), Lang(lang, 37452), Lang(lang, 37453)});
  // Each statistic holds one value per channel, indices 0..2, and these fill the three value
  // columns.
  const double* values[] = {s.mean, s.minimum, s.maximum, s.stdDev};
  for (int r = 0; r < 4; ++r)
    rows.push_back({Lang(lang, 37454 + uint32_t(r)), Fixed(values[r][0], decimals), Fixed(values[r][1], decimals),
                    Fixed(values[r][2], decimals)});
  for (int level = 0; level < 256; ++level)
    rows.push_back({QString::number(level), QString::number(s.histogram[0][level]),
                    QString::number(s.histogram[1][level]), QString::number(s.histogram[2][level])});
  return rows;
}

// ---- grid ---------------------------------------------------------------------------------

CGridPane::CGridPane(bool sortable, QWidget* parent) : QTableWidget(0, 4, parent), m_sortable(sortable) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  verticalHeader()->hide();
  horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  // Rows stay in list order until a header is clicked; a second click turns the order.
  if (m_sortable) {
    horizontalHeader()->setSectionsClickable(true);
    // A click on a new column sorts it ascending. Clicking the same column again flips the order,
    // so clicks go ascending, descending, ascending.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
      const QHeaderView* header = horizontalHeader();
      const bool again = header->isSortIndicatorShown() && header->sortIndicatorSection() == column;
      const Qt::SortOrder order =
          again && header->sortIndicatorOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
      horizontalHeader()->setSortIndicatorShown(true);
      horizontalHeader()->setSortIndicator(column, order);
      // The items themselves are reordered. Only a new Fill brings back list order.
      sortItems(column, order);
    });
  }
}

bool CGridPane::IsSortable() const { return m_sortable; }

QString CGridPane::Cell(int row, int column) const {
  if (row == 0) {
    const QTableWidgetItem* item = horizontalHeaderItem(column);
    return item ? item->text() : QString();
  }
  // Grid row n is table row n-1, because the header is not a table row.
  const QTableWidgetItem* item = this->item(row - 1, column);
  return item ? item->text() : QString();
}

void CGridPane::SetHeader(const GridRow& header) {
  QStringList labels;
  for (const QString& text : header) labels << text;
  setHorizontalHeaderLabels(labels);
}

void CGridPane::Fill(const std::vector<GridRow>& rows) {
  // With the indicator hidden, the next header click counts as a first click and sorts ascending.
  horizontalHeader()->setSortIndicatorShown(false);  // rows go in in list order
  setRowCount(0);
  // An empty input leaves the old header labels in place and shows no rows.
  if (rows.empty()) return;
  SetHeader(rows[0]);
  setRowCount(int(rows.size()) - 1);
  for (size_t r = 1; r < rows.size(); ++r)
    for (int c = 0; c < 4; ++c) {
      auto* item = new QTableWidgetItem(rows[r][size_t(c)]);
      item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      // The table takes ownership of each item.
      setItem(int(r) - 1, c, item);
    }
  resizeColumnsToContents();
}

void CGridPane::Append(const GridRow& row) {
  const int r = rowCount();
  // Sorting happens only on a click, so the new row stays at the bottom even after a sort.
  setRowCount(r + 1);
  for (int c = 0; c < 4; ++c) {
    auto* item = new QTableWidgetItem(row[size_t(c)]);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setItem(r, c, item);
  }
  scrollToItem(item(r, 0));
  resizeColumnsToContents();
}

void CGridPane::ClearRows() {
  // The header labels stay; only the data rows go.
  setRowCount(0);
  viewport()->update();
}

CMeasureInfoBar::CMeasureInfoBar(const LanguageModule& lang, QWidget* parent)
    : CGridPane(true, parent), m_lang(lang) {
  // An empty list gives the header alone.
  Fill(MeasurementRows({}, 0, lang));
}

CStatisticBar::CStatisticBar(const LanguageModule& lang, QWidget* parent) : CGridPane(false, parent), m_lang(lang) {
  RetextHeader();
}

// Only row 0 is used, so the values of a default REGIONSTATS do not matter.
void CStatisticBar::RetextHeader() { SetHeader(StatisticsRows(REGIONSTATS{}, 0, m_lang)[0]); }

void CMeasureInfoBar::SetMeasurements(const std::vector<MEASUREITEMINFO>& list, int decimals) {
  Fill(MeasurementRows(list, decimals, m_lang));
}

void CMeasureInfoBar::AddMeasurement(const std::vector<MEASUREITEMINFO>& list, int decimals) {
  if (list.empty()) return;
  // A one-record list gives the header plus that record, and [1] is that record.
  Append(MeasurementRows({list.back()}, decimals, m_lang)[1]);
}

void CStatisticBar::SetStatistics(const REGIONSTATS& stats, int decimals) {
  Fill(StatisticsRows(stats, decimals, m_lang));
}

}  // namespace tesk
