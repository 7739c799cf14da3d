// Chat store figures on a store of 1,000 threads x 100 messages: append rate, thread listing,
// search with snippets, export of a 1,000-message thread and `vellumo threads` cold start; then,
// on a store of 10,000 threads x 100 messages loaded in one transaction, `vellumo threads` beside
// `sqlite3 -json` on the same SQL and file, and search at 1,000,000 messages; and on a store of
// one 100,000-message thread, `vellumo messages` and `vellumo export` beside `sqlite3` running
// their SQL, time, peak memory and that peak less the text written.
// Each query is timed beside the same SQL run on a bare SQLite connection (the floor).
#include "core/chat/message_store.h"
#include "core/chat/messages.h"
#include "core/chat/thread_search.h"
#include "core/chat/thread_store.h"
#include "core/chat/search.h"
#include "core/store/store.h"
#include "driver/chat.h"
#include "driver/chat_messages.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int THREADS = 1000;
constexpr int MESSAGES_PER_THREAD = 100;
constexpr int LONG_THREAD_MESSAGES = 1000;
constexpr int LARGE_THREADS = 10000;
constexpr int LONG_STORE_MESSAGES = 100000;
constexpr const char* LONG_STORE_THREAD = "chat-1700000000-0";
constexpr std::int64_t FIRST_SECOND = 1700000000;
constexpr int PROGRAM_RUNS = 15;

const std::vector<std::string> QUERIES = {
    "the",     "function", "Sqlite",   "café",        "benchmark latency", "東京",    "compute(y",
    "50%",     "zebra",    "KUBERNETES", "tensor.",   "déjà vu",           "x = ",    "reference iterator",
    "network", "über",     "Thread 42", "gradient",   "a_b",               "```cpp"};
constexpr std::size_t LARGE_QUERIES = 4;  // each one scans a gigabyte of text

// Each append a second later, so threads have distinct activity times as in real use.
struct SteppingClock final : core::clock::Clock {
  mutable std::atomic<std::uint64_t> next{1700000000};
  std::uint64_t now_secs() const override { return next++; }
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double time_ms(const std::function<void()>& run) {
  const auto start = Clock::now();
  run();
  return ms_since(start);
}

// Message text of a few hundred bytes to a few KB from a skewed vocabulary, with the odd
// non-ASCII word and code line, like a real conversation.
class TextMaker {
 public:
  std::string message() {
    static const std::vector<std::string> words = {
        "the", "a", "to", "of", "and", "in", "is", "it", "you", "that", "for", "on", "with", "this", "can", "be",
        "function", "value", "return", "error", "file", "model", "thread", "message", "query", "index", "build",
        "surface", "palette", "provider", "config", "string", "vector", "memory", "cache", "network", "request",
        "answer", "question", "example", "because", "however", "instead", "usually", "maybe", "should", "would",
        "café", "naïve", "résumé", "straße", "über", "déjà", "Zürich", "Ελλάδα", "Москва", "東京", "—", "…",
        "compile", "linker", "template", "pointer", "reference", "iterator", "benchmark", "latency", "throughput",
        "kubernetes", "postgres", "sqlite", "webview", "sandbox", "tokenizer", "embedding", "gradient", "tensor"};
    std::lognormal_distribution<double> length(6.8, 0.6);  // median ~900 bytes
    const auto target = std::clamp<std::size_t>(static_cast<std::size_t>(length(m_random)), 200, 4000);
    std::string text;
    std::geometric_distribution<std::size_t> pick(0.06);
    std::uniform_int_distribution<int> percent(0, 99);
    while (text.size() < target) {
      if (percent(m_random) < 2) text += "\n\n```cpp\nauto x = compute(y, 42);\n```\n\n";
      text += words[std::min(pick(m_random), words.size() - 1)];
      text += percent(m_random) < 8 ? ".\n" : " ";
    }
    return text;
  }

 private:
  std::mt19937 m_random{20240601};
};

// The floor: one statement prepared, stepped and every column read, on a plain connection.
class RawConnection {
 public:
  explicit RawConnection(const std::filesystem::path& path) {
    sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(m_db, 5000);
  }
  ~RawConnection() { sqlite3_close_v2(m_db); }
  std::size_t run(const char* sql, const std::vector<std::string>& params) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
    for (std::size_t i = 0; i < params.size(); ++i)
      sqlite3_bind_text(statement, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    std::size_t bytes = 0;
    std::vector<std::string> row;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      row.clear();
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
        row.emplace_back(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
        bytes += row.back().size();
      }
    }
    sqlite3_finalize(statement);
    return bytes;
  }

