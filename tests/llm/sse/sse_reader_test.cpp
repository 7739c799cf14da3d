/*
 * Checks how a byte stream is cut into server-sent events, first through SseReader, which pulls
 * from a ByteSource, then through SseDecoder, which is fed by hand. PieceSource controls where
 * reads split the stream and how it ends, and read_all drains a reader into a list of events plus
 * an optional error. The cases cover line ends, byte order marks, invalid UTF-8, source errors and
 * the size limit. The decoder tests add the order of feed, next and finish, and the reuse of event
 * slots.
 */
#include "llm/sse/sse_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using llm::sse::SseEvent;

// Hands out the stream in the given pieces, then either ends or fails with `error`.
class PieceSource : public llm::sse::ByteSource {
 public:
  explicit PieceSource(std::vector<std::string> pieces, std::optional<std::string> error = std::nullopt)
      : m_pieces(std::move(pieces)), m_error(std::move(error)) {}

  std::expected<std::size_t, std::string> read(std::span<char> buffer) override {
    // Steps past used-up pieces and also past empty ones: returning 0 before the last piece is
    // spent would read as the end of the stream.
    while (m_next < m_pieces.size() && m_offset == m_pieces[m_next].size()) {
      ++m_next;
      m_offset = 0;
    }
    if (m_next == m_pieces.size()) {
      if (m_error) return std::unexpected(*m_error);
      return 0;
    }
    const std::string& piece = m_pieces[m_next];
    // A piece larger than the buffer is handed out over several reads, with m_offset marking where
    // the next one resumes.
    const std::size_t n = std::min(buffer.size(), piece.size() - m_offset);
    std::copy_n(piece.data() + m_offset, n, buffer.data());
    m_offset += n;
    return n;
  }

 private:
  std::vector<std::string> m_pieces;
  std::optional<std::string> m_error;
  std::size_t m_next = 0;
  // Bytes of the current piece already handed out; it returns to 0 whenever m_next moves on.
  std::size_t m_offset = 0;
};

// Both parts can be set: events holds what was delivered before the error. An empty error means
// the stream came to a normal end.
struct ReadAll {
  std::vector<SseEvent> events;
  std::optional<std::string> error;
};

// The reader has three answers: an error, an empty optional for the end, or an event. The loop
// stops at either of the first two and keeps the events gathered so far.
ReadAll read_all(std::vector<std::string> pieces, std::optional<std::string> error = std::nullopt,
                 std::size_t buffer = 8192) {
  llm::sse::SseReader reader(std::make_unique<PieceSource>(std::move(pieces), std::move(error)), buffer);
  ReadAll all;
  for (;;) {
    auto next = reader.next_event();
    if (!next) {
      all.error = next.error();
      break;
    }
    if (!*next) break;
    all.events.push_back(std::move(**next));
  }
  // Over means over: later calls keep answering none.
  auto again = reader.next_event();
  EXPECT_TRUE(again && !*again);
  return all;
}

// The message dereferences all.error only when the expectation fails, which is exactly when an
// error is present.
std::vector<SseEvent> events_of(std::string stream) {
  auto all = read_all({std::move(stream)});
  EXPECT_FALSE(all.error) << *all.error;
  return all.events;
}

SseEvent ev(std::string data, std::optional<std::string> name = std::nullopt) {
  return {.data = std::move(data), .event = std::move(name)};
}

}  // namespace

