// The process groups of children not yet reaped, kept where a signal handler can reach them: a
// program that must end at once (a second Ctrl-C) stops them first rather than leave them running.
#pragma once

#include <sys/types.h>

namespace surface::process {

void remember_group(pid_t group);
void forget_group(pid_t group);

// SIGKILL to every remembered group. Async-signal-safe: atomics and kill(2) only.
void kill_remembered_groups();

}  // namespace surface::process
