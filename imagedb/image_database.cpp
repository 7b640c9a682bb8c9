/*
 * Keeps image records in an SQLite database, each naming an image file in one folder, with
 * measurement rows tied to records by caption. Images pass through this store's own exchange file:
 * WriteExchangeFile serializes an image to it, StoreImage moves it into the folder under a random
 * name and records it in one transaction, and FetchImage copies a stored file back to it.
 * OpenDatabase must succeed first; it builds or upgrades the schema and clears store files no
 * record names. Fill rebuilds m_records from m_filter and m_sortByDate, which the commands set,
 * and stored paths pass CheckedImagePath before any file is read or removed.
 */
#include "imagedb/image_database.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>
#include <set>

#include "imaging/image_history.h"
#include "platform/archive.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"

namespace tesk {

namespace {

namespace fs = std::filesystem;

// Larger than any image the engine holds in the native layout; the archive reader takes no
// more either.
constexpr uint64_t kMaxImageFileBytes = 1ull << 31;

// Appended to both day bounds of a date search so they compare as text with the stored
// date-and-time strings.
constexpr const char* kMidnight = " 00:00:00";

// A store file is named prefix, 16 lowercase hex digits, suffix; NewImagePath builds exactly this
// shape and IsStoreFileName recognizes only it.
constexpr const char* kFilePrefix = "img-";
constexpr const char* kFileSuffix = ".df";
constexpr size_t kFileKeyDigits = 16;

// Caption is neither unique nor a key; several rows may share one, and the parameter table refers
// to images only through it.
constexpr const char* kCreateImageTable =
    "CREATE TABLE IF NOT EXISTS tblImageList ("
    " ID INTEGER PRIMARY KEY AUTOINCREMENT,"
    " Caption TEXT NOT NULL COLLATE NOCASE,"
    " Date TEXT NOT NULL,"
    " Author TEXT COLLATE NOCASE,"
    " Description TEXT COLLATE NOCASE,"
    " FilePath TEXT NOT NULL)";
constexpr const char* kCreateParamTable =
    "CREATE TABLE IF NOT EXISTS tblParamList ("
    " ID INTEGER PRIMARY KEY AUTOINCREMENT,"
    " Caption TEXT NOT NULL COLLATE NOCASE,"
    " ToolKind INTEGER NOT NULL,"
    " paramID INTEGER NOT NULL,"
    " Value REAL NOT NULL,"
    " Unit TEXT)";
constexpr const char* kCreateIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idxImageCaption ON tblImageList (Caption COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS idxImageDate ON tblImageList (Date)",
    "CREATE INDEX IF NOT EXISTS idxParamCaption ON tblParamList (Caption COLLATE NOCASE)",
};

// Captions compare without regard to case, as records were always found.
constexpr const char* kSelectPathsOfCaption =
    "SELECT FilePath FROM tblImageList WHERE Caption = ?1 COLLATE NOCASE ORDER BY ID";
constexpr const char* kDeleteImagesOfCaption =
    "DELETE FROM tblImageList WHERE Caption = ?1 COLLATE NOCASE";
constexpr const char* kInsertImage =
    "INSERT INTO tblImageList (Caption, Date, Author, Description, FilePath)"
    " VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kDeleteParamsOfCaption =
    "DELETE FROM tblParamList WHERE Caption = ?1 COLLATE NOCASE";
constexpr const char* kInsertParam =
    "INSERT INTO tblParamList (Caption, ToolKind, paramID, Value, Unit)"
    " VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kSelectParamsOfCaption =
    "SELECT ToolKind, paramID, Value, Unit FROM tblParamList"
    " WHERE Caption = ?1 COLLATE NOCASE ORDER BY ID";

// The unit a value of an older table gets; null for "as the row before".
const char* UnitOfParam(int64_t paramID) {
  switch (paramID) {
    case kParamCount: return " ";
    case kParamAngle: return "degree";
    case kParamTotalLength:
    case kParamMeanLength:
    case kParamRadius:
    case kParamPerimeter:
    case kParamCaliperLength: return "um";
    case kParamArea: return "um2";
    default: return nullptr;
  }
}

// An empty string is stored as NULL, not as empty text.
void BindTextOrNull(db::Statement& s, int index, const std::string& text) {
  if (text.empty()) {
    s.BindNull(index);
  } else {
    s.Bind(index, text);
  }
}

// Copies src over dst through a temporary file and a rename; dst is whole or unchanged.
bool CopyFileAtomically(const fs::path& src, const fs::path& dst, std::string* error) {
  // O_NOFOLLOW makes the open fail when src is a symbolic link.
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) {
    *error = src.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // Only a regular file of at most kMaxImageFileBytes is copied; the check runs on the open
  // descriptor, so it describes the file actually read.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > kMaxImageFileBytes) {
    ::close(in);
    *error = src.string() + ": not an image file of a size the store takes";
    return false;
  }
  AtomicFile out(dst);
  bool ok = out.Open();
  std::vector<char> buf(1 << 20);
  while (ok) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = src.string() + ": " + std::strerror(errno);
      ::close(in);
      return false;
    }
    if (n == 0) break;
    ok = out.Write(buf.data(), static_cast<size_t>(n));
  }
  ::close(in);
  // Commit runs only when every write succeeded; an empty AtomicFile error falls back to a generic
  // message.
  if (!ok || !out.Commit()) {
    *error = out.error().empty() ? dst.string() + ": the copy failed" : out.error();
    return false;
  }
  return true;
}

