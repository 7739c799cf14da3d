// One poll loop per child instead of two pump threads: it drains both pipes in arrival order,
// wakes at once when the child ends (pidfd), and at least every 40 ms to see a terminal stop or
// the deadline, so a short child costs little more than spawn and wait. A chatty child costs a
// read per chunk and a log write per turn: a ready pipe is read until it runs dry, without a poll
// between chunks, and the child is asked after its state only when its pidfd says it ended or
// 40 ms passed.
//
//   running --exit--> reaped --EOF on both pipes, or 2 s of silence--> done
//   running --deadline, Stop, or SIGTTIN/SIGTTOU--> TERM, 50 ms, KILL to the group --> reaped
#include "surface/process/exec_wait.h"

#include "surface/process/exec.h"

#include "core/os/os_calls.h"
#include "surface/backend/wire.h"
#include "surface/process/live_groups.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>
#include <vector>

namespace surface::process {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto POLL_EVERY = 40ms;
constexpr auto KILL_AFTER_TERM = 50ms;
// After the child is gone, a grandchild may still hold the pipes; it gets this long to go quiet.
constexpr auto DRAIN_GRACE = 2s;
// Chunks read from one ready pipe before the other pipe and the child are looked at again; they
// reach the log in one write.
constexpr int CHUNKS_PER_TURN = 16;

void read_without_blocking(const core::os::Fd& fd) {
  if (fd.is_open()) ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
}

struct Loop {
  process::Spawned& child;
  const ChunkSink& sink;
  WaitOutcome outcome = {};
  bool reaped = false;
  std::vector<char> buffer = std::vector<char>(CHUNK_BYTES * CHUNKS_PER_TURN);  // not on a worker's small stack

  void stop_group() {
    const auto pid = static_cast<std::uint32_t>(child.pid);
    backend::wire::signal_process_group(pid, "TERM");
    std::this_thread::sleep_for(KILL_AFTER_TERM);
    backend::wire::signal_process_group(pid, "KILL");
    int status = 0;
    if (process::wait_child(child.pid, &status, 0) == child.pid) outcome.status = status;
    reaped = true;
  }

  void try_reap() {
    int status = 0;
    const pid_t result = process::wait_child(child.pid, &status, WNOHANG | WUNTRACED);
    if (result == 0) return;
    if (result < 0) {
      reaped = true;  // no status to be had
      return;
    }
    if (WIFSTOPPED(status)) {
      const int signal = WSTOPSIG(status);
      if (signal == SIGTTIN || signal == SIGTTOU) {
        outcome.terminal_stop = true;
        stop_group();
      }
      return;
    }
    outcome.status = status;
    reaped = true;
  }

  // Reads a ready pipe chunk by chunk until a short read says it ran dry (or a turn's worth was
  // read) and hands the chunks on together; closes the pipe at the end of the stream or on an
  // error. Answers whether anything arrived.
  bool read_from(core::os::Fd& fd, Stream stream) {
    std::size_t held = 0;
    bool open = true;
    while (held < buffer.size()) {
      const ssize_t n = core::os::os().read(fd.get(), buffer.data() + held, CHUNK_BYTES);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      if (n <= 0) {
        open = false;
        break;
      }
      held += static_cast<std::size_t>(n);
      if (static_cast<std::size_t>(n) < CHUNK_BYTES) break;
    }
    if (held > 0) sink(stream, std::string_view(buffer.data(), held));
    if (!open) fd.reset();
    return held > 0;
  }

  // Polls for at most `wait`; answers whether any output arrived. `ended` is set when the
  // child's pidfd says it exited.
  bool poll_once(Clock::duration wait, bool& ended) {
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    int out_at = -1, err_at = -1, pid_at = -1;
    if (child.out.is_open()) fds[out_at = static_cast<int>(count++)] = {child.out.get(), POLLIN, 0};
    if (child.err.is_open()) fds[err_at = static_cast<int>(count++)] = {child.err.get(), POLLIN, 0};
    if (!reaped && child.pidfd.is_open()) fds[pid_at = static_cast<int>(count++)] = {child.pidfd.get(), POLLIN, 0};
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(wait, Clock::duration::zero()));
    const int ready = core::os::os().poll(fds.data(), count, static_cast<int>(ms.count()));
    bool got = false;
    if (ready > 0) {
      if (out_at >= 0 && fds[out_at].revents) got |= read_from(child.out, Stream::Out);
      if (err_at >= 0 && fds[err_at].revents) got |= read_from(child.err, Stream::Err);
      if (pid_at >= 0 && fds[pid_at].revents) ended = true;
    }
    return got;
  }

  bool pipes_open() const { return child.out.is_open() || child.err.is_open(); }
};

}  // namespace

WaitOutcome drive(process::Spawned& child, Clock::duration timeout, const ChunkSink& sink, const std::atomic<bool>* stop) {
  Loop loop{child, sink};
  read_without_blocking(child.out);
  read_without_blocking(child.err);
  const auto deadline = Clock::now() + timeout;
  // Without a pidfd only asking tells whether the child ended, so it is asked after every poll.
  auto next_ask = Clock::now();
  while (!loop.reaped) {
    const auto now = Clock::now();
    if (stop && stop->load()) {
      loop.outcome.stopped = true;
      loop.stop_group();
      break;
    }
    if (now >= deadline) {
      loop.outcome.timed_out = true;
      loop.stop_group();
      break;
    }
    bool ended = false;
    loop.poll_once(std::min<Clock::duration>(POLL_EVERY, deadline - now), ended);
    if (ended || !child.pidfd.is_open() || Clock::now() >= next_ask) {
      loop.try_reap();
      next_ask = Clock::now() + POLL_EVERY;
    }
  }
  const auto reaped_at = Clock::now();
  const auto drain_end = std::max(deadline, reaped_at + DRAIN_GRACE);
  auto last_output = reaped_at;
  while (loop.pipes_open()) {
    const auto now = Clock::now();
    const auto limit = std::min(drain_end, last_output + DRAIN_GRACE);
    if (now >= limit) break;
    bool ended = false;
    if (loop.poll_once(limit - now, ended)) last_output = Clock::now();
  }
  child.out.reset();
  child.err.reset();
  child.pidfd.reset();
  process::forget_group(child.pid);
  return loop.outcome;
}

}  // namespace surface::process
