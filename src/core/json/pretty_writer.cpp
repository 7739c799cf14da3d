#include "core/json/pretty_writer.h"

#include "core/util/utf8.h"

namespace core::json::detail {

namespace {

// Whether the text is printable ASCII with no quote or backslash: copied as it stands. Ids, keys
// and most titles are, so they skip the UTF-8 check and the escaping walk.
bool is_plain_ascii(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') return false;
  }
  return true;
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  if (is_plain_ascii(text)) {
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return;
  }
  // The library's replacement of broken sequences is subtle (where a rejected byte starts anew);
  // the rare text that needs it is left to the library itself.
  if (!core::util::is_valid_utf8(text)) {
    out.append(compact(Ordered(std::string(text))));
    return;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (byte) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        const char escaped[] = {'\\', 'u', '0', '0', HEX[byte >> 4], HEX[byte & 0xF]};
        out.append(escaped, sizeof escaped);
      }
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

void append_library_value(std::string& out, const Ordered& value, std::size_t indent) {
  // Strings are escaped, so every line feed of the text is one between lines.
  const std::string text = pretty(value);
  std::size_t line = 0;
  for (std::size_t end; (end = text.find('\n', line)) != std::string::npos; line = end + 1) {
    out.append(text, line, end + 1 - line);
    out.append(indent, ' ');
  }
  out.append(text, line);
}

}  // namespace core::json::detail