// The exchange file becomes the stored file: renamed when both lie on one file system (the
// image is written once), copied otherwise.
bool MoveIntoStore(const fs::path& src, const fs::path& dst, std::string* error) {
  struct stat st {};
  // lstat, not stat, so a symbolic link in place of the exchange file is refused rather than
  // followed.
  if (::lstat(src.c_str(), &st) != 0) {
    *error = src.string() + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxImageFileBytes) {
    *error = src.string() + ": not an image file of a size the store takes";
    return false;
  }
  if (::rename(src.c_str(), dst.c_str()) != 0) {
    // Across file systems rename fails with EXDEV and the file is copied instead, leaving the
    // exchange file in place.
    if (errno != EXDEV) {
      *error = dst.string() + ": " + std::strerror(errno);
      return false;
    }
    return CopyFileAtomically(src, dst, error);
  }
  // The new name is on disk before a record names it.
  const int dir = ::open(dst.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = dir >= 0 && ::fsync(dir) == 0;
  if (dir >= 0) ::close(dir);
  // After a failed directory sync the moved file is unlinked, so the image is gone from both
  // places and no record is written.
  if (!synced) {
    *error = dst.parent_path().string() + ": " + std::strerror(errno);
    ::unlink(dst.c_str());
    return false;
  }
  return true;
}

bool IsHex(std::string_view s) {
  for (const char c : s) {
    // Lowercase only, as NewImagePath writes; uppercase digits make the name not a store file.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool IsDecimal(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A temporary file an interrupted atomic write of a store file leaves: name + ".XXXXXX".
bool IsStoreTempName(std::string_view name) {
  // e.g. "img-" plus 16 hex digits plus ".df.Ab12cd": the last dot is 7 characters from the end
  // and the part before it is a store file name.
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && name.size() - dot == 7 &&
         CImageDatabase::IsStoreFileName(name.substr(0, dot));
}

// Every store has an exchange file of its own beside the common name, "<stem>-<pid>-<n><ext>",
// so that programs (and stores) sharing a data folder never take each other's image.
fs::path OwnExchangeFile(const fs::path& common) {
  // One counter for all stores of the process, so two stores in one process never share a name;
  // the second store of process 4321 with common name DbImage.tmp uses DbImage-4321-2.tmp.
  static std::atomic<uint64_t> stores{0};
  const std::string own = common.stem().string() + "-" + std::to_string(::getpid()) + "-" +
                          std::to_string(++stores) + common.extension().string();
  return common.parent_path() / own;
}

// The process that named an exchange file, or 0 when the name is not one of those.
pid_t ExchangeFileOwner(const fs::path& common, const std::string& name) {
  const std::string stem = common.stem().string() + "-", ext = common.extension().string();
  if (name.size() <= stem.size() + ext.size() || name.compare(0, stem.size(), stem) != 0 ||
      name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
    return 0;
  const std::string_view middle(name.data() + stem.size(), name.size() - stem.size() - ext.size());
  const size_t dash = middle.find('-');
  // Both parts between stem and extension must be plain decimal digits; a process number too large
  // for pid_t fails from_chars and gives 0.
  if (dash == std::string_view::npos || !IsDecimal(middle.substr(0, dash)) || !IsDecimal(middle.substr(dash + 1)))
    return 0;
  pid_t pid = 0;
  const auto r = std::from_chars(middle.data(), middle.data() + dash, pid);
  return r.ec == std::errc() ? pid : 0;
}

// Exchange files left by programs that ended without removing theirs.
void RemoveOrphanedExchangeFiles(const fs::path& common) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(common.parent_path(), ec)) {
    const pid_t pid = ExchangeFileOwner(common, e.path().filename().string());
    // Removed only when kill reports ESRCH, no such process; a live process, one of another user
    // (EPERM) or this process keeps its file.
    if (pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
      std::error_code ignored;
      fs::remove(e.path(), ignored);
    }
  }
}

}  // namespace

DbPaths DbPaths::Under(const fs::path& data) {
  return {data / "TeskDB.sqlite", data / "DbImgFiles", data / "Buffer" / "DbImage.tmp"};
}

DbPaths DbPaths::Defaults() { return Under(DataFolder()); }

void StoreTexts::Normalize() {
  // Caption and Author are bound as text, so an empty one would be stored as empty text; it
  // becomes a single space instead.
  if (caption.empty()) caption.assign(1, ' ');
  if (author.empty()) author.assign(1, ' ');
}

CImageDatabase::CImageDatabase(DbPaths paths) : m_paths(std::move(paths)) {
  // Cleanup uses the common name, before this store's own name replaces it.
  RemoveOrphanedExchangeFiles(m_paths.exchangeFile);
  m_paths.exchangeFile = OwnExchangeFile(m_paths.exchangeFile);
}

CImageDatabase::~CImageDatabase() {
  std::error_code ec;
  fs::remove(m_paths.exchangeFile, ec);
}

bool CImageDatabase::IsStoreFileName(std::string_view name) {
  const std::string_view prefix = kFilePrefix, suffix = kFileSuffix;
  return name.size() == prefix.size() + kFileKeyDigits + suffix.size() &&
         name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - suffix.size()) == suffix &&
         IsHex(name.substr(prefix.size(), kFileKeyDigits));
}

