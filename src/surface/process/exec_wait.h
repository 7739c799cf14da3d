// The loop both runners share: drain the child's two pipes, watch for its end, a terminal stop
// the deadline and the person's Stop, and stop the whole group when one of the last three comes.
#pragma once

#include "surface/process/exec.h"
#include "surface/process/spawn.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

namespace surface::process {

enum class Stream { Out, Err };

struct WaitOutcome {
  std::optional<int> status = {};  // the wait status; none when it could not be obtained
  bool timed_out = false;
  bool terminal_stop = false;  // stopped by SIGTTIN/SIGTTOU: it wanted the terminal
  bool stopped = false;        // ended because the stop flag was raised
};

// The chunks read from one stream in one turn, joined: each CHUNK_BYTES long but the last.
using ChunkSink = std::function<void(Stream, std::string_view chunks)>;

// Reaps the child before returning; every chunk read goes to `sink` in arrival order.
WaitOutcome drive(process::Spawned& child, std::chrono::steady_clock::duration timeout, const ChunkSink& sink,
                  const std::atomic<bool>* stop = nullptr);

}  // namespace surface::process
