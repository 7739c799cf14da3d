#include "surface/backend/frame_channel.h"

namespace surface::backend {

FrameChannel::Sent FrameChannel::send(StdoutFrame frame) {
  Sent sent = Sent::Queued;
  {
    std::lock_guard lock(m_mutex);
    if (m_receiver_gone) return Sent::ReceiverGone;
    if (m_flood) return Sent::Flooded;
    if (m_frames.size() >= MAX_WAITING_LINES || m_waiting_bytes >= MAX_WAITING_BYTES) {
      m_flood = Flood{.lines = m_frames.size() + 1, .bytes = m_waiting_bytes + frame.bytes};
      m_frames.clear();
      m_waiting_bytes = 0;
      sent = Sent::Flooded;
    } else {
      m_waiting_bytes += frame.bytes;
      m_frames.push_back(std::move(frame));
    }
  }
  m_ready.notify_one();
  return sent;
}

void FrameChannel::close() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
  }
  m_ready.notify_one();
}

void FrameChannel::drop_receiver() {
  std::lock_guard lock(m_mutex);
  m_receiver_gone = true;
  m_frames.clear();
}

FrameChannel::Received FrameChannel::receive(std::chrono::steady_clock::time_point deadline, StdoutFrame& frame) {
  std::unique_lock lock(m_mutex);
  m_ready.wait_until(lock, deadline, [&] { return !m_frames.empty() || m_closed || m_flood; });
  if (m_flood) return Received::Flooded;
  if (!m_frames.empty()) {
    frame = std::move(m_frames.front());
    m_frames.pop_front();
    m_waiting_bytes -= frame.bytes;
    return Received::Frame;
  }
  return m_closed ? Received::Closed : Received::TimedOut;
}

std::optional<Flood> FrameChannel::flood() {
  std::lock_guard lock(m_mutex);
  return m_flood;
}

}  // namespace surface::backend