// Always returns false, so callers can write return Fail(...) or chain it after ||.
bool CImageDatabase::Fail(std::string why) {
  m_error = std::move(why);
  return false;
}

bool CImageDatabase::OpenDatabase() {
  m_db.Close();
  m_records.clear();
  m_filter = Filter::None;
  m_sortByDate = false;
  std::error_code ec;
  // The folder is made absolute and normalized and a trailing separator (which leaves an empty
  // file name) is dropped, so CheckedImagePath can compare parent paths with it exactly.
  m_imageFolder = fs::absolute(m_paths.imageFolder, ec).lexically_normal();
  if (m_imageFolder.filename().empty()) m_imageFolder = m_imageFolder.parent_path();
  fs::create_directories(m_imageFolder, ec);
  if (!m_db.Open(m_paths.database)) return Fail(m_db.error());
  // Schema, then file cleanup, then the list; any failure closes the database again and prefixes
  // the error with the database path.
  if (!CreateSchema() || !RemoveUnnamedFiles() || !Fill()) {
    const std::string why = m_error;
    m_db.Close();
    return Fail(m_paths.database.string() + ": " + why);
  }
  return true;
}

// A second attempt uses the default database and image folder but keeps this store's exchange
// file; the first failure's text goes to firstError.
bool CImageDatabase::OpenAtStart(const DbPaths& defaults, std::string* firstError) {
  if (OpenDatabase()) return true;
  if (firstError) *firstError = m_error;
  m_paths.database = defaults.database;
  m_paths.imageFolder = defaults.imageFolder;
  return OpenDatabase();
}

// Tables, the unit upgrade and the indexes commit together or not at all.
bool CImageDatabase::CreateSchema() {
  db::Transaction t(m_db);
  if (!t.ok()) return Fail(m_db.error());
  if (!m_db.Exec(kCreateImageTable) || !m_db.Exec(kCreateParamTable)) return Fail(m_db.error());
  if (!UpgradeParamTable()) return false;
  for (const char* sql : kCreateIndexes) {
    if (!m_db.Exec(sql)) return Fail(m_db.error());
  }
  return t.Commit() || Fail(m_db.error());
}

