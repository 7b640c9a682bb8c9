/*
 * Builds Qt menu bars, popup menus and toolbars from MenuNode trees and toolbar resources, and
 * keeps them up to date afterwards. Each command action stores its command id in a dynamic
 * property and sends that id to the CommandSink when triggered. ActionCommandId reads the id back,
 * so RetextToolBar and UpdateMenuStates can find command actions in what the Fill functions built.
 * The language module supplies the status prompts and toolbar tooltips, and CmdUI results from the
 * route supply enabled and checked states.
 */
#include "shell/widgets/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "resources/ui_data.h"
#include "shell/core/commands.h"
#include "shell/core/language.h"
#include "shell/core/menu_model.h"

namespace tesk {
namespace {

// Property name under which MakeCommandAction stores the id and ActionCommandId reads it; both
// must use the same name.
constexpr const char* kCommandProperty = "teskCommandId";

}  // namespace

QAction* MakeCommandAction(QObject* parent, uint32_t id, const LanguageModule& lang, const CommandSink& sink) {
  auto* action = new QAction(parent);
  action->setProperty(kCommandProperty, QVariant::fromValue(id));
  QString prompt;
  if (lang.LangGetCommandPrompt(id, prompt)) action->setStatusTip(prompt);
  // The lambda copies the sink, so it does not depend on the caller's reference living on. An
  // empty sink, as the tests pass, makes triggering do nothing.
  QObject::connect(action, &QAction::triggered, action, [sink, id] {
    if (sink) sink(id);
  });
  return action;
}

namespace {

// Sets both text and tooltip to the tooltip string. The status tip is cleared when there is no
// prompt, so retexting after a language change leaves no prompt of the old language behind.
void SetToolTips(QAction* action, uint32_t id, const LanguageModule& lang) {
  QString tip;
  // No string: no tooltip. The text doubles as the tooltip, so both are set.
  if (!UserToolTip(lang, id, tip)) tip.clear();
  action->setText(tip);
  action->setToolTip(tip);
  QString prompt;
  action->setStatusTip(lang.LangGetCommandPrompt(id, prompt) ? prompt : QString());
}

}  // namespace

bool UserToolTip(const LanguageModule& lang, uint32_t commandId, QString& text) {
  text.clear();
  // Id 0 never reaches the language module; it counts as found, with an empty text.
  if (commandId == 0) return true;
  return lang.LangGetCommandTooltip(commandId, text);
}

uint32_t ActionCommandId(const QAction* action) {
  const QVariant v = action->property(kCommandProperty);
  // Actions without the property, such as separators and submenu actions, read as 0.
  return v.isValid() ? v.value<uint32_t>() : 0;
}

void FillMenu(QMenu* menu, const MenuNode& popup, const LanguageModule& lang, const CommandSink& sink) {
  // Clearing first makes a refill replace the contents instead of adding to them.
  menu->clear();
  menu->setTitle(popup.text);
  for (const MenuNode& item : popup.items) {
    switch (item.kind) {
      case MenuNode::Kind::Separator:
        menu->addSeparator();
        break;
      case MenuNode::Kind::Popup: {
        auto* sub = new QMenu(menu);
        // Recursion builds nested popups to any depth. Each submenu has its parent menu as its Qt
        // parent.
        FillMenu(sub, item, lang, sink);
        menu->addMenu(sub);
        break;
      }
      case MenuNode::Kind::Item: {
        QAction* action = MakeCommandAction(menu, item.id, lang, sink);
        action->setText(item.text);  // a tab shows the accelerator text at the right
        // Only items marked checked become checkable here; others stay plain until
        // ApplyCommandState makes them checkable.
        if (item.checked) {
          action->setCheckable(true);
          action->setChecked(true);
        }
        menu->addAction(action);
        break;
      }
    }
  }
}

void FillMenuBar(QMenuBar* bar, const MenuNode& root, const LanguageModule& lang, const CommandSink& sink) {
  bar->clear();
  for (const MenuNode& item : root.items) {
    // Top-level items other than popups are skipped, so the bar holds only menus.
    if (item.kind != MenuNode::Kind::Popup) continue;
    auto* menu = new QMenu(bar);
    FillMenu(menu, item, lang, sink);
    bar->addMenu(menu);
  }
}

void FillToolBar(QToolBar* bar, const res::ToolbarResource& resource, const LanguageModule& lang,
                 const CommandSink& sink) {
  bar->clear();
  bar->setWindowTitle(QString::fromUtf8(resource.name));
  for (uint32_t id : resource.buttons) {
    // An id of 0 in the button list stands for a separator.
    if (id == 0) {
      bar->addSeparator();
      continue;
    }
    QAction* action = MakeCommandAction(bar, id, lang, sink);
    SetToolTips(action, id, lang);
    bar->addAction(action);
  }
}

void RetextToolBar(QToolBar* bar, const LanguageModule& lang) {
  // Separators and other id-less actions read as 0 and keep their texts.
  for (QAction* action : bar->actions())
    if (const uint32_t id = ActionCommandId(action)) SetToolTips(action, id, lang);
}

void UpdateMenuStates(QMenu* menu, const CommandRoute& route) {
  for (QAction* action : menu->actions()) {
    // Submenu actions carry no id; their menus are walked recursively.
    if (QMenu* sub = action->menu()) {
      UpdateMenuStates(sub, route);
      continue;
    }
    if (const uint32_t id = ActionCommandId(action)) ApplyCommandState(action, RouteUpdate(route, id));
  }
}

void ApplyCommandState(QAction* action, const CmdUI& ui) {
  action->setEnabled(ui.enabled);
  // When ui.checkable is false, neither the checkable flag nor the checked state is touched.
  if (ui.checkable) {
    action->setCheckable(true);
    action->setChecked(ui.checked);
  }
}

}  // namespace tesk
