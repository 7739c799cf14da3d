// posix_spawn and waitpid, wrapped once: return codes become values here and nowhere else.
// No fork: the desktop program spawns from a process full of threads.
#include "surface/process/spawn.h"

#include "core/os/os_calls.h"
#include "surface/process/live_groups.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

extern char** environ;

namespace surface::process {

namespace {

// argv and envp as the C calls want them; the strings stay owned here.
struct CStrings {
  std::vector<std::string> owned;
  std::vector<char*> pointers;
  char* const* get() {
    pointers.clear();
    for (auto& text : owned) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers.data();
  }
};

CStrings environment_with(const std::vector<std::pair<std::string, std::string>>& overrides) {
  CStrings env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    const bool replaced = std::ranges::any_of(overrides, [&](const auto& o) {
      return text.size() > o.first.size() && text.starts_with(o.first) && text[o.first.size()] == '=';
    });
    if (!replaced) env.owned.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) env.owned.push_back(name + "=" + value);
  return env;
}

// The attributes every child gets: its own group, no blocked signal, every handler at default
// (an ignored SIGPIPE in the parent would otherwise leak into git and bun).
struct Attributes {
  posix_spawnattr_t value;
  Attributes() {
    posix_spawnattr_init(&value);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&value, &none);
    posix_spawnattr_setsigdefault(&value, &all);
    posix_spawnattr_setpgroup(&value, 0);
    posix_spawnattr_setflags(&value, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~Attributes() { posix_spawnattr_destroy(&value); }
};

struct FileActions {
  posix_spawn_file_actions_t value;
  FileActions() { posix_spawn_file_actions_init(&value); }
  ~FileActions() { posix_spawn_file_actions_destroy(&value); }
};

std::expected<std::pair<core::os::Fd, core::os::Fd>, std::string> make_pipe() {
  int fds[2];
  if (core::os::os().pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(core::os::error_text(errno));
  return std::pair{core::os::Fd(fds[0]), core::os::Fd(fds[1])};
}

// Without it the wait loop still works, waking every 40 ms instead of at the child's end.
core::os::Fd open_pidfd(pid_t pid) {
  const int fd = core::os::os().pidfd_open(pid, 0);  // pidfds are close-on-exec from birth
  return fd >= 0 ? core::os::Fd(fd) : core::os::Fd();
}

int spawn(pid_t* pid, const std::filesystem::path& program, const std::vector<std::string>& args,
          const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attributes,
          const std::vector<std::pair<std::string, std::string>>& env) {
  CStrings argv;
  argv.owned.push_back(program.string());
  argv.owned.insert(argv.owned.end(), args.begin(), args.end());
  CStrings envp = environment_with(env);
  return core::os::os().posix_spawn(pid, program.c_str(), actions, attributes, argv.get(), envp.get());
}

}  // namespace

std::expected<Spawned, std::string> spawn_piped(const SpawnRequest& request) {
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());
  std::pair<core::os::Fd, core::os::Fd> in;
  if (request.stdin_mode == Stdin::Pipe) {
    auto made = make_pipe();
    if (!made) return std::unexpected(made.error());
    in = std::move(*made);
  }

  FileActions actions;
  if (in.first.is_open()) posix_spawn_file_actions_adddup2(&actions.value, in.first.get(), 0);
  else posix_spawn_file_actions_addopen(&actions.value, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions.value, out->second.get(), 1);
  posix_spawn_file_actions_adddup2(&actions.value, err->second.get(), 2);
  // Descriptors opened without O_CLOEXEC elsewhere (a library's) must not reach the child.
  posix_spawn_file_actions_addclosefrom_np(&actions.value, 3);
  if (!request.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions.value, request.folder.c_str());
  Attributes attributes;

  Spawned child;
  const int code = spawn(&child.pid, request.program, request.args, &actions.value, &attributes.value, request.env);
  if (code != 0) return std::unexpected(core::os::error_text(code));
  child.in = std::move(in.second);
  child.out = std::move(out->first);
  child.err = std::move(err->first);
  child.pidfd = open_pidfd(child.pid);
  remember_group(child.pid);
  return child;
}

void run_quietly(const std::filesystem::path& program, const std::vector<std::string>& args) {
  FileActions actions;
  for (int fd = 0; fd < 3; ++fd) {
    posix_spawn_file_actions_addopen(&actions.value, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions.value, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int code = spawn(&pid, program, args, &actions.value, &attributes, {});
  posix_spawnattr_destroy(&attributes);
  if (code != 0) return;
  int status = 0;
  wait_child(pid, &status, 0);
}

pid_t wait_child(pid_t pid, int* status, int options) {
  for (;;) {
    const pid_t result = core::os::os().waitpid(pid, status, options);
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace surface::process
