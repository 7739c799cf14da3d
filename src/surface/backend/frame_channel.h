// The one hand-over of a backend's output: its stdout reader sends frames, the exchange waiting on
// the caller's thread receives them in order. Notifications (objects without "id") are logged and
// dropped by the reader, so what waits here is only what ends an exchange, and it is bounded: a
// backend that leaves more unread has flooded its output, a protocol break. The answer to the
// request the receiver awaits is kept apart: it was asked for, so a flood that follows it neither
// counts it nor takes it away. A receiver spins briefly before it sleeps, as most answers come
// sooner than a sleeping thread can be woken, but stops spinning for a while after a spin that
// found nothing: on a busy machine the backend may be waiting for the very processor it spins on.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

namespace surface::backend {

// What may wait unread. One more frame always fits, so a single answer of the largest size a
// line may have is never refused.
inline constexpr std::size_t MAX_WAITING_LINES = 1024;
inline constexpr std::size_t MAX_WAITING_BYTES = 16 * 1024 * 1024;

struct StdoutFrame {
  enum class Kind { TextLine, Oversized };
  Kind kind = Kind::TextLine;
  // TextLine: the line's JSON value, or why it is not JSON.
  std::expected<nlohmann::json, std::string> value = nullptr;
  std::uint64_t bytes = 0;  // TextLine: the line's length; Oversized: read without a line break
};

// The frames that were waiting when one more would have passed the bound, that one included.
struct Flood {
  std::size_t lines = 0;
  std::uint64_t bytes = 0;
};

class FrameChannel {
 public:
  enum class Sent { Queued, Flooded, ReceiverGone };
  enum class Received { Frame, TimedOut, Closed, Flooded };

  // Flooded: the waiting frames are let go and nothing more is taken; the reader then stops, as
  // it does when the receiving side is gone.
  Sent send(StdoutFrame frame);
  // Called before the request with this id is written, so its answer cannot arrive unannounced.
  void await(std::uint64_t id);
  // The sender ended; queued frames are still received.
  void close();
  // The receiving side is gone.
  void drop_receiver();

  // A queued frame is taken even when the deadline has passed, all in the order sent; after a
  // flood, Flooded once nothing sent before it is left.
  Received receive(std::chrono::steady_clock::time_point deadline, StdoutFrame& frame);
  std::optional<Flood> flood();

 private:
  bool takeable() const { return !m_frames.empty() || m_answer || m_closed || m_flood; }
  // Stored under the lock after every change, so a spinning receiver can look without it.
  void publish() { m_takeable.store(takeable(), std::memory_order_release); }
  // Spins briefly for something to take, unless the spins before it found nothing.
  void spin_until_takeable(std::chrono::steady_clock::time_point deadline);

  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<StdoutFrame> m_frames;
  std::uint64_t m_waiting_bytes = 0;
  std::optional<std::uint64_t> m_awaited;
  std::optional<StdoutFrame> m_answer;
  std::size_t m_ahead_of_answer = 0;  // frames sent before it, received before it
  std::optional<Flood> m_flood;
  bool m_closed = false;
  bool m_receiver_gone = false;
  std::atomic<bool> m_takeable = false;
  // The receiver's own, which the sender never touches: how many receives from now sleep at once,
  // and how many the next spin that finds nothing makes sleep.
  unsigned m_spinless = 0;
  unsigned m_backoff = 0;
};

}  // namespace surface::backend
