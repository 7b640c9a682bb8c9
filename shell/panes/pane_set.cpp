/*
 * Makes the five panes as children of the parent and passes the views' updates on to them. It
 * keeps the last measurement list and statistics so that Retext can show them again in the new
 * language with the current decimal places. Histogram pictures are taken only from the active
 * view, and the LUT window's picture source asks that view for its shown picture.
 */
#include "shell/panes/pane_set.h"

#include "shell/document/tesk_view.h"
#include "shell/panes/focus_bar.h"
#include "shell/panes/grid_panes.h"
#include "shell/panes/histogram_bar.h"
#include "shell/panes/zoom_wnd.h"

namespace tesk {

CPaneSet::CPaneSet(const LanguageModule& lang, PaneSetLinks links, QWidget* parent)
    : m_lang(lang), m_links(std::move(links)) {
  m_histogram = new CHistogramBar(m_links.curve, lang, m_links.commands, m_links.commandState, parent);
  m_focus = new CFocusBar(parent);
  m_measure = new CMeasureInfoBar(lang, parent);
  m_statistic = new CStatisticBar(lang, parent);
  m_zoom = new CZoomWnd(parent);
  m_zoom->Retext(lang);
  // The histogram, shown again, counts what the active view shows then.
  m_histogram->LutWnd().SetPictureSource([this] {
    // With no active view, or no link to find it, no picture is handed over.
    if (const CTeskView* view = m_links.activeView ? m_links.activeView() : nullptr)
      m_histogram->LutWnd().TakePicture(view->ShownPicture());
  });
}

// The widgets belong to the frame's docks and windows.
CPaneSet::~CPaneSet() = default;

// Without a decimals link, values get two decimal places.
int CPaneSet::Decimals() const { return m_links.decimals ? m_links.decimals() : 2; }

void CPaneSet::Retext() {
  m_histogram->Retext(m_lang);
  m_zoom->Retext(m_lang);
  m_measure->SetMeasurements(m_shownList, Decimals());
  // With no statistics kept there are no rows to reformat, so only the header is retexted.
  if (m_hasStats) m_statistic->SetStatistics(m_shownStats, Decimals());
  else m_statistic->RetextHeader();
}

void CPaneSet::UpdateHistogram(const CTeskView& from, const QImage& picture) {
  // Without an activeView link every view's picture is taken; otherwise pictures from any other
  // view are dropped.
  if (m_links.activeView && m_links.activeView() != &from) return;
  m_histogram->LutWnd().TakePicture(picture);
}

void CPaneSet::SetFocusValue(int value) { m_focus->SetFocusValue(value); }

void CPaneSet::SetMeasurements(const std::vector<MEASUREITEMINFO>& list) {
  m_shownList = list;
  m_measure->SetMeasurements(list, Decimals());
}

void CPaneSet::AddMeasurement(const std::vector<MEASUREITEMINFO>& list) {
  m_shownList = list;
  m_measure->AddMeasurement(list, Decimals());
}

void CPaneSet::AddMeasurementRow(const MEASUREITEMINFO& item) {
  // The kept list grows first, so the pane is handed the whole list ending with the new row.
  m_shownList.push_back(item);
  m_measure->AddMeasurement(m_shownList, Decimals());
}

void CPaneSet::ClearMeasurements() {
  m_shownList.clear();
  m_measure->Clear();
}

void CPaneSet::SetStatistics(const REGIONSTATS& stats) {
  m_shownStats = stats;
  m_hasStats = true;
  m_statistic->SetStatistics(stats, Decimals());
}

void CPaneSet::ClearStatistics() {
  m_hasStats = false;
  m_statistic->Clear();
}

bool CPaneSet::ZoomPreviewShown() const { return m_zoom->IsShown(); }

void CPaneSet::ShowZoomPreview() { m_zoom->ShowPreview(); }

void CPaneSet::ZoomAt(QWidget* source, QPoint point) { m_zoom->ZoomAt(source, point); }

}  // namespace tesk
