#pragma once
// The toolbars' pictures of the buttons and the Histogram pane's own toolbar (221), which
// the frame does not list among its toolbars.
#include <cstdint>
#include <span>

#include <QIcon>
#include <QString>

#include "resources/ui_data.h"

class QToolBar;

namespace tesk {

inline constexpr uint32_t IDR_HISTOGRAM_TOOLBAR = 221;

// The icon theme the toolbars take their pictures from (Debian: breeze-icon-theme).
inline constexpr const char* kToolbarIconTheme = "breeze";

// Makes the installed icon themes reachable by name (the XDG icon folders are added to the
// search path, which not every platform plug-in sets) and takes the toolbars' theme as the
// program's when the desktop names none, else as the fallback for names its own lacks.
void UseToolbarIconTheme();

// Where a command's picture comes from: a name of the icon theme, or a drawing of our own
// where the theme has nothing that fits (then no name).
struct ToolbarIconSource {
  uint32_t commandId;
  const char* themeName;
};
std::span<const ToolbarIconSource> ToolbarIconSources();

// The picture of a command's button: the themed icon, else our drawing, else (a theme not
// installed) the first letters of the tooltip on a small tile.
QIcon ToolbarIcon(uint32_t commandId, const QString& tip);
// Our own drawing of a command, null when there is none.
QIcon DrawnToolbarIcon(uint32_t commandId);
QIcon ToolbarLetterIcon(const QString& tip);
// Every button of the bar gets its picture.
void SetToolbarIcons(QToolBar* bar);

// Apply, Reset and Define of the camera's tone curve.
const res::ToolbarResource& HistogramToolbar();

}  // namespace tesk
