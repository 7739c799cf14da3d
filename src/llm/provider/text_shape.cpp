// Why a learnt shape reads every event of it as a parse would: the probe's text is longer than
// the whole event it was learnt from, so no other value around it can hold that text, and the
// string in its place is what the parse read as the text. A string with no escape or quote in it
// leaves the bytes around it lexed as they were, so every event of the shape has the same values
// in the same places but for that one string, and the parse reads it, and only it, as the text.
#include "llm/provider/text_shape.h"

#include <simdjson.h>

namespace llm::provider {
namespace {

// A JSON string's characters that stand for themselves, and are valid UTF-8.
bool is_plain(std::string_view text) {
  unsigned char high = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == '"' || byte == '\\') return false;
    high |= byte;
  }
  return high < 0x80 || simdjson::validate_utf8(text.data(), text.size());
}

// How many candidate places for the text are probed in one event; more than one means the text
// also stands elsewhere in it, which a provider's events rarely do.
constexpr int MAX_PROBES = 2;
// A probe is parsed at twice its event's size: a shape is learnt only from an event of the small
// size a stream's text events have, so a provider's huge events never cost that.
constexpr std::size_t MAX_LEARNT_BYTES = 16 * 1024;

}  // namespace

std::optional<std::string_view> TextShape::text_of(std::string_view data, const std::optional<std::string>& event) const {
  if (!m_around) return std::nullopt;
  const Around& around = *m_around;
  if (data.size() <= around.before.size() + around.after.size()) return std::nullopt;
  const std::string_view text =
      data.substr(around.before.size(), data.size() - around.before.size() - around.after.size());
  if (!data.ends_with(around.after) || !data.starts_with(around.before) || !is_plain(text) || event != around.event)
    return std::nullopt;
  return text;
}

void TextShape::learn(std::string_view data, const std::optional<std::string>& event, std::string_view text,
                      const ReadsAsText& reads_as_text) {
  if (data.size() > MAX_LEARNT_BYTES || text.empty() || !is_plain(text)) return;
  const std::string string = '"' + std::string(text) + '"';
  const std::string probe(data.size() + 1, 'x');
  int probes = 0;
  for (std::size_t at = data.find(string); at != std::string_view::npos && probes < MAX_PROBES;
       at = data.find(string, at + 1), ++probes) {
    // The string's quotes are kept with the bytes around it.
    Around around{.before = std::string(data.substr(0, at + 1)),
                  .after = std::string(data.substr(at + string.size() - 1)),
                  .event = event};
    if (reads_as_text(around.before + probe + around.after, probe)) {
      m_around = std::move(around);
      return;
    }
  }
}

}  // namespace llm::provider
