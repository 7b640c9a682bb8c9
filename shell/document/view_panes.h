#pragma once
// What an image view tells the panes around it: the picture it has just shown (for the
// histogram), the live focus value, its document's measurements, the statistics of its
// image, and the Zoom Preview that magnifies its own picture. The main frame implements
// it; a host without panes returns none and the view tells nobody.
#include <QImage>
#include <QPoint>
#include <vector>

#include "annotation/measure_item.h"
#include "imaging/planar_image.h"

class QWidget;

namespace tesk {

class CTeskView;

class IViewPanes {
 public:
  virtual ~IViewPanes() = default;
  // User-interface thread. The picture is shared, not copied: the pane may count it later
  // on a thread of its own while the view goes on. Only the active view's pictures count.
  virtual void UpdateHistogram(const CTeskView& from, const QImage& picture) = 0;
  virtual void SetFocusValue(int value) = 0;
  virtual void SetMeasurements(const std::vector<MEASUREITEMINFO>& list) = 0;
  // The list's last record was just added.
  virtual void AddMeasurement(const std::vector<MEASUREITEMINFO>& list) = 0;
  virtual void ClearMeasurements() = 0;
  virtual void SetStatistics(const REGIONSTATS& stats) = 0;
  virtual void ClearStatistics() = 0;

  virtual bool ZoomPreviewShown() const = 0;
  virtual void ShowZoomPreview() = 0;
  // Magnifies source's picture around point (source's own coordinates).
  virtual void ZoomAt(QWidget* source, QPoint point) = 0;
};

}  // namespace tesk
