// The desktop program under Xvfb, driven by WebDriver: the bridge round trip of a trivial command
// from page script against the dispatcher called directly, the time from start to the first
// painted page, the memory of one idle window as PSS over the program and its WebKit processes,
// and the CPU time an idle window spends, focused and not, beside the same window showing a blank
// page. Then the chat: a long reply streamed unpaced beside the same reply paced at 200 tokens a
// second (the page's frames while it streams and the web process's memory after it), a thread
// of 10,000 turns opened beside one of 2 (the page's longest frame, the time to its newest turn),
// a reply at 1,000 tokens a second beside the idle window (frames a second, the share over
// 50 ms), a 60 KB reply let go piece by piece as one code block with a language and without
// beside prose (the page's main thread: time held, longest stall, cost a piece, the done swap),
// and a 100,000-token reply in one burst beside a short paced one (the longest frame, the frames
// over 250 ms, the time until it is shown whole). Also, with no window, a turn appended through
// the dispatcher while a worker reads a 100,000-message thread, beside the same append alone.
// Prints figures; no limits are checked.
//   desktop_bench [invokes] [program] [tokens]   (default 10000, the program built beside it, 20000)
#include "chat_fixtures.h"
#include "desktop/webdriver_client.h"
#include "desktop_commands/dispatch.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <thread>

// Last: its macros (None, Bool, Status) would reach into the headers above.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

class QuietShell final : public desktop_commands::Shell {
 public:
  void emit_all(std::string_view, const nlohmann::ordered_json&) override {}
  void emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override {}
  std::expected<void, std::string> open_url(std::string_view) override { return {}; }
  std::optional<std::expected<void, std::string>> present_window(std::string_view) override { return std::nullopt; }
  std::expected<void, std::string> open_window(const desktop_commands::WindowShape&) override { return {}; }
  std::expected<fs::path, std::string> app_data_dir() override { return fs::temp_directory_path(); }
};

struct Spread {
  double median_ms = 0;
  double p99_ms = 0;
};

Spread spread(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

Spread direct_dispatch(int invokes) {
  desktop_commands::CommandContext context{.shell = std::make_shared<QuietShell>(),
                                   .core = std::make_shared<desktop_commands::CoreState>(fs::temp_directory_path() / "vellumo-bench-backend-logs"),
                                   .window_label = "main"};
  const json args = {{"providerId", "bench"}};
  std::vector<double> samples;
  for (int i = 0; i < invokes; ++i) {
    const auto start = Clock::now();
    auto answer = desktop_commands::dispatch("llm_oauth_cancel", args, context);
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!answer) std::abort();
  }
  return spread(std::move(samples));
}

