#pragma once
// A small owner of the sqlite3 C API: one connection, prepared statements that take every
// value as a bound parameter, and a write transaction that rolls back unless committed.
// SQL texts are compile-time constants of the callers; nothing from outside ever becomes
// part of one.
//
// Thread-bound: a connection and its statements belong to the thread that opened them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tesk::db {

class Connection;

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool valid() const { return m_stmt != nullptr; }

  // Parameters are numbered from 1 as in the SQL text (?1, ?2...).
  Statement& Bind(int index, std::string_view text);
  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, int32_t value) { return Bind(index, static_cast<int64_t>(value)); }
  Statement& Bind(int index, double value);
  Statement& BindNull(int index);

  // One step: true when a row is ready, false at the end or on an error (see failed()).
  bool Step();
  // Runs a statement that returns no rows; false on an error.
  bool Run();
  // Ready to run again with new bindings.
  void Reset();
  bool failed() const { return m_failed; }

  int ColumnCount() const;
  // NULL reads as an empty text or 0.
  std::string Text(int column) const;
  int64_t Int(int column) const;
  double Double(int column) const;
  bool IsNull(int column) const;

 private:
  friend class Connection;
  Statement(Connection* owner, sqlite3_stmt* stmt) : m_owner(owner), m_stmt(stmt) {}
  void Note(int rc);

  Connection* m_owner = nullptr;
  sqlite3_stmt* m_stmt = nullptr;
  bool m_failed = false;
};

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens (creating when missing) the database file. False with the reason in error().
  bool Open(const std::filesystem::path& path);
  void Close();
  bool IsOpen() const { return m_db != nullptr; }
  const std::filesystem::path& path() const { return m_path; }

  // A statement for a constant SQL text; an invalid statement (and error()) on failure.
  Statement Prepare(std::string_view sql);
  // Runs constant SQL without parameters (schema, pragmas, VACUUM).
  bool Exec(std::string_view sql);
  int64_t LastInsertId() const;

  // The last failure as "what: sqlite's message".
  const std::string& error() const { return m_error; }
  void SetError(std::string what);
  void NoteError(const char* what);

 private:
  sqlite3* m_db = nullptr;
  std::filesystem::path m_path;
  std::string m_error;
};

// BEGIN IMMEDIATE on construction: the write lock is taken at once, so that nothing else
// writes between our reads and our writes. Rolls back in the destructor unless Commit
// succeeded.
class Transaction {
 public:
  explicit Transaction(Connection& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool ok() const { return m_begun; }
  bool Commit();

 private:
  Connection& m_db;
  bool m_begun = false;
  bool m_done = false;
};

// Every connection has the SQL function casefold(text), which folds case by Unicode rules:
// "casefold(a) LIKE casefold(b)" ignores the case of every letter, not only of A to Z.

// The text with the LIKE wildcards '%' and '_' and the escape character '\' escaped, for a
// pattern written with ESCAPE '\', so that user text matches literally.
std::string EscapeLike(std::string_view text);

}  // namespace tesk::db
