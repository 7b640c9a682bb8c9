/*
 * Chooses the picture of each toolbar button by command id. ToolbarIcon looks the id up in the
 * source table and takes the named icon when the current theme has it. Without a name, or without
 * that icon, it tries a drawing from the drawing table, and failing that makes a tile of the
 * tooltip's initials. Theme lookups only see what the search paths and theme names set by
 * UseToolbarIconTheme reach, and SetToolbarIcons runs all this for every non-separator action of a
 * bar.
 */
#include "shell/panes/toolbars.h"

#include <QAction>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStandardPaths>
#include <QToolBar>

#include "shell/core/command_ids.h"
#include "shell/widgets/menus.h"

namespace tesk {
namespace {

// Standard freedesktop icon names where one exists, else of the
// breeze theme's drawing and measuring tools. No name: drawn below.
constexpr ToolbarIconSource kSources[] = {
    // Standard
    {33053, "view-fullscreen"},
    {57601, "document-open"},
    {57603, "document-save"},
    {32819, "brightness-high"},
    {32822, "brightness-low"},
    {32820, nullptr},  // more saturation
    {32823, nullptr},  // less saturation
    {32857, "camera-photo"},
    {57643, "edit-undo"},
    {57644, "edit-redo"},
    {32891, nullptr},  // the image in the centre of the view
    {32885, nullptr},  // ... in a corner
    {32887, nullptr},
    {32889, nullptr},
    {32890, nullptr},
    {32892, "zoom-fit-best"},
    {57650, nullptr},  // cascade
    {57651, "view-split-top-bottom"},
    {57652, "view-split-left-right"},
    {32969, "help-contents"},
    // Image Processing
    {33010, "go-previous"},
    {33011, "go-next"},
    {33012, "object-columns"},
    {33013, "object-rows"},
    {33014, "layer-visible-on"},  // a stack of planes: the focus series
    {32797, "object-flip-vertical"},
    {32796, "object-flip-horizontal"},
    {32798, nullptr},  // diagonal mirror
    {32849, "object-rotate-left"},
    {32850, "object-rotate-right"},
    {32851, "transform-rotate"},
    {32811, "lensautofix"},
    {32950, "color-picker-white"},
    {33009, "lensdistortion"},
    {57634, "edit-copy"},
    {33030, nullptr},  // red, green and blue channels
    {33031, nullptr},  // green and red
    {33032, nullptr},  // green and blue
    // Image Measurement
    {32847, "measure"},
    {32846, "edit-select-lasso"},
    {32873, "tool_polygon"},
    {32845, "draw-circle"},
    {32843, "snap-angle"},
    {32844, "draw-polyline"},
    {32840, "color-picker-grey"},
    {32842, "format-list-ordered"},
    {32834, "grid-rectangular"},
    {32836, "draw-donut"},
    {32848, "edit-clear-all"},
    {32975, "process-stop"},
    {32861, "transform-scale"},
    // Image Annotation
    {33007, "hand"},
    {32991, "draw-line"},
    {32992, "draw-rectangle"},
    {32993, "draw-rectangle-rounded"},
    {32994, "draw-ellipse"},
    {32995, "draw-polygon"},
    {32996, "draw-arrow"},
    {32997, "draw-text"},
    {33057, "labplot-axis-horizontal"},  // a scale bar
    {32998, "edit-select"},
    {32999, "edit-select-all"},
    {33000, "edit-delete"},
    {33002, "object-order-front"},
    {33003, "object-order-back"},
    {33004, "object-order-raise"},
    {33005, "object-order-lower"},
    {33006, "edit-image"},
    // The Database pane: the image goes out to the store, comes back from it
    {32962, "document-export"},
    {32963, "document-import"},
    {32964, "edit-delete"},
    {32961, "view-refresh"},
    {32953, "edit-find"},
    // The Histogram pane's tone curve
    {ID_LUT_APPLY, "adjustcurves"},
    {ID_LUT_RESET, "edit-reset"},
    {ID_LUT_DEFINE, "document-edit"},
};

// Returns the first entry with the id, or null when the table has none, in which case ToolbarIcon
// goes straight to the drawings.
const ToolbarIconSource* FindSource(uint32_t id) {
  for (const ToolbarIconSource& s : kSources)
    if (s.commandId == id) return &s;
  return nullptr;
}

// The drawings share the theme's look: dark strokes on a 22-unit grid.
const QColor kInk(35, 38, 41);
const QColor kPaper(252, 252, 252);
const QColor kAccent(61, 174, 233);

using Drawing = void (*)(QPainter&);

// The frame shared by the five placement drawings is 17 by 15 units, from (2.5, 3.5) to (19.5,
// 18.5), filled with paper.
void Frame(QPainter& p) {
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(kPaper);
  p.drawRect(QRectF(2.5, 3.5, 17, 15));
}

void Block(QPainter& p, QRectF r) {
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawRect(r);
}

// The image placed in the view: a frame with the picture where it goes.
void Placed(QPainter& p, QRectF picture) {
  Frame(p);
  Block(p, picture);
}
// Each of these puts the same 8 by 6 block at a different spot of the frame: centred from (7, 8),
// or at x 4 or 10 and y 5 or 11 for the corners, so TopRight spans (10, 5) to (18, 11).
void Centre(QPainter& p) { Placed(p, QRectF(7, 8, 8, 6)); }
void TopLeft(QPainter& p) { Placed(p, QRectF(4, 5, 8, 6)); }
void TopRight(QPainter& p) { Placed(p, QRectF(10, 5, 8, 6)); }
void BottomLeft(QPainter& p) { Placed(p, QRectF(4, 11, 8, 6)); }
void BottomRight(QPainter& p) { Placed(p, QRectF(10, 11, 8, 6)); }

void Window(QPainter& p, QRectF r) {
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(kPaper);
  p.drawRect(r);
  p.setBrush(kInk);
  p.drawRect(QRectF(r.left(), r.top(), r.width(), 2.5));
}

// Each window sits 3 units right and 4 down of the one before, and being painted later it covers
// it, so the lowest one is in front.
void Cascade(QPainter& p) {
  Window(p, QRectF(2.5, 2.5, 11, 9));
  Window(p, QRectF(5.5, 6.5, 11, 9));
  Window(p, QRectF(8.5, 10.5, 11, 9));
}

void DiagonalMirror(QPainter& p) {
  // A shape and its copy reflected across the diagonal.
  p.setPen(QPen(kInk, 1.0, Qt::DashLine));
  p.drawLine(QPointF(3, 3), QPointF(19, 19));
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(kInk);
  // This is the filled triangle above the axis; the outlined one swaps each corner's x and y, so
  // (19, 16) becomes (16, 19), its reflection across x = y.
  p.drawPolygon(QPolygonF({QPointF(6, 3), QPointF(19, 3), QPointF(19, 16)}));
  p.setBrush(Qt::NoBrush);
  p.drawPolygon(QPolygonF({QPointF(3, 6), QPointF(3, 19), QPointF(16, 19)}));
}

// Discs of radius 5.5: three colours sit on a triangle of centres, two sit side by side at y 11.
// The list's size picks the centre array, so callers pass two or three colours.
void Discs(QPainter& p, std::initializer_list<QColor> colours) {
  const QPointF all[3] = {QPointF(8, 8), QPointF(14, 8), QPointF(11, 14)};
  const QPointF two[2] = {QPointF(8, 11), QPointF(14, 11)};
  p.setPen(QPen(kInk, 1.0));
  int i = 0;
  // Multiply darkens the overlaps into a mix of the discs' colours instead of letting the later
  // disc hide the earlier one.
  p.setCompositionMode(QPainter::CompositionMode_Multiply);
  for (const QColor& c : colours) {
    p.setBrush(c);
    p.drawEllipse(colours.size() == 3 ? all[i] : two[i], 5.5, 5.5);
    ++i;
  }
}
void Rgb(QPainter& p) { Discs(p, {QColor(235, 70, 70), QColor(80, 200, 80), QColor(80, 120, 235)}); }
void GreenRed(QPainter& p) { Discs(p, {QColor(80, 200, 80), QColor(235, 70, 70)}); }
void GreenBlue(QPainter& p) { Discs(p, {QColor(80, 200, 80), QColor(80, 120, 235)}); }

// Saturation: a colour wheel with a plus or minus badge.
void Saturation(QPainter& p, bool more) {
  const QColor hues[6] = {QColor(235, 70, 70),  QColor(235, 200, 60), QColor(80, 200, 80),
                          QColor(60, 200, 220), QColor(80, 120, 235), QColor(200, 80, 220)};
  const QRectF wheel(2, 2, 14, 14);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 6; ++i) {
    // Less saturation keeps each hue but paints it at saturation 70 and value 200, so the wheel
    // looks faded.
    p.setBrush(more ? hues[i] : QColor::fromHsv(hues[i].hue(), 70, 200));
    // Angles count sixteenths of a degree: sector i starts at i × 60 degrees and spans 60, so the
    // six sectors close the circle.
    p.drawPie(wheel, i * 60 * 16, 60 * 16);
  }
  p.setPen(QPen(kInk, 1.0));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(wheel);
  p.setBrush(kPaper);
  // The badge is a paper disc over the wheel's lower right with a minus bar through its middle;
  // more adds the vertical bar of a plus.
  p.drawEllipse(QRectF(12, 12, 9, 9));
  p.setPen(QPen(kInk, 1.6));
  p.drawLine(QPointF(14, 16.5), QPointF(19, 16.5));
  if (more) p.drawLine(QPointF(16.5, 14), QPointF(16.5, 19));
}
void MoreSaturation(QPainter& p) { Saturation(p, true); }
void LessSaturation(QPainter& p) { Saturation(p, false); }

// These are exactly the ids the source table leaves without a theme name, so each of those
// commands has a drawing.
constexpr std::pair<uint32_t, Drawing> kDrawings[] = {
    {32820, MoreSaturation}, {32823, LessSaturation}, {32891, Centre},     {32885, TopLeft},
    {32887, TopRight},       {32889, BottomLeft},     {32890, BottomRight}, {57650, Cascade},
    {32798, DiagonalMirror}, {33030, Rgb},            {33031, GreenRed},   {33032, GreenBlue},
};

}  // namespace