// A turn appended on the main loop while a worker reads a 100,000-message thread for a window,
// beside the same append with nothing else running (floor), in interleaved rounds. A read round
// starts the read as a window's call does, lets it get under way, then appends every 2 ms until
// the read is answered; the quiet round after it appends as many times. The longest append of a
// round is the frame a window would have lost.
void print_append_during_read(const fs::path& folder) {
  const fs::path data = folder / "data";
  fs::create_directories(data);
  const char* const home = std::getenv("VELLUMO_HOME");
  const std::optional<std::string> kept = home ? std::optional<std::string>(home) : std::nullopt;
  const auto restore_home = [&kept] {
    if (kept) ::setenv("VELLUMO_HOME", kept->c_str(), 1);
    else ::unsetenv("VELLUMO_HOME");
  };
  ::setenv("VELLUMO_HOME", (folder / "vellumo-home").c_str(), 1);  // the credential folder each command opens
  desktop_commands::CommandContext context{.shell = std::make_shared<QuietShell>(),
                                           .core = std::make_shared<desktop_commands::CoreState>(folder / "backend-logs"),
                                           .window_label = "main"};
  const auto opened = context.core->central_store([data]() -> std::expected<fs::path, std::string> { return data; });
  auto unseeded = opened ? bench_chat::seed_thread(data / "vellumo.db", "chat-bench-read", 50000, 1700000000)
                         : std::optional<std::string>(opened.error());
  const auto created = desktop_commands::dispatch("chat_thread_create", {{"title", "appends"}}, context);
  if (unseeded || !created) {
    restore_home();
    fmt::print(stderr, "desktop_bench: the append during a read was not measured: {}\n", unseeded ? *unseeded : created.error());
    return;
  }
  const json append = {{"threadId", (*created)["thread_id"]}, {"role", "user"}, {"content", "One more turn."}};
  const auto timed_append = [&] {
    const auto start = Clock::now();
    if (!desktop_commands::dispatch("chat_message_append", append, context)) std::abort();
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return took;
  };
  std::vector<double> reading, quiet, reading_longest, quiet_longest, reads;
  for (int round = 0; round < 5; ++round) {
    std::atomic<bool> answered = false;
    const auto started = Clock::now();
    desktop_commands::answer_message(
        "chat_thread_messages", {{"threadId", "chat-bench-read"}}, context,
        [&](std::function<void()> task) {
          task();
          answered = true;
        },
        [](const std::string& text) { if (!text.starts_with("{\"ok\":[")) std::abort(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::size_t first = reading.size();
    while (!answered) reading.push_back(timed_append());
    reads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    if (reading.size() == first) continue;  // answered before the first append
    reading_longest.push_back(*std::max_element(reading.begin() + first, reading.end()));
    double longest = 0;
    for (std::size_t i = first; i < reading.size(); ++i) {
      quiet.push_back(timed_append());
      longest = std::max(longest, quiet.back());
    }
    quiet_longest.push_back(longest);
  }
  restore_home();
  if (reading_longest.empty()) {
    fmt::print(stderr, "desktop_bench: the append during a read was not measured: every read was answered within 5 ms\n");
    return;
  }
  const double during = spread(reading_longest).median_ms, alone = spread(quiet_longest).median_ms;
  fmt::print("a turn appended while a worker reads a 100,000-message thread: longest {:.3f} ms a read, median {:.3f} ms; "
             "with no read (floor): longest {:.3f} ms, median {:.3f} ms; longest {:.2f}x (medians of 5 rounds interleaved, "
             "{} appends each way, a read answered after {:.0f} ms)\n",
             during, spread(reading).median_ms, alone, spread(quiet).median_ms, during / alone, reading.size(),
             spread(reads).median_ms);
}

// PSS shares a library's pages among every process on the machine that maps them, so it moves
// with what else runs; the private part (USS) is the program's own whatever runs beside it.
struct Memory {
  long pss_kib = 0;
  long private_kib = 0;
};

Memory memory_of(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/smaps_rollup", pid));
  Memory memory;
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("Pss:")) memory.pss_kib = std::atol(line.c_str() + 4);
    if (line.starts_with("Private_Clean:")) memory.private_kib += std::atol(line.c_str() + 14);
    if (line.starts_with("Private_Dirty:")) memory.private_kib += std::atol(line.c_str() + 14);
  }
  return memory;
}

std::string process_name(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/comm", pid));
  std::string name;
  std::getline(in, name);
  return name;
}

pid_t parent_of(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

bool has_home(pid_t pid, const std::string& home) {
  std::ifstream in(fmt::format("/proc/{}/environ", pid));
  const std::string wanted = "HOME=" + home;
  for (std::string entry; std::getline(in, entry, '\0');)
    if (entry == wanted) return true;
  return false;
}

// This run's program (its file, with this run's home: other runs of the program may share the
// machine) and every process below it.
std::vector<pid_t> program_tree(const fs::path& program_file, const std::string& home) {
  std::vector<pid_t> all;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (std::all_of(name.begin(), name.end(), ::isdigit)) all.push_back(std::stoi(name));
  }
  pid_t program = 0;
  for (const pid_t pid : all) {
    std::error_code unreadable;
    if (fs::read_symlink(fmt::format("/proc/{}/exe", pid), unreadable) == program_file && has_home(pid, home))
      program = pid;
  }
  std::vector<pid_t> tree = {program};
  for (bool grew = true; grew && program;) {
    grew = false;
    for (const pid_t pid : all)
      if (std::find(tree.begin(), tree.end(), pid) == tree.end() &&
          std::find(tree.begin(), tree.end(), parent_of(pid)) != tree.end()) {
        tree.push_back(pid);
        grew = true;
      }
  }
  return program ? tree : std::vector<pid_t>{};
}

// Idle means settled: the engine frees what the page's start and the round trips left behind
// over some seconds, more slowly on a loaded machine, so a figure is taken once memory holds still.
struct Settled {
  Memory total = {};
  std::string parts = {};
};

// Over the whole tree, or over the processes of one name.
Settled settle(const fs::path& program_file, const std::string& home, std::string_view only = {}) {
  Settled settled;
  std::vector<long> privates;
  for (int second = 0; second < 40; ++second) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    settled = {};
    for (const pid_t pid : program_tree(program_file, home)) {
      if (!only.empty() && process_name(pid) != only.substr(0, 15)) continue;  // the kernel keeps 15 characters
      const Memory memory = memory_of(pid);
      settled.total.pss_kib += memory.pss_kib;
      settled.total.private_kib += memory.private_kib;
      settled.parts += fmt::format(" {} {:.1f} MB PSS, {:.1f} MB private;", process_name(pid), memory.pss_kib / 1024.0,
                                   memory.private_kib / 1024.0);
    }
    privates.push_back(settled.total.private_kib);
    // Still for the last three seconds, and not before five.
    if (second >= 5) {
      const auto last = privates.end() - 4;
      const auto [low, high] = std::minmax_element(last, privates.end());
      if (*high - *low < 512) break;
    }
  }
  return settled;
}

void print_idle_memory(std::string_view when, const fs::path& program_file, const std::string& home) {
  const Settled settled = settle(program_file, home);
  fmt::print("idle memory, one window, {}: {:.1f} MB PSS, {:.1f} MB private ({})\n", when, settled.total.pss_kib / 1024.0,
             settled.total.private_kib / 1024.0, settled.parts);
}