 private:
  sqlite3* m_db = nullptr;
};

void print_pair(const char* what, double ours, double floor) {
  std::printf("%-44s %9.3f ms   sqlite floor %9.3f ms   ratio %.2f\n", what, ours, floor, ours / floor);
}

template <class T>
T must(std::expected<T, std::string> result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", what, result.error().c_str());
    std::exit(1);
  }
  return std::move(*result);
}

template <class T>
T must(core::Result<T> result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", what, result.error().text().c_str());
    std::exit(1);
  }
  return std::move(*result);
}

std::vector<std::string> build_store(driver::Services& services, TextMaker& text,
                                     const std::vector<std::string>& contents) {
  const SteppingClock clock;
  driver::Services stepping{.store = services.store, .credentials = services.credentials, .clock = clock,
                            .paths = services.paths};
  const core::store::Store& store = services.store;
  std::vector<std::string> ids;
  for (int t = 0; t < THREADS; ++t) {
    ids.push_back(fmt::format("chat-1700000000-{}", t));
    must(core::chat::chat_thread_create(store, ids.back(), fmt::format("Thread {} about {}", t, text.message().substr(0, 30)),
                                         1700000000),
         "create");
  }
  const auto start = Clock::now();
  // Thread after thread, as conversations are held: a user talks in one thread for a while.
  for (int t = 0; t < THREADS; ++t) {
    for (int m = 0; m < MESSAGES_PER_THREAD; ++m) {
      must(driver::chat_messages::chat_message_append_with_meta(
               stepping, {.thread_id = ids[t], .role = m % 2 ? "assistant" : "user",
                          .content = contents[t * MESSAGES_PER_THREAD + m]}),
           "append");
    }
  }
  const double seconds = ms_since(start) / 1000;
  std::printf("%-44s %9.0f messages/s (%d in %.2f s)\n", "append (one transaction each)",
              THREADS * MESSAGES_PER_THREAD / seconds, THREADS * MESSAGES_PER_THREAD, seconds);
  return ids;
}

void bench_list(driver::Services& services, RawConnection& raw) {
  const auto list_sql = fmt::format("SELECT {} FROM chat_thread ORDER BY updated_at DESC, thread_id",
                                    core::chat::messages::THREAD_COLUMNS);
  std::vector<double> ours, floor;
  for (int i = 0; i < 30; ++i) {
    ours.push_back(time_ms([&] { must(driver::chat::chat_threads(services), "list"); }));
    floor.push_back(time_ms([&] { raw.run(list_sql.c_str(), {}); }));
  }
  print_pair("list threads (median of 30)", median(ours), median(floor));
}

// A store just written is in the page cache already; one read before is warmed by a first pass.
enum class WarmUp { No, Yes };

void bench_search(driver::Services& services, RawConnection& raw, std::span<const std::string> queries,
                  const char* what, WarmUp warm_up) {
  std::vector<double> ours, floor;
  for (const auto& q : queries) {
    if (warm_up == WarmUp::No) break;
    must(driver::chat::chat_threads_search(services, {.query = q}), "search");
    raw.run(core::chat::search::SEARCH_SQL, {core::chat::search::like_pattern(q)});
  }
  for (const auto& q : queries) {
    ours.push_back(time_ms([&] { must(driver::chat::chat_threads_search(services, {.query = q}), "search"); }));
    floor.push_back(time_ms([&] { raw.run(core::chat::search::SEARCH_SQL, {core::chat::search::like_pattern(q)}); }));
  }
  print_pair(fmt::format("{} (median of {} queries)", what, queries.size()).c_str(), median(ours), median(floor));
}

