// The one wrapper of posix_spawn: a child with stdin on /dev/null (or a pipe), both outputs piped,
// its own process group, a cleared signal mask and default SIGPIPE, no descriptor but 0-2 inherited.
#pragma once

#include "core/os/fd.h"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace surface::process {

enum class Stdin { Null, Pipe };

struct SpawnRequest {
  std::filesystem::path program = {};
  std::vector<std::string> args = {};
  std::filesystem::path folder = {};
  // Set over the inherited environment, name then value.
  std::vector<std::pair<std::string, std::string>> env = {};
  Stdin stdin_mode = Stdin::Null;
};

struct Spawned {
  pid_t pid = -1;
  core::os::Fd in = {};  // open only with Stdin::Pipe
  core::os::Fd out = {};
  core::os::Fd err = {};
  core::os::Fd pidfd = {};  // readable once the child has ended; not open on a kernel without pidfd
};

// The started child, or the system's text for why it could not start.
std::expected<Spawned, std::string> spawn_piped(const SpawnRequest& request);

// Runs a program with all three streams on /dev/null and waits for it; failures are ignored.
void run_quietly(const std::filesystem::path& program, const std::vector<std::string>& args);

// waitpid through the OS table, retried on EINTR: the pid, 0 (still running) or -1.
pid_t wait_child(pid_t pid, int* status, int options);

}  // namespace surface::process