// Gives the input focus to the program's one top-level window, or takes it from every window, as
// switching to another program does. No window manager runs under Xvfb to do either.
std::expected<void, std::string> set_focus(const std::string& display_name, bool focus) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return std::unexpected("cannot open the X display " + display_name);
  Window target = None;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (focus && XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) target = children[i];
    }
    if (children) XFree(children);
  }
  if (focus && target == None) {
    XCloseDisplay(display);
    return std::unexpected("no window is shown");
  }
  // Not to the root when taking it: focus there follows the pointer, which may rest on the window.
  XSetInputFocus(display, target, focus ? RevertToPointerRoot : RevertToNone, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  return {};
}

// User and system CPU seconds spent so far by each process of the program's tree.
std::map<pid_t, double> cpu_seconds(const fs::path& program_file, const std::string& home) {
  const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::map<pid_t, double> spent;
  for (const pid_t pid : program_tree(program_file, home)) {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    for (int i = 3; i < 14; ++i) rest >> field;  // state .. cmajflt
    double user = 0, system = 0;
    rest >> user >> system;
    spent[pid] = (user + system) / ticks_per_second;
  }
  return spent;
}

// What the processes alive at both readings spent between them: a navigation may replace the web
// process, and one that went away took its count with it.
double cpu_between(const std::map<pid_t, double>& before, const std::map<pid_t, double>& after) {
  double total = 0;
  for (const auto& [pid, seconds] : after)
    if (const auto was = before.find(pid); was != before.end()) total += seconds - was->second;
  return total;
}

struct IdleCpu {
  double focused = 0;
  double unfocused = 0;
};

// CPU seconds over 10 s of an untouched window, once with the input focus and once without,
// each after 2 s for the change to settle. The page's load settles first, so its tail does not
// fall into whichever figure comes first. The page's own view of its focus is checked, so a
// focus change that did not arrive cannot pass for a figure.
std::expected<IdleCpu, std::string> idle_cpu(test_support::WebDriver& driver, const std::string& display,
                                             const fs::path& program, const std::string& home) {
  IdleCpu cpu;
  (void)settle(program, home);
  for (const bool focus : {true, false}) {
    if (auto changed = set_focus(display, focus); !changed) return std::unexpected(changed.error());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto seen = driver.script("return document.hasFocus();");
    if (!seen || *seen != focus) return std::unexpected(fmt::format("the page did not see the focus {}", focus ? "arrive" : "leave"));
    const auto before = cpu_seconds(program, home);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    (focus ? cpu.focused : cpu.unfocused) = cpu_between(before, cpu_seconds(program, home));
  }
  return cpu;
}

// The page's frames: the gaps between animation frames from the start of a recording to its end,
// the gap still open at the end counted too.
constexpr std::string_view RECORD_FRAMES = R"JS(
  const frames = window.__benchFrames = { gaps: [], on: true, last: performance.now() };
  const tick = (t) => {
    if (!frames.on) return;
    frames.gaps.push(t - frames.last);
    frames.last = t;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return true;)JS";
constexpr std::string_view STOP_FRAMES = R"JS(
  const frames = window.__benchFrames;
  frames.on = false;
  frames.gaps.push(performance.now() - frames.last);
  return frames.gaps;)JS";

struct Frames {
  double longest_ms = 0;
  int over_100ms = 0;
  double median_ms = 0;
  double over_50ms_share = 0;
  double per_second = 0;
};

Frames frames_of(const nlohmann::json& gaps) {
  std::vector<double> all;
  if (gaps.is_array())
    for (const auto& gap : gaps) all.push_back(gap.get<double>());
  if (all.empty()) return {};
  Frames frames;
  int over_50ms = 0;
  for (const double gap : all) frames.over_100ms += gap > 100, over_50ms += gap > 50;
  frames.over_50ms_share = static_cast<double>(over_50ms) / static_cast<double>(all.size());
  frames.per_second = 1000.0 * static_cast<double>(all.size()) / std::accumulate(all.begin(), all.end(), 0.0);
  frames.longest_ms = *std::max_element(all.begin(), all.end());
  frames.median_ms = spread(all).median_ms;
  return frames;
}

