// Signalling a whole process group through the system kill program, so that a stop reaches
// everything the child started; the runner and the backend manager share it.
#pragma once

#include <cstdint>
#include <string_view>

namespace surface::backend::wire {

// Sends SIG{signal} ("TERM", "KILL") to the group led by `pid`; every failure is ignored.
void signal_process_group(std::uint32_t pid, std::string_view signal);

}  // namespace surface::backend::wire
