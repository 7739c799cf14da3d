/*
 * Opens the store and lends out read-only connections. Store::open prepares the file, runs the
 * open steps in order on the writing connection and builds a Store only if all succeed. A
 * ReaderGuard points into the Store's state, so it must go before the Store does.
 */
#include "core/store/store.h"

#include "core/store/recover.h"
#include "core/store/schema.h"

#include <utility>

namespace core::store {

Result<Store> Store::open(const std::filesystem::path& path) {
  auto prepared = recover::prepare(path);
  if (!prepared) return std::unexpected(prepared.error());
  for (const OpenStep step : open_steps()) {
    if (auto done = step(prepared->connection); !done) return std::unexpected(done.error());
  }
  Store store(path, std::move(prepared->connection));
  store.m_quarantined = std::move(prepared->quarantined);
  return store;
}

sqlite::SqlResult<ReaderGuard> Store::reader() const {
  auto& readers = m_state->readers;
  {
    // Covers only the idle list, so opening a new connection below does not hold up other readers.
    std::lock_guard lock(readers.mutex);
    if (!readers.idle.empty()) {
      ReaderGuard lent(readers, std::move(readers.idle.back()));
      readers.idle.pop_back();
      return lent;
    }
  }
  auto opened = sqlite::Connection::open_read_only(m_path);
  if (!opened) return std::unexpected(std::move(opened).error());
  schema::configure_checking_connection(*opened);
  return ReaderGuard(readers, std::move(*opened));
}

// Moving from an optional leaves it engaged, so the source is emptied explicitly; its destructor
// then gives nothing back.
ReaderGuard::ReaderGuard(ReaderGuard&& other) noexcept
    : m_readers(other.m_readers), m_connection(std::exchange(other.m_connection, std::nullopt)) {}

ReaderGuard::~ReaderGuard() {
  if (!m_connection) return;
  std::lock_guard lock(m_readers->mutex);
  m_readers->idle.push_back(std::move(*m_connection));
}

}  // namespace core::store