// The page fresh, its composer shown once the provider is read.
std::expected<void, std::string> fresh_page(test_support::WebDriver& driver) {
  (void)driver.command("POST", "/url", {{"url", "vellumo-app://localhost/index.html"}});
  for (int i = 0; i < 600; ++i) {
    const auto found = driver.script("return document.querySelector(\"textarea[aria-label='Message']\") !== null");
    if (found && *found == true) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::unexpected("the composer never showed");
}

std::expected<std::string, std::string> element(test_support::WebDriver& driver, const std::string& css) {
  const auto found = driver.command("POST", "/element", {{"using", "css selector"}, {"value", css}});
  if (!found || !found->is_object() || found->empty()) return std::unexpected("nothing matches " + css);
  return found->begin().value().get<std::string>();
}

// Types the text into the composer and presses Send, running the recorder's script `record` (if
// any) just before; gives the moment of the press.
std::expected<Clock::time_point, std::string> send_from_composer(test_support::WebDriver& driver, const std::string& text,
                                                                 std::string_view record = {}) {
  auto box = element(driver, "textarea[aria-label='Message']");
  if (!box) return std::unexpected(box.error());
  (void)driver.command("POST", "/element/" + *box + "/value", {{"text", text}});
  auto send = element(driver, "button[aria-label='Send']:not([disabled])");
  if (!send) return std::unexpected(send.error());
  if (!record.empty()) (void)driver.script(std::string(record));
  const auto start = Clock::now();
  (void)driver.command("POST", "/element/" + *send + "/click");
  return start;
}

struct StreamRun {
  Frames frames = {};
  double seconds = 0;         // from Send to the stored reply replacing the live one
  double web_growth_mb = 0;   // the web process's private memory, settled after the reply, over before it
};

// One reply from a fresh page: sent from the composer, its frames recorded until the stored
// reply replaces the live one.
std::expected<StreamRun, std::string> stream_reply(test_support::WebDriver& driver, bench_chat::StreamServer& server,
                                                   const fs::path& program, const std::string& home, int tokens,
                                                   int per_second) {
  if (auto page = fresh_page(driver); !page) return std::unexpected(page.error());
  server.next_reply(tokens, per_second);
  const long before = settle(program, home, "WebKitWebProcess").total.private_kib;
  const int served = server.served();
  const auto pressed = send_from_composer(driver, "Tell me a long story", RECORD_FRAMES);
  if (!pressed) return std::unexpected(pressed.error());
  const Clock::time_point start = *pressed;
  const auto deadline = start + std::chrono::minutes(10);
  while (server.served() == served && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  while (Clock::now() < deadline) {
    const auto live = driver.script("return document.querySelector('button[aria-label=\"Stop the reply\"]') !== null");
    if (live && *live == false) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  StreamRun run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto gaps = driver.script(std::string(STOP_FRAMES));
  if (!gaps) return std::unexpected(gaps.error());
  run.frames = frames_of(*gaps);
  run.web_growth_mb = (settle(program, home, "WebKitWebProcess").total.private_kib - before) / 1024.0;
  return run;
}

void print_streams(test_support::WebDriver& driver, bench_chat::StreamServer& server, const fs::path& program,
                   const std::string& home, int tokens) {
  const auto unpaced = stream_reply(driver, server, program, home, tokens, 0);
  const auto paced = stream_reply(driver, server, program, home, tokens, 200);
  if (!unpaced || !paced) {
    fmt::print(stderr, "desktop_bench: the stream was not measured: {}\n", unpaced ? paced.error() : unpaced.error());
    return;
  }
  for (const auto& [name, run] : {std::pair{"unpaced", *unpaced}, std::pair{"paced at 200 tokens/s (floor)", *paced}})
    fmt::print("a {}-token reply {}: longest frame {:.0f} ms, {} frames over 100 ms, median frame {:.1f} ms, shown whole "
               "after {:.1f} s, web process {:+.1f} MB private\n",
               tokens, name, run.frames.longest_ms, run.frames.over_100ms, run.frames.median_ms, run.seconds,
               run.web_growth_mb);
  fmt::print("  unpaced against paced: longest frame {:.2f}x, median frame {:.2f}x\n",
             unpaced->frames.longest_ms / paced->frames.longest_ms, unpaced->frames.median_ms / paced->frames.median_ms);
}

// A reply at 1,000 tokens a second beside the same window with nothing to draw: the frames it
// draws a second and the share of them over 50 ms.
void print_fast_stream(test_support::WebDriver& driver, bench_chat::StreamServer& server, const fs::path& program,
                       const std::string& home, int tokens) {
  if (auto page = fresh_page(driver); !page) return (void)fmt::print(stderr, "desktop_bench: {}\n", page.error());
  (void)driver.script(std::string(RECORD_FRAMES));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto idle_gaps = driver.script(std::string(STOP_FRAMES));
  const auto fast = stream_reply(driver, server, program, home, tokens, 1000);
  if (!idle_gaps || !fast) {
    fmt::print(stderr, "desktop_bench: the 1,000 tokens a second reply was not measured: {}\n", fast ? idle_gaps.error() : fast.error());
    return;
  }
  const Frames idle = frames_of(*idle_gaps);
  fmt::print("a {}-token reply at 1,000 tokens/s: {:.0f} frames a second, {:.1f}% of frames over 50 ms, median frame "
             "{:.1f} ms, longest {:.0f} ms; the idle window (floor): {:.0f} frames a second, {:.1f}% over 50 ms; frames a "
             "second {:.2f}x the floor\n",
             tokens, fast->frames.per_second, 100 * fast->frames.over_50ms_share, fast->frames.median_ms, fast->frames.longest_ms,
             idle.per_second, 100 * idle.over_50ms_share, fast->frames.per_second / idle.per_second);
}

// A reply of about 60 KB sent in 48 pieces, each piece let go once the page shows the one before:
// as prose, as one ```ts block and as one ``` block without a language.
enum class PieceKind { prose, typescript, fence };

struct Piece {
  std::string text;
  std::string mark;  // shown in the page once the piece is
};

std::vector<Piece> reply_pieces(PieceKind kind) {
  constexpr std::size_t total = 60000, size = 1250;
  std::vector<Piece> pieces(1);
  if (kind != PieceKind::prose) pieces.back().text = kind == PieceKind::typescript ? "```ts\n" : "```\n";
  std::size_t written = 0;
  for (int i = 0; written < total; ++i) {
    if (pieces.back().text.size() >= size) pieces.emplace_back();
    Piece& piece = pieces.back();
    const std::size_t before = piece.text.size();
    if (kind == PieceKind::prose) {
      piece.text += fmt::format("Step {} keeps the timer's state in one place, so a pause and a start never disagree about "
                                "what is left.{}", i, i % 6 == 5 ? "\n\n" : " ");
      piece.mark = fmt::format("Step {} keeps", i);
    } else {
      piece.text += fmt::format("export function step{}(state: {{ left: number; running: boolean }}): number {{\n  // tick {}\n"
                                "  return state.running ? state.left - {} : state.left;\n}}\n", i, i, i % 10);
      piece.mark = fmt::format("step{}(", i);
    }
    written += piece.text.size() - before;
  }
  if (kind != PieceKind::prose) pieces.back().text += "```\n";
  return pieces;
}

// The page's main thread watched by a timer asking to run every 4 ms: each gap past 5 ms is time
// the thread was held by other work.
constexpr std::string_view RECORD_HELD = R"JS(
  const held = window.__benchHeld = { on: true, ms: 0, longest: 0, last: performance.now() };
  const tick = () => {
    const now = performance.now();
    const gap = now - held.last;
    held.last = now;
    if (gap > 5) held.ms += gap - 5;
    held.longest = Math.max(held.longest, gap);
    if (held.on) setTimeout(tick, 4);
  };
  setTimeout(tick, 4);
  return true;)JS";

struct PieceRun {
  double held_ms = 0;     // from the first piece let go to a second after the stored reply replaced the live one
  double longest_ms = 0;  // the longest the thread was held at once
  double last_pieces_ms = 0;  // median time held for each of the last eight pieces
  double done_ms = 0;         // held from the last piece shown to the end
};

std::expected<PieceRun, std::string> stream_pieces(test_support::WebDriver& driver, bench_chat::StreamServer& server,
                                                   PieceKind kind) {
  if (auto page = fresh_page(driver); !page) return std::unexpected(page.error());
  const std::vector<Piece> pieces = reply_pieces(kind);
  server.next_pieces([&] {
    std::vector<std::string> texts;
    for (const Piece& piece : pieces) texts.push_back(piece.text);
    return texts;
  }());
  // However the run ends, the server's reply is let go whole, so it does not wait on it.
  const std::unique_ptr<bench_chat::StreamServer, void (*)(bench_chat::StreamServer*)> let_go(
      &server, [](bench_chat::StreamServer* s) { s->release(std::numeric_limits<int>::max()); });
  if (auto pressed = send_from_composer(driver, "Write it all out"); !pressed) return std::unexpected(pressed.error());
  (void)driver.script(std::string(RECORD_HELD));
  std::vector<double> held_at;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    server.release(static_cast<int>(i) + 1);
    // Shown: in the transcript's last text, and a frame drawn since. Only the last text is read: a
    // look that read the whole reply would cost in proportion to its elements, and count as the
    // page's own work.
    const auto shown = driver.script(fmt::format(R"JS(return new Promise((resolve) => {{
        const mark = {};
        const start = performance.now();
        const lastText = (root, length) => {{
          let node = root;
          while (node.lastChild) node = node.lastChild;
          const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
          walker.currentNode = node;
          let text = node.nodeType === Node.TEXT_NODE ? node.data : "";
          while (text.length < length && walker.previousNode()) text = walker.currentNode.data + text;
          return text;
        }};
        const look = () => {{
          const transcript = document.querySelector('[data-testid="transcript"]');
          if (transcript && lastText(transcript, 2000).includes(mark)) return requestAnimationFrame(() => resolve(window.__benchHeld.ms));
          if (performance.now() - start > 60000) return resolve(null);
          requestAnimationFrame(look);
        }};
        look();
      }}))JS", json(pieces[i].mark).dump()));
    if (!shown || !shown->is_number()) return std::unexpected(fmt::format("piece {} never showed", i + 1));
    held_at.push_back(shown->get<double>());
  }
  server.release(static_cast<int>(pieces.size()) + 1);
  const auto deadline = Clock::now() + std::chrono::minutes(2);
  while (Clock::now() < deadline) {
    const auto live = driver.script("return document.querySelector('button[aria-label=\"Stop the reply\"]') !== null");
    if (live && *live == false) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto held = driver.script("const h = window.__benchHeld; h.on = false; return { ms: h.ms, longest: h.longest };");
  if (!held || !held->is_object()) return std::unexpected("the page's thread was not watched");
  std::vector<double> last;
  for (std::size_t i = held_at.size() - 8; i < held_at.size(); ++i) last.push_back(held_at[i] - held_at[i - 1]);
  return PieceRun{.held_ms = (*held)["ms"].get<double>(), .longest_ms = (*held)["longest"].get<double>(),
                  .last_pieces_ms = spread(last).median_ms, .done_ms = (*held)["ms"].get<double>() - held_at.back()};
}