void UseToolbarIconTheme() {
  QStringList paths = QIcon::themeSearchPaths();
  // Adds each existing icons folder under the generic data locations, skipping folders already
  // listed so repeated calls add nothing twice.
  for (const QString& dir :
       QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                 QStandardPaths::LocateDirectory))
    if (!paths.contains(dir)) paths.append(dir);
  QIcon::setThemeSearchPaths(paths);
  const QString theme = QIcon::themeName();
  // An empty or hicolor name leaves no real theme, so the toolbar theme becomes the program's;
  // otherwise the desktop's theme stays and the toolbar theme only supplies names it lacks.
  if (theme.isEmpty() || theme == u"hicolor") QIcon::setThemeName(QString::fromLatin1(kToolbarIconTheme));
  else QIcon::setFallbackThemeName(QString::fromLatin1(kToolbarIconTheme));
}

std::span<const ToolbarIconSource> ToolbarIconSources() { return kSources; }

// Renders the id's drawing at 16, 22, 32 and 44 pixels into one icon, so each of those sizes gets
// its own sharp pixmap; it returns a null icon when the id has no drawing.
QIcon DrawnToolbarIcon(uint32_t commandId) {
  for (const auto& [id, draw] : kDrawings) {
    if (id != commandId) continue;
    QIcon icon;
    for (int size : {16, 22, 32, 44}) {
      QPixmap pixmap(size, size);
      pixmap.fill(Qt::transparent);
      QPainter p(&pixmap);
      p.setRenderHint(QPainter::Antialiasing);
      // Maps the 22-unit grid onto the pixmap: at 44 pixels a unit becomes 2, at 16 about 0.73.
      p.scale(size / 22.0, size / 22.0);
      draw(p);
      p.end();
      icon.addPixmap(pixmap);
    }
    return icon;
  }
  return {};
}

