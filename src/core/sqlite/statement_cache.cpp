/*
 * Lends prepared statements by SQL text and takes them back, guarding the table with a mutex: a
 * lent entry holds null, and a generation count shows whether the cache was cleared during the
 * loan.
 */
#include "core/sqlite/statement_cache.h"

#include <utility>

namespace core::sqlite {

sqlite3_stmt* StatementCache::take(std::string_view sql, Loan& loan) {
  std::lock_guard lock(m_mutex);
  auto found = m_kept.find(sql);
  if (found == m_kept.end()) found = m_kept.emplace(std::string(sql), nullptr).first;
  loan = {.home = &found->second, .generation = m_generation};
  return std::exchange(found->second, nullptr);
}

void StatementCache::give_back(sqlite3_stmt* statement, const Loan& loan) {
  // Ends a read the caller left part-way, releasing its snapshot, and drops the old bindings.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  {
    std::lock_guard lock(m_mutex);
    if (loan.generation == m_generation && *loan.home == nullptr) {
      *loan.home = statement;
      return;
    }
  }
  sqlite3_finalize(statement);
}

void StatementCache::clear() {
  std::lock_guard lock(m_mutex);
  // Makes earlier loans stale: a statement lent at generation 3 comes back at 4 and is finalized,
  // not kept.
  ++m_generation;
  for (auto& [sql, statement] : m_kept) sqlite3_finalize(std::exchange(statement, nullptr));
}

}  // namespace core::sqlite