// Each round streams the three kinds one after another, and a kind's figure over prose is the
// median of each round's own ratio, so a machine that slows between rounds moves both sides.
void print_piece_streams(test_support::WebDriver& driver, bench_chat::StreamServer& server) {
  constexpr PieceKind kinds[] = {PieceKind::prose, PieceKind::typescript, PieceKind::fence};
  constexpr int rounds = 5;
  std::map<PieceKind, std::vector<PieceRun>> runs;
  for (int round = 0; round < rounds; ++round)
    for (const PieceKind kind : kinds) {
      auto run = stream_pieces(driver, server, kind);
      if (!run) return (void)fmt::print(stderr, "desktop_bench: the reply of pieces was not measured: {}\n", run.error());
      runs[kind].push_back(*run);
    }
  const auto median = [&](PieceKind kind, double PieceRun::*field) {
    std::vector<double> values;
    for (const PieceRun& run : runs[kind]) values.push_back(run.*field);
    return spread(values).median_ms;
  };
  const auto over_prose = [&](PieceKind kind) {
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) ratios.push_back(runs[kind][round].held_ms / runs[PieceKind::prose][round].held_ms);
    return spread(ratios).median_ms;
  };
  for (const auto& [kind, name] : {std::pair{PieceKind::prose, "prose (floor)"}, std::pair{PieceKind::typescript, "one ```ts block"},
                                   std::pair{PieceKind::fence, "one ``` block"}})
    fmt::print("a 60 KB reply in 48 pieces, each let go once the last is shown, {}: main thread held {:.2f} s, longest "
               "stall {:.0f} ms, {:.0f} ms a piece at the end, {:.0f} ms for the done swap; {:.2f}x prose (medians of {})\n",
               name, median(kind, &PieceRun::held_ms) / 1000, median(kind, &PieceRun::longest_ms),
               median(kind, &PieceRun::last_pieces_ms), median(kind, &PieceRun::done_ms), over_prose(kind), rounds);
}

