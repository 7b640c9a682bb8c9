/*
 * Keeps each map's handler and updater ranges in the order they were registered, so where ranges
 * overlap the earliest one wins. RouteCommand and RouteUpdate walk the five maps of a route in a
 * fixed order, skipping absent ones.
 */
#include "shell/core/commands.h"

#include <array>

namespace tesk {
namespace {

// The order is view, document, image window frame, main frame, application.
std::array<const CommandMap*, 5> Path(const CommandRoute& r) {
  return {r.view, r.document, r.childFrame, r.mainFrame, r.app};
}

}  // namespace

void CommandMap::OnRange(uint32_t first, uint32_t last, Handler handler) {
  m_handlers.push_back({first, last, std::move(handler)});
}

void CommandMap::OnUpdateRange(uint32_t first, uint32_t last, Updater updater) {
  m_updaters.push_back({first, last, std::move(updater)});
}

// A linear search; the first range containing the id, bounds included, is returned.
const CommandMap::Handler* CommandMap::FindHandler(uint32_t id) const {
  for (const auto& e : m_handlers)
    if (id >= e.first && id <= e.last) return &e.fn;
  return nullptr;
}

const CommandMap::Updater* CommandMap::FindUpdater(uint32_t id) const {
  for (const auto& e : m_updaters)
    if (id >= e.first && id <= e.last) return &e.fn;
  return nullptr;
}

bool RouteCommand(const CommandRoute& route, uint32_t id) {
  for (const CommandMap* map : Path(route)) {
    if (!map) continue;
    if (const auto* handler = map->FindHandler(id)) {
      (*handler)(id);
      return true;
    }
  }
  return false;
}

// Example: an updater in the main frame and a handler in the view; the updater decides the state.
// Without any updater, the item is enabled only when some map on the path handles the id, and
// otherwise stays disabled with no check mark.
CmdUI RouteUpdate(const CommandRoute& route, uint32_t id) {
  CmdUI ui;
  ui.id = id;
  for (const CommandMap* map : Path(route)) {
    if (!map) continue;
    if (const auto* updater = map->FindUpdater(id)) {
      ui.enabled = true;  // an update handler starts from enabled and says otherwise
      (*updater)(ui);
      return ui;
    }
  }
  for (const CommandMap* map : Path(route))
    if (map && map->FindHandler(id)) {
      ui.enabled = true;
      break;
    }
  return ui;
}

}  // namespace tesk
