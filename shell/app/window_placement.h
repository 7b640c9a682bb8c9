#pragma once
// Where image windows go in the workspace when they are not shown as tabs.
#include <optional>

#include <QRect>
#include <QSize>

namespace tesk {

// A new window of the given outer size: no larger than the room, one step right of and
// below the window that was active before it (cascading from the top-left), and back at
// the room's left or top edge where the step would carry it out of the room.
QRect PlaceNewWindow(QSize size, QSize room, std::optional<QRect> previous, int step);

// The window moved, and shrunk where it is larger than the room, to lie wholly inside it.
QRect FitInside(const QRect& window, QSize room);

}  // namespace tesk
