#pragma once
// Menu bars, popup menus and toolbars built from the menu and toolbar data, with the
// status prompts and tooltips of the language module, and their states from command
// routing.
#include <cstdint>
#include <functional>

class QAction;
class QObject;
class QString;
class QMenu;
class QMenuBar;
class QToolBar;

namespace tesk {

class LanguageModule;
struct MenuNode;
struct CommandRoute;
struct CmdUI;
namespace res {
struct ToolbarResource;
}

using CommandSink = std::function<void(uint32_t commandId)>;

// Replaces the contents with the popups of the root; each item sends its id to the sink.
void FillMenuBar(QMenuBar* bar, const MenuNode& root, const LanguageModule& lang, const CommandSink& sink);
void FillMenu(QMenu* menu, const MenuNode& popup, const LanguageModule& lang, const CommandSink& sink);
void FillToolBar(QToolBar* bar, const res::ToolbarResource& resource, const LanguageModule& lang,
                 const CommandSink& sink);
// Tooltips and prompts of a toolbar again, after a change of language.
void RetextToolBar(QToolBar* bar, const LanguageModule& lang);

// The tooltip of a toolbar button: for a command, the second line of the command's string
// (empty without one); false, with no tooltip, when the command has no string. A button
// without command gets an empty tooltip.
bool UserToolTip(const LanguageModule& lang, uint32_t commandId, QString& text);

// An action that sends the command to the sink, with the command's status prompt.
QAction* MakeCommandAction(QObject* parent, uint32_t id, const LanguageModule& lang, const CommandSink& sink);

// The command id an action sends, 0 for none.
uint32_t ActionCommandId(const QAction* action);

// A command's enabled and checked state on its action; an action once checkable stays so.
void ApplyCommandState(QAction* action, const CmdUI& ui);

// Enabled and checked states of the menu's items (and its sub-menus') from the route.
void UpdateMenuStates(QMenu* menu, const CommandRoute& route);

}  // namespace tesk