// A long reply that arrives in one burst, drawn whole: its frames from Send until its last
// paragraph is in the transcript, and the web process's memory settled after it, over before it.
struct BurstRun {
  double longest_ms = 0;
  int over_250ms = 0;
  double shown_s = 0;  // from Send to the whole reply in the transcript
  double web_growth_mb = 0;
};

std::expected<BurstRun, std::string> burst_reply(test_support::WebDriver& driver, bench_chat::StreamServer& server,
                                                 const fs::path& program, const std::string& home, int tokens,
                                                 int per_second, bool memory) {
  if (auto page = fresh_page(driver); !page) return std::unexpected(page.error());
  server.next_reply(tokens, per_second);
  const long before = memory ? settle(program, home, "WebKitWebProcess").total.private_kib : 0;
  const auto pressed = send_from_composer(driver, "Tell me a long story", RECORD_FRAMES);
  if (!pressed) return std::unexpected(pressed.error());
  const Clock::time_point start = *pressed;
  // The reply's text holds a blank line after every 60th token, so one paragraph per 60.
  const std::string whole = fmt::format(
      "const rows = document.querySelectorAll('[data-role=\"assistant\"] .md-content');"
      "return document.querySelector('button[aria-label=\"Stop the reply\"]') === null && rows.length > 0 &&"
      " rows[rows.length - 1].querySelectorAll('p').length >= {};",
      (tokens + 59) / 60);
  const auto deadline = start + std::chrono::minutes(10);
  bool shown = false;
  while (!shown && Clock::now() < deadline) {
    const auto seen = driver.script(whole);
    shown = seen && *seen == true;
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!shown) return std::unexpected(fmt::format("a {}-token reply was never shown whole", tokens));
  BurstRun run;
  run.shown_s = std::chrono::duration<double>(Clock::now() - start).count();
  const auto gaps = driver.script(std::string(STOP_FRAMES));
  if (!gaps) return std::unexpected(gaps.error());
  run.longest_ms = frames_of(*gaps).longest_ms;
  if (gaps->is_array())
    for (const auto& gap : *gaps) run.over_250ms += gap.get<double>() > 250;
  if (memory) run.web_growth_mb = (settle(program, home, "WebKitWebProcess").total.private_kib - before) / 1024.0;
  return run;
}

// A 100,000-token burst beside a short reply paced at 200 tokens a second (the floor: the window's
// frames while a reply draws at a reader's pace), interleaved over three rounds, medians printed.
void print_burst(test_support::WebDriver& driver, bench_chat::StreamServer& server, const fs::path& program,
                 const std::string& home) {
  constexpr int burst_tokens = 100000, floor_tokens = 1000;
  std::vector<double> longest, over, shown, growth, floor_longest, floor_over;
  for (int round = 0; round < 3; ++round) {
    const auto burst = burst_reply(driver, server, program, home, burst_tokens, 0, true);
    const auto paced = burst_reply(driver, server, program, home, floor_tokens, 200, false);
    if (!burst || !paced) {
      fmt::print(stderr, "desktop_bench: the burst was not measured: {}\n", burst ? paced.error() : burst.error());
      return;
    }
    longest.push_back(burst->longest_ms);
    over.push_back(burst->over_250ms);
    shown.push_back(burst->shown_s * 1000);
    growth.push_back(burst->web_growth_mb);
    floor_longest.push_back(paced->longest_ms);
    floor_over.push_back(paced->over_250ms);
  }
  const double burst_longest = spread(longest).median_ms, paced_longest = spread(floor_longest).median_ms;
  fmt::print("a {}-token burst: longest frame {:.0f} ms, {:.0f} frames over 250 ms, shown whole after {:.2f} s, web process "
             "{:+.1f} MB private; a {}-token reply paced at 200 tokens/s (floor): longest frame {:.0f} ms, {:.0f} frames "
             "over 250 ms; longest frame {:.2f}x (medians of 3)\n",
             burst_tokens, burst_longest, spread(over).median_ms, spread(shown).median_ms / 1000, spread(growth).median_ms,
             floor_tokens, paced_longest, spread(floor_over).median_ms, burst_longest / paced_longest);
}

