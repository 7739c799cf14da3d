// Cuts a server-sent-event byte stream into events. The decoder takes bytes in pieces of any
// size (a piece may end inside a line, or a UTF-8 character); the reader pulls
// those pieces from a byte source and hands events out one at a time.
//
//   gathering --data:/event: line--> gathering --blank line--> (event out) gathering
//   gathering --end of source--> (last event out, if it had data) finished
//   any state --line not UTF-8 / event too large--> (error out) finished      [SseDecoder::feed]
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace llm::sse {

// One event and a line longer than this end the stream with an error rather than grow without end.
inline constexpr std::size_t MAX_EVENT_BYTES = 16u << 20;
// The spare capacity a decoded event's data keeps past its end, so a JSON reader that reads a
// little beyond its input can parse the data where it lies.
inline constexpr std::size_t DATA_PADDING = 64;

struct SseEvent {
  std::string data = {};                 // the data lines joined with "\n"; from the decoder, with DATA_PADDING to spare
  std::optional<std::string> event = {};  // the last "event:" line's value

  bool operator==(const SseEvent&) const = default;
};

// An event, or the error that ended the stream (its description).
using SseItem = std::expected<SseEvent, std::string>;

class SseDecoder {
 public:
  // Consumes bytes; events completed by them (and an error, which ends the stream) queue up.
  void feed(std::string_view bytes);
  // The source has ended: an unterminated last line still counts, and its event is flushed.
  void finish();
  // The next queued event or error, or none until more bytes arrive.
  [[nodiscard]] std::optional<SseItem> next();
  // The same left in place, or null: valid until the decoder is next fed, finished or asked.
  [[nodiscard]] const SseItem* next_in_place();
  // True once finish() ran or an error was queued; later bytes are ignored.
  [[nodiscard]] bool ended() const { return m_ended; }

 private:
  enum class LinesChecked { No, Yes };  // whether the line is already known to be UTF-8
  void take_line(std::string_view line, LinesChecked checked);
  void dispatch();
  // Queues an event of this one data line's value, gathered without m_data.
  void dispatch_data(std::string_view data);
  void fail(std::string message);
  SseItem& free_slot();
  // A free slot made an event that carries the pending event name, which it takes.
  SseEvent& event_slot();

  std::string m_partial = {};  // the bytes of a line not yet ended
  std::string m_data = {};
  bool m_has_data = false;
  std::optional<std::string> m_event = {};
  // Items [m_taken, m_count) wait to be handed out; slots past them keep their strings' storage
  // for the events to come.
  std::vector<SseItem> m_ready = {};
  std::size_t m_taken = 0;
  std::size_t m_count = 0;
  bool m_ended = false;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to buffer.size() bytes: how many were read (0 at the end), or the I/O error's description.
  [[nodiscard]] virtual std::expected<std::size_t, std::string> read(std::span<char> buffer) = 0;
};

class SseReader {
 public:
  explicit SseReader(std::unique_ptr<ByteSource> source, std::size_t buffer_bytes = 8192);

  // The next event; none once the stream is over (and ever after); or the source's I/O error,
  // or the decoder's, after which the stream is over.
  [[nodiscard]] std::expected<std::optional<SseEvent>, std::string> next_event();
  // The same left in the reader, null once the stream is over: valid until the reader is next asked.
  [[nodiscard]] std::expected<const SseEvent*, std::string> next_event_in_place();

 private:
  // Feeds the decoder one read of the source, or finishes it; an I/O error ends the stream.
  std::expected<void, std::string> read_more();

  std::unique_ptr<ByteSource> m_source;
  std::size_t m_buffer_bytes;
  // Left unwritten until a read fills it: a page of a large buffer is touched only once a read reaches it.
  std::unique_ptr<char[]> m_buffer;
  SseDecoder m_decoder = {};
  bool m_finished = false;
};

}  // namespace llm::sse