void bench_export(driver::Services& services, RawConnection& raw, TextMaker& text,
                  const std::filesystem::path& dir) {
  const SteppingClock clock;
  driver::Services stepping{.store = services.store, .credentials = services.credentials, .clock = clock,
                            .paths = services.paths};
  const core::store::Store& store = services.store;
  const auto thread = must(driver::chat::chat_thread_create(stepping, {.title = "A long one"}), "create long");
  for (int m = 0; m < LONG_THREAD_MESSAGES; ++m)
    must(driver::chat_messages::chat_message_append_with_meta(
             stepping, {.thread_id = thread.thread_id, .role = m % 2 ? "assistant" : "user", .content = text.message()}),
         "append long");
  const auto target = (dir / "export.md").string();
  const auto thread_sql =
      fmt::format("SELECT {} FROM chat_thread WHERE thread_id = ?1", core::chat::messages::THREAD_COLUMNS);
  const auto messages_sql = fmt::format("SELECT {} FROM chat_message WHERE thread_id = ?1 ORDER BY seq",
                                        core::chat::messages::MESSAGE_COLUMNS);
  std::vector<double> ours, reads, floor;
  for (int i = 0; i < 15; ++i) {
    ours.push_back(time_ms([&] { must(driver::chat_messages::chat_thread_export(services, {.thread_id = thread.thread_id, .path = target}), "export"); }));
    reads.push_back(time_ms([&] {
      must(core::chat::chat_thread_get(store, thread.thread_id), "get");
      must(core::chat::chat_messages(store, thread.thread_id), "messages");
    }));
    floor.push_back(time_ms([&] {
      raw.run(thread_sql.c_str(), {thread.thread_id});
      raw.run(messages_sql.c_str(), {thread.thread_id});
    }));
  }
  std::printf("%-44s %9.3f ms   (%zu bytes written)\n", "export a 1,000-message thread (median of 15)", median(ours),
              static_cast<std::size_t>(std::filesystem::file_size(target)));
  print_pair("  of which reading thread and messages", median(reads), median(floor));
}

// One run of a program: its wall time, negative when it failed, and the processor time it spent
// (user and system), which the other programs on a shared machine disturb far less.
struct ProgramRun {
  double wall_ms = -1;
  double cpu_ms = 0;
};

double rusage_ms(const rusage& usage) {
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_usec) / 1000; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// One run of `words` (the program found on PATH, VELLUMO_HOME at `home`) with its output on `out`.
ProgramRun program_run(std::vector<std::string> words, const std::filesystem::path& home,
                       const std::filesystem::path& out = "/dev/null") {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    if (!entry.starts_with("VELLUMO_HOME=") && !entry.starts_with("VELLUMO_DB=")) env_text.emplace_back(entry);
  }
  env_text.push_back("VELLUMO_HOME=" + home.string());
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double elapsed = ms_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {.wall_ms = elapsed, .cpu_ms = rusage_ms(usage)};
}

// Medians of a program's runs and of its floor's, wall and processor time.
struct ProgramPair {
  double wall_ms = 0;
  double floor_wall_ms = 0;
  double cpu_ms = 0;
  double floor_cpu_ms = 0;
};

// PROGRAM_RUNS alternating runs of a program and of its floor; none when either failed.
std::optional<ProgramPair> program_pair(const std::vector<std::string>& ours, const std::vector<std::string>& floor,
                                        const std::filesystem::path& home) {
  std::vector<double> wall, floor_wall, cpu, floor_cpu;
  for (int i = 0; i < PROGRAM_RUNS; ++i) {
    const auto a = program_run(ours, home);
    const auto b = program_run(floor, home);
    if (a.wall_ms < 0 || b.wall_ms < 0) return std::nullopt;
    wall.push_back(a.wall_ms);
    floor_wall.push_back(b.wall_ms);
    cpu.push_back(a.cpu_ms);
    floor_cpu.push_back(b.cpu_ms);
  }
  return ProgramPair{.wall_ms = median(wall), .floor_wall_ms = median(floor_wall), .cpu_ms = median(cpu),
                     .floor_cpu_ms = median(floor_cpu)};
}

void print_program_pair(const char* what, const char* floor, const ProgramPair& times, const std::string& about) {
  std::printf("%-44s %9.3f ms   %s %9.3f ms   ratio %.2f (medians of %d; %s)\n", what, times.wall_ms, floor,
              times.floor_wall_ms, times.wall_ms / times.floor_wall_ms, PROGRAM_RUNS, about.c_str());
  std::printf("%-44s %9.3f ms   %s %9.3f ms   ratio %.2f\n", "  processor time", times.cpu_ms, floor,
              times.floor_cpu_ms, times.cpu_ms / times.floor_cpu_ms);
}

