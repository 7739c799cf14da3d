#include "core/sqlite/sqlite.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using core::sqlite::Connection;

class StatementCache : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(m_dir / "cache.db");
    ASSERT_TRUE(opened) << opened.error().text();
    m_connection.emplace(std::move(*opened));
    ASSERT_TRUE(connection().exec("CREATE TABLE t (k INTEGER, v TEXT); INSERT INTO t VALUES (1, 'one'), (2, 'two')"));
  }
  Connection& connection() { return *m_connection; }

  // The statements the connection holds prepared right now, lent out or kept.
  int prepared_count() {
    int count = 0;
    for (auto* s = sqlite3_next_stmt(connection().handle(), nullptr); s; s = sqlite3_next_stmt(connection().handle(), s))
      ++count;
    return count;
  }

 private:
  test_support::TempDir m_dir;
  std::optional<Connection> m_connection;
};

constexpr std::string_view BY_KEY = "SELECT v FROM t WHERE k = ?1 OR ?1 IS NULL ORDER BY k";

TEST_F(StatementCache, PreparesEachTextOnceAndLendsItBackReset) {
  for (int round = 0; round < 3; ++round) {
    auto statement = connection().prepare(BY_KEY);
    ASSERT_TRUE(statement);
    if (round == 0) statement->bind(1, 2);  // left bound and part-read: the next use starts afresh
    ASSERT_TRUE(statement->step().value_or(false));
    EXPECT_EQ(statement->column_text(0), round == 0 ? "two" : "one") << round;
  }
  EXPECT_EQ(prepared_count(), 1);
}

// A store operation that calls another can have the same text in use twice at once.
TEST_F(StatementCache, GivesTwoUsesOfOneTextAtOnceEachTheirOwnStatement) {
  auto outer = connection().prepare(BY_KEY);
  ASSERT_TRUE(outer);
  outer->bind(1, 1);
  {
    auto inner = connection().prepare(BY_KEY);
    ASSERT_TRUE(inner);
    inner->bind(1, 2);
    ASSERT_TRUE(inner->step().value_or(false));
    EXPECT_EQ(inner->column_text(0), "two");
  }
  ASSERT_TRUE(outer->step().value_or(false));
  EXPECT_EQ(outer->column_text(0), "one");
}

// A batch may change the schema: a kept statement must not turn a prepare error into a step error.
TEST_F(StatementCache, ABatchDropsTheKeptStatementsSoPreparingFailsWhereItAlwaysDid) {
  ASSERT_TRUE(connection().prepare("SELECT k FROM t"));
  {
    auto lent = connection().prepare(BY_KEY);
    ASSERT_TRUE(lent);
    ASSERT_TRUE(connection().exec("DROP TABLE t"));
    EXPECT_EQ(prepared_count(), 1);  // only the one still lent out
  }
  EXPECT_EQ(prepared_count(), 0);  // given back after the batch, it is finalized, not kept
  auto again = connection().prepare(BY_KEY);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "no such table: t");
}

}  // namespace
