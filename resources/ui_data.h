#pragma once
// The program's menus, toolbars, accelerators and command owners as data. Ids are the
// numeric resource ids that language files address; texts are the built-in English ones.
#include <cstdint>
#include <span>

namespace tesk::res {

// Menu resources.
inline constexpr uint32_t IDR_MAINFRAME = 128;     // main frame menu while no image window is open
inline constexpr uint32_t IDR_TESKTYPE = 129;      // shared menu of image windows
inline constexpr uint32_t IDR_TOOLBAR_MENU = 131;  // toolbar context menu
inline constexpr uint32_t IDR_TAB_MENU = 157;      // image-window tab menu
inline constexpr uint32_t IDR_FIELD_MENU = 107;    // Field Group context menu

// Toolbar resources.
inline constexpr uint32_t IDR_TOOLBAR_STANDARD = 128;
inline constexpr uint32_t IDR_TOOLBAR_PROCESSING = 167;
inline constexpr uint32_t IDR_TOOLBAR_MEASUREMENT = 160;
inline constexpr uint32_t IDR_TOOLBAR_ANNOTATION = 201;
inline constexpr uint32_t IDR_MENU_IMAGES = 158;

// Commands and strings the shell itself refers to.
inline constexpr uint32_t ID_LANGUAGE_FIRST = 32000;
inline constexpr int kMaxLanguages = 64;
inline constexpr uint32_t ID_TOOLBARS_PLACEHOLDER = 32771;
inline constexpr uint32_t IDS_SUPPORT_ADDRESS = 37058;
inline constexpr uint32_t IDS_IDLE_PROMPT = 57345;
inline constexpr uint32_t IDS_APP_TITLE = 57344;
// Messages: "%1" is the file, "%2" the reason.
inline constexpr uint32_t IDS_RECENT_FILE_GONE = 37600;
inline constexpr uint32_t IDS_FILE_NOT_FOUND = 37601;
inline constexpr uint32_t IDS_CANNOT_OPEN = 37602;
inline constexpr uint32_t IDS_CANNOT_OPEN_BECAUSE = 37603;
inline constexpr uint32_t IDS_NOTHING_TO_PRINT = 37604;
inline constexpr uint32_t IDS_PRINTER_FAILED = 37605;
inline constexpr uint32_t IDS_SETTINGS_NOT_SAVED = 37606;
inline constexpr uint32_t IDS_PRESET_NOT_SAVED = 37607;
inline constexpr uint32_t IDS_CAMERA_NOT_OPENED = 37608;
inline constexpr uint32_t IDS_NO_HANDLER = 37609;
inline constexpr uint32_t IDS_FILE_NOT_OPENED = 37610;
inline constexpr uint32_t IDS_BURN_FAILED = 37611;
inline constexpr uint32_t IDS_INSERT_OBJECT = 37612;
inline constexpr uint32_t IDS_LINK_OR_COPY = 37613;
inline constexpr uint32_t IDS_NOT_SAVED_BECAUSE = 37620;
inline constexpr uint32_t IDS_NO_CAMERA = 37621;
inline constexpr uint32_t IDS_NO_CAMERA_BECAUSE = 37622;
// Why no camera opened (platform/camera_access.h words the same in English).
inline constexpr uint32_t IDS_NO_CAMERA_FOUND = 37640;
inline constexpr uint32_t IDS_USB_CAMERA = 37641;
inline constexpr uint32_t IDS_CAMERA_DENIED = 37642;
inline constexpr uint32_t IDS_CAMERA_DENIED_ADD_RULE = 37643;
inline constexpr uint32_t IDS_CAMERA_IN_USE = 37644;
inline constexpr uint32_t IDS_CAMERA_OPEN_FAILS = 37645;
inline constexpr uint32_t IDS_CAMERA_NO_ANSWER = 37646;
// "%1" the message that no program opens the manual.
inline constexpr uint32_t IDS_MANUAL_NO_HANDLER = 37680;
inline constexpr uint32_t IDS_WAITING_FOR_INSTANCE = 37681;
inline constexpr uint32_t IDS_FIELD_GROUP_UNSAVED = 37682;
// A file that ends before its picture does: "%1" is the file, then the window's title.
inline constexpr uint32_t IDS_FILE_ENDS_EARLY = 37700;
inline constexpr uint32_t IDS_TITLE_ENDS_EARLY = 37701;

// One line of a menu resource in outline form: a popup opens the lines of the next depth
// that follow it; a separator has no text.
enum class MenuLineKind : uint8_t { Item, Popup, Separator };
struct MenuLine {
  uint8_t depth;
  MenuLineKind kind;
  const char* text;
  uint32_t id;
};

struct MenuResource {
  uint32_t id;
  std::span<const MenuLine> lines;
};

// A toolbar resource: command ids in order, 0 for a separator.
struct ToolbarResource {
  uint32_t id;
  const char* name;
  std::span<const uint32_t> buttons;
};

struct Accelerator {
  const char* key;
  uint32_t id;
};

// The class whose message map handles a command (its routing stop), or None with the reason.
enum class CommandOwner : uint8_t { App, Frame, Doc, View, Histogram, Database, Framework, None };

struct CommandOwnerEntry {
  uint32_t first;
  uint32_t last;  // inclusive range
  CommandOwner owner;
  const char* reason;  // why a command has no handler; null otherwise
};

std::span<const MenuResource> MenuResources();
const MenuResource* FindMenuResource(uint32_t id);
std::span<const ToolbarResource> ToolbarResources();
std::span<const Accelerator> MainAccelerators();
std::span<const CommandOwnerEntry> CommandOwners();
const CommandOwnerEntry* FindCommandOwner(uint32_t id);

}  // namespace tesk::res