// `store_bench --peak-to <file> <program> <args…>`: runs the program as a child of this small
// process and writes the most memory it held at once (resident, KiB) to the file. A program the
// bench starts itself is charged the bench's own size: the figure carries over its exec.
int write_peak(const char* file, char** words) {
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    execvp(words[0], words);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 1;
  if (std::FILE* out = std::fopen(file, "w")) {
    std::fprintf(out, "%ld\n", usage.ru_maxrss);
    std::fclose(out);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The median peak of three runs, in MB; negative when a run failed.
double peak_mb(const std::vector<std::string>& words, const std::filesystem::path& home) {
  const auto file = home / "peak.txt";
  std::vector<std::string> through = {std::filesystem::read_symlink("/proc/self/exe").string(), "--peak-to",
                                      file.string()};
  through.insert(through.end(), words.begin(), words.end());
  std::vector<double> peaks;
  for (int i = 0; i < 3; ++i) {
    if (program_run(through, home).wall_ms < 0) return -1;
    long kib = 0;
    if (std::FILE* in = std::fopen(file.c_str(), "r")) {
      if (std::fscanf(in, "%ld", &kib) != 1) kib = 0;
      std::fclose(in);
    }
    peaks.push_back(static_cast<double>(kib) / 1024);
  }
  return median(peaks);
}

// What one run writes to stdout, in MB; negative when it failed.
double output_mb(const std::vector<std::string>& words, const std::filesystem::path& home) {
  const auto file = home / "output.txt";
  if (program_run(words, home, file).wall_ms < 0) return -1;
  std::error_code error;
  const auto bytes = std::filesystem::file_size(file, error);
  std::filesystem::remove(file, error);
  return static_cast<double>(bytes) / (1024 * 1024);
}

void print_peak_memory(const char* floor_name, double ours, double floor) {
  std::printf("%-44s %9.1f MB   %s %9.1f MB   ratio %.2f\n", "  peak memory (median of 3)", ours, floor_name, floor,
              ours / floor);
}

// A command that holds its whole answer before writing it may hold that much more than one that streams.
void print_peak_beyond_output(const char* floor_name, double ours, double ours_output, double floor,
                              double floor_output) {
  std::printf("%-44s %9.1f MB   %s %9.1f MB\n", "  output written", ours_output, floor_name, floor_output);
  std::printf("%-44s %9.1f MB   %s %9.1f MB\n", "  peak memory less the output", ours - ours_output, floor_name,
              floor - floor_output);
}

// Beside it, `vellumo help`, which opens no store: the cost of starting the program at all.
void bench_cold_start(const std::filesystem::path& home) {
  const auto times = program_pair({VELLUMO_BIN, "threads"}, {VELLUMO_BIN, "help"}, home);
  if (!times) {
    std::printf("%-44s n/a\n", "`vellumo threads` cold start");
    return;
  }
  print_program_pair("`vellumo threads` cold start", "`vellumo help`", *times,
                     fmt::format("{} threads, {} messages", THREADS + 1, THREADS * MESSAGES_PER_THREAD + LONG_THREAD_MESSAGES));
}

void must_run(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, message ? message : "failed");
    std::exit(1);
  }
}

