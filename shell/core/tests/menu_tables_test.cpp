// The menus and accelerators as the user meets them: every item's place, text, command id
// and the class that answers it, written out here and compared with the resource data, so
// that two commands swapped between mirrored items (Vertical and Horizontal, More and
// Less) or a command moved to another class fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "resources/ui_data.h"
#include "shell/core/menu_model.h"

namespace tesk {
namespace {

using res::CommandOwner;
// Short aliases so each Row below fits on one line; each one names the matching res::CommandOwner
// enumerator.
constexpr CommandOwner App = CommandOwner::App, Frame = CommandOwner::Frame, Doc = CommandOwner::Doc,
                       View = CommandOwner::View, Framework = CommandOwner::Framework,
                       None = CommandOwner::None;

// One expected menu item or accelerator. It holds the item's place, its visible text with the &
// mnemonic and any tab-separated shortcut, the command id it sends, and the class the command
// table says answers it.
struct Row {
  const char* path;  // popups from the menu bar down, " > " between them
  const char* text;
  uint32_t id;
  CommandOwner owner;
};

// Flattens an item into one comparable line such as "&File > LUT | &Apply | 33033 | App", so a
// mismatch prints both sides in full. kNames is indexed by the owner's numeric value, so its
// entries must follow the order of CommandOwner's enumerators. That order includes Histogram and
// Database, which no row here uses.
std::string Describe(const std::string& path, const std::string& text, uint32_t id, CommandOwner owner) {
  static const char* const kNames[] = {"App", "Frame", "Doc", "View", "Histogram", "Database", "Framework", "None"};
  return path + " | " + text + " | " + std::to_string(id) + " | " + kNames[static_cast<int>(owner)];
}

// Converts the hand-written rows into the same string form that Actual produces, keeping their
// order.
std::vector<std::string> Expected(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(Describe(r.path, r.text, r.id, r.owner));
  return out;
}

// Every item of the menu in order (separators left out), with the owner the command table
// gives; an id the table does not know shows as "unowned".
std::vector<std::string> Actual(uint32_t resource) {
  std::vector<std::string> out;
  // A menu that fails to load gives an empty list. ExpectSame then reports each expected item
  // against "(none)".
  const auto menu = LoadMenuResource(resource);
  if (!menu) return out;
  // A recursive generic lambda, which receives itself as its first argument because a lambda
  // cannot name itself. Popups add their text to the path and are walked into, and plain items are
  // recorded. Any other kind, such as a separator, is skipped.
  auto walk = [&](auto&& self, const MenuNode& node, const std::string& path) -> void {
    for (const MenuNode& item : node.items) {
      const std::string text = item.text.toStdString();
      if (item.kind == MenuNode::Kind::Popup) {
        // A top-level popup starts the path without a leading separator, giving "&File" and then
        // "&File > LUT" one level down.
        self(self, item, path.empty() ? text : path + " > " + text);
      } else if (item.kind == MenuNode::Kind::Item) {
        // An id the command table does not list is written with "unowned" in place of an owner
        // name. It then differs from every Row, because each Row carries a named owner.
        const res::CommandOwnerEntry* owner = res::FindCommandOwner(item.id);
        out.push_back(owner ? Describe(path, text, item.id, owner->owner)
                            : path + " | " + text + " | " + std::to_string(item.id) + " | unowned");
      }
    }
  };
  // The walk starts at the root with an empty path, so items directly under the root would show an
  // empty path column.
  walk(walk, *menu, "");
  return out;
}

// Compares position by position up to the longer list, padding the shorter list with "(none)".
// Each differing index is its own failure, so one inserted item shows as a run of shifted
// mismatches from that index on. Items missing at the end show as "(none)" on one side.
void ExpectSame(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  const size_t n = std::max(actual.size(), expected.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string a = i < actual.size() ? actual[i] : "(none)";
    const std::string e = i < expected.size() ? expected[i] : "(none)";
    // The index goes into the message so the failing item can be found in the table by counting
    // rows.
    EXPECT_EQ(a, e) << "item " << i;
  }
}

// The full menu bar of an image window, in the order the walk visits it. Ids need not rise with
// position: Vertical is 32797 and Horizontal 32796, and More Intensity is 32819 against Less
// Intensity 32822. A swap of these ids in the resource data changes the strings at those exact
// indexes.
const std::vector<Row> kImageWindowMenu = {
    {"&File", "&New for Video Preview\tCtrl+N", 57600, App},
    {"&File", "&Open...\tCtrl+O", 57601, App},
    {"&File", "&Close", 57602, Framework},
    {"&File", "Close All &Images", 33058, App},
    {"&File", "&Save\tCtrl+S", 57603, Doc},
    {"&File", "Save &As...", 57604, Doc},
    {"&File", "&JPEG Options...", 33028, App},
    {"&File", "P&rint Setup...", 57606, App},
    {"&File", "Print Image La&yout...", 32875, App},
    {"&File", "Print Pre&view", 57609, View},
    {"&File", "&Print...\tCtrl+P", 57607, View},
    {"&File", "Select Ca&mera...", 32986, Frame},
    {"&File", "&Toggle Preview", 32855, View},
    {"&File", "&Bitmap Overlay...", 33059, App},
    {"&File", "Capt&ure\tCtrl+G", 32857, View},
    {"&File > LUT", "&Apply", 33033, App},
    {"&File > LUT", "&Reset", 33034, App},
    {"&File > LUT", "&Define...", 33035, App},
    {"&File > Fluorescent Special", "&3-Channel", 33030, View},
    {"&File > Fluorescent Special", "Green &Red", 33031, View},
    {"&File > Fluorescent Special", "Green &Blue", 33032, View},
    {"&File", "&Export Presets...", 33055, Frame},
    {"&File > TWAIN", "&Select Source...", 33051, Frame},
    {"&File > TWAIN", "&Acquire...", 33052, Frame},
    {"&File", "Recent File", 57616, App},
    {"&File", "E&xit", 57665, Framework},

    {"&Edit", "&Undo\tCtrl+Z", 57643, Doc},
    {"&Edit", "&Redo", 57644, Doc},
    {"&Edit", "&Copy to Clipboard", 57634, Doc},

    {"&View > Toolbars and Auxiliary Windows", "Dummy", 32771, None},
    {"&View", "&Status Bar", 59393, Framework},
    {"&View", "Auxiliary Window &Captions", 32879, Frame},
    {"&View", "&Image Window Tabs", 32946, Frame},
    {"&View", "Image &Window Size...", 33026, View},
    {"&View", "O&verlay", 32896, View},
    {"&View", "&Overlay Color...", 32877, View},
    {"&View", "Overlay Si&ze...", 32987, View},
    {"&View", "C&entre", 32891, View},
    {"&View > Corner", "&Top Left", 32885, View},
    {"&View > Corner", "Top &Right", 32887, View},
    {"&View > Corner", "&Bottom Left", 32889, View},
    {"&View > Corner", "Bottom R&ight", 32890, View},
    {"&View", "&Fit to Window", 32892, View},
    {"&View", "Zoom &Preview...", 32800, View},
    {"&View", "F&ull Screen", 33053, Frame},
    {"&View", "Screen &Gamma...", 32979, App},

    {"&Database", "&Store...", 32962, Frame},
    {"&Database", "&Load", 32963, Frame},
    {"&Database", "&Delete", 32964, Frame},
    {"&Database", "&Refresh", 32961, Frame},

    {"F&ield", "&Open", 32988, Frame},
    {"F&ield", "&Save", 32881, Frame},
    {"F&ield", "&Import", 32989, Frame},
    {"F&ield", "&Export", 32990, Frame},
    {"F&ield", "&Append", 32864, Doc},
    {"F&ield", "&Load", 32865, Frame},
    {"F&ield", "Move &Up", 32866, Frame},
    {"F&ield", "Move &Down", 32868, Frame},
    {"F&ield", "&Clear", 32870, Frame},
    {"F&ield", "Clea&r All", 32872, Frame},
    {"F&ield", "Show &Previous", 33010, View},
    {"F&ield", "Show Nex&t", 33011, View},
    {"F&ield > Panorama", "&Portrait", 33013, Frame},
    {"F&ield > Panorama", "&Landscape", 33012, Frame},
    {"F&ield > Panorama", "&Matrix", 33049, Frame},
    {"F&ield > Panorama", "&Options...", 33050, App},
    {"F&ield", "&Multi-Focus Composition...", 33014, View},
    {"F&ield > Vector Arithmetic", "Co&mbine Interactively...", 33048, View},
    {"F&ield > Vector Arithmetic", "&Combine", 33016, Frame},
    {"F&ield > Vector Arithmetic", "&Split", 33020, Doc},
    {"F&ield > Vector Arithmetic", "Su&btract", 33018, Doc},
    {"F&ield > Vector Arithmetic", "Di&vide", 33019, Doc},
    {"F&ield > Vector Arithmetic", "M&ax", 32852, Frame},
    {"F&ield > Vector Arithmetic", "M&in", 32853, Frame},
    {"F&ield > Vector Arithmetic", "Av&erage", 32862, Frame},

    {"&Adjust", "Image &Gamma...", 32976, View},
    {"&Adjust", "Image &Temperature...", 33029, Frame},
    {"&Adjust", "Area Based &White Balance...", 32950, View},
    {"&Adjust", "&Interactive...", 32944, View},
    {"&Adjust > More", "&Intensity", 32819, Doc},
    {"&Adjust > More", "&Saturation", 32820, Doc},
    {"&Adjust > More", "&Hue", 32821, Doc},
    {"&Adjust > Less", "&Intensity", 32822, Doc},
    {"&Adjust > Less", "&Saturation", 32823, Doc},
    {"&Adjust > Less", "&Hue", 32824, Doc},
    {"&Adjust", "I&ncrements...", 32972, App},
    {"&Adjust > Mirror", "&Vertical", 32797, View},
    {"&Adjust > Mirror", "&Horizontal", 32796, View},
    {"&Adjust > Mirror", "&Diagonal", 32798, View},
    {"&Adjust > Rotate", "Counterclock&wise 90 degrees", 32849, View},
    {"&Adjust > Rotate", "&Clockwise 90 degrees ", 32850, View},
    {"&Adjust > Rotate", "180 &degrees", 32851, View},
    {"&Adjust", "M&agnifications && Units...", 32914, View},

    {"Enhan&ce", "&Flatfield Correction", 32811, Doc},
    {"Enhan&ce", "Flatfield &Correction Options...", 32973, App},
    {"Enhan&ce", "&Denoise", 32818, Doc},
    {"Enhan&ce", "&Remove Bad Pixels", 32826, Doc},
    {"Enhan&ce", "&Unsharp", 32816, Doc},
    {"Enhan&ce", "Uns&harp Options...", 32974, App},
    {"Enhan&ce", "&Max Contrast", 32812, Doc},
    {"Enhan&ce", "&Sketch", 32828, Doc},
    {"Enhan&ce", "Adaptive &Edge Emphasis", 32814, Doc},
    {"Enhan&ce", "E&qualization", 32813, Doc},
    {"Enhan&ce", "&Amplitude Depletion", 32949, Doc},
    {"Enhan&ce", "Dar&kfield", 32948, Doc},
    {"Enhan&ce > Photometric Transform", "&Monochrome", 32830, Doc},
    {"Enhan&ce > Photometric Transform", "&Negative", 32832, Doc},
    {"Enhan&ce", "Spherical A&berration Correction", 33009, View},
    {"Enhan&ce", "Spherical Aberration Correc&tion Options...", 33015, View},

    {"&Measure", "Cal&iper", 32847, View},
    {"&Measure", "Area Peri&meter", 32846, View},
    {"&Measure", "Pol&ygon", 32873, View},
    {"&Measure", "Circle from &3 Points", 32845, View},
    {"&Measure", "A&ngle", 32843, View},
    {"&Measure", "&Polyline", 32844, View},
    {"&Measure", "&Light Density", 32840, View},
    {"&Measure", "&Counting", 32842, View},
    {"&Measure > Grid", "&Line", 32834, View},
    {"&Measure > Grid", "&Circle", 32836, View},
    {"&Measure", "Grid &Options...", 32838, View},
    {"&Measure", "Clea&r Measurements", 32848, View},
    {"&Measure", "&Abort", 32975, View},
    {"&Measure", "Cali&brate...", 32861, View},
    {"&Measure", "Meas&ure Options...", 33025, App},

    {"M&orphology", "&Erode", 33061, Doc},
    {"M&orphology", "&Dilate", 33062, Doc},
    {"M&orphology", "&Fill", 33063, Doc},
    {"M&orphology", "&Gradient", 33064, Doc},
    {"M&orphology", "Convex &Hull", 33067, Doc},
    {"M&orphology", "Bounding &Circle", 33068, Doc},
    {"M&orphology", "Bounding &Rectangle", 33066, Doc},
    {"M&orphology", "Equivalent E&llipse", 33065, Doc},

    {"A&nnotate", "E&nable Hand Tool", 33007, View},
    {"A&nnotate", "&Line", 32991, View},
    {"A&nnotate", "&Rectangle", 32992, View},
    {"A&nnotate", "Round Rectan&gle", 32993, View},
    {"A&nnotate", "&Ellipse", 32994, View},
    {"A&nnotate", "&Polygon", 32995, View},
    {"A&nnotate", "&Arrow", 32996, View},
    {"A&nnotate", "&Text", 32997, View},
    {"A&nnotate", "&Micrometer", 33057, View},
    {"A&nnotate", "E&xternal...", 57856, View},
    {"A&nnotate", "&Select", 32998, View},
    {"A&nnotate", "Sele&ct All\tCtrl+A", 32999, View},
    {"A&nnotate", "&Delete\tDEL", 33000, View},
    {"A&nnotate", "Propert&ies", 33001, View},
    {"A&nnotate", "M&ove to Uppermost", 33002, View},
    {"A&nnotate", "Mo&ve to Lowermost", 33003, View},
    {"A&nnotate", "Move &Up", 33004, View},
    {"A&nnotate", "Move Do&wn", 33005, View},
    {"A&nnotate", "&Burn into Image", 33006, View},

    {"&Window", "&Cascade", 57650, Framework},
    {"&Window", "Tile &Horizontally", 57651, Framework},
    {"&Window", "Tile &Vertically", 57652, Framework},
    {"&Window", "&Arrange Icons", 57649, Framework},

    {"&Help", "&Settings...", 32971, App},
    {"&Help", "&Manual", 32969, App},
    {"&Help", "&Online Help", 32970, App},
    {"&Help", "&About Vandrel Studio Plus...", 57664, App},
};

// IDR_TESKTYPE is the menu resource held against the full image-window table.
TEST(MenuTables, ImageWindowMenu) { ExpectSame(Actual(res::IDR_TESKTYPE), Expected(kImageWindowMenu)); }

// The subset that works without an image window, in the order of the full menu.
TEST(MenuTables, MainFrameMenu) {
  // These rows repeat the text, ids and owners of the matching rows of kImageWindowMenu. An item
  // that the resource adds or drops here shows as a shifted mismatch.
  const std::vector<Row> rows = {
      {"&File", "&New for Video Preview\tCtrl+N", 57600, App},
      {"&File", "&Open...\tCtrl+O", 57601, App},
      {"&File", "P&rint Setup...", 57606, App},
      {"&File", "Recent File", 57616, App},
      {"&File", "E&xit", 57665, Framework},
      {"&Edit", "&Undo\tCtrl+Z", 57643, Doc},
      {"&Edit", "&Redo", 57644, Doc},
      {"&Edit", "&Copy to Clipboard", 57634, Doc},
      {"&View > Toolbars and Auxiliary Windows", "Dummy", 32771, None},
      {"&View", "&Status Bar", 59393, Framework},
      {"&View", "Auxiliary Window &Captions", 32879, Frame},
      {"&View", "&Image Window Tabs", 32946, Frame},
      {"&Help", "&Settings...", 32971, App},
      {"&Help", "&Manual", 32969, App},
      {"&Help", "&Online Help", 32970, App},
      {"&Help", "&About Vandrel Studio Plus...", 57664, App},
  };
  ExpectSame(Actual(res::IDR_MAINFRAME), Expected(rows));
}

// Each context menu resource has a single top popup whose title (DUMMY, Tab, Field Group) becomes
// the first path segment, because Actual walks from the root as it does for a menu bar.
TEST(MenuTables, ContextMenus) {
  // The named toolbars and auxiliary windows are answered by Frame, while Standard and the ten
  // User Toolbar items go to Framework, ids 32772 to 32781 in order.
  const std::vector<Row> toolbarMenu = {
      {"DUMMY > Toolbars", "Standard", 59392, Framework},
      {"DUMMY > Toolbars", "Image Processing", 32967, Frame},
      {"DUMMY > Toolbars", "Image Measurement", 32954, Frame},
      {"DUMMY > Toolbars", "Image Annotation", 33008, Frame},
      {"DUMMY > Auxiliary Windows", "Control Panel", 32980, Frame},
      {"DUMMY > Auxiliary Windows", "Help Desk", 32783, Frame},
      {"DUMMY > Auxiliary Windows", "Database", 32952, Frame},
      {"DUMMY > Auxiliary Windows", "Measurement Result", 32968, Frame},
      {"DUMMY > Auxiliary Windows", "Histogram", 33021, Frame},
      {"DUMMY > Auxiliary Windows", "Photometry", 33060, Frame},
      {"DUMMY", "Simple Mode", 33069, Frame},
      {"DUMMY", "Enable All", 33070, Frame},
      {"DUMMY", "User Toolbar 1", 32772, Framework},
      {"DUMMY", "User Toolbar 2", 32773, Framework},
      {"DUMMY", "User Toolbar 3", 32774, Framework},
      {"DUMMY", "User Toolbar 4", 32775, Framework},
      {"DUMMY", "User Toolbar 5", 32776, Framework},
      {"DUMMY", "User Toolbar 6", 32777, Framework},
      {"DUMMY", "User Toolbar 7", 32778, Framework},
      {"DUMMY", "User Toolbar 8", 32779, Framework},
      {"DUMMY", "User Toolbar 9", 32780, Framework},
      {"DUMMY", "User Toolbar 10", 32781, Framework},
  };
  // Tabs sends 32946, the same id as Image Window Tabs in the View menu, so both items drive one
  // command. Save and Save As reuse the File menu ids and go to Doc.
  const std::vector<Row> tabMenu = {
      {"Tab", "Close", 32882, Frame},          {"Tab", "Save", 57603, Doc},
      {"Tab", "Save As", 57604, Doc},          {"Tab", "Tab Icons", 32884, Frame},
      {"Tab", "Tabs on Top", 32886, Frame},    {"Tab", "Tabs at Bottom", 32888, Frame},
      {"Tab", "Tabs", 32946, Frame},
  };
  // These are the ids of the Field menu's Clear, Clear All, Move Up and Move Down, listed here in
  // the popup's own order rather than the Field menu's.
  const std::vector<Row> fieldMenu = {
      {"Field Group", "Clear", 32870, Frame},
      {"Field Group", "Clear All", 32872, Frame},
      {"Field Group", "Move Up", 32866, Frame},
      {"Field Group", "Move Down", 32868, Frame},
  };
  {
    // SCOPED_TRACE labels any failure with the resource that was being compared, since all three
    // use the same string form.
    SCOPED_TRACE("toolbar menu");
    ExpectSame(Actual(res::IDR_TOOLBAR_MENU), Expected(toolbarMenu));
  }
  {
    SCOPED_TRACE("tab menu");
    ExpectSame(Actual(res::IDR_TAB_MENU), Expected(tabMenu));
  }
  {
    SCOPED_TRACE("Field Group menu");
    ExpectSame(Actual(res::IDR_FIELD_MENU), Expected(fieldMenu));
  }
}

// Key to command, and who answers it: Ctrl+E and Ctrl+W reach no handler and do nothing.
TEST(MenuTables, MainWindowAccelerators) {
  // Rows follow the order MainAccelerators returns, with an empty path and the key name in the
  // text column. Several keys share a command: Ctrl+C and Ctrl+Insert both send 57634, and Ctrl+Z
  // and Alt+Backspace both send 57643. Escape sends the Full Screen id 33053, and Shift+Delete is
  // a third key whose owner is None.
  const std::vector<Row> rows = {
      {"", "Ctrl+A", 32999, View},         {"", "Ctrl+C", 57634, Doc},
      {"", "Ctrl+E", 33022, None},         {"", "Ctrl+G", 32857, View},
      {"", "Ctrl+N", 57600, App},          {"", "Ctrl+O", 57601, App},
      {"", "Ctrl+P", 57607, View},         {"", "Ctrl+S", 57603, Doc},
      {"", "Alt+Backspace", 57643, Doc},   {"", "Delete", 33000, View},
      {"", "Shift+Delete", 57635, None},   {"", "Escape", 33053, Frame},
      {"", "F6", 57680, Framework},        {"", "Shift+F6", 57681, Framework},
      {"", "Ctrl+Insert", 57634, Doc},     {"", "Ctrl+W", 32985, None},
      {"", "Ctrl+Z", 57643, Doc},
  };
  std::vector<std::string> actual;
  // Accelerators are a flat table rather than a menu tree, so they are described directly instead
  // of through Actual. The unowned form here has no leading empty path column, unlike Describe's
  // output.
  for (const res::Accelerator& a : res::MainAccelerators()) {
    const res::CommandOwnerEntry* owner = res::FindCommandOwner(a.id);
    actual.push_back(owner ? Describe("", a.key, a.id, owner->owner)
                           : std::string(a.key) + " | " + std::to_string(a.id) + " | unowned");
  }
  ExpectSame(actual, Expected(rows));
}

}  // namespace
}  // namespace tesk
