#pragma once
// Menus as plain data: built from the menu resources, translated by the language module and
// handed to the widget layer, which turns them into menu bars and popup menus.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

namespace tesk {

struct MenuNode {
  enum class Kind { Item, Popup, Separator };
  Kind kind = Kind::Popup;
  QString text;
  uint32_t id = 0;  // command id of an item
  bool checked = false;
  std::vector<MenuNode> items;  // of a popup

  static MenuNode Item(QString text, uint32_t id) { return {Kind::Item, std::move(text), id, false, {}}; }
  static MenuNode Separator() { return {Kind::Separator, {}, 0, false, {}}; }
  static MenuNode Popup(QString text) { return {Kind::Popup, std::move(text), 0, false, {}}; }
};

// The menu resource as a root popup whose items are the menu's top-level entries; none for
// an unknown resource id.
std::optional<MenuNode> LoadMenuResource(uint32_t resourceId);

// Every plain item of the menu and its sub-menus, in order.
void ForEachMenuItem(const MenuNode& menu, const std::function<void(const MenuNode&)>& fn);

// The i-th popup among the root's entries (0-based), or null.
MenuNode* NthPopup(MenuNode& root, int i);

}  // namespace tesk
