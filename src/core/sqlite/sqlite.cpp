/*
 * Turns SQLite calls into values that own their handles and report failure as a result. A
 * Connection opens the database and prepares statements through its cache; a Statement is bound,
 * stepped and read, and on destruction goes back to that cache. Bind failures are held until the
 * next step, so binds can be chained without checks. A Transaction runs BEGIN, COMMIT and ROLLBACK
 * as ordinary prepared statements on a borrowed connection, which must stay in place while it is
 * open.
 */
#include "core/sqlite/sqlite.h"

#include <utility>

namespace core::sqlite {
namespace {

// A relative name that begins with "file:" would read as a URI where the library was built to
// accept them everywhere; "./" keeps it a plain file name.
std::string plain_file_name(const std::filesystem::path& path) {
  std::string name = path.string();
  if (name.starts_with("file:")) name.insert(0, "./");
  return name;
}

}  // namespace

SqlResult<Connection> Connection::open(const std::filesystem::path& path) {
  return open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
}

SqlResult<Connection> Connection::open_read_only(const std::filesystem::path& path) {
  return open_with(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
}

SqlResult<Connection> Connection::open_with(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(plain_file_name(path).c_str(), &db, flags, nullptr);
  if (code != SQLITE_OK) {
    // A failed open usually still leaves a handle, which holds the message and must be closed; the
    // message is copied out before the close frees it. Without a handle the text comes from the
    // code alone.
    SqliteError error{.code = code, .message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code)};
    sqlite3_close_v2(db);
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  // From the first statement on, so that even the settings that take a lock (the switch to the
  // write-ahead log) wait for another program's connection instead of failing at once.
  sqlite3_busy_timeout(db, 5000);
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_cache(std::move(other.m_cache)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    m_cache.reset();
    sqlite3_close_v2(m_db);
    m_db = std::exchange(other.m_db, nullptr);
    m_cache = std::move(other.m_cache);
  }
  return *this;
}

Connection::~Connection() {
  m_cache.reset();  // its statements first, so the close is not left waiting on them
  sqlite3_close_v2(m_db);
}

SqliteError Connection::last_error(int code) const {
  return {.code = code, .message = sqlite3_errmsg(m_db)};
}

SqlResult<void> Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a view does not promise.
  const std::string text(sql);
  const int code = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, nullptr);
  // Read before the cache is cleared, since finalizing statements makes further calls on the same
  // handle and may replace its error.
  const auto failed = code != SQLITE_OK ? std::optional(last_error(sqlite3_extended_errcode(m_db))) : std::nullopt;
  m_cache->clear();
  if (failed) return std::unexpected(std::move(*failed));
  return {};
}

SqlResult<Statement> Connection::prepare(std::string_view sql) {
  // take() fills the loan even when it returns null, so a statement prepared here has a home to be
  // given back to. If preparing fails, the entry stays empty and the next call tries again.
  StatementCache::Loan loan;
  sqlite3_stmt* statement = m_cache->take(sql, loan);
  if (!statement) {
    const int code = sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                        &statement, nullptr);
    if (code != SQLITE_OK) return std::unexpected(last_error(sqlite3_extended_errcode(m_db)));
  }
  return Statement(statement, m_db, m_cache.get(), loan);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(m_db); }
int Connection::changes() const { return sqlite3_changes(m_db); }
std::size_t Connection::like_pattern_limit() const {
  return static_cast<std::size_t>(sqlite3_limit(m_db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1));
}

Statement::Statement(Statement&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr)),
      m_db(other.m_db),
      m_cache(other.m_cache),
      m_loan(other.m_loan),
      m_bind_error(std::move(other.m_bind_error)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    m_statement = std::exchange(other.m_statement, nullptr);
    m_db = other.m_db;
    m_cache = other.m_cache;
    m_loan = other.m_loan;
    m_bind_error = std::move(other.m_bind_error);
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  // Null after a move, so the moved-from statement does not give the same handle back twice.
  if (!m_statement) return;
  if (m_cache) m_cache->give_back(m_statement, m_loan);
  else sqlite3_finalize(m_statement);
  m_statement = nullptr;
}

void Statement::remember(int code) {
  // Keeps the first failure and its message, which a later call on the same connection could
  // overwrite.
  if (code != SQLITE_OK && !m_bind_error) m_bind_error = SqliteError{.code = code, .message = sqlite3_errmsg(m_db)};
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT has SQLite copy the text during the call, so the caller's buffer may go
  // before the step.
  remember(sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  remember(sqlite3_bind_int64(m_statement, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
  remember(sqlite3_bind_null(m_statement, index));
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind(index, std::nullopt);
}

SqlResult<bool> Statement::step() {
  // Copied, not moved, so further steps fail the same way until reset() clears it.
  if (m_bind_error) return std::unexpected(*m_bind_error);
  const int code = sqlite3_step(m_statement);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return std::unexpected(SqliteError{.code = sqlite3_extended_errcode(m_db), .message = sqlite3_errmsg(m_db)});
}

SqlResult<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row).error());
    if (!*row) return {};
  }
}

void Statement::reset() {
  sqlite3_reset(m_statement);
  sqlite3_clear_bindings(m_statement);
  m_bind_error.reset();
}

std::string Statement::column_text(int index) const {
  // The text is fetched before its size: sqlite3_column_text may convert the value to UTF-8, and
  // sqlite3_column_bytes then counts that form. Going by size keeps zero bytes inside the text.
  // NULL gives an empty string here; column_optional_text tells the two apart.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
  if (!text) return {};
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, index)));
}

std::optional<std::string> Statement::column_optional_text(int index) const {
  if (column_is_null(index)) return std::nullopt;
  return column_text(index);
}

std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(m_statement, index); }

bool Statement::column_is_null(int index) const { return sqlite3_column_type(m_statement, index) == SQLITE_NULL; }

namespace {

// One statement through the kept ones rather than exec(), which would drop them all.
SqlResult<void> run_one(Connection& connection, std::string_view sql) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement).error());
  return statement->run();
}

}  // namespace

SqlResult<Transaction> Transaction::begin(Connection& connection) {
  auto begun = run_one(connection, "BEGIN IMMEDIATE");
  if (!begun) return std::unexpected(std::move(begun).error());
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr)) {}

Transaction::~Transaction() {
  // A destructor cannot return a failure, so the result is dropped. After a successful commit() or
  // a move the pointer is null and nothing runs.
  if (m_connection) (void)run_one(*m_connection, "ROLLBACK");
}

SqlResult<void> Transaction::commit() {
  auto committed = run_one(*m_connection, "COMMIT");
  // Cleared only on success: when COMMIT fails, as with a busy database, the transaction may still
  // be open, and the destructor then rolls it back. After a success the pointer is null, so
  // commit() must not be called again.
  if (committed) m_connection = nullptr;
  return committed;
}

std::string library_version() { return sqlite3_libversion(); }
int library_version_number() { return sqlite3_libversion_number(); }

}  // namespace core::sqlite
