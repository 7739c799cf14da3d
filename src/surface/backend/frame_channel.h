// The one hand-over of a backend's output: its stdout reader sends frames, the exchange waiting on
// the caller's thread receives them in order. Unbounded, but the reader sends at most one line of
// 64 MiB at a time and only what the backend wrote.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace surface::backend {

struct StdoutFrame {
  enum class Kind { TextLine, Oversized };
  Kind kind = Kind::TextLine;
  std::string text = {};    // TextLine
  std::uint64_t bytes = 0;  // Oversized: read without a line break
};

class FrameChannel {
 public:
  enum class Received { Frame, TimedOut, Closed };

  // False once the receiving side is gone: the reader then stops.
  bool send(StdoutFrame frame);
  // The sender ended; queued frames are still received.
  void close();
  // The receiving side is gone.
  void drop_receiver();

  // A queued frame is taken even when the deadline has passed.
  Received receive(std::chrono::steady_clock::time_point deadline, StdoutFrame& frame);

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<StdoutFrame> m_frames;
  bool m_closed = false;
  bool m_receiver_gone = false;
};

}  // namespace surface::backend