TEST(SseReader, CutsStreamsIntoEvents) {
  // Only one space after the colon is dropped, so two spaces leave one in the text. Byte order
  // marks are skipped in front of a later event too, even two in a row. A normal end of the stream
  // completes an event that has data but no blank line.
  const struct { std::string stream; std::vector<SseEvent> events; } cases[] = {
      {"data: a\n\n", {ev("a")}},
      {"data: one\ndata: two\n\n", {ev("one\ntwo")}},
      {"data:x\n\ndata: x\n\ndata:  x\n\n", {ev("x"), ev("x"), ev(" x")}},
      {"data:\n\n", {ev("")}},
      // A blank line with no data before it ends nothing and forgets the pending name.
      {"event: stale\n\ndata: a\n\n", {ev("a")}},
      {"event: one\nevent: two\ndata: a\n\n", {ev("a", "two")}},
      {"event:ping\ndata: {}\n\n", {ev("{}", "ping")}},
      {": keep-alive\nid: 7\nretry: 100\nnonsense\ndata: a\n\n", {ev("a")}},
      {"data: a\r\n\r\ndata: b\n\ndata: d\r\n\n", {ev("a"), ev("b"), ev("d")}},
      // A lone CR is not a line end: it stays in the line, and only a CR before LF is dropped.
      {"data: c\rdata: d\r\n\n", {ev("c\rdata: d")}},
      {"data: e\r\r\n\n", {ev("e\r")}},
      {"\xEF\xBB\xBF" "data: a\n\n\xEF\xBB\xBF\xEF\xBB\xBF" "data: b\n\n", {ev("a"), ev("b")}},
      {"data: last", {ev("last")}},
      {"data: last\n", {ev("last")}},
      {"data: last\r", {ev("last")}},
      {"data: a\n\n\n\n", {ev("a")}},
      {"", {}},
      {": only a comment\n", {}},
      {"data: h\xC3\xA9llo \xE2\x82\xAC\n\n", {ev("h\xC3\xA9llo \xE2\x82\xAC")}},
  };
  for (const auto& c : cases) EXPECT_EQ(events_of(c.stream), c.events) << c.stream;
}

TEST(SseReader, GivesTheSameEventsWhereverTheStreamIsCut) {
  const std::string stream =
      "\xEF\xBB\xBF" "event: content_block_delta\r\ndata: {\"text\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\"}\r\n\r\n"
      ": ping\n\ndata: a\r\ndata: b\r\n\r\ndata: [DONE]\n\n";
  const std::vector<SseEvent> whole = events_of(stream);
  // The uncut result is the yardstick for the sweeps below, so it is pinned first; otherwise they
  // could agree on a wrong answer.
  ASSERT_EQ(whole.size(), 3u);
  EXPECT_EQ(whole[0], ev("{\"text\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\"}", "content_block_delta"));
  EXPECT_EQ(whole[1], ev("a\nb"));
  // The cut visits each inner position, so it also falls inside the byte order mark, between CR
  // and LF, and within multi-byte characters.
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    auto all = read_all({stream.substr(0, cut), stream.substr(cut)});
    EXPECT_FALSE(all.error) << "cut at " << cut;
    EXPECT_EQ(all.events, whole) << "cut at " << cut;
  }
  // Small buffers split the stream in many places at once; size 1 delivers every byte on its own.
  for (std::size_t buffer = 1; buffer <= 7; ++buffer) {
    EXPECT_EQ(read_all({stream}, std::nullopt, buffer).events, whole) << "buffer " << buffer;
  }
}

