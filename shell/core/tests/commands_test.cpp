/*
 * Tests how a command id is routed through an ordered chain of command maps, and checks the
 * built-in menu, toolbar, accelerator, owner and string resources against one another.
 * RouteCommand and RouteUpdate walk a CommandRoute of view, document, child, frame and application
 * maps in that order, skipping null entries, and the first map that holds a handler for the id
 * decides. The resource tests collect every menu and toolbar id. Each one must have an entry in a
 * sorted owner table whose ranges do not overlap. Each owned id must also have a built-in string
 * that carries both a prompt and a tooltip line.
 */
#include "shell/core/commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "resources/builtin_texts.h"
#include "resources/ui_data.h"
#include "shell/core/language.h"
#include "shell/core/menu_model.h"

namespace tesk {
namespace {

// kFlatfield and kSettings are each registered on two maps below, so the routing test can show an
// earlier map shadowing a later one.
constexpr uint32_t kFlatfield = 32811;  // a document command
constexpr uint32_t kCaliper = 32847;    // a view command
constexpr uint32_t kSettings = 32971;   // an application command

// Records each handler call as "who:id" in call order, so one comparison checks both which maps
// answered and in what sequence across several RouteCommand calls.
struct Trace {
  std::vector<std::string> calls;
  CommandMap::Handler Record(std::string who) {
    // The lambda captures this, so the Trace must outlive every map that holds one of its
    // handlers; here both live in the same test scope.
    return [this, who](uint32_t id) { calls.push_back(who + ":" + std::to_string(id)); };
  }
};

TEST(CommandRouting, FirstMapOnThePathHandlesTheCommand) {
  Trace t;
  // child gets no handlers and stays on the route to show that an empty map passes the command on
  // to the next one.
  CommandMap view, doc, child, frame, app;
  view.On(kSettings, t.Record("view"));
  app.On(kSettings, t.Record("app"));
  doc.On(kFlatfield, t.Record("doc"));
  app.On(kFlatfield, t.Record("app"));
  // The range is inclusive at both ends as the checks below show: 32005 reaches frame, while
  // 32064, one past the end, is refused.
  frame.OnRange(32000, 32063, t.Record("frame"));

  const CommandRoute route{&view, &doc, &child, &frame, &app};
  // kSettings is in view and app, and view comes first, so only "view" is recorded; kFlatfield
  // passes view and stops at doc; 32005 passes view, doc and child before frame's range takes it.
  EXPECT_TRUE(RouteCommand(route, kSettings));
  EXPECT_TRUE(RouteCommand(route, kFlatfield));
  EXPECT_TRUE(RouteCommand(route, 32005));
  // No map names 32064, so RouteCommand returns false and the trace gains no entry.
  EXPECT_FALSE(RouteCommand(route, 32064));
  EXPECT_EQ(t.calls, (std::vector<std::string>{"view:32971", "doc:32811", "frame:32005"}));

  // Without an image window the application answers.
  t.calls.clear();
  // With the first three entries null, the route starts at frame, which has no kSettings handler,
  // so app answers.
  EXPECT_TRUE(RouteCommand(CommandRoute{nullptr, nullptr, nullptr, &frame, &app}, kSettings));
  EXPECT_EQ(t.calls, (std::vector<std::string>{"app:32971"}));
}

// When the first map that knows the id has an update handler, that handler sets the state;
// otherwise the command counts as enabled only if some map on the route has a command handler for
// it.
TEST(CommandRouting, StateComesFromTheFirstUpdateHandlerOrTheHandlersPresence) {
  CommandMap view, doc, frame, app;
  view.On(kCaliper, [](uint32_t) {});
  doc.On(kFlatfield, [](uint32_t) {});
  app.On(33033, [](uint32_t) {});
  bool haveCamera = false;
  // haveCamera is captured by reference, so setting it to true later changes the next RouteUpdate
  // without registering the handler again.
  app.OnUpdate(33033, [&](CmdUI& ui) {
    ui.Enable(haveCamera);
    // Calling SetCheck, even with false, marks the command checkable, which the later checkable
    // expectation relies on.
    ui.SetCheck(false);
  });
  frame.On(32886, [](uint32_t) {});
  // The second argument asks for radio style; the result is still expected to be enabled although
  // this handler never calls Enable.
  frame.OnUpdate(32886, [](CmdUI& ui) { ui.SetCheck(true, true); });

  const CommandRoute withImage{&view, &doc, nullptr, &frame, &app};
  const CommandRoute noImage{nullptr, nullptr, nullptr, &frame, &app};
  struct Case {
    const CommandRoute* route;
    uint32_t id;
    bool enabled;
  };
  // kCaliper and kFlatfield are enabled only while their view and doc maps are on the route; 33033
  // is disabled by its update handler even though app has a command handler; 12345 has no handler
  // anywhere.
  const Case cases[] = {
      {&withImage, kCaliper, true},  {&noImage, kCaliper, false}, {&withImage, kFlatfield, true},
      {&noImage, kFlatfield, false}, {&noImage, 33033, false},    {&withImage, 12345, false},
  };
  for (const auto& c : cases) EXPECT_EQ(RouteUpdate(*c.route, c.id).enabled, c.enabled) << c.id;
  haveCamera = true;
  EXPECT_TRUE(RouteUpdate(noImage, 33033).enabled);
  EXPECT_TRUE(RouteUpdate(noImage, 33033).checkable);
  const CmdUI radio = RouteUpdate(noImage, 32886);
  EXPECT_TRUE(radio.enabled && radio.checked && radio.radio);
  // A command that has only a plain handler and no update handler is enabled but not checkable.
  EXPECT_FALSE(RouteUpdate(withImage, kCaliper).checkable);
}

// --- the resource data -----------------------------------------------------------------

std::vector<std::pair<std::string, uint32_t>> EveryMenuAndToolbarId() {
  // Pairs each id with a label naming its menu resource or toolbar, so a failing expectation says
  // where the id came from.
  std::vector<std::pair<std::string, uint32_t>> ids;
  for (const auto& m : res::MenuResources()) {
    const auto menu = LoadMenuResource(m.id);
    ForEachMenuItem(*menu, [&](const MenuNode& item) { ids.emplace_back("menu " + std::to_string(m.id), item.id); });
  }
  for (const auto& t : res::ToolbarResources())
    for (uint32_t id : t.buttons)
      if (id) ids.emplace_back(std::string("toolbar ") + t.name, id);
  return ids;
}

TEST(Resources, EveryMenuAndToolbarIdHasItsStringAndAnOwnerOrAReason) {
  // No language file is loaded here, so the strings checked are the built-in ones.
  const LanguageModule lang(res::ID_LANGUAGE_FIRST, res::kMaxLanguages);
  const auto ids = EveryMenuAndToolbarId();
  // The lower bound keeps the loop from passing vacuously if collecting the ids silently returned
  // almost nothing.
  ASSERT_GT(ids.size(), 200u);
  for (const auto& [where, id] : ids) {
    QString text;
    const auto* owner = res::FindCommandOwner(id);
    ASSERT_NE(owner, nullptr) << where << " id " << id;
    // An id that no map owns needs only a reason text in its owner entry, not a translatable
    // string.
    if (owner->owner == res::CommandOwner::None) {
      EXPECT_NE(owner->reason, nullptr) << id;
      continue;
    }
    EXPECT_TRUE(lang.LoadLangString(id, text)) << where << " id " << id;
    EXPECT_FALSE(text.isEmpty()) << id;
    // Prompt and tooltip are stored as one string split at a newline, so a missing newline means
    // the command has no tooltip.
    EXPECT_TRUE(text.contains(u'\n')) << where << " id " << id << ": prompt without tooltip";
  }
  // Accelerators name commands that exist or say why not.
  for (const auto& a : res::MainAccelerators()) EXPECT_NE(res::FindCommandOwner(a.id), nullptr) << a.key;
}

// Each entry covers the inclusive range first..last, entries ascend with gaps allowed, and an
// entry carries a reason exactly when its owner is None.
TEST(Resources, OwnerTableIsSortedAndRangesDoNotOverlap) {
  const auto owners = res::CommandOwners();
  for (size_t i = 0; i < owners.size(); ++i) {
    EXPECT_LE(owners[i].first, owners[i].last);
    EXPECT_EQ(owners[i].owner == res::CommandOwner::None, owners[i].reason != nullptr) << owners[i].first;
    if (i) {
      // The strict comparison also forbids two neighbouring ranges from sharing a boundary id.
      EXPECT_LT(owners[i - 1].last, owners[i].first) << owners[i].first;
    }
  }
  EXPECT_EQ(res::FindCommandOwner(32031)->owner, res::CommandOwner::Frame);
  // 32785 falls in a gap between ranges, so the lookup returns null rather than the nearest entry.
  EXPECT_EQ(res::FindCommandOwner(32785), nullptr);
  EXPECT_EQ(res::FindCommandOwner(33022)->owner, res::CommandOwner::None);
  EXPECT_EQ(res::FindCommandOwner(32985)->owner, res::CommandOwner::None);
}

TEST(Resources, MenusHaveTheirPopups) {
  const std::pair<uint32_t, std::vector<QString>> cases[] = {
      {128, {"&File", "&Edit", "&View", "&Help"}},
      {129,
       {"&File", "&Edit", "&View", "&Database", "F&ield", "&Adjust", "Enhan&ce", "&Measure",
        "M&orphology", "A&nnotate", "&Window", "&Help"}},
      {131, {"DUMMY"}},
      {157, {"Tab"}},
      {107, {"Field Group"}},
  };
  for (const auto& [id, popups] : cases) {
    const auto menu = LoadMenuResource(id);
    ASSERT_TRUE(menu.has_value()) << id;
    std::vector<QString> got;
    for (const auto& item : menu->items) {
      // Every top-level item of these menus must be a popup; the captions are then compared in
      // order, accelerator ampersands included.
      EXPECT_EQ(item.kind, MenuNode::Kind::Popup) << id;
      got.push_back(item.text);
    }
    EXPECT_EQ(got, popups) << id;
  }
  // The About item of both frame menus is the last item of the last popup.
  for (uint32_t id : {128u, 129u}) {
    const auto menu = LoadMenuResource(id);
    // Reaching the last item of the last popup assumes both menus end with a non-empty popup.
    EXPECT_EQ(menu->items.back().items.back().id, 57664u);
  }
  EXPECT_FALSE(LoadMenuResource(999).has_value());
}

// Reads the built-in language file line by line and treats each line that starts with "ID" and has
// an '=' as a key; set::insert reports false for a key it has seen, so every repeat fails once.
TEST(Resources, BuiltInStringTableHasNoRepeatedKeys) {
  const QByteArray bytes = res::BuiltinLanguageFileBytes();
  ASSERT_FALSE(bytes.isEmpty());
  std::set<std::string> keys;
  for (const QByteArray& line : bytes.split('\n')) {
    const auto eq = line.indexOf('=');
    // Section headers, blank lines and other lines without both features are not keys and are
    // skipped.
    if (!line.startsWith("ID") || eq < 0) continue;
    EXPECT_TRUE(keys.insert(line.left(eq).toStdString()).second) << line.left(eq).toStdString();
  }
  EXPECT_GT(keys.size(), 300u);
  const StringTable table = StringTable::Builtin();
  // Find returns the stored text whole, embedded newlines included; this entry begins with an
  // empty first line.
  EXPECT_EQ(table.Find(129), QString("\nLive\nVandrel Studio\nNative (*.tkf)\n.tkf\nTK.Document\nVandrel Studio"));
  EXPECT_EQ(table.Find(32857), QString("Acquire an image from the camera\nCapture"));
  // The trailing blank of the built-in text is kept in the table.
  EXPECT_EQ(table.Find(37449), QString("All images will be closed without being saved! "));
}

}  // namespace
}  // namespace tesk
