/*
 * Turns a flat menu resource into a tree of MenuNode values and walks that tree. LoadMenuResource
 * hangs each line, tagged with a depth, under the popup open at that depth; ForEachMenuItem visits
 * plain items depth first; NthPopup counts only popups among the root's entries.
 */
#include "shell/core/menu_model.h"

#include "resources/ui_data.h"

namespace tesk {

std::optional<MenuNode> LoadMenuResource(uint32_t resourceId) {
  const auto* res = res::FindMenuResource(resourceId);
  if (!res) return std::nullopt;
  MenuNode root = MenuNode::Popup({});
  // Open popups by depth: stack[d] receives the lines of depth d.
  std::vector<MenuNode*> stack{&root};
  for (const auto& line : res->lines) {
    // A line at depth d cuts the stack to d + 1 entries, closing deeper popups; with depths 0, 1,
    // 0 the last line goes back into the root.
    if (line.depth >= stack.size()) continue;  // a line deeper than any open popup
    stack.resize(static_cast<size_t>(line.depth) + 1);
    MenuNode* parent = stack[line.depth];
    switch (line.kind) {
      case res::MenuLineKind::Item:
        parent->items.push_back(MenuNode::Item(QString::fromUtf8(line.text), line.id));
        break;
      case res::MenuLineKind::Separator:
        parent->items.push_back(MenuNode::Separator());
        break;
      case res::MenuLineKind::Popup:
        parent->items.push_back(MenuNode::Popup(QString::fromUtf8(line.text)));
        // This pointer into parent->items leaves the stack, by the resize, before any later line
        // can add to parent->items.
        stack.push_back(&parent->items.back());
        break;
    }
  }
  return root;
}

void ForEachMenuItem(const MenuNode& menu, const std::function<void(const MenuNode&)>& fn) {
  for (const auto& item : menu.items) {
    if (item.kind == MenuNode::Kind::Item) fn(item);
    else if (item.kind == MenuNode::Kind::Popup) ForEachMenuItem(item, fn);
  }
}

MenuNode* NthPopup(MenuNode& root, int i) {
  for (auto& item : root.items) {
    if (item.kind != MenuNode::Kind::Popup) continue;
    // Separators and plain items use up no index.
    if (i-- == 0) return &item;
  }
  return nullptr;
}

}  // namespace tesk
