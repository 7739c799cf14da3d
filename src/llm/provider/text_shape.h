// A provider writes the text events of one reply alike: the same bytes around a string that
// changes. Once parsing has shown which string an event's text is, an event of the same bytes
// around another string is read by comparing it with them, at a small part of a parse's cost.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace llm::provider {

class TextShape {
 public:
  // Says whether the event data `data`, sent under the event name being learnt, parses as
  // exactly one piece of text, `text`.
  using ReadsAsText = std::function<bool(std::string_view data, std::string_view text)>;

  // The text of an event whose trimmed data is the learnt bytes around a JSON string of at least
  // one character, with no escape, quote, control character or invalid UTF-8 in it, sent under
  // the same event name; none otherwise.
  [[nodiscard]] std::optional<std::string_view> text_of(std::string_view data, const std::optional<std::string>& event) const;
  // Takes in an event (data trimmed, 16 KiB at most) whose parse gave exactly one piece of text,
  // `text`: the bytes around a string of that text become the shape when `reads_as_text` reads
  // them, around a string longer than the whole event, as that string's text.
  void learn(std::string_view data, const std::optional<std::string>& event, std::string_view text,
             const ReadsAsText& reads_as_text);

 private:
  struct Around {
    std::string before;  // up to the text's string and its opening quote
    std::string after;   // from its closing quote on
    std::optional<std::string> event;
  };
  std::optional<Around> m_around;
};

}  // namespace llm::provider
