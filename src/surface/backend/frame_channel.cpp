#include "surface/backend/frame_channel.h"

#include <sched.h>

#include <algorithm>

namespace surface::backend {
namespace {

// A backend that answers at once does so within tens of microseconds, inside this; a caller asleep
// by then is woken microseconds after the answer, many more on a virtual machine whose idle
// processors halt. A slower answer costs this much processor time once, then the wait sleeps.
constexpr auto SPIN = std::chrono::microseconds(50);
// After a spin that found nothing the next receive sleeps at once, after another the next two, and
// so on doubling up to this many: a busy machine or a slow backend costs a spin now and then,
// while a backend that answers at once is spun for again after one sleep.
constexpr unsigned MAX_SPINLESS = 64;

// With one processor to run on, the backend cannot answer while the receiver spins.
bool spinning_helps() {
  static const bool helps = [] {
    cpu_set_t cpus;
    return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1;
  }();
  return helps;
}

void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

bool answers(const StdoutFrame& frame, std::uint64_t id) {
  if (frame.kind != StdoutFrame::Kind::TextLine || !frame.value || !frame.value->is_object()) return false;
  const auto found = frame.value->find("id");
  return found != frame.value->end() && found->is_number_unsigned() && found->get<std::uint64_t>() == id;
}

}  // namespace

void FrameChannel::await(std::uint64_t id) {
  std::lock_guard lock(m_mutex);
  m_awaited = id;
}

FrameChannel::Sent FrameChannel::send(StdoutFrame frame) {
  Sent sent = Sent::Queued;
  {
    std::lock_guard lock(m_mutex);
    if (m_receiver_gone) return Sent::ReceiverGone;
    if (m_flood) return Sent::Flooded;
    if (m_awaited && answers(frame, *m_awaited)) {
      m_awaited.reset();
      m_answer = std::move(frame);
      m_ahead_of_answer = m_frames.size();
    } else if (m_frames.size() >= MAX_WAITING_LINES || m_waiting_bytes >= MAX_WAITING_BYTES) {
      m_flood = Flood{.lines = m_frames.size() + 1, .bytes = m_waiting_bytes + frame.bytes};
      m_frames.clear();
      m_ahead_of_answer = 0;
      m_waiting_bytes = 0;
      sent = Sent::Flooded;
    } else {
      m_waiting_bytes += frame.bytes;
      m_frames.push_back(std::move(frame));
    }
    publish();
  }
  m_ready.notify_one();
  return sent;
}

void FrameChannel::close() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    publish();
  }
  m_ready.notify_one();
}

void FrameChannel::drop_receiver() {
  std::lock_guard lock(m_mutex);
  m_receiver_gone = true;
  m_frames.clear();
  m_answer.reset();
  publish();
}

void FrameChannel::spin_until_takeable(std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  if (m_spinless > 0) {
    --m_spinless;
    return;
  }
  if (!spinning_helps()) return;
  const auto spin_until = std::min(deadline, Clock::now() + SPIN);
  while (!m_takeable.load(std::memory_order_acquire) && Clock::now() < spin_until) pause_briefly();
  if (m_takeable.load(std::memory_order_acquire)) {
    m_backoff = 0;
  } else {
    m_backoff = std::min(MAX_SPINLESS, std::max(1u, 2 * m_backoff));
    m_spinless = m_backoff;
  }
}

FrameChannel::Received FrameChannel::receive(std::chrono::steady_clock::time_point deadline, StdoutFrame& frame) {
  spin_until_takeable(deadline);
  std::unique_lock lock(m_mutex);
  m_ready.wait_until(lock, deadline, [&] { return takeable(); });
  if (m_answer && m_ahead_of_answer == 0) {
    frame = std::move(*m_answer);
    m_answer.reset();
    publish();
    return Received::Frame;
  }
  if (!m_frames.empty()) {
    frame = std::move(m_frames.front());
    m_frames.pop_front();
    m_waiting_bytes -= frame.bytes;
    if (m_answer) --m_ahead_of_answer;
    publish();
    return Received::Frame;
  }
  if (m_flood) return Received::Flooded;
  return m_closed ? Received::Closed : Received::TimedOut;
}

std::optional<Flood> FrameChannel::flood() {
  std::lock_guard lock(m_mutex);
  return m_flood;
}

}  // namespace surface::backend
