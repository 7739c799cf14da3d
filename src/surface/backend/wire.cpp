// The kill program rather than kill(2): the same path the platform's own tools take, and the one
// the backend manager uses too.
#include "surface/backend/wire.h"

#include "core/os/os_calls.h"
#include "surface/process/spawn.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <string>

namespace surface::backend::wire {

namespace {
bool exists(const char* path) {
  struct stat info;
  return core::os::os().stat(path, &info) == 0;
}
}  // namespace

void signal_process_group(std::uint32_t pid, std::string_view signal) {
  const char* program = exists("/bin/kill") ? "/bin/kill" : exists("/usr/bin/kill") ? "/usr/bin/kill" : nullptr;
  if (!program || pid == 0) return;
  process::run_quietly(program, {fmt::format("-{}", signal), "--", fmt::format("-{}", pid)});
}

}  // namespace surface::backend::wire
