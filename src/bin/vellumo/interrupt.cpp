/*
 * Turns signals into either a cancelled turn or a quick end of the program. Outside a turn
 * on_fatal_signal is installed; a CancelOnSignal swaps in on_signal and puts back what it found.
 * The flag, the first signal and the saved handlers are globals, so only one CancelOnSignal may
 * live at a time.
 */
#include "interrupt.h"

#include "surface/process/live_groups.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace interrupt {
namespace {

std::shared_ptr<std::atomic<bool>> g_flag_owner;   // keeps the flag alive while a handler may touch it
std::atomic<std::atomic<bool>*> g_flag = nullptr;  // what the handler raises
std::atomic<int> g_received = 0;
struct sigaction g_previous_int {};
struct sigaction g_previous_term {};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<std::atomic<bool>*>::is_always_lock_free);

void on_signal(int signal_number) {
  int expected = 0;
  // Only the first signal of the run swaps 0 for its number; nothing resets it, so received()
  // still reports it after the turn.
  if (!g_received.compare_exchange_strong(expected, signal_number)) {
    if (signal_number == SIGINT) {  // the second Ctrl-C does not wait for the turn, nor for backends
      surface::process::kill_remembered_groups();
      _exit(130);
    }
    return;
  }
  if (auto* flag = g_flag.load()) flag->store(true);
}

// The signal is blocked while its handler runs, so the raised one ends the program when this
// returns.
void on_fatal_signal(int signal_number) {
  surface::process::kill_remembered_groups();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

void stop_children_on_fatal_signals() {
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

CancelOnSignal::CancelOnSignal(driver::chat_stream::CancelFlag flag) {
  g_flag_owner = std::move(flag);
  g_flag.store(g_flag_owner.get());
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &g_previous_int);
  sigaction(SIGTERM, &action, &g_previous_term);
}

CancelOnSignal::~CancelOnSignal() {
  // Handlers go back before the flag is cleared and released, so on_signal is no longer installed
  // when its target goes.
  sigaction(SIGINT, &g_previous_int, nullptr);
  sigaction(SIGTERM, &g_previous_term, nullptr);
  g_flag.store(nullptr);
  g_flag_owner.reset();
}

int received() { return g_received.load(); }

}  // namespace interrupt
