#pragma once
// The toolbars' pictures of the buttons and the Histogram pane's own toolbar (221), which the frame does not list among its toolbars.
#include <cstdint>

#include <QIcon>
#include <QString>

#include "resources/ui_data.h"

class QToolBar;

namespace tesk {

inline constexpr uint32_t IDR_HISTOGRAM_TOOLBAR = 221;

// A picture for a button: the first letters of its tooltip on a small tile.
QIcon ToolbarLetterIcon(const QString& tip);
// Every button of the bar gets its picture from its tooltip.
void SetLetterIcons(QToolBar* bar);

// Apply, Reset and Define of the camera's tone curve.
const res::ToolbarResource& HistogramToolbar();

}  // namespace tesk
