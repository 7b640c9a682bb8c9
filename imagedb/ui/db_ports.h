#pragma once
// What the Database pane needs from the layers above it: the active image document, the
// main frame that opens a loaded image, the language's texts and the user's answers. The
// shell implements these; tests put fakes in their place.
#include <cstdint>
#include <string>
#include <vector>

#include <QIcon>
#include <QString>

#include "annotation/measure_item.h"
#include "imagedb/image_database.h"

class QWidget;

namespace tesk {

class CImageHistory;

// Commands of the pane's toolbar and the main frame's Database menu.
inline constexpr uint32_t ID_DB_SEARCH = 32953;
inline constexpr uint32_t ID_DB_SEARCH_LABEL = 32955;
inline constexpr uint32_t ID_DB_SEARCH_FIELD = 32956;
inline constexpr uint32_t ID_DB_REFRESH = 32961;
inline constexpr uint32_t ID_DB_STORE = 32962;
inline constexpr uint32_t ID_DB_LOAD = 32963;
inline constexpr uint32_t ID_DB_DELETE = 32964;
inline constexpr uint32_t ID_DB_COMPACT = 32965;
inline constexpr uint32_t IDR_DB_TOOLBAR = 159;
inline constexpr uint32_t IDC_DB_GRID = 100;

// Strings of the pane.
inline constexpr uint32_t IDS_PLEASE_SELECT_RECORD = 37092;
inline constexpr uint32_t IDS_RECORD_NOT_FOUND = 37120;
inline constexpr uint32_t IDS_RECORD_EXISTS = 37121;
inline constexpr uint32_t IDS_REPLACE_RECORD = 37122;
inline constexpr uint32_t IDS_SEARCH_IN = 37478;
inline constexpr uint32_t IDS_FIELD_DATE = 37479;
inline constexpr uint32_t IDS_FIELD_AUTHOR = 37480;
inline constexpr uint32_t IDS_FIELD_DESCRIPTION = 37481;
inline constexpr uint32_t IDS_COLUMN_NUMBER = 37482;
inline constexpr uint32_t IDS_COLUMN_CAPTION = 37483;

// The store dialog and its controls.
inline constexpr uint32_t IDD_ADD_IMAGE_TO_DB = 163;
inline constexpr uint32_t IDC_DB_CAPTION = 1067;
inline constexpr uint32_t IDC_DB_AUTHOR = 1068;
inline constexpr uint32_t IDC_DB_DATE = 1069;
inline constexpr uint32_t IDC_DB_DESCRIPTION = 1070;

class IDbTexts {
 public:
  virtual ~IDbTexts() = default;
  virtual QString String(uint32_t id) const = 0;
  // The second line of a command's string.
  virtual QString Tooltip(uint32_t commandId) const = 0;
  // The picture of a command's toolbar button, as the program's other toolbars draw it.
  virtual QIcon CommandIcon(uint32_t commandId) const = 0;
  // Re-texts a dialog whose text-carrying widgets are tagged with their control ids.
  virtual void LocalizeDialog(QWidget* dialog, uint32_t dialogId) const = 0;
};

class IDbDocument {
 public:
  virtual ~IDbDocument() = default;
  // Null when the document has no image history.
  virtual const CImageHistory* History() const = 0;
  // The caption it was loaded from the database with; empty otherwise.
  virtual std::string DbCaption() const = 0;
  virtual std::string Title() const = 0;
  virtual std::vector<MEASUREITEMINFO> Measurements() const = 0;
};

class IDbMainFrame {
 public:
  virtual ~IDbMainFrame() = default;
  // The document of the active image window; null when there is none.
  virtual IDbDocument* ActiveDocument() = 0;
  // Opens the native file in a new image window whose title and database caption are the
  // caption.
  virtual void OpenDbImage(const std::string& nativeFile, const std::string& caption) = 0;
};

// The user's side of the pane: messages, the replace question and the store dialog.
class IDbPrompts {
 public:
  virtual ~IDbPrompts() = default;
  virtual void Message(const QString& text) = 0;
  virtual bool AskYesNo(const QString& question) = 0;
  // Runs the store dialog over the texts; false on Cancel.
  virtual bool EditStoreTexts(StoreTexts& texts) = 0;
  // A long operation begins or ends (the wait cursor).
  virtual void Busy(bool busy) = 0;
};

}  // namespace tesk
