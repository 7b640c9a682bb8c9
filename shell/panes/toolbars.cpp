#include "shell/panes/toolbars.h"

#include <QAction>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>

#include "shell/core/command_ids.h"

namespace tesk {

QIcon ToolbarLetterIcon(const QString& tip) {
  QString letters;
  for (const QString& word : tip.split(u' ', Qt::SkipEmptyParts)) {
    if (word.front().isLetterOrNumber()) letters += word.front().toUpper();
    if (letters.size() == 2) break;
  }
  QPixmap pixmap(20, 20);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(226, 232, 240));
  p.setPen(QColor(120, 130, 150));
  p.drawRoundedRect(QRectF(0.5, 0.5, 19, 19), 3, 3);
  QFont font = p.font();
  font.setPixelSize(9);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(30, 40, 70));
  p.drawText(pixmap.rect(), Qt::AlignCenter, letters);
  return QIcon(pixmap);
}

void SetLetterIcons(QToolBar* bar) {
  for (QAction* action : bar->actions())
    if (!action->isSeparator()) action->setIcon(ToolbarLetterIcon(action->toolTip()));
}

const res::ToolbarResource& HistogramToolbar() {
  static constexpr uint32_t kButtons[] = {ID_LUT_APPLY, ID_LUT_RESET, ID_LUT_DEFINE};
  static constexpr res::ToolbarResource kBar{IDR_HISTOGRAM_TOOLBAR, "Histogram", kButtons};
  return kBar;
}

}  // namespace tesk
