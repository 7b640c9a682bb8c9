#pragma once
// The two grid panes: the Measurement pane (the active document's measured values) and the
// Photometry pane (per-channel statistics and level counts of the last statistics run).
// The rows are made as text first, so that what a pane shows is known without a window.
#include <array>
#include <vector>

#include <QString>
#include <QTableWidget>

#include "annotation/measure_item.h"
#include "imaging/planar_image.h"

namespace tesk {

class LanguageModule;

using GridRow = std::array<QString, 4>;

// Row 0 is the header; then one row per record: tool kind, value kind, the value with
// `decimals` places, the unit. Kinds outside the known ones give an empty cell.
std::vector<GridRow> MeasurementRows(const std::vector<MEASUREITEMINFO>& list, int decimals,
                                     const LanguageModule& lang);
// 261 rows: the header, average, minimum, maximum and standard deviation of R, G and B with
// `decimals` places, then levels 0 to 255 with their three counts.
std::vector<GridRow> StatisticsRows(const REGIONSTATS& stats, int decimals, const LanguageModule& lang);

// A grid of four columns whose first row is the fixed header; whole rows are selected and
// nothing is edited.
class CGridPane : public QTableWidget {
 public:
  CGridPane(bool sortable, QWidget* parent);
  // Row count including the header, as the rows were given.
  int GridRows() const { return rowCount() + 1; }
  QString Cell(int row, int column) const;  // row 0 is the header
  // A click on a column header sorts the rows by it.
  bool IsSortable() const;

 protected:
  void SetHeader(const GridRow& header);
  void Fill(const std::vector<GridRow>& rows);
  void Append(const GridRow& row);
  void ClearRows();
  bool m_sortable;
};

class CMeasureInfoBar : public CGridPane {
 public:
  explicit CMeasureInfoBar(const LanguageModule& lang, QWidget* parent = nullptr);
  void SetMeasurements(const std::vector<MEASUREITEMINFO>& list, int decimals);
  // The list's last record becomes a new row, made visible.
  void AddMeasurement(const std::vector<MEASUREITEMINFO>& list, int decimals);
  void Clear() { ClearRows(); }

 private:
  const LanguageModule& m_lang;
};

class CStatisticBar : public CGridPane {
 public:
  explicit CStatisticBar(const LanguageModule& lang, QWidget* parent = nullptr);
  void SetStatistics(const REGIONSTATS& stats, int decimals);
  void Clear() { ClearRows(); }
  // The header again, in the current language.
  void RetextHeader();

 private:
  const LanguageModule& m_lang;
};

}  // namespace tesk
