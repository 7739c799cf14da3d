// The handle to the one database file: its path, the one writing connection behind a mutex, and
// read-only connections lent out for long reads. Opening checks, recovers and migrates the file
// first (recover.h, schema.h).
#pragma once

#include "core/core_error.h"
#include "core/sqlite/sqlite.h"

#include <filesystem>
#include <span>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace core::store {

// Holds the connection mutex until it goes. The mutex is recursive so that an operation which
// calls another (a save that reads its row back) does not deadlock on its own thread.
class ConnectionGuard {
 public:
  ConnectionGuard(std::recursive_mutex& mutex, sqlite::Connection& connection)
      : m_lock(mutex), m_connection(&connection) {}
  sqlite::Connection& operator*() const { return *m_connection; }
  sqlite::Connection* operator->() const { return m_connection; }

 private:
  std::unique_lock<std::recursive_mutex> m_lock;
  sqlite::Connection* m_connection;
};

// A read-only connection lent by Store::reader, given back for the next read when the guard goes.
class ReaderGuard {
 public:
  ReaderGuard(ReaderGuard&& other) noexcept;
  ReaderGuard& operator=(ReaderGuard&&) = delete;
  ReaderGuard(const ReaderGuard&) = delete;
  ReaderGuard& operator=(const ReaderGuard&) = delete;
  ~ReaderGuard();
  sqlite::Connection& operator*() { return *m_connection; }
  sqlite::Connection* operator->() { return &*m_connection; }

 private:
  friend class Store;
  struct Readers {
    std::mutex mutex;
    std::vector<sqlite::Connection> idle;
  };
  ReaderGuard(Readers& readers, sqlite::Connection connection) : m_readers(&readers), m_connection(std::move(connection)) {}

  Readers* m_readers;
  std::optional<sqlite::Connection> m_connection;
};

// What a module above the store does to every file it opens, after the schema is in place (the
// builtin palette's seed). The list is core/open_steps.cpp's, so the store names no such module.
using OpenStep = Result<void> (*)(sqlite::Connection& connection);
std::span<const OpenStep> open_steps();

class Store {
 public:
  // Fails with the CoreError of the first check, recovery, migration or open step that failed.
  [[nodiscard]] static Result<Store> open(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return m_path; }
  // Where the file found at the path was moved aside to when opening had to start afresh.
  const std::optional<std::filesystem::path>& quarantined() const { return m_quarantined; }
  ConnectionGuard conn() const { return ConnectionGuard(m_state->mutex, m_state->connection); }
  // A connection of the reader's own for a long read, so that a write on conn() meanwhile neither
  // waits for it nor is seen by it: in the write-ahead log each statement reads the rows committed
  // when it began. An idle one is lent, else one is opened (never creating the file). Fails with
  // SQLite's error when none can be opened.
  [[nodiscard]] sqlite::SqlResult<ReaderGuard> reader() const;

  // A Store error at this store's path, the form every refusal inside a store operation takes.
  CoreError error(std::string message) const { return CoreError::store(m_path, std::move(message)); }
  // The same for a statement that failed: "{what}: {SQLite's text}".
  CoreError error(std::string_view what, const sqlite::SqliteError& failure) const {
    return error(std::string(what) + ": " + failure.text());
  }

 private:
  struct State {
    explicit State(sqlite::Connection c) : connection(std::move(c)) {}
    std::recursive_mutex mutex;
    sqlite::Connection connection;
    // After the writer, so closed before it: the writer, closing last, folds the log back into the file.
    ReaderGuard::Readers readers;
  };
  Store(std::filesystem::path path, sqlite::Connection connection)
      : m_path(std::move(path)), m_state(std::make_unique<State>(std::move(connection))) {}

  std::filesystem::path m_path;
  std::optional<std::filesystem::path> m_quarantined;
  std::unique_ptr<State> m_state;
};

}  // namespace core::store