struct Opening {
  double longest_frame_ms = 0;
  double newest_turn_ms = 0;  // from the click on the thread to its newest turn in the transcript
};

// Opens a thread from the rail of a fresh page and waits for its newest turn; the frames are
// recorded from the click to half a second after the turn is shown.
std::expected<Opening, std::string> open_thread(test_support::WebDriver& driver, const std::string& thread_id, int turns) {
  if (auto page = fresh_page(driver); !page) return std::unexpected(page.error());
  for (int i = 0; i < 600; ++i) {
    const auto listed = driver.script(fmt::format("return document.querySelector('[data-thread-row=\"{}\"] button') !== null", thread_id));
    if (listed && *listed == true) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  (void)driver.script(std::string(RECORD_FRAMES));
  const auto shown = driver.script(fmt::format(R"JS(return new Promise((resolve) => {{
      const mark = {};
      const start = performance.now();
      document.querySelector('[data-thread-row="{}"] button').click();
      const look = () => {{
        const transcript = document.querySelector('[data-testid="transcript"]');
        if (transcript && transcript.textContent.includes(mark)) return resolve(performance.now() - start);
        if (performance.now() - start > 25000) return resolve(null);
        setTimeout(look, 1);
      }};
      look();
    }}))JS", nlohmann::json(fmt::format("Turn {} ends here.", turns)).dump(), thread_id));
  if (!shown || !shown->is_number()) return std::unexpected(fmt::format("the newest turn of {} never showed", thread_id));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto gaps = driver.script(std::string(STOP_FRAMES));
  if (!gaps) return std::unexpected(gaps.error());
  return Opening{.longest_frame_ms = frames_of(*gaps).longest_ms, .newest_turn_ms = shown->get<double>()};
}

void print_openings(test_support::WebDriver& driver) {
  std::vector<double> long_frames, long_times, short_frames, short_times;
  for (int round = 0; round < 5; ++round) {
    const auto two = open_thread(driver, "chat-bench-short", 2);
    const auto many = open_thread(driver, "chat-bench-long", 10000);
    if (!two || !many) {
      fmt::print(stderr, "desktop_bench: the thread opening was not measured: {}\n", two ? many.error() : two.error());
      return;
    }
    short_frames.push_back(two->longest_frame_ms);
    short_times.push_back(two->newest_turn_ms);
    long_frames.push_back(many->longest_frame_ms);
    long_times.push_back(many->newest_turn_ms);
  }
  const double long_time = spread(long_times).median_ms, short_time = spread(short_times).median_ms;
  fmt::print("opening a 10,000-turn thread: longest frame {:.0f} ms, newest turn after {:.0f} ms; a 2-turn thread (floor): "
             "longest frame {:.0f} ms, newest turn after {:.0f} ms; newest turn {:.2f}x (medians of 5)\n",
             spread(long_frames).median_ms, long_time, spread(short_frames).median_ms, short_time, long_time / short_time);
}

}  // namespace