// An older parameter table has no unit column: it gets one, filled from what each value is.
bool CImageDatabase::UpgradeParamTable() {
  {
    db::Statement probe = m_db.Prepare("SELECT * FROM tblParamList LIMIT 0");
    if (!probe.valid()) return Fail(m_db.error());
    // A table made by kCreateParamTable has six columns; five or fewer means the older table
    // without Unit.
    if (probe.ColumnCount() > 5) return true;
  }
  if (!m_db.Exec("ALTER TABLE tblParamList ADD COLUMN Unit TEXT")) return Fail(m_db.error());
  std::vector<std::pair<int64_t, int64_t>> rows;  // rowid, paramID in stored order
  {
    db::Statement s = m_db.Prepare("SELECT rowid, paramID FROM tblParamList ORDER BY rowid");
    while (s.Step()) rows.emplace_back(s.Int(0), s.Int(1));
    if (!s.valid() || s.failed()) return Fail(m_db.error());
  }
  db::Statement update = m_db.Prepare("UPDATE tblParamList SET Unit = ?1 WHERE rowid = ?2");
  if (!update.valid()) return Fail(m_db.error());
  // Rows are visited in rowid order and an unknown parameter takes the unit of the row before;
  // e.g. Area, unknown, Count gives um2, um2 and a space.
  const char* unit = nullptr;  // an unknown first value gets no unit
  for (const auto& [rowid, paramID] : rows) {
    if (const char* u = UnitOfParam(paramID)) unit = u;
    update.Reset();
    if (unit) {
      update.Bind(1, std::string_view(unit));
    } else {
      update.BindNull(1);
    }
    update.Bind(2, rowid);
    if (!update.Run()) return Fail(m_db.error());
  }
  return true;
}

// Under the write lock no store is half done, so a store file that no record names was
// left by a process that died between writing it and committing (or after deleting its
// record). Files of other names are never touched.
bool CImageDatabase::RemoveUnnamedFiles() {
  db::Transaction t(m_db);
  if (!t.ok()) return Fail(m_db.error());
  std::set<std::string> named;
  {
    db::Statement s = m_db.Prepare("SELECT FilePath FROM tblImageList");
    while (s.Step()) {
      fs::path p;
      // Only paths that pass CheckedImagePath count as named, so a record pointing elsewhere
      // protects no file in the folder.
      if (CheckedImagePath(s.Text(0), p)) named.insert(p.filename().string());
    }
    if (!s.valid() || s.failed()) return Fail(m_db.error());
  }
  std::error_code ec;
  for (fs::directory_iterator it(m_imageFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool orphan = IsStoreFileName(name) && !named.count(name);
    // A name is removed only if it has the store or temporary-file shape, and only if it is a
    // regular file.
    if ((orphan || IsStoreTempName(name)) && it->is_regular_file()) {
      std::error_code rm;
      fs::remove(it->path(), rm);
    }
  }
  return t.Commit() || Fail(m_db.error());
}

bool CImageDatabase::Query(Filter filter, const std::string& a, const std::string& b,
                           std::vector<ImageRecord>& rows) {
  std::string sql = "SELECT ID, Caption, Date, Author, Description FROM tblImageList";
  // Author matches a prefix and Description any substring; the argument goes through
  // db::EscapeLike to pair with the ESCAPE clause.
  switch (filter) {
    case Filter::None: break;
    case Filter::Date: sql += " WHERE Date >= ?1 AND Date <= ?2"; break;
    // Searches ignore the case of every letter ("äöü" finds "ÄÖÜ").
    case Filter::Author: sql += " WHERE casefold(Author) LIKE casefold(?1) || '%' ESCAPE '\\'"; break;
    case Filter::Description:
      sql += " WHERE casefold(Description) LIKE '%' || casefold(?1) || '%' ESCAPE '\\'";
      break;
  }
  // Newest first with ID breaking ties, or stored order.
  sql += m_sortByDate ? " ORDER BY Date DESC, ID DESC" : " ORDER BY ID";
  db::Statement s = m_db.Prepare(sql);
  if (!s.valid()) return Fail(m_db.error());
  if (filter == Filter::Date) {
    s.Bind(1, a).Bind(2, b);
  } else if (filter != Filter::None) {
    s.Bind(1, db::EscapeLike(a));
  }
  rows.clear();
  while (s.Step()) {
    rows.push_back({s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4)});
  }
  // A failed step returns false; rows may then hold what was read so far, and Fill leaves
  // m_records unchanged.
  return !s.failed() || Fail(m_db.error());
}

