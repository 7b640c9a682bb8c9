#pragma once
// The image database: captured and processed images with their measurement values, found
// again by date, author or description. This is the logic of the "Database" pane without
// its window: the pane (imagedb/ui) shows records() in its grid and asks the questions;
// tests drive this class directly.
//
// Files: the database "TeskDB.sqlite" and one native image file per record in DbImgFiles/,
// both under the data folder, and the exchange file through which an image is stored and
// loaded. Each store has its own exchange file beside Buffer/DbImage.tmp (paths() names it),
// so that two programs on one data folder never take each other's image; it is removed with
// the store, and those of programs that are gone when the next store starts. Image file names are made by the store and never come from a
// caption; a path read back from the database is used only when it names a file directly
// inside the image folder.
//
// A store, replace or delete is one transaction with its files: the new image file is
// written before the record that names it is committed and an old file is removed only
// after the record is gone, so that no record is ever left without its file. A file left
// without a record (a process killed between the two) is removed the next time the
// database is opened.
//
// Thread-bound: one instance belongs to the thread that created it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "annotation/measure_item.h"
#include "imagedb/sqlite_db.h"


namespace tesk {

class CImageHistory;

// The three process-wide paths of the database.
struct DbPaths {
  std::filesystem::path database;      // ".../TeskDB.sqlite"
  std::filesystem::path imageFolder;   // ".../DbImgFiles"
  std::filesystem::path exchangeFile;  // ".../Buffer/DbImage.tmp"; a store uses its own beside it

  // The three paths under a data folder.
  static DbPaths Under(const std::filesystem::path& dataFolder);
  // The defaults under the data folder.
  static DbPaths Defaults();
};

// One row of the record list (fields 1..4 of the image table; the key beside them).
struct ImageRecord {
  int64_t id = 0;
  std::string caption;
  std::string date;         // "%Y-%m-%d %H:%M:%S"
  std::string author;
  std::string description;  // empty when none was given

  friend bool operator==(const ImageRecord&, const ImageRecord&) = default;
};

// The four texts of the store dialog.
struct StoreTexts {
  std::string caption;
  std::string date;
  std::string author;
  std::string description;

  // An empty caption or author becomes a single blank, as records always carried them.
  void Normalize();
};

enum class SearchField : int { None = -1, Date = 0, Author = 1, Description = 2 };

struct SearchInput {
  SearchField field = SearchField::None;
  std::string text;      // Author (begins with) or Description (contains)
  std::string fromDate;  // "%Y-%m-%d", Date only
  std::string toDate;
};

enum class SearchOutcome {
  Filled,     // records() shows what was found
  NotFound,   // "Record not found!"; records() unchanged
  Unchanged,  // empty text: nothing was done
  Failed,     // error() says why; records() unchanged
};

enum class StoreOutcome {
  Stored,
  Exists,  // a record with this caption exists and replace was not asked for
  Failed,  // nothing was written; error() says why
};

class CImageDatabase {
 public:
  explicit CImageDatabase(DbPaths paths);
  ~CImageDatabase();
  CImageDatabase(const CImageDatabase&) = delete;
  CImageDatabase& operator=(const CImageDatabase&) = delete;

  // The paths given, the exchange file this store's own.
  const DbPaths& paths() const { return m_paths; }
  // The text of the last failure.
  const std::string& error() const { return m_error; }

  // Opens the database, creating its tables when missing and upgrading an older parameter
  // table, removes image files no record names, and fills the records in stored order.
  bool OpenDatabase();
  // Opening at start-up: when the paths given cannot be opened, the database and the image
  // folder are set to their defaults and opening is tried once more. The error of the first
  // attempt is kept in *firstError.
  bool OpenAtStart(const DbPaths& defaults, std::string* firstError = nullptr);
  bool IsOpen() const { return m_db.IsOpen(); }

  // The record list as the pane's grid shows it.
  const std::vector<ImageRecord>& records() const { return m_records; }

  // Every record, newest first.
  bool Refresh();
  // Date: records from the first day's midnight up to the last day's midnight (the date
  // and time texts are compared, so a record later on the last day is outside); Author:
  // begins with the text; Description: contains it. Case does not matter and the text is
  // matched literally. With no field chosen the last search runs again.
  SearchOutcome Search(const SearchInput& input);

  // The texts the store dialog starts with: an image loaded from the database proposes its
  // stored caption, date, author and description; any other image its title.
  StoreTexts ProposeStoreTexts(std::string_view dbCaption, std::string_view title);
  bool CaptionExists(std::string_view caption);

  // The current image of a history written into the exchange file in the native layout.
  bool WriteExchangeFile(const CImageHistory& history);
  // Stores the exchange file (it becomes the stored file) with the texts (normalized first) and, when measurements is
  // given, the measurement values, all in one transaction. An existing record with the
  // caption is replaced only when replace is true; the database is compacted after a
  // replacement. *storedCaption gets the caption stored.
  StoreOutcome StoreImage(StoreTexts texts, bool replace,
                          const std::vector<MEASUREITEMINFO>* measurements = nullptr,
                          std::string* storedCaption = nullptr);
  // The measurement values of a caption replaced by the list, in list order.
  bool StoreMeasurements(const std::vector<MEASUREITEMINFO>& list, std::string_view caption);
  // Copies the stored image of the caption into the exchange file.
  bool FetchImage(std::string_view caption);
  // Appends the stored measurement values of the caption to the list.
  bool LoadMeasurements(std::string_view caption, std::vector<MEASUREITEMINFO>& list);
  // Deletes the records and their image files, fills the list again and compacts. The
  // measurement values of the captions stay.
  bool DeleteRecords(const std::vector<std::string>& captions);
  // Releases unused space; the list is filled again in stored order.
  bool CompactDatabase();

  // Whether a generated image file name (not a path) is one this store makes.
  static bool IsStoreFileName(std::string_view name);

 private:
  enum class Filter { None, Date, Author, Description };

  bool Fail(std::string why);
  bool CreateSchema();
  bool UpgradeParamTable();
  bool RemoveUnnamedFiles();
  bool Fill();
  // Runs the filter and sort into rows; false on a database error.
  bool Query(Filter filter, const std::string& a, const std::string& b,
             std::vector<ImageRecord>& rows);
  // A stored path checked to name a file directly inside the image folder.
  bool CheckedImagePath(std::string_view stored, std::filesystem::path& out) const;
  std::filesystem::path NewImagePath() const;
  void RemoveImageFile(std::string_view stored);
  bool WriteMeasurements(const std::vector<MEASUREITEMINFO>& list, std::string_view caption);

  DbPaths m_paths;
  std::filesystem::path m_imageFolder;  // m_paths.imageFolder, absolute and normal
  db::Connection m_db;
  std::vector<ImageRecord> m_records;
  std::string m_error;
  // The record set's filter and sort between operations.
  Filter m_filter = Filter::None;
  std::string m_filterA, m_filterB;
  bool m_sortByDate = false;
};

}  // namespace tesk
