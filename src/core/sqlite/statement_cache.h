// The prepared statements of one connection, kept by their SQL text so that a statement the store
// runs on every call is prepared once. A statement is lent out whole and given back reset, so two
// uses of the same text at once (a store operation calling another) each get their own.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace core::sqlite {

class StatementCache {
 public:
  // Where a lent statement goes back to: the text's entry, and the cache's generation at lending.
  struct Loan {
    sqlite3_stmt** home = nullptr;
    std::uint64_t generation = 0;
  };

  StatementCache() = default;
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() { clear(); }

  // The kept statement for `sql` (taken out of the cache), or null when none is kept or it is lent;
  // `loan` says where to give it, or a freshly prepared one, back.
  sqlite3_stmt* take(std::string_view sql, Loan& loan);
  // Resets the statement and keeps it, unless another is kept for its text by now or the cache
  // was cleared since the loan; then it is finalized.
  void give_back(sqlite3_stmt* statement, const Loan& loan);
  // Finalizes every kept statement: the schema may have changed under them.
  void clear();

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  // Statements are finished with on whichever thread drops them; the connection's own lock is not
  // always held by then.
  std::mutex m_mutex;
  // Entries are never erased, so a loan's `home` stays valid; a null entry holds nothing.
  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> m_kept;
  std::uint64_t m_generation = 0;
};

}  // namespace core::sqlite