// Takes up to two uppercased initials of the tip's words, skipping words that start with neither a
// letter nor a digit: 'Apply tone curve' gives 'AT', '- zoom in' gives 'ZI'. An empty tip leaves
// the tile blank.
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

// Named ids have no drawing, so when the theme lacks their icon they fall through to the letter
// tile.
QIcon ToolbarIcon(uint32_t commandId, const QString& tip) {
  if (const ToolbarIconSource* source = FindSource(commandId); source && source->themeName) {
    const QString name = QString::fromLatin1(source->themeName);
    if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  }
  QIcon drawn = DrawnToolbarIcon(commandId);
  return drawn.isNull() ? ToolbarLetterIcon(tip) : drawn;
}

// Separators get no picture. The tooltip must be set before this call, because it feeds the letter
// tile.
void SetToolbarIcons(QToolBar* bar) {
  for (QAction* action : bar->actions())
    if (!action->isSeparator()) action->setIcon(ToolbarIcon(ActionCommandId(action), action->toolTip()));
}

// Lives in static storage and is returned by reference, so it stays valid for the program's
// lifetime; its buttons are the three tone-curve commands, in Apply, Reset, Define order.
const res::ToolbarResource& HistogramToolbar() {
  static constexpr uint32_t kButtons[] = {ID_LUT_APPLY, ID_LUT_RESET, ID_LUT_DEFINE};
  static constexpr res::ToolbarResource kBar{IDR_HISTOGRAM_TOOLBAR, "Histogram", kButtons};
  return kBar;
}

}  // namespace tesk
