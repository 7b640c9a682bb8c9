#pragma once
// The panes of the main frame that the views fill: Histogram, Focus, Measurement and
// Photometry, and the Zoom Preview window. The frame places them in its docks (which own
// them) and hands this set to the views.
#include <functional>
#include <memory>

#include "shell/core/commands.h"
#include "shell/document/view_panes.h"
#include "shell/widgets/menus.h"

class QWidget;

namespace tesk {

class CFocusBar;
class CHistogramBar;
class CMeasureInfoBar;
class CStatisticBar;
class CTeskView;
class CZoomWnd;
class ILutCurve;
class LanguageModule;

struct PaneSetLinks {
  ILutCurve* curve = nullptr;
  CommandSink commands;                        // the Histogram toolbar's commands
  std::function<CmdUI(uint32_t)> commandState;  // and their states
  std::function<const CTeskView*()> activeView;
  std::function<int()> decimals;  // decimal places of measured values
};

class CPaneSet : public IViewPanes {
 public:
  // The panes are made as children of `parent` until the frame docks them; the Zoom
  // Preview is a window of its own over it.
  CPaneSet(const LanguageModule& lang, PaneSetLinks links, QWidget* parent);
  ~CPaneSet() override;

  CHistogramBar* Histogram() const { return m_histogram; }
  CFocusBar* Focus() const { return m_focus; }
  CMeasureInfoBar* Measurement() const { return m_measure; }
  CStatisticBar* Photometry() const { return m_statistic; }
  CZoomWnd* ZoomPreview() const { return m_zoom; }
  // A finished measurement's record, appended to the rows shown.
  void AddMeasurementRow(const MEASUREITEMINFO& item);
  // After a change of language: toolbar, grids' headers, Zoom Preview.
  void Retext();

  // IViewPanes.
  void UpdateHistogram(const CTeskView& from, const QImage& picture) override;
  void SetFocusValue(int value) override;
  void SetMeasurements(const std::vector<MEASUREITEMINFO>& list) override;
  void AddMeasurement(const std::vector<MEASUREITEMINFO>& list) override;
  void ClearMeasurements() override;
  void SetStatistics(const REGIONSTATS& stats) override;
  void ClearStatistics() override;
  bool ZoomPreviewShown() const override;
  void ShowZoomPreview() override;
  void ZoomAt(QWidget* source, QPoint point) override;

 private:
  int Decimals() const;

  const LanguageModule& m_lang;
  PaneSetLinks m_links;
  CHistogramBar* m_histogram;
  CFocusBar* m_focus;
  CMeasureInfoBar* m_measure;
  CStatisticBar* m_statistic;
  CZoomWnd* m_zoom;
  std::vector<MEASUREITEMINFO> m_shownList;
  REGIONSTATS m_shownStats;
  bool m_hasStats = false;
};

}  // namespace tesk
