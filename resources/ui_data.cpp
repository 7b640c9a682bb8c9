/*
 * Holds the program's menus, toolbars, keyboard accelerators and command-owner table as constant
 * arrays, and exposes them through spans and lookups. Each menu is a flat list of lines that carry
 * a depth, laid out so that a popup's contents follow it one level deeper. The same command ids
 * recur across the menus, the toolbar button lists, the accelerators and kOwners. FindCommandOwner
 * relies on kOwners being sorted to binary-search its id ranges.
 */
#include "resources/ui_data.h"

#include <algorithm>
#include <array>

namespace tesk::res {
namespace {

using K = MenuLineKind;
constexpr MenuLine P(uint8_t d, const char* t) { return {d, K::Popup, t, 0}; }
constexpr MenuLine I(uint8_t d, const char* t, uint32_t id) { return {d, K::Item, t, id}; }
constexpr MenuLine S(uint8_t d) { return {d, K::Separator, nullptr, 0}; }

// File, Edit and View popups of the image-window menu; shared by no other menu because the
// main frame menu holds a subset in a different order.
constexpr MenuLine kMenu129[] = {
    P(0, "&File"),
    I(1, "&New for Video Preview\tCtrl+N", 57600),
    I(1, "&Open...\tCtrl+O", 57601),
    I(1, "&Close", 57602),
    I(1, "Close All &Images", 33058),
    I(1, "&Save\tCtrl+S", 57603),
    I(1, "Save &As...", 57604),
    S(1),
    I(1, "&JPEG Options...", 33028),
    S(1),
    I(1, "P&rint Setup...", 57606),
    I(1, "Print Image La&yout...", 32875),
    I(1, "Print Pre&view", 57609),
    I(1, "&Print...\tCtrl+P", 57607),
    S(1),
    I(1, "Select Ca&mera...", 32986),
    I(1, "&Toggle Preview", 32855),
    I(1, "&Bitmap Overlay...", 33059),
    I(1, "Capt&ure\tCtrl+G", 32857),
    P(1, "LUT"),
    I(2, "&Apply", 33033),
    I(2, "&Reset", 33034),
    I(2, "&Define...", 33035),
    P(1, "Fluorescent Special"),
    I(2, "&3-Channel", 33030),
    I(2, "Green &Red", 33031),
    I(2, "Green &Blue", 33032),
    I(1, "&Export Presets...", 33055),
    S(1),
    P(1, "TWAIN"),
    I(2, "&Select Source...", 33051),
    I(2, "&Acquire...", 33052),
    S(1),
    I(1, "Recent File", 57616),
    S(1),
    I(1, "E&xit", 57665),

    P(0, "&Edit"),
    I(1, "&Undo\tCtrl+Z", 57643),
    I(1, "&Redo", 57644),
    S(1),
    I(1, "&Copy to Clipboard", 57634),

    P(0, "&View"),
    P(1, "Toolbars and Auxiliary Windows"),
    I(2, "Dummy", 32771),
    I(1, "&Status Bar", 59393),
    I(1, "Auxiliary Window &Captions", 32879),
    I(1, "&Image Window Tabs", 32946),
    S(1),
    I(1, "Image &Window Size...", 33026),
    I(1, "O&verlay", 32896),
    I(1, "&Overlay Color...", 32877),
    I(1, "Overlay Si&ze...", 32987),
    S(1),
    I(1, "C&entre", 32891),
    P(1, "Corner"),
    I(2, "&Top Left", 32885),
    I(2, "Top &Right", 32887),
    I(2, "&Bottom Left", 32889),
    I(2, "Bottom R&ight", 32890),
    I(1, "&Fit to Window", 32892),
    I(1, "Zoom &Preview...", 32800),
    S(1),
    I(1, "F&ull Screen", 33053),
    I(1, "Screen &Gamma...", 32979),

    P(0, "&Database"),
    I(1, "&Store...", 32962),
    I(1, "&Load", 32963),
    I(1, "&Delete", 32964),
    S(1),
    I(1, "&Refresh", 32961),

    P(0, "F&ield"),
    I(1, "&Open", 32988),
    I(1, "&Save", 32881),
    I(1, "&Import", 32989),
    I(1, "&Export", 32990),
    S(1),
    I(1, "&Append", 32864),
    I(1, "&Load", 32865),
    I(1, "Move &Up", 32866),
    I(1, "Move &Down", 32868),
    I(1, "&Clear", 32870),
    I(1, "Clea&r All", 32872),
    S(1),
    I(1, "Show &Previous", 33010),
    I(1, "Show Nex&t", 33011),
    S(1),
    P(1, "Panorama"),
    I(2, "&Portrait", 33013),
    I(2, "&Landscape", 33012),
    I(2, "&Matrix", 33049),
    S(2),
    I(2, "&Options...", 33050),
    I(1, "&Multi-Focus Composition...", 33014),
    P(1, "Vector Arithmetic"),
    I(2, "Co&mbine Interactively...", 33048),
    I(2, "&Combine", 33016),
    I(2, "&Split", 33020),
    S(2),
    I(2, "Su&btract", 33018),
    I(2, "Di&vide", 33019),
    I(2, "M&ax", 32852),
    I(2, "M&in", 32853),
    I(2, "Av&erage", 32862),

    P(0, "&Adjust"),
    I(1, "Image &Gamma...", 32976),
    I(1, "Image &Temperature...", 33029),
    I(1, "Area Based &White Balance...", 32950),
    I(1, "&Interactive...", 32944),
    P(1, "More"),
    I(2, "&Intensity", 32819),
    I(2, "&Saturation", 32820),
    I(2, "&Hue", 32821),
    P(1, "Less"),
    I(2, "&Intensity", 32822),
    I(2, "&Saturation", 32823),
    I(2, "&Hue", 32824),
    I(1, "I&ncrements...", 32972),
    S(1),
    P(1, "Mirror"),
    I(2, "&Vertical", 32797),
    I(2, "&Horizontal", 32796),
    I(2, "&Diagonal", 32798),
    P(1, "Rotate"),
    I(2, "Counterclock&wise 90 degrees", 32849),
    I(2, "&Clockwise 90 degrees ", 32850),
    I(2, "180 &degrees", 32851),
    S(1),
    I(1, "M&agnifications && Units...", 32914),

    P(0, "Enhan&ce"),
    I(1, "&Flatfield Correction", 32811),
    I(1, "Flatfield &Correction Options...", 32973),
    S(1),
    I(1, "&Denoise", 32818),
    I(1, "&Remove Bad Pixels", 32826),
    I(1, "&Unsharp", 32816),
    I(1, "Uns&harp Options...", 32974),
    S(1),
    I(1, "&Max Contrast", 32812),
    I(1, "&Sketch", 32828),
    I(1, "Adaptive &Edge Emphasis", 32814),
    I(1, "E&qualization", 32813),
    I(1, "&Amplitude Depletion", 32949),
    I(1, "Dar&kfield", 32948),
    P(1, "Photometric Transform"),
    I(2, "&Monochrome", 32830),
    I(2, "&Negative", 32832),
    S(1),
    I(1, "Spherical A&berration Correction", 33009),
    I(1, "Spherical Aberration Correc&tion Options...", 33015),

    P(0, "&Measure"),
    I(1, "Cal&iper", 32847),
    I(1, "Area Peri&meter", 32846),
    I(1, "Pol&ygon", 32873),
    I(1, "Circle from &3 Points", 32845),
    I(1, "A&ngle", 32843),
    I(1, "&Polyline", 32844),
    I(1, "&Light Density", 32840),
    I(1, "&Counting", 32842),
    S(1),
    P(1, "Grid"),
    I(2, "&Line", 32834),
    I(2, "&Circle", 32836),
    I(1, "Grid &Options...", 32838),
    S(1),
    I(1, "Clea&r Measurements", 32848),
    I(1, "&Abort", 32975),
    I(1, "Cali&brate...", 32861),
    S(1),
    I(1, "Meas&ure Options...", 33025),

    P(0, "M&orphology"),
    I(1, "&Erode", 33061),
    I(1, "&Dilate", 33062),
    I(1, "&Fill", 33063),
    I(1, "&Gradient", 33064),
    S(1),
    I(1, "Convex &Hull", 33067),
    I(1, "Bounding &Circle", 33068),
    I(1, "Bounding &Rectangle", 33066),
    I(1, "Equivalent E&llipse", 33065),

    P(0, "A&nnotate"),
    I(1, "E&nable Hand Tool", 33007),
    S(1),
    I(1, "&Line", 32991),
    I(1, "&Rectangle", 32992),
    I(1, "Round Rectan&gle", 32993),
    I(1, "&Ellipse", 32994),
    I(1, "&Polygon", 32995),
    I(1, "&Arrow", 32996),
    I(1, "&Text", 32997),
    I(1, "&Micrometer", 33057),
    I(1, "E&xternal...", 57856),
    S(1),
    I(1, "&Select", 32998),
    I(1, "Sele&ct All\tCtrl+A", 32999),
    I(1, "&Delete\tDEL", 33000),
    I(1, "Propert&ies", 33001),
    S(1),
    I(1, "M&ove to Uppermost", 33002),
    I(1, "Mo&ve to Lowermost", 33003),
    I(1, "Move &Up", 33004),
    I(1, "Move Do&wn", 33005),
    S(1),
    I(1, "&Burn into Image", 33006),

    P(0, "&Window"),
    I(1, "&Cascade", 57650),
    I(1, "Tile &Horizontally", 57651),
    I(1, "Tile &Vertically", 57652),
    I(1, "&Arrange Icons", 57649),

    P(0, "&Help"),
    I(1, "&Settings...", 32971),
    S(1),
    I(1, "&Manual", 32969),
    I(1, "&Online Help", 32970),
    S(1),
    I(1, "&About Vandrel Studio Plus...", 57664),
};

// Registered as IDR_MAINFRAME. It keeps part of kMenu129's File, Edit, View and Help popups with
// the same texts and command ids, leaving out the image and measurement menus entirely.
constexpr MenuLine kMenu128[] = {
    P(0, "&File"),
    I(1, "&New for Video Preview\tCtrl+N", 57600),
    I(1, "&Open...\tCtrl+O", 57601),
    S(1),
    I(1, "P&rint Setup...", 57606),
    S(1),
    I(1, "Recent File", 57616),
    S(1),
    I(1, "E&xit", 57665),

    P(0, "&Edit"),
    I(1, "&Undo\tCtrl+Z", 57643),
    I(1, "&Redo", 57644),
    S(1),
    I(1, "&Copy to Clipboard", 57634),

    P(0, "&View"),
    P(1, "Toolbars and Auxiliary Windows"),
    I(2, "Dummy", 32771),
    I(1, "&Status Bar", 59393),
    I(1, "Auxiliary Window &Captions", 32879),
    I(1, "&Image Window Tabs", 32946),

    P(0, "&Help"),
    I(1, "&Settings...", 32971),
    S(1),
    I(1, "&Manual", 32969),
    I(1, "&Online Help", 32970),
    S(1),
    I(1, "&About Vandrel Studio Plus...", 57664),
};

// Registered as IDR_TOOLBAR_MENU. Its one top-level popup is a container whose depth-1 popups list
// four toolbars and six auxiliary windows. The kOwners note on 32771 says this menu replaces the
// View menu's Dummy placeholder. Every id here has a Frame or Framework entry in kOwners, and the
// list ends with a separator line.
constexpr MenuLine kMenu131[] = {
    P(0, "DUMMY"),
    P(1, "Toolbars"),
    I(2, "Standard", 59392),
    I(2, "Image Processing", 32967),
    I(2, "Image Measurement", 32954),
    I(2, "Image Annotation", 33008),
    P(1, "Auxiliary Windows"),
    I(2, "Control Panel", 32980),
    I(2, "Help Desk", 32783),
    I(2, "Database", 32952),
    I(2, "Measurement Result", 32968),
    I(2, "Histogram", 33021),
    I(2, "Photometry", 33060),
    S(1),
    I(1, "Simple Mode", 33069),
    I(1, "Enable All", 33070),
    S(1),
    I(1, "User Toolbar 1", 32772),
    I(1, "User Toolbar 2", 32773),
    I(1, "User Toolbar 3", 32774),
    I(1, "User Toolbar 4", 32775),
    I(1, "User Toolbar 5", 32776),
    I(1, "User Toolbar 6", 32777),
    I(1, "User Toolbar 7", 32778),
    I(1, "User Toolbar 8", 32779),
    I(1, "User Toolbar 9", 32780),
    I(1, "User Toolbar 10", 32781),
    S(1),
};

// Registered as IDR_TAB_MENU. Save and Save As reuse the File menu's ids 57603 and 57604, and Tabs
// reuses 32946 from View's Image Window Tabs item. Close has its own id, 32882, owned by the
// Frame, instead of the File menu's 57602.
constexpr MenuLine kMenu157[] = {
    P(0, "Tab"),
    I(1, "Close", 32882),
    I(1, "Save", 57603),
    I(1, "Save As", 57604),
    S(1),
    I(1, "Tab Icons", 32884),
    S(1),
    I(1, "Tabs on Top", 32886),
    I(1, "Tabs at Bottom", 32888),
    S(1),
    I(1, "Tabs", 32946),
};

// Registered as IDR_FIELD_MENU. It repeats the Field menu's clear and move commands under the same
// ids, 32870, 32872, 32866 and 32868, all of which kOwners gives to the Frame.
constexpr MenuLine kMenu107[] = {
    P(0, "Field Group"),
    I(1, "Clear", 32870),
    I(1, "Clear All", 32872),
    S(1),
    I(1, "Move Up", 32866),
    I(1, "Move Down", 32868),
};

// Binds each resource id to its line array. FindMenuResource scans this array in order, so a
// duplicated id would only ever find its first entry.
constexpr MenuResource kMenus[] = {
    {IDR_MAINFRAME, kMenu128}, {IDR_TESKTYPE, kMenu129}, {IDR_TOOLBAR_MENU, kMenu131},
    {IDR_TAB_MENU, kMenu157},  {IDR_FIELD_MENU, kMenu107},
};

// Button command ids in display order, with 0 entries between groups. Every nonzero id in these
// four toolbars and in the menu-image strip has an entry in kOwners.
constexpr uint32_t kToolbarStandard[] = {33053, 0,     57601, 57603, 0,     32819, 32822,
                                         32820, 32823, 0,     32857, 0,     57643, 57644,
                                         0,     32891, 32885, 32887, 32889, 32890, 32892,
                                         0,     57650, 57651, 57652, 0,     32969};
// Holds field navigation, panorama and multi-focus, mirror, rotate, correction, copy and the three
// fluorescent modes, under the ids of the matching kMenu129 items.
constexpr uint32_t kToolbarProcessing[] = {33010, 33011, 33012, 33013, 33014, 0,     32797,
                                           32796, 32798, 0,     32849, 32850, 32851, 0,
                                           32811, 32950, 33009, 57634, 0,     33030, 33031,
                                           33032};
// Follows the Measure menu's tool order, then adds the grid line and circle, clear, abort and
// calibrate, but not the grid and measure options.
constexpr uint32_t kToolbarMeasurement[] = {32847, 32846, 32873, 32845, 32843, 32844, 32840, 32842,
                                            0,     32834, 32836, 0,     32848, 32975, 0,     32861};
// Follows the Annotate menu from Enable Hand Tool through Burn into Image, leaving out only
// External (57856) and Properties (33001).
constexpr uint32_t kToolbarAnnotation[] = {33007, 0,     32991, 32992, 32993, 32994, 32995, 32996,
                                           32997, 33057, 0,     32998, 32999, 33000, 0,     33002,
                                           33003, 33004, 33005, 0,     33006};
// Pictures for menu items only; the bar itself is never shown.
constexpr uint32_t kMenuImages[] = {32770, 32962, 32963, 32964, 32961,
                                    32965, 33033, 33034, 33035};

// Pairs each toolbar resource id with a display name and its button ids. The first four names
// match the items in kMenu131's Toolbars popup.
constexpr ToolbarResource kToolbars[] = {
    {IDR_TOOLBAR_STANDARD, "Standard", kToolbarStandard},
    {IDR_TOOLBAR_PROCESSING, "Image Processing", kToolbarProcessing},
    {IDR_TOOLBAR_MEASUREMENT, "Image Measurement", kToolbarMeasurement},
    {IDR_TOOLBAR_ANNOTATION, "Image Annotation", kToolbarAnnotation},
    {IDR_MENU_IMAGES, "Menu Images", kMenuImages},
};

// Maps key texts to command ids, and several keys may share one id: Ctrl+C and Ctrl+Insert both
// give 57634, and Ctrl+Z and Alt+Backspace both give 57643. Ids 33022, 32985 and 57635 are bound
// here but listed in kOwners as having no handler.
constexpr Accelerator kAccelerators[] = {
    {"Ctrl+A", 32999},  {"Ctrl+C", 57634},    {"Ctrl+E", 33022},    {"Ctrl+G", 32857},
    {"Ctrl+N", 57600},  {"Ctrl+O", 57601},    {"Ctrl+P", 57607},    {"Ctrl+S", 57603},
    {"Alt+Backspace", 57643}, {"Delete", 33000}, {"Shift+Delete", 57635}, {"Escape", 33053},
    {"F6", 57680},      {"Shift+F6", 57681},  {"Ctrl+Insert", 57634}, {"Ctrl+W", 32985},
    {"Ctrl+Z", 57643},
};

using O = CommandOwner;
// E covers a single id and R covers the inclusive range a..b, each with a real owner. N gives a
// range the owner None together with a reason text, used for ids that appear in the resources but
// have no command.
constexpr CommandOwnerEntry E(uint32_t id, O o) { return {id, id, o, nullptr}; }
constexpr CommandOwnerEntry R(uint32_t a, uint32_t b, O o) { return {a, b, o, nullptr}; }
constexpr CommandOwnerEntry N(uint32_t a, uint32_t b, const char* why) {
  return {a, b, O::None, why};
}

// Sorted by id; FindCommandOwner relies on it.
constexpr CommandOwnerEntry kOwners[] = {
    R(32000, 32063, O::Frame),  // Language popup
    N(32770, 32770, "picture of the menu-image strip; no command"),
    N(32771, 32771, "placeholder replaced by the toolbar menu when its popup opens"),
    R(32772, 32781, O::Framework),  // user-defined toolbars of the docking layer
    E(32783, O::Frame),
    E(32796, O::View), E(32797, O::View), E(32798, O::View),
    E(32800, O::View),
    E(32811, O::Doc), E(32812, O::Doc), E(32813, O::Doc), E(32814, O::Doc),
    E(32816, O::Doc), E(32818, O::Doc),
    R(32819, 32824, O::Doc),
    E(32826, O::Doc), E(32828, O::Doc), E(32830, O::Doc), E(32832, O::Doc),
    E(32834, O::View), E(32836, O::View), E(32838, O::View), E(32840, O::View),
    R(32842, 32847, O::View),
    R(32848, 32851, O::View),
    E(32852, O::Frame), E(32853, O::Frame),
    E(32855, O::View), E(32857, O::View), E(32861, O::View),
    E(32862, O::Frame),
    E(32864, O::Doc),
    E(32865, O::Frame), E(32866, O::Frame), E(32868, O::Frame), E(32870, O::Frame),
    E(32872, O::Frame),
    E(32873, O::View),
    E(32875, O::App),
    E(32877, O::View),
    E(32879, O::Frame), E(32881, O::Frame), E(32882, O::Frame), E(32884, O::Frame),
    E(32885, O::View), E(32886, O::Frame), E(32887, O::View), E(32888, O::Frame),
    E(32889, O::View), E(32890, O::View), E(32891, O::View), E(32892, O::View),
    E(32896, O::View),
    E(32914, O::View),
    E(32944, O::View), E(32946, O::Frame), E(32948, O::Doc), E(32949, O::Doc),
    E(32950, O::View),
    E(32952, O::Frame),
    E(32953, O::Database),
    E(32954, O::Frame),
    E(32955, O::Database), E(32956, O::Database),
    R(32961, 32965, O::Frame),
    E(32967, O::Frame), E(32968, O::Frame),
    E(32969, O::App), E(32970, O::App), E(32971, O::App), E(32972, O::App), E(32973, O::App),
    E(32974, O::App),
    E(32975, O::View), E(32976, O::View),
    E(32979, O::App),
    E(32980, O::Frame),
    N(32985, 32985, "accelerator Ctrl+W; no class answers it"),
    E(32986, O::Frame),
    E(32987, O::View),
    R(32988, 32990, O::Frame),
    R(32991, 33007, O::View),
    E(33008, O::Frame),
    E(33009, O::View), E(33010, O::View), E(33011, O::View),
    E(33012, O::Frame), E(33013, O::Frame),
    E(33014, O::View), E(33015, O::View),
    E(33016, O::Frame),
    E(33018, O::Doc), E(33019, O::Doc), E(33020, O::Doc),
    E(33021, O::Frame),
    N(33022, 33022, "accelerator Ctrl+E; no class answers it"),
    E(33025, O::App),
    E(33026, O::View),
    E(33028, O::App),
    E(33029, O::Frame),
    R(33030, 33032, O::View),
    R(33033, 33035, O::App),
    E(33048, O::View),
    E(33049, O::Frame),
    E(33050, O::App),
    E(33051, O::Frame), E(33052, O::Frame), E(33053, O::Frame), E(33055, O::Frame),
    E(33057, O::View),
    E(33058, O::App), E(33059, O::App),
    E(33060, O::Frame),
    R(33061, 33068, O::Doc),
    E(33069, O::Frame), E(33070, O::Frame),
    E(57600, O::App), E(57601, O::App), E(57602, O::Framework),
    E(57603, O::Doc), E(57604, O::Doc),
    E(57606, O::App),
    E(57607, O::View), E(57609, O::View),
    R(57616, 57619, O::App),  // the recent-file list's four entries
    E(57634, O::Doc),
    N(57635, 57635, "accelerator Shift+Delete; no class answers it"),
    E(57643, O::Doc), E(57644, O::Doc),
    R(57649, 57652, O::Framework),
    E(57664, O::App), E(57665, O::Framework),
    E(57680, O::Framework), E(57681, O::Framework),
    E(57856, O::View),
    E(59392, O::Framework), E(59393, O::Framework),
};

}  // namespace

// The spans view namespace-scope constexpr arrays, which have static storage, so they stay valid
// for the whole program.
std::span<const MenuResource> MenuResources() { return kMenus; }

// Scans the five menus in order and returns nullptr for an id with no menu.
const MenuResource* FindMenuResource(uint32_t id) {
  for (const auto& m : kMenus)
    if (m.id == id) return &m;
  return nullptr;
}

std::span<const ToolbarResource> ToolbarResources() { return kToolbars; }
std::span<const Accelerator> MainAccelerators() { return kAccelerators; }
std::span<const CommandOwnerEntry> CommandOwners() { return kOwners; }

// Needs kOwners sorted by first with no overlapping ranges; otherwise an id inside an earlier
// range could be hidden by a later entry. An N entry is still returned, so a non-null result can
// have owner None.
const CommandOwnerEntry* FindCommandOwner(uint32_t id) {
  const auto* end = std::end(kOwners);
  // Finds the first entry that starts after id, so the entry before it is the last one starting at
  // or before id.
  const auto* it = std::upper_bound(std::begin(kOwners), end, id,
                                    [](uint32_t v, const CommandOwnerEntry& e) { return v < e.first; });
  // Any id below 32000, the smallest first, stops at the beginning and has no owner.
  if (it == std::begin(kOwners)) return nullptr;
  --it;
  // The candidate matches only when id is within its last. For example, 32820 falls back to
  // R(32819, 32824) and is found as Doc, while 32817 falls back to E(32816) and returns nullptr.
  return id <= it->last ? it : nullptr;
}

}  // namespace tesk::res
