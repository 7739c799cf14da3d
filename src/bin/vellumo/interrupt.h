// Ctrl-C and SIGTERM during a chat turn: the first one raises the turn's cancel flag, so the
// engine stops at its next check and keeps what was streamed and stored; a second Ctrl-C ends the
// program at once, killing the process groups of the children it started on the way. The
// handler only touches lock-free atomics and calls kill(2), which is async-signal-safe.
#pragma once

#include "driver/chat_cancels.h"

namespace interrupt {

// Ignores SIGPIPE for the whole run: a closed pipe (`| head`, a dead backend) is an error value.
void ignore_broken_pipes();

// Outside a turn SIGINT and SIGTERM still end the program as by default, but first kill the
// process groups of its children, which the terminal's Ctrl-C does not reach.
void stop_children_on_fatal_signals();

// While alive, SIGINT and SIGTERM raise `flag`; the previous handlers come back on destruction.
class CancelOnSignal {
 public:
  explicit CancelOnSignal(driver::chat_stream::CancelFlag flag);
  ~CancelOnSignal();
  CancelOnSignal(const CancelOnSignal&) = delete;
  CancelOnSignal& operator=(const CancelOnSignal&) = delete;
};

// The signal that cancelled a turn in this run, or 0.
[[nodiscard]] int received();

}  // namespace interrupt