TEST(SseReader, InvalidUtf8EndsTheStreamAfterTheEventsBeforeIt) {
  // In order: a lead byte without its continuation, an encoded surrogate, an overlong form, a code
  // point above U+10FFFF, and a character missing its last byte.
  for (std::string bad : {"\xC3(", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\xE2\x82"}) {
    auto all = read_all({"data: ok\n\ndata: pending\ndata: " + bad + "\n\ndata: never\n\n"});
    // The "pending" line is valid, but its event was still open when the bad line came, so it is
    // dropped with it.
    EXPECT_EQ(all.events, std::vector{ev("ok")});
    EXPECT_EQ(all.error, "the provider sent a stream line that is not valid UTF-8");
  }
  // A character cut off by the end of the stream is as bad.
  auto cut = read_all({"data: caf\xC3"});
  EXPECT_TRUE(cut.events.empty());
  EXPECT_EQ(cut.error, "the provider sent a stream line that is not valid UTF-8");
}

TEST(SseReader, ReturnsTheSourcesErrorAndDropsTheUnfinishedEvent) {
  // The source fails after "data: half". A normal end would have delivered that text as an event,
  // but an error must not pass off a partial one as complete.
  auto all = read_all({"data: done\n\n", "data: half"}, "connection reset by peer");
  EXPECT_EQ(all.events, std::vector{ev("done")});
  EXPECT_EQ(all.error, "connection reset by peer");
}

TEST(SseReader, RefusesALineThatNeverEnds) {
  const std::string mebibyte(1u << 20, 'x');
  std::vector<std::string> pieces = {"data: first\n\ndata: "};
  // With the limit of 16777216 bytes named in the message below, i runs from 0 to 16 and adds 17
  // MiB without a line end, enough to pass the limit.
  for (std::size_t i = 0; i <= llm::sse::MAX_EVENT_BYTES / mebibyte.size(); ++i) pieces.push_back(mebibyte);
  // The 1 MiB buffer takes a whole piece in one read, where the default of 8192 would need 128.
  auto all = read_all(std::move(pieces), std::nullopt, 1u << 20);
  EXPECT_EQ(all.events, std::vector{ev("first")});
  EXPECT_EQ(all.error, "the provider sent a stream line longer than 16777216 bytes");
}

TEST(SseDecoder, QueuesEventsAsBytesArrive) {
  llm::sse::SseDecoder decoder;
  decoder.feed("data: a\n");
  EXPECT_FALSE(decoder.next());
  // The leading LF makes the blank line that completes "a". The closing CR may be half of a CRLF,
  // so the "b" line cannot be settled yet.
  decoder.feed("\ndata: b\r");
  auto first = decoder.next();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, ev("a"));
  decoder.feed("\n");  // a CRLF pair split across pieces ends one line
  EXPECT_FALSE(decoder.next());
  // No blank line followed "b", so it is finish that completes the event.
  decoder.finish();
  auto last = decoder.next();
  ASSERT_TRUE(last && *last);
  EXPECT_EQ(**last, ev("b"));
  EXPECT_TRUE(decoder.ended());
  // Bytes fed after finish are ignored, even when they form a complete event.
  decoder.feed("data: after\n\n");
  EXPECT_FALSE(decoder.next());
}

// Events handed out in place leave their slots to later ones: each must come out whole, in
// order, with nothing of the event that held the slot before it.
TEST(SseDecoder, InPlaceEventsKeepOrderAsSlotsAreReused) {
  llm::sse::SseDecoder decoder;
  // Copies the event out, because the pointer leads to a slot that later events may take over. An
  // error would also come out as nullopt here, so the error check below uses the pointer directly.
  const auto take = [&decoder] {
    const llm::sse::SseItem* item = decoder.next_in_place();
    return item && *item ? std::optional(**item) : std::nullopt;
  };
  decoder.feed("event: ping\ndata: the longest event of all\n\ndata: a\n\ndata: b\n\n");
  EXPECT_EQ(take(), ev("the longest event of all", "ping"));
  EXPECT_EQ(take(), ev("a"));
  decoder.feed("data: c\n\n");  // "b" still waits while "c" arrives
  EXPECT_EQ(take(), ev("b"));
  EXPECT_EQ(take(), ev("c"));
  EXPECT_EQ(take(), std::nullopt);
  decoder.feed("data: d\ndata: e\n\nevent: last\ndata: f\n\n");
  EXPECT_EQ(take(), ev("d\ne"));
  EXPECT_EQ(take(), ev("f", "last"));
  // The byte FF cannot occur in UTF-8. The error comes as soon as the line ends, without waiting
  // for a blank line.
  decoder.feed("data: \xFF\n");
  const llm::sse::SseItem* error = decoder.next_in_place();
  ASSERT_TRUE(error && !*error);
  EXPECT_EQ(error->error(), "the provider sent a stream line that is not valid UTF-8");
  // The error is handed out once; after it the decoder has nothing more to give.
  EXPECT_EQ(decoder.next_in_place(), nullptr);
}
