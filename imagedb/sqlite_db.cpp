/*
 * Wraps the SQLite library in three small owners: a Connection that opens the file and prepares
 * SQL, a Statement that binds values, steps and reads columns, and a Transaction that begins with
 * the write lock and rolls back unless committed. Statements keep a pointer to their Connection
 * and report each failing SQLite call to it, so the Connection's error text always holds the
 * latest reason. A Statement that has failed refuses to step again until Reset. EscapeLike
 * prepares user text for a LIKE pattern.
 */
#include "imagedb/sqlite_db.h"

#include <sqlite3.h>

#include <QString>
#include <utility>

namespace tesk::db {

namespace {
// Another process may hold the write lock for the length of an image copy.
constexpr int kBusyTimeoutMs = 10000;

// casefold(text): the text with its case folded by Unicode rules; SQLite's own LIKE and
// NOCASE fold only A to Z. NULL stays NULL.
void CaseFold(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // NULL is passed through rather than folded, so comparisons against a NULL column stay NULL, as
  // with SQLite's own functions.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const int bytes = sqlite3_value_bytes(argv[0]);
  const QByteArray folded = QString::fromUtf8(text, bytes).toCaseFolded().toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because folded is freed when the
  // function returns.
  sqlite3_result_text64(ctx, folded.constData(), static_cast<sqlite3_uint64>(folded.size()),
                        SQLITE_TRANSIENT, SQLITE_UTF8);
}
}  // namespace

Statement::~Statement() {
  if (m_stmt) sqlite3_finalize(m_stmt);
}

// The source is left with a null handle, so its destructor finalizes nothing and the statement is
// finalized exactly once.
Statement::Statement(Statement&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)),
      m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_failed(other.m_failed) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The handle held before the move would otherwise leak.
    if (m_stmt) sqlite3_finalize(m_stmt);
    m_owner = std::exchange(other.m_owner, nullptr);
    m_stmt = std::exchange(other.m_stmt, nullptr);
    m_failed = other.m_failed;
  }
  return *this;
}

void Statement::Note(int rc) {
  // ROW and DONE are normal step results; any other code marks the statement failed and copies the
  // reason into the owning connection.
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  m_failed = true;
  if (m_owner) m_owner->NoteError("statement");
}

Statement& Statement::Bind(int index, std::string_view text) {
  if (m_stmt) {
    Note(sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                             SQLITE_UTF8));
  }
  return *this;
}

Statement& Statement::Bind(int index, int64_t value) {
  if (m_stmt) Note(sqlite3_bind_int64(m_stmt, index, value));
  return *this;
}

Statement& Statement::Bind(int index, double value) {
  if (m_stmt) Note(sqlite3_bind_double(m_stmt, index, value));
  return *this;
}

Statement& Statement::BindNull(int index) {
  if (m_stmt) Note(sqlite3_bind_null(m_stmt, index));
  return *this;
}

bool Statement::Step() {
  // A failed bind blocks stepping, so a statement never runs with a missing value.
  if (!m_stmt || m_failed) return false;
  const int rc = sqlite3_step(m_stmt);
  Note(rc);
  return rc == SQLITE_ROW;
}

bool Statement::Run() {
  if (!m_stmt || m_failed) return false;
  // Any rows are stepped over and discarded; the result is true only when stepping ended in DONE.
  while (Step()) {
  }
  return !m_failed;
}

void Statement::Reset() {
  if (!m_stmt) return;
  sqlite3_reset(m_stmt);
  // Bindings and the failure flag are cleared too, so the statement can be reused with fresh
  // values.
  sqlite3_clear_bindings(m_stmt);
  m_failed = false;
}

int Statement::ColumnCount() const { return m_stmt ? sqlite3_column_count(m_stmt) : 0; }

std::string Statement::Text(int column) const {
  if (!m_stmt) return {};
  const auto* p = sqlite3_column_text(m_stmt, column);
  if (!p) return {};
  // The byte count is read after the text, because the text call may convert the column; a NULL
  // column reads as an empty string, and only IsNull tells the two apart.
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)));
}

int64_t Statement::Int(int column) const {
  return m_stmt ? sqlite3_column_int64(m_stmt, column) : 0;
}

double Statement::Double(int column) const {
  return m_stmt ? sqlite3_column_double(m_stmt, column) : 0.0;
}

bool Statement::IsNull(int column) const {
  return !m_stmt || sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

Connection::~Connection() { Close(); }

bool Connection::Open(const std::filesystem::path& path) {
  Close();
  m_path = path;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                     SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // When SQLite returned no handle, the message comes from the result code alone.
    m_error = path.string() + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // Closing releases the handle SQLite may allocate even when opening fails.
    sqlite3_close(db);
    return false;
  }
  m_db = db;
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  sqlite3_create_function_v2(m_db, "casefold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                             nullptr, &CaseFold, nullptr, nullptr, nullptr);
  // A commit is on disk before the call returns, so that a record never outlives a crash
  // without its file or the other way round; the write-ahead log makes that one sync per
  // commit and lets readers go on while a store writes.
  if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=FULL") ||
      !Exec("PRAGMA foreign_keys=OFF")) {
    // The reason is kept with the path prefixed, and the half-configured handle is closed so
    // IsOpen stays false.
    const std::string why = path.string() + ": " + m_error;
    Close();
    m_error = why;
    return false;
  }
  return true;
}

void Connection::Close() {
  if (m_db) {
    sqlite3_close_v2(m_db);
    m_db = nullptr;
  }
}

Statement Connection::Prepare(std::string_view sql) {
  if (!m_db) {
    m_error = "the database is not open";
    // An empty Statement is returned; all its calls do nothing and Step returns false.
    return {};
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    NoteError("prepare");
    sqlite3_finalize(stmt);
    return {};
  }
  return Statement(this, stmt);
}

bool Connection::Exec(std::string_view sql) {
  Statement s = Prepare(sql);
  return s.valid() && s.Run();
}

int64_t Connection::LastInsertId() const { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }

void Connection::SetError(std::string what) { m_error = std::move(what); }

void Connection::NoteError(const char* what) {
  m_error = std::string(what) + ": " + (m_db ? sqlite3_errmsg(m_db) : "the database is not open");
}

// IMMEDIATE takes the write lock at once, waiting up to the busy timeout, so a store cannot fail
// halfway through for want of the lock.
Transaction::Transaction(Connection& db) : m_db(db) { m_begun = m_db.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (m_begun && !m_done) {
    const std::string why = m_db.error();  // keep the reason the caller gave up for
    m_db.Exec("ROLLBACK");
    m_db.SetError(why);
  }
}

bool Transaction::Commit() {
  if (!m_begun || m_done) return false;
  if (!m_db.Exec("COMMIT")) return false;  // still open: the destructor rolls back
  m_done = true;
  return true;
}

std::string EscapeLike(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // The result is meant for a pattern declared with ESCAPE '\'; for example "5%_a" becomes
    // "5\%\_a" and matches only those literal characters.
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace tesk::db
