// The event-stream decoder and the pull reader over a byte source. Only LF ends a line (one CR
// before it is dropped, so CRLF reads like LF); a line is checked as UTF-8 only once whole, so a
// character split between two reads is never mistaken for a bad one.
#include "llm/sse/sse_reader.h"

#include "core/util/utf8.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>


namespace llm::sse {

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view after_field(std::string_view line, std::size_t name_length) {
  std::string_view rest = line.substr(name_length);
  if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return rest;
}

}  // namespace

void SseDecoder::feed(std::string_view bytes) {
  // The lines wholly inside this piece are checked as UTF-8 in one pass, and line by line only
  // when that fails, so a bad line still ends the stream after the events before it. A line
  // begun in an earlier piece is checked whole, on its own.
  const std::size_t own_lines = m_partial.empty() ? 0 : std::min(bytes.find('\n'), bytes.size());
  const LinesChecked checked = simdjson::validate_utf8(bytes.data() + own_lines, bytes.size() - own_lines)
                                   ? LinesChecked::Yes
                                   : LinesChecked::No;
  while (!bytes.empty() && !m_ended) {
    const std::size_t lf = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lf);
    if (m_partial.size() + piece.size() > MAX_EVENT_BYTES) {
      fail(fmt::format("the provider sent a stream line longer than {} bytes", MAX_EVENT_BYTES));
      return;
    }
    if (lf == std::string_view::npos) {
      m_partial.append(piece);
      return;
    }
    bytes.remove_prefix(lf + 1);
    if (m_partial.empty()) {
      // Most events are one data line and the blank line after it: they go to their slot at once.
      const std::string_view line = without_cr(piece);
      if (checked == LinesChecked::Yes && !m_has_data && bytes.starts_with('\n') && line.starts_with("data:") &&
          line.size() < MAX_EVENT_BYTES) {
        bytes.remove_prefix(1);
        dispatch_data(after_field(line, 5));
        continue;
      }
      take_line(line, checked);
    } else {
      m_partial.append(piece);
      take_line(without_cr(m_partial), LinesChecked::No);
      m_partial.clear();
    }
  }
}

void SseDecoder::finish() {
  if (m_ended) return;
  if (!m_partial.empty()) {
    std::string last = std::move(m_partial);
    m_partial.clear();
    // A last line cut off before its LF still loses the CR of its line ending.
    take_line(without_cr(last), LinesChecked::No);
    if (m_ended) return;
  }
  if (m_has_data) dispatch();
  m_ended = true;
}

std::optional<SseItem> SseDecoder::next() {
  if (m_taken == m_count) return std::nullopt;
  return std::move(m_ready[m_taken++]);
}

const SseItem* SseDecoder::next_in_place() {
  if (m_taken == m_count) return nullptr;
  return &m_ready[m_taken++];
}

SseItem& SseDecoder::free_slot() {
  if (m_taken == m_count) {
    m_taken = m_count = 0;
  } else if (m_taken > 0 && m_count == m_ready.size()) {
    // Handed-out slots move behind the waiting ones, so the queue grows only with what waits.
    std::rotate(m_ready.begin(), m_ready.begin() + static_cast<std::ptrdiff_t>(m_taken), m_ready.end());
    m_count -= m_taken;
    m_taken = 0;
  }
  if (m_count == m_ready.size()) m_ready.emplace_back(SseEvent{});
  return m_ready[m_count++];
}

void SseDecoder::take_line(std::string_view line, LinesChecked checked) {
  if (checked == LinesChecked::No && !core::util::is_valid_utf8(line)) {
    fail("the provider sent a stream line that is not valid UTF-8");
    return;
  }
  while (line.starts_with(BOM)) line.remove_prefix(BOM.size());
  if (line.empty()) {
    if (m_has_data) {
      dispatch();
    } else {
      m_event.reset();
    }
  } else if (line.starts_with("data:")) {
    const std::string_view value = after_field(line, 5);
    if (m_data.size() + value.size() + 1 > MAX_EVENT_BYTES) {
      fail(fmt::format("the provider sent a stream event larger than {} bytes", MAX_EVENT_BYTES));
      return;
    }
    if (m_data.capacity() < m_data.size() + 1 + value.size() + DATA_PADDING) {
      m_data.reserve(m_data.size() + 1 + value.size() + DATA_PADDING);
    }
    if (m_has_data) m_data.push_back('\n');
    m_data.append(value);
    m_has_data = true;
  } else if (line.starts_with("event:")) {
    m_event = std::string(after_field(line, 6));
  }
  // Comments (":"), id, retry and lines without a field name carry nothing a reply needs.
}

SseEvent& SseDecoder::event_slot() {
  SseItem& slot = free_slot();
  if (!slot) slot = SseEvent{};
  slot->event = std::move(m_event);
  m_event.reset();
  return *slot;
}

void SseDecoder::dispatch() {
  // Swapped, not copied: the gathered bytes move to the slot, and the slot's old storage gathers
  // the next event.
  event_slot().data.swap(m_data);
  m_data.clear();
  m_has_data = false;
}

void SseDecoder::dispatch_data(std::string_view data) {
  std::string& slot = event_slot().data;
  if (slot.capacity() < data.size() + DATA_PADDING) slot.reserve(data.size() + DATA_PADDING);
  slot.assign(data);
}

void SseDecoder::fail(std::string message) {
  // What was gathered for the unfinished event is dropped with the stream.
  m_data.clear();
  m_partial.clear();
  m_event.reset();
  m_has_data = false;
  free_slot() = std::unexpected(std::move(message));
  m_ended = true;
}

SseReader::SseReader(std::unique_ptr<ByteSource> source, std::size_t buffer_bytes)
    : m_source(std::move(source)),
      m_buffer_bytes(buffer_bytes == 0 ? 1 : buffer_bytes),
      m_buffer(std::make_unique_for_overwrite<char[]>(m_buffer_bytes)) {}

std::expected<std::optional<SseEvent>, std::string> SseReader::next_event() {
  auto event = next_event_in_place();
  if (!event) return std::unexpected(std::move(event).error());
  if (*event == nullptr) return std::nullopt;
  return **event;
}

std::expected<const SseEvent*, std::string> SseReader::next_event_in_place() {
  while (!m_finished) {
    if (const SseItem* item = m_decoder.next_in_place()) {
      if (!*item) {
        m_finished = true;
        return std::unexpected(item->error());
      }
      return &**item;
    }
    if (auto read = read_more(); !read) return std::unexpected(std::move(read).error());
  }
  return nullptr;
}

std::expected<void, std::string> SseReader::read_more() {
  if (m_decoder.ended()) {
    m_finished = true;
    return {};
  }
  auto read = m_source->read(std::span(m_buffer.get(), m_buffer_bytes));
  if (!read) {
    m_finished = true;
    return std::unexpected(std::move(read.error()));
  }
  if (*read == 0) {
    m_decoder.finish();
  } else {
    m_decoder.feed(std::string_view(m_buffer.get(), *read));
  }
  return {};
}

}  // namespace llm::sse
