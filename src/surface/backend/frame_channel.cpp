#include "surface/backend/frame_channel.h"

namespace surface::backend {
namespace {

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
  m_answer.reset();
}

FrameChannel::Received FrameChannel::receive(std::chrono::steady_clock::time_point deadline, StdoutFrame& frame) {
  std::unique_lock lock(m_mutex);
  m_ready.wait_until(lock, deadline, [&] { return !m_frames.empty() || m_answer || m_closed || m_flood; });
  if (m_answer && m_ahead_of_answer == 0) {
    frame = std::move(*m_answer);
    m_answer.reset();
    return Received::Frame;
  }
  if (!m_frames.empty()) {
    frame = std::move(m_frames.front());
    m_frames.pop_front();
    m_waiting_bytes -= frame.bytes;
    if (m_answer) --m_ahead_of_answer;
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