bool CImageDatabase::Fill() {
  std::vector<ImageRecord> rows;
  if (!Query(m_filter, m_filterA, m_filterB, rows)) return false;
  m_records = std::move(rows);
  return true;
}

bool CImageDatabase::Refresh() {
  if (!IsOpen()) return Fail("the database is not open");
  m_filter = Filter::None;
  m_sortByDate = true;
  return Fill();
}

SearchOutcome CImageDatabase::Search(const SearchInput& input) {
  if (!IsOpen()) {
    Fail("the database is not open");
    return SearchOutcome::Failed;
  }
  switch (input.field) {
    case SearchField::None: break;  // the current filter stays
    case SearchField::Date:
      // A day compares as its midnight, as the date column always did.
      m_filter = Filter::Date;
      m_filterA = input.fromDate + kMidnight;
      m_filterB = input.toDate + kMidnight;
      break;
    case SearchField::Author:
    case SearchField::Description:
      // Empty text leaves filter and list untouched.
      if (input.text.empty()) return SearchOutcome::Unchanged;
      m_filter = input.field == SearchField::Author ? Filter::Author : Filter::Description;
      m_filterA = input.text;
      m_filterB.clear();
      break;
  }
  std::vector<ImageRecord> rows;
  if (!Query(m_filter, m_filterA, m_filterB, rows)) return SearchOutcome::Failed;
  // A new filter stays set even when nothing matches, while m_records keeps the previous list; the
  // next Fill applies it.
  if (rows.empty()) return SearchOutcome::NotFound;
  m_records = std::move(rows);
  return SearchOutcome::Filled;
}

// With no caption the title is proposed alone; otherwise the texts of the oldest record of that
// caption (lowest ID), or just the caption when none exists.
StoreTexts CImageDatabase::ProposeStoreTexts(std::string_view dbCaption, std::string_view title) {
  StoreTexts texts;
  if (dbCaption.empty()) {
    texts.caption = title;
    return texts;
  }
  texts.caption = dbCaption;
  db::Statement s = m_db.Prepare(
      "SELECT Date, Author, Description FROM tblImageList WHERE Caption = ?1 COLLATE NOCASE"
      " ORDER BY ID LIMIT 1");
  s.Bind(1, dbCaption);
  if (s.Step()) {
    texts.date = s.Text(0);
    texts.author = s.Text(1);
    texts.description = s.Text(2);
  }
  return texts;
}

bool CImageDatabase::CaptionExists(std::string_view caption) {
  db::Statement s = m_db.Prepare(kSelectPathsOfCaption);
  s.Bind(1, caption);
  return s.Step();
}

// Fails before touching the file when the history has no image to serialize.
bool CImageDatabase::WriteExchangeFile(const CImageHistory& history) {
  ArchiveWriter ar;
  if (!history.Serialize(ar)) return Fail("there is no image to store");
  std::error_code ec;
  fs::create_directories(m_paths.exchangeFile.parent_path(), ec);
  std::string why;
  if (!ar.SaveTo(m_paths.exchangeFile, &why)) return Fail(why);
  return true;
}

fs::path CImageDatabase::NewImagePath() const {
  std::random_device rd;
  std::uniform_int_distribution<uint64_t> dist;
  static constexpr char kHex[] = "0123456789abcdef";
  for (;;) {
    // A 64-bit random key written as 16 hex digits, lowest nibble first; a name that exists, even
    // as a dangling link, draws again.
    uint64_t key = dist(rd);
    std::string name = kFilePrefix;
    for (size_t i = 0; i < kFileKeyDigits; ++i, key >>= 4) name += kHex[key & 15];
    name += kFileSuffix;
    fs::path p = m_imageFolder / name;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(p, ec))) return p;
  }
}

bool CImageDatabase::CheckedImagePath(std::string_view stored, fs::path& out) const {
  // Accepts only an absolute path whose normalized parent is exactly the image folder and which is
  // not a symbolic link: "<folder>/sub/../img.df" normalizes into the folder and passes, a file in
  // a subfolder does not.
  const fs::path p = fs::path(stored).lexically_normal();
  if (!p.is_absolute() || p.parent_path() != m_imageFolder) return false;
  const fs::path name = p.filename();
  if (name.empty() || name == "." || name == "..") return false;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(p, ec))) return false;
  out = p;
  return true;
}

