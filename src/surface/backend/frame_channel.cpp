#include "surface/backend/frame_channel.h"

namespace surface::backend {

bool FrameChannel::send(StdoutFrame frame) {
  {
    std::lock_guard lock(m_mutex);
    if (m_receiver_gone) return false;
    m_frames.push_back(std::move(frame));
  }
  m_ready.notify_one();
  return true;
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
  m_ready.wait_until(lock, deadline, [&] { return !m_frames.empty() || m_closed; });
  if (!m_frames.empty()) {
    frame = std::move(m_frames.front());
    m_frames.pop_front();
    return Received::Frame;
  }
  return m_closed ? Received::Closed : Received::TimedOut;
}

}  // namespace surface::backend
