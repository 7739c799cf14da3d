// The prepare, bind, step and read shape of every store query, once. A failure says at which
// stage it happened, so each store keeps the wording its messages have always had.
#pragma once

#include "core/sqlite/sqlite.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace core::sqlite {

enum class QueryStage { Prepare, FirstStep, LaterStep };

struct QueryFailure {
  QueryStage stage = QueryStage::Prepare;
  SqliteError error = {};
};

// "{noun} list prepare failed", "{noun} list failed" (the query itself) or "{noun} row failed".
inline std::string list_failure(std::string_view noun, QueryStage stage) {
  const std::string_view what = stage == QueryStage::Prepare     ? " list prepare failed"
                                : stage == QueryStage::FirstStep ? " list failed"
                                                                 : " row failed";
  return std::string(noun).append(what);
}

// `sql` prepared with `params` bound as ?1, ?2, ….
template <class... Params>
[[nodiscard]] SqlResult<Statement> prepared(Connection& connection, std::string_view sql, const Params&... params) {
  auto statement = connection.prepare(sql);
  if (!statement) return statement;
  int index = 0;
  (statement->bind(++index, params), ...);
  return statement;
}

template <class Read>
using RowOf = std::invoke_result_t<Read, const Statement&>;

// The first row of `sql` with `params` bound as ?1, ?2, …, read by `read`; none without a row.
template <class Read, class... Params>
[[nodiscard]] std::expected<std::optional<RowOf<Read>>, QueryFailure> query_one(Connection& connection,
                                                                              std::string_view sql, Read&& read,
                                                                              const Params&... params) {
  auto statement = prepared(connection, sql, params...);
  if (!statement) return std::unexpected(QueryFailure{QueryStage::Prepare, std::move(statement).error()});
  auto row = statement->step();
  if (!row) return std::unexpected(QueryFailure{QueryStage::FirstStep, std::move(row).error()});
  if (!*row) return std::nullopt;
  return read(*statement);
}

// Every row of `sql`, each read by `read` and handed to `visit` as soon as it is stepped to, so
// only one row is held at a time.
template <class Read, class Visit, class... Params>
[[nodiscard]] std::expected<void, QueryFailure> query_each(Connection& connection, std::string_view sql, Read&& read,
                                                           Visit&& visit, const Params&... params) {
  auto statement = prepared(connection, sql, params...);
  if (!statement) return std::unexpected(QueryFailure{QueryStage::Prepare, std::move(statement).error()});
  for (bool first = true;; first = false) {
    auto row = statement->step();
    if (!row)
      return std::unexpected(QueryFailure{first ? QueryStage::FirstStep : QueryStage::LaterStep, std::move(row).error()});
    if (!*row) return {};
    visit(read(*statement));
  }
}

// Every row of `sql`, in the order the statement gives them.
template <class Read, class... Params>
[[nodiscard]] std::expected<std::vector<RowOf<Read>>, QueryFailure> query_all(Connection& connection,
                                                                            std::string_view sql, Read&& read,
                                                                            const Params&... params) {
  std::vector<RowOf<Read>> rows;
  auto done = query_each(connection, sql, read, [&rows](RowOf<Read>&& row) { rows.push_back(std::move(row)); },
                         params...);
  if (!done) return std::unexpected(std::move(done).error());
  return rows;
}

// Runs a statement that returns no rows, with `params` bound as ?1, ?2, ….
template <class... Params>
[[nodiscard]] SqlResult<void> execute(Connection& connection, std::string_view sql, const Params&... params) {
  auto statement = prepared(connection, sql, params...);
  if (!statement) return std::unexpected(std::move(statement).error());
  return statement->run();
}

}  // namespace core::sqlite