void CImageDatabase::RemoveImageFile(std::string_view stored) {
  fs::path p;
  if (!CheckedImagePath(stored, p)) return;  // never delete outside the image folder
  std::error_code ec;
  fs::remove(p, ec);
}

// Replaces every parameter row of the caption; the caller supplies the transaction.
bool CImageDatabase::WriteMeasurements(const std::vector<MEASUREITEMINFO>& list,
                                       std::string_view caption) {
  db::Statement del = m_db.Prepare(kDeleteParamsOfCaption);
  if (!del.Bind(1, caption).Run()) return Fail(m_db.error());
  db::Statement ins = m_db.Prepare(kInsertParam);
  if (!ins.valid()) return Fail(m_db.error());
  for (const MEASUREITEMINFO& m : list) {
    ins.Reset();
    ins.Bind(1, caption).Bind(2, m.toolKind).Bind(3, m.paramID).Bind(4, m.value);
    BindTextOrNull(ins, 5, m.unit);
    if (!ins.Run()) return Fail(m_db.error());
  }
  return true;
}

StoreOutcome CImageDatabase::StoreImage(StoreTexts texts, bool replace,
                                        const std::vector<MEASUREITEMINFO>* measurements,
                                        std::string* storedCaption) {
  if (storedCaption) storedCaption->clear();
  if (!IsOpen()) {
    Fail("the database is not open");
    return StoreOutcome::Failed;
  }
  texts.Normalize();
  db::Transaction t(m_db);
  if (!t.ok()) {
    Fail(m_db.error());
    return StoreOutcome::Failed;
  }
  std::vector<std::string> oldPaths;
  {
    db::Statement s = m_db.Prepare(kSelectPathsOfCaption);
    s.Bind(1, texts.caption);
    while (s.Step()) oldPaths.push_back(s.Text(0));
    if (!s.valid() || s.failed()) {
      Fail(m_db.error());
      return StoreOutcome::Failed;
    }
  }
  // A caption that exists without replace leaves the exchange file and the database as they were.
  if (!oldPaths.empty() && !replace) {
    Fail("the database already contains a record captioned '" + texts.caption + "'");
    return StoreOutcome::Exists;
  }

  std::error_code ec;
  fs::create_directories(m_imageFolder, ec);
  // The file is moved in before the record is written, so a crash leaves at worst an unnamed file,
  // which RemoveUnnamedFiles clears at the next open.
  const fs::path newPath = NewImagePath();
  std::string why;
  if (!MoveIntoStore(m_paths.exchangeFile, newPath, &why)) {
    Fail("the image could not be stored: " + why);
    return StoreOutcome::Failed;
  }
  // Every earlier row of the caption is deleted before the insert, so one row remains per caption
  // after every store.
  bool ok = m_db.Prepare(kDeleteImagesOfCaption).Bind(1, texts.caption).Run();
  if (ok) {
    db::Statement ins = m_db.Prepare(kInsertImage);
    ins.Bind(1, texts.caption).Bind(2, texts.date).Bind(3, texts.author);
    BindTextOrNull(ins, 4, texts.description);
    ins.Bind(5, newPath.string());
    ok = ins.Run();
  }
  if (!ok) Fail(m_db.error());
  if (ok && measurements) ok = WriteMeasurements(*measurements, texts.caption);
  if (ok && !t.Commit()) ok = Fail(m_db.error());
  if (!ok) {
    fs::remove(newPath, ec);  // the transaction rolls back: no record names it
    return StoreOutcome::Failed;
  }
  // Old files are removed only after the commit, so a failed replace keeps the previous image.
  for (const std::string& old : oldPaths) RemoveImageFile(old);
  m_filter = Filter::None;
  // Compaction runs only when a record was replaced.
  if (!oldPaths.empty() &&
      !(m_db.Exec("VACUUM") && m_db.Exec("PRAGMA wal_checkpoint(TRUNCATE)"))) {
    // The record is stored; only the space of the old one stays in use.
    m_error = m_db.error();
  }
  m_sortByDate = true;
  // The list result is not checked; the outcome is Stored regardless.
  Fill();
  if (storedCaption) *storedCaption = texts.caption;
  return StoreOutcome::Stored;
}

