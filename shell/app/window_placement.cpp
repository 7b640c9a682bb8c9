/*
 * Positions image windows in the workspace: both functions first cap the size to the room and keep
 * it non-negative, then choose the top-left corner.
 */
#include "shell/app/window_placement.h"

#include <algorithm>

namespace tesk {

QRect FitInside(const QRect& window, QSize room) {
  const QSize size = window.size().boundedTo(room).expandedTo(QSize(0, 0));
  // Example: a 500 wide window at x 700 in a room 1000 wide goes to x 500.
  const int x = std::clamp(window.x(), 0, std::max(0, room.width() - size.width()));
  const int y = std::clamp(window.y(), 0, std::max(0, room.height() - size.height()));
  return QRect(QPoint(x, y), size);
}

QRect PlaceNewWindow(QSize size, QSize room, std::optional<QRect> previous, int step) {
  const QSize fitted = size.boundedTo(room).expandedTo(QSize(0, 0));
  QPoint at(0, 0);
  if (previous) at = previous->topLeft() + QPoint(step, step);
  // Each axis falls back to 0 on its own, so a window can stay cascaded in one direction.
  if (at.x() < 0 || at.x() + fitted.width() > room.width()) at.setX(0);
  if (at.y() < 0 || at.y() + fitted.height() > room.height()) at.setY(0);
  return QRect(at, fitted);
}

}  // namespace tesk
