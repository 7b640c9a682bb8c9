#pragma once
// Command routing: a command id goes through the active view, its document, the image
// window frame, the main frame and the application, in that order, to the first message map
// that handles it. The enabled state comes from the first update handler on that path; a
// command without one is enabled exactly when some map on the path handles it.
#include <cstdint>
#include <functional>
#include <vector>

namespace tesk {

struct CmdUI {
  uint32_t id = 0;
  bool enabled = false;
  bool checked = false;
  bool radio = false;      // checked shows as a radio mark
  bool checkable = false;  // an update handler gave a check state

  void Enable(bool on = true) { enabled = on; }
  void SetCheck(bool on, bool asRadio = false) {
    checked = on;
    radio = asRadio;
    checkable = true;
  }
};

// One class's message map.
class CommandMap {
 public:
  using Handler = std::function<void(uint32_t id)>;
  using Updater = std::function<void(CmdUI& ui)>;

  void On(uint32_t id, Handler handler) { OnRange(id, id, std::move(handler)); }
  void OnRange(uint32_t first, uint32_t last, Handler handler);
  void OnUpdate(uint32_t id, Updater updater) { OnUpdateRange(id, id, std::move(updater)); }
  void OnUpdateRange(uint32_t first, uint32_t last, Updater updater);

  const Handler* FindHandler(uint32_t id) const;
  const Updater* FindUpdater(uint32_t id) const;

 private:
  template <typename F>
  struct Entry {
    uint32_t first;
    uint32_t last;
    F fn;
  };
  std::vector<Entry<Handler>> m_handlers;
  std::vector<Entry<Updater>> m_updaters;
};

// The maps on the routing path; any of them may be absent (no image window: no view,
// document or image window frame).
struct CommandRoute {
  const CommandMap* view = nullptr;
  const CommandMap* document = nullptr;
  const CommandMap* childFrame = nullptr;
  const CommandMap* mainFrame = nullptr;
  const CommandMap* app = nullptr;
};

// Runs the first handler on the path; false when none handles the id.
bool RouteCommand(const CommandRoute& route, uint32_t id);
// The state a menu item or toolbar button of the command shows.
CmdUI RouteUpdate(const CommandRoute& route, uint32_t id);

}  // namespace tesk
