// The desktop program under Xvfb, driven by WebDriver: the bridge round trip of a trivial command
// from page script against the dispatcher called directly, the time from start to the first
// painted page, the memory of one idle window as PSS over the program and its WebKit processes,
// and the CPU time an idle window spends, focused and not, beside the same window showing a blank
// page. Prints figures; no limits are checked.
//   desktop_bench [invokes] [program]   (default 10000, the program built beside it)
#include "desktop/webdriver_client.h"
#include "desktop_commands/dispatch.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

Settled settle(const fs::path& program_file, const std::string& home) {
  Settled settled;
  std::vector<long> privates;
  for (int second = 0; second < 40; ++second) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    settled = {};
    for (const pid_t pid : program_tree(program_file, home)) {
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

}  // namespace

int main(int argc, char** argv) {
  const int invokes = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::error_code missing;
  const fs::path program = fs::canonical(argc > 2 ? argv[2] : VELLUMO_DESKTOP_BIN, missing);
  if (missing) {
    fmt::print(stderr, "desktop_bench: no program at {}\n", argc > 2 ? argv[2] : VELLUMO_DESKTOP_BIN);
    return 1;
  }
  const char* home_template = "/tmp/vellumo-desktop-bench-XXXXXX";
  std::string home = home_template;
  if (!mkdtemp(home.data())) return 1;

  const Spread direct = direct_dispatch(invokes);
  fmt::print("dispatcher called directly: median {:.4f} ms, p99 {:.4f} ms over {} calls\n", direct.median_ms,
             direct.p99_ms, invokes);

  test_support::VirtualDisplay display;
  if (display.name().empty()) {
    fmt::print(stderr, "desktop_bench: Xvfb did not start\n");
    return 1;
  }
  const std::map<std::string, std::string> env = {
      {"DISPLAY", display.name()},           {"HOME", home},
      {"XDG_DATA_HOME", home + "/data"},     {"XDG_CACHE_HOME", home + "/cache"},
      {"XDG_CONFIG_HOME", home + "/config"}, {"VELLUMO_HOME", home + "/vellumo-home"}};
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

  driver.end_session();
  fs::remove_all(home);
  return 0;
}