bool CImageDatabase::StoreMeasurements(const std::vector<MEASUREITEMINFO>& list,
                                       std::string_view caption) {
  if (!IsOpen()) return Fail("the database is not open");
  db::Transaction t(m_db);
  if (!t.ok()) return Fail(m_db.error());
  return WriteMeasurements(list, caption) && (t.Commit() || Fail(m_db.error()));
}

bool CImageDatabase::FetchImage(std::string_view caption) {
  if (!IsOpen()) return Fail("the database is not open");
  // Clears the filter, so the next Fill lists all records.
  m_filter = Filter::None;
  std::string stored;
  {
    db::Statement s = m_db.Prepare(kSelectPathsOfCaption);
    s.Bind(1, caption);
    // The oldest row of the caption names the file.
    if (!s.Step()) {
      return Fail(s.failed() ? m_db.error() : "no record is captioned '" + std::string(caption) + "'");
    }
    stored = s.Text(0);
  }
  fs::path src;
  if (!CheckedImagePath(stored, src)) {
    return Fail("the record's image file lies outside " + m_imageFolder.string());
  }
  std::error_code ec;
  // The old exchange file is removed first, so a failed copy leaves none rather than a previous
  // image.
  fs::remove(m_paths.exchangeFile, ec);
  fs::create_directories(m_paths.exchangeFile.parent_path(), ec);
  std::string why;
  if (!CopyFileAtomically(src, m_paths.exchangeFile, &why)) {
    return Fail("the stored image cannot be read: " + why);
  }
  return true;
}

bool CImageDatabase::LoadMeasurements(std::string_view caption,
                                      std::vector<MEASUREITEMINFO>& list) {
  if (!IsOpen()) return Fail("the database is not open");
  db::Statement s = m_db.Prepare(kSelectParamsOfCaption);
  s.Bind(1, caption);
  std::vector<MEASUREITEMINFO> found;
  while (s.Step()) {
    found.push_back({static_cast<int32_t>(s.Int(0)), static_cast<int32_t>(s.Int(1)),
                     s.Double(2), s.Text(3)});
  }
  if (!s.valid() || s.failed()) return Fail(m_db.error());
  // The list is appended to, and only after every row was read.
  list.insert(list.end(), found.begin(), found.end());
  return true;
}

bool CImageDatabase::DeleteRecords(const std::vector<std::string>& captions) {
  if (!IsOpen()) return Fail("the database is not open");
  std::vector<std::string> paths;
  {
    // All captions are deleted in one transaction; a caption without rows is not an error.
    db::Transaction t(m_db);
    if (!t.ok()) return Fail(m_db.error());
    db::Statement sel = m_db.Prepare(kSelectPathsOfCaption);
    db::Statement del = m_db.Prepare(kDeleteImagesOfCaption);
    for (const std::string& caption : captions) {
      sel.Reset();
      sel.Bind(1, caption);
      while (sel.Step()) paths.push_back(sel.Text(0));
      del.Reset();
      if (sel.failed() || !del.Bind(1, caption).Run()) return Fail(m_db.error());
    }
    if (!t.Commit()) return Fail(m_db.error());
  }
  // Files are removed after the commit, so a failure before it leaves both records and files.
  for (const std::string& p : paths) RemoveImageFile(p);
  m_filter = Filter::None;
  const bool compacted = CompactDatabase();
  // The list a deletion leaves is newest first, as after every other command that fills
  // it; the compaction alone would show the stored order.
  m_sortByDate = true;
  const bool filled = Fill();
  return compacted && filled;
}

bool CImageDatabase::CompactDatabase() {
  if (!IsOpen()) return Fail("the database is not open");
  // The rebuilt pages pass through the write-ahead log; the checkpoint brings them home
  // and gives the space back.
  const bool vacuumed = m_db.Exec("VACUUM") && m_db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  // The error is taken before Fill runs queries that could change it.
  const std::string why = m_db.error();
  // The record set comes back unsorted, in stored order.
  m_filter = Filter::None;
  m_sortByDate = false;
  Fill();
  return vacuumed || Fail("the database could not be compacted: " + why);
}

}  // namespace tesk