void must_step(sqlite3* db, sqlite3_stmt* statement) {
  if (sqlite3_step(statement) != SQLITE_DONE) {
    std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  sqlite3_reset(statement);
}

// LARGE_THREADS threads of MESSAGES_PER_THREAD messages each, drawn in turn from `contents`,
// written straight into a store's tables in one transaction.
void build_large_store(const std::filesystem::path& database, const std::vector<std::string>& contents) {
  const auto start = Clock::now();
  must(core::store::Store::open(database), "open large");  // the store's own schema, then closed
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "open large: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  // A fixture has nothing to roll back to: no journal, no syncs; the program's first open
  // puts the store back in its own journal mode.
  must_run(db, "PRAGMA journal_mode = OFF");
  must_run(db, "PRAGMA synchronous = OFF");
  must_run(db, "BEGIN");
  sqlite3_stmt* thread = nullptr;
  sqlite3_stmt* message = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO chat_thread (thread_id, title, created_at, updated_at) VALUES (?1, ?2, ?3, ?4)",
                     -1, &thread, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO chat_message (thread_id, seq, role, content, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                     -1, &message, nullptr);
  std::size_t next = 0;
  for (int t = 0; t < LARGE_THREADS; ++t) {
    const std::string id = fmt::format("chat-{}-{}", FIRST_SECOND, t);
    const std::string title = fmt::format("Thread {} about {}", t, contents[next % contents.size()].substr(0, 30));
    const std::int64_t first = FIRST_SECOND + std::int64_t{t} * MESSAGES_PER_THREAD;
    sqlite3_bind_text(thread, 1, id.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(thread, 2, title.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(thread, 3, first);
    sqlite3_bind_int64(thread, 4, first + MESSAGES_PER_THREAD - 1);
    must_step(db, thread);
    for (int m = 0; m < MESSAGES_PER_THREAD; ++m) {
      const std::string& content = contents[next++ % contents.size()];
      sqlite3_bind_text(message, 1, id.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(message, 2, m + 1);
      sqlite3_bind_text(message, 3, m % 2 ? "assistant" : "user", -1, SQLITE_STATIC);
      sqlite3_bind_text(message, 4, content.data(), static_cast<int>(content.size()), SQLITE_STATIC);
      sqlite3_bind_int64(message, 5, first + m);
      must_step(db, message);
    }
  }
  sqlite3_finalize(thread);
  sqlite3_finalize(message);
  must_run(db, "COMMIT");
  sqlite3_close_v2(db);
  std::printf("%-44s %9.2f s   (%d threads, %d messages)\n", "load the large store (one transaction)",
              ms_since(start) / 1000, LARGE_THREADS, LARGE_THREADS * MESSAGES_PER_THREAD);
}

// The whole listing as the person gets it, beside the sqlite3 shell printing the same rows as JSON.
void bench_threads_program(const std::filesystem::path& home, const std::filesystem::path& database) {
  const auto sql = fmt::format("SELECT {} FROM chat_thread ORDER BY updated_at DESC, thread_id",
                               core::chat::messages::THREAD_COLUMNS);
  const auto times =
      program_pair({VELLUMO_BIN, "threads"}, {"sqlite3", "-json", database.string(), sql}, home);
  if (!times) {
    std::printf("%-44s n/a (a program failed)\n", "`vellumo threads`, 10,000 threads");
    return;
  }
  print_program_pair("`vellumo threads`, 10,000 threads", "`sqlite3 -json`", *times, "the same SQL and file");
}

// One thread of LONG_STORE_MESSAGES messages drawn in turn from `contents`, every tenth a tool
// result with its metadata, written straight into a store's tables in one transaction.
void build_long_thread_store(const std::filesystem::path& database, const std::vector<std::string>& contents) {
  must(core::store::Store::open(database), "open long");  // the store's own schema, then closed
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "open long: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  must_run(db, "PRAGMA journal_mode = OFF");
  must_run(db, "PRAGMA synchronous = OFF");
  must_run(db, "BEGIN");
  must_run(db, fmt::format("INSERT INTO chat_thread (thread_id, title, created_at, updated_at) "
                           "VALUES ('{}', 'One long conversation', {}, {})",
                           LONG_STORE_THREAD, FIRST_SECOND, FIRST_SECOND + LONG_STORE_MESSAGES - 1)
                   .c_str());
  sqlite3_stmt* message = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO chat_message (thread_id, seq, role, content, meta_json, created_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                     -1, &message, nullptr);
  constexpr const char* TOOL_META = R"({"tool":"surface_read","call_id":"call-1","ok":true,"summary":"read 3 files"})";
  for (int m = 0; m < LONG_STORE_MESSAGES; ++m) {
    const std::string& content = contents[static_cast<std::size_t>(m) % contents.size()];
    const bool tool = m % 10 == 9;
    sqlite3_bind_text(message, 1, LONG_STORE_THREAD, -1, SQLITE_STATIC);
    sqlite3_bind_int(message, 2, m + 1);
    sqlite3_bind_text(message, 3, tool ? "tool" : m % 2 ? "assistant" : "user", -1, SQLITE_STATIC);
    sqlite3_bind_text(message, 4, content.data(), static_cast<int>(content.size()), SQLITE_STATIC);
    sqlite3_bind_text(message, 5, tool ? TOOL_META : "", -1, SQLITE_STATIC);
    sqlite3_bind_int64(message, 6, FIRST_SECOND + m);
    must_step(db, message);
  }
  sqlite3_finalize(message);
  must_run(db, "COMMIT");
  sqlite3_close_v2(db);
}

// Each command as the person runs it, beside the sqlite3 shell running the command's own SQL on
// the same file: `messages` as JSON, `export` as plain rows.
void bench_long_thread_programs(const std::filesystem::path& home, const std::filesystem::path& database) {
  const auto where = fmt::format("WHERE thread_id = '{}'", LONG_STORE_THREAD);
  const auto messages_sql = fmt::format("SELECT {} FROM chat_message {} ORDER BY seq",
                                        core::chat::messages::MESSAGE_COLUMNS, where);
  const auto thread_sql = fmt::format("SELECT {} FROM chat_thread {}", core::chat::messages::THREAD_COLUMNS, where);
  const struct {
    const char* what;
    std::vector<std::string> ours;
    std::vector<std::string> floor;
    const char* floor_name;
  } cases[] = {
      {"`vellumo messages`, 100,000 messages", {VELLUMO_BIN, "messages", LONG_STORE_THREAD},
       {"sqlite3", "-json", database.string(), messages_sql}, "`sqlite3 -json`"},
      {"`vellumo export`, 100,000 messages", {VELLUMO_BIN, "export", LONG_STORE_THREAD},
       {"sqlite3", database.string(), thread_sql + "; " + messages_sql}, "`sqlite3`"},
  };
  for (const auto& c : cases) {
    const auto times = program_pair(c.ours, c.floor, home);
    if (!times) {
      std::printf("%-44s n/a (a program failed)\n", c.what);
      continue;
    }
    print_program_pair(c.what, c.floor_name, *times, "the same SQL and file");
    const double ours_peak = peak_mb(c.ours, home);
    const double floor_peak = peak_mb(c.floor, home);
    print_peak_memory(c.floor_name, ours_peak, floor_peak);
    print_peak_beyond_output(c.floor_name, ours_peak, output_mb(c.ours, home), floor_peak, output_mb(c.floor, home));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string_view(argv[1]) == "--peak-to") return write_peak(argv[2], argv + 3);
  char pattern[] = "/tmp/vellumo-store-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = pattern;
  {
    const auto store = must(core::store::Store::open(dir / "vellumo.db"), "open");
    const driver::DataPaths paths{.data_dir = dir, .credentials_dir = dir / "llm-credentials", .database = dir / "vellumo.db"};
    auto opened = llm::credentials::CredentialStore::open(paths.credentials_dir);
    if (!opened) {
      std::fprintf(stderr, "credentials: %s\n", opened.error().text().c_str());
      return 1;
    }
    const auto credentials = std::move(*opened);
    driver::Services services{.store = store, .credentials = credentials, .clock = driver::system_clock(), .paths = paths};
    TextMaker text;
    std::vector<std::string> contents;
    contents.reserve(THREADS * MESSAGES_PER_THREAD);
    for (int i = 0; i < THREADS * MESSAGES_PER_THREAD; ++i) contents.push_back(text.message());
    build_store(services, text, contents);
    RawConnection raw(dir / "vellumo.db");
    bench_list(services, raw);
    bench_search(services, raw, QUERIES, "search, 100,000 messages", WarmUp::Yes);
    bench_export(services, raw, text, dir);
    bench_cold_start(dir);

    const std::filesystem::path large = dir / "large";
    std::filesystem::create_directories(large);
    build_large_store(large / "vellumo.db", contents);
    bench_threads_program(large, large / "vellumo.db");
    const auto large_store = must(core::store::Store::open(large / "vellumo.db"), "open large");
    const driver::DataPaths large_paths{.data_dir = large, .credentials_dir = paths.credentials_dir,
                                        .database = large / "vellumo.db"};
    driver::Services large_services{.store = large_store, .credentials = credentials,
                                    .clock = driver::system_clock(), .paths = large_paths};
    RawConnection large_raw(large / "vellumo.db");
    bench_search(large_services, large_raw, std::span(QUERIES).first(LARGE_QUERIES), "search, 1,000,000 messages",
                 WarmUp::No);

    const std::filesystem::path long_home = dir / "long";
    std::filesystem::create_directories(long_home);
    build_long_thread_store(long_home / "vellumo.db", contents);
    bench_long_thread_programs(long_home, long_home / "vellumo.db");
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