int main(int argc, char** argv) {
  // `desktop_bench pieces [program]` runs only the replies of pieces, for work on how a reply draws.
  const bool only_pieces = argc > 1 && std::string_view(argv[1]) == "pieces";
  if (only_pieces) --argc, ++argv;
  const int invokes = argc > 1 && !only_pieces ? std::atoi(argv[1]) : 10000;
  const int tokens = argc > 3 ? std::atoi(argv[3]) : 20000;
  std::error_code missing;
  const char* const program_arg = only_pieces ? (argc > 1 ? argv[1] : VELLUMO_DESKTOP_BIN) : (argc > 2 ? argv[2] : VELLUMO_DESKTOP_BIN);
  const fs::path program = fs::canonical(program_arg, missing);
  if (missing) {
    fmt::print(stderr, "desktop_bench: no program at {}\n", program_arg);
    return 1;
  }
  const char* home_template = "/tmp/vellumo-desktop-bench-XXXXXX";
  std::string home = home_template;
  if (!mkdtemp(home.data())) return 1;

  const Spread direct = only_pieces ? Spread{} : direct_dispatch(invokes);
  if (!only_pieces) fmt::print("dispatcher called directly: median {:.4f} ms, p99 {:.4f} ms over {} calls\n", direct.median_ms,
             direct.p99_ms, invokes);
  if (!only_pieces) print_append_during_read(fs::path(home) / "append-during-read");

  test_support::VirtualDisplay display;
  if (display.name().empty()) {
    fmt::print(stderr, "desktop_bench: Xvfb did not start\n");
    return 1;
  }
  const std::map<std::string, std::string> env = {
      {"DISPLAY", display.name()},           {"HOME", home},
      {"XDG_DATA_HOME", home + "/data"},     {"XDG_CACHE_HOME", home + "/cache"},
      {"XDG_CONFIG_HOME", home + "/config"}, {"VELLUMO_HOME", home + "/vellumo-home"}};
  bench_chat::StreamServer server;
  const fs::path database = fs::path(home) / "data" / "app.vellumo" / "vellumo.db";
  fs::create_directories(database.parent_path());
  std::optional<std::string> unseeded =
      server.running() ? bench_chat::seed_provider(database, fs::path(home) / "vellumo-home" / "llm-credentials", server.base_url())
                       : std::optional<std::string>("no loopback server");
  if (!unseeded && !only_pieces) unseeded = bench_chat::seed_thread(database, "chat-bench-short", 2, 1700000000);
  if (!unseeded && !only_pieces) unseeded = bench_chat::seed_thread(database, "chat-bench-long", 10000, 1700100000);
  if (unseeded) {
    fmt::print(stderr, "desktop_bench: {}\n", *unseeded);
    return 1;
  }
  test_support::WebDriver driver(env);
  if (!driver.running()) return 1;

  const auto wall_ms = [] {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  const double started = wall_ms();
  if (auto session = driver.start_session(program); !session) {
    fmt::print(stderr, "desktop_bench: {}\n", session.error());
    return 1;
  }
  const double session_ready = wall_ms();
  (void)driver.command("POST", "/url", {{"url", "vellumo-app://localhost/index.html"}});
  if (only_pieces) {
    print_piece_streams(driver, server);
    driver.end_session();
    fs::remove_all(home);
    return 0;
  }
  // The page's own paint entries, on the same wall clock as `started`.
  const auto paint = driver.script(R"JS(return new Promise((resolve) => {
      const look = () => {
        const entries = performance.getEntriesByType("paint");
        const first = entries.find((e) => e.name === "first-contentful-paint") || entries[0];
        if (first) return resolve({ at: performance.timeOrigin + first.startTime, since_navigation: first.startTime, name: first.name });
        requestAnimationFrame(() => requestAnimationFrame(() => resolve({ at: Date.now(), since_navigation: performance.now(), name: "two frames" })));
      };
      if (document.readyState === "complete") look(); else addEventListener("load", look, { once: true });
    }))JS");
  if (paint && paint->is_object()) {
    fmt::print("first paint ({}): {:.0f} ms from start (the driver's session took {:.0f} ms of it), {:.0f} ms after navigation\n",
               (*paint)["name"].get<std::string>(), (*paint)["at"].get<double>() - started, session_ready - started,
               (*paint)["since_navigation"].get<double>());
  }

  // As a person's window sits once open, and again below once the round trips have run in it.
  print_idle_memory("after loading", program, home);

  const auto trip = driver.script(fmt::format(R"JS(return (async () => {{
      const shell = window.__VELLUMO_SHELL__;
      const samples = [];
      const began = performance.now();
      for (let i = 0; i < {}; i++) {{
        const start = performance.now();
        await shell.invoke("llm_oauth_cancel", {{ providerId: "bench" }});
        samples.push(performance.now() - start);
      }}
      const mean = (performance.now() - began) / samples.length;
      samples.sort((a, b) => a - b);
      return {{ mean, median: samples[Math.floor(samples.length / 2)], p99: samples[Math.min(samples.length - 1, Math.floor(samples.length * 0.99))] }};
    }})())JS", invokes));
  if (trip && trip->is_object())
    // The page's clock counts in whole milliseconds here, so the mean says more than the median.
    fmt::print("bridge round trip from page script: mean {:.3f} ms, median {:.0f} ms, p99 {:.0f} ms over {} invokes\n",
               (*trip)["mean"].get<double>(), (*trip)["median"].get<double>(), (*trip)["p99"].get<double>(), invokes);
  else
    fmt::print(stderr, "desktop_bench: the round trip failed: {}\n", trip ? trip->dump() : trip.error());

  print_idle_memory(fmt::format("after {} invokes", invokes), program, home);

  // The page as it opens (the greeting with the breathing avatar), then the same window showing a
  // blank page: the floor the program cannot go below on this machine right now.
  (void)driver.command("POST", "/url", {{"url", "vellumo-app://localhost/index.html"}});
  const auto page_cpu = idle_cpu(driver, display.name(), program, home);
  (void)driver.command("POST", "/url", {{"url", "about:blank"}});
  const auto floor_cpu = idle_cpu(driver, display.name(), program, home);
  if (page_cpu && floor_cpu) {
    fmt::print("idle CPU, one window, per 10 s: focused {:.2f} s (blank page {:.2f} s), unfocused {:.2f} s (blank page {:.2f} s)\n",
               page_cpu->focused, floor_cpu->focused, page_cpu->unfocused, floor_cpu->unfocused);
  } else {
    fmt::print(stderr, "desktop_bench: idle CPU not measured: {}\n", page_cpu ? floor_cpu.error() : page_cpu.error());
  }

  print_openings(driver);
  print_streams(driver, server, program, home, tokens);
  print_fast_stream(driver, server, program, home, tokens);
  print_piece_streams(driver, server);
  print_burst(driver, server, program, home);

  driver.end_session();
  fs::remove_all(home);
  return 0;
}
