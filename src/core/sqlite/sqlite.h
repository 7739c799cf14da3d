// The one wrapper of the SQLite C API: result codes become SqliteError values here and nowhere else.
#pragma once

#include "core/sqlite/statement_cache.h"

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace core::sqlite {

struct SqliteError {
  int code = SQLITE_ERROR;  // extended result code
  std::string message = {};

  int primary() const { return code & 0xFF; }
  const std::string& text() const { return message; }
};

template <class T>
using SqlResult = std::expected<T, SqliteError>;

class Statement;

class Connection {
 public:
  // Read-write, created when missing, no URI file names: "file:x" is a file called "file:x".
  // Every connection waits up to 5000 ms for another's lock.
  [[nodiscard]] static SqlResult<Connection> open(const std::filesystem::path& path);
  [[nodiscard]] static SqlResult<Connection> open_read_only(const std::filesystem::path& path);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one or more statements that return no rows. They may change the schema, so the kept
  // statements are dropped afterwards and the next use of each text prepares it afresh.
  [[nodiscard]] SqlResult<void> exec(std::string_view sql);
  // Prepared once per text and kept, reset, for the next use; a statement must not outlive its
  // connection.
  [[nodiscard]] SqlResult<Statement> prepare(std::string_view sql);

  std::int64_t last_insert_rowid() const;
  int changes() const;
  // The longest LIKE or GLOB pattern, in bytes, that this connection matches rather than refuses.
  std::size_t like_pattern_limit() const;
  sqlite3* handle() const { return m_db; }

 private:
  explicit Connection(sqlite3* db) : m_db(db), m_cache(std::make_unique<StatementCache>()) {}
  [[nodiscard]] static SqlResult<Connection> open_with(const std::filesystem::path& path, int flags);
  SqliteError last_error(int code) const;

  sqlite3* m_db = nullptr;
  std::unique_ptr<StatementCache> m_cache;  // apart, so a move leaves lent statements' loans valid
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are 1-based, as in SQL's ?1.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::nullopt_t);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }

  // True while a row is available; a failed bind surfaces here.
  [[nodiscard]] SqlResult<bool> step();
  // Steps to completion, for statements that return no rows.
  [[nodiscard]] SqlResult<void> run();
  void reset();

  std::string column_text(int index) const;
  std::optional<std::string> column_optional_text(int index) const;
  std::int64_t column_int64(int index) const;
  bool column_is_null(int index) const;

 private:
  friend class Connection;
  Statement(sqlite3_stmt* statement, sqlite3* db, StatementCache* cache, StatementCache::Loan loan)
      : m_statement(statement), m_db(db), m_cache(cache), m_loan(loan) {}
  void remember(int code);
  void release();

  sqlite3_stmt* m_statement = nullptr;
  sqlite3* m_db = nullptr;
  StatementCache* m_cache = nullptr;
  StatementCache::Loan m_loan = {};
  std::optional<SqliteError> m_bind_error = {};
};

// A write transaction that takes the write lock at its start (BEGIN IMMEDIATE), so the busy
// timeout applies and a read-then-write never fails at once with "database is locked".
// Rolled back when dropped without commit().
class Transaction {
 public:
  [[nodiscard]] static SqlResult<Transaction> begin(Connection& connection);
  Transaction(Transaction&& other) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  [[nodiscard]] SqlResult<void> commit();

 private:
  explicit Transaction(Connection& connection) : m_connection(&connection) {}
  Connection* m_connection = nullptr;
};

// The linked library's version as text and as a number (3040001 for 3.40.1).
std::string library_version();
int library_version_number();

}  // namespace core::sqlite
