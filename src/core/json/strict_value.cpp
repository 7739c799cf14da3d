// A recursive-descent reader of RFC 8259 JSON. Positions are counted as the reader goes, so an
// error names the byte where the reader stopped, as the record reader's messages need.
#include "core/json/strict_value.h"

#include "core/util/utf8.h"

#include <fmt/format.h>

namespace core::json::strict {

std::string JsonError::text() const { return fmt::format("{} at line {} column {}", message, at.line, at.column); }

namespace {

// Counts containers around a value: the outermost one is read at depth 0, so 128 nested levels
// pass and the 129th, at depth 128, is refused. The cap also bounds the recursion of read_value.
constexpr int MAX_DEPTH = 128;

// A cursor over the text with one method per grammar rule. The offset, line and column move
// together, and an error takes its place from them at the moment fail is called. That is why the
// methods step over an offending byte before they fail: the position then names that byte.
class Reader {
 public:
  explicit Reader(std::string_view text) : m_text(text) {}

  JsonResult<Value> document() {
    skip_space();
    auto value = read_value(0);
    if (!value) return value;
    skip_space();
    if (m_at < m_text.size()) {
      advance();
      return fail("trailing characters");
    }
    return value;
  }

 private:
  std::unexpected<JsonError> fail(std::string message) const { return std::unexpected(JsonError{std::move(message), here()}); }

  Position here() const { return {m_line, m_column}; }
  bool at_end() const { return m_at >= m_text.size(); }
  // Has no bounds check, nor has advance: callers must rule out at_end first.
  char peek() const { return m_text[m_at]; }

  char advance() {
    const char c = m_text[m_at++];
    if (c == '\n') {
      ++m_line;
      m_column = 0;
    } else {
      ++m_column;
    }
    return c;
  }

  void skip_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) advance();
  }

  // Expects the cursor on the value's first byte, with white space already skipped. `depth` is the
  // number of containers open around the value, and one byte is enough to choose the rule.
  JsonResult<Value> read_value(int depth) {
    if (at_end()) return fail("EOF while parsing a value");
    switch (peek()) {
      case '{': return read_object(depth);
      case '[': return read_array(depth);
      case '"': {
        auto text = read_string();
        if (!text) return std::unexpected(text.error());
        return Value{.kind = Value::Kind::String, .text = std::move(*text), .end = here()};
      }
      case 't': return read_word("true", Value{.kind = Value::Kind::Bool, .boolean = true});
      case 'f': return read_word("false", Value{.kind = Value::Kind::Bool, .boolean = false});
      case 'n': return read_word("null", Value{.kind = Value::Kind::Null});
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return read_number();
        advance();
        return fail("expected value");
    }
  }

  // Stops at the first byte that differs, counting it: "trux" fails at column 4. What follows a
  // complete word is left to the caller, so "truex" at the top level ends as trailing characters.
  JsonResult<Value> read_word(std::string_view word, Value value) {
    for (char c : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (advance() != c) return fail("expected ident");
    }
    value.end = here();
    return value;
  }

  bool digit() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

  // Checks the grammar but converts nothing: the token is kept as written, so no digits are lost
  // and the range is judged by whoever reads the number.
  JsonResult<Value> read_number() {
    const std::size_t start = m_at;
    if (peek() == '-') advance();
    // The comma operator steps over the bad byte before fail takes the position; at the end of the
    // text there is no byte to step over.
    if (!digit()) return fail(at_end() ? "EOF while parsing a value" : (advance(), "invalid number"));
    if (advance() != '0') {
      while (digit()) advance();
    } else if (digit()) {
      // A leading zero must stand alone, so "01" is refused with the position on the 1.
      advance();
      return fail("invalid number");
    }
    if (!at_end() && peek() == '.') {
      advance();
      if (!digit()) return fail("invalid number");
      while (digit()) advance();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (!digit()) return fail("invalid number");
      while (digit()) advance();
    }
    return Value{.kind = Value::Kind::Number, .text = std::string(m_text.substr(start, m_at - start)), .end = here()};
  }

  // Each digit shifts the earlier ones up by four bits, so "00e9" gives 0xE9. The result fits in
  // 16 bits and may still be half of a surrogate pair, which read_escape settles.
  JsonResult<unsigned> read_hex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail("EOF while parsing a string");
      const char c = advance();
      value <<= 4;
      if (c >= '0' && c <= '9') value |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') value |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= unsigned(c - 'A' + 10);
      else return fail("invalid escape");
    }
    return value;
  }


  // Called with the backslash already read. Appends the decoded character to `out` as UTF-8.
  JsonResult<void> read_escape(std::string& out) {
    if (at_end()) return fail("EOF while parsing a string");
    switch (advance()) {
      case '"': out += '"'; return {};
      case '\\': out += '\\'; return {};
      case '/': out += '/'; return {};
      case 'b': out += '\b'; return {};
      case 'f': out += '\f'; return {};
      case 'n': out += '\n'; return {};
      case 'r': out += '\r'; return {};
      case 't': out += '\t'; return {};
      case 'u': break;
      default: return fail("invalid escape");
    }
    auto unit = read_hex4();
    if (!unit) return std::unexpected(unit.error());
    char32_t c = *unit;
    // A low surrogate can only be the second half of a pair, so it is refused when it comes first.
    if (c >= 0xDC00 && c <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    if (c >= 0xD800 && c <= 0xDBFF) {
      // Near the end of the text substr gives a shorter view, which compares unequal, so the two
      // advances below cannot run past the end.
      if (m_text.substr(m_at, 2) != "\\u") return fail("lone leading surrogate in hex escape");
      advance();
      advance();
      auto low = read_hex4();
      if (!low) return std::unexpected(low.error());
      if (*low < 0xDC00 || *low > 0xDFFF) return fail("lone leading surrogate in hex escape");
      c = 0x10000 + ((c - 0xD800) << 10) + (*low - 0xDC00);
    }
    core::util::append_utf8(out, c);
    return {};
  }

  JsonResult<std::string> read_string() {
    advance();  // the opening quote
    std::string out;
    for (;;) {
      if (at_end()) return fail("EOF while parsing a string");
      // Copy a run of plain bytes at once: most strings hold no escape.
      const std::size_t run = m_text.find_first_of("\"\\", m_at);
      // Without a closing quote or escape the run is the rest of the text. It is still searched
      // for control characters first, so one of those is reported ahead of the missing quote.
      const std::size_t stop = run == std::string_view::npos ? m_text.size() : run;
      for (std::size_t i = m_at; i < stop; ++i) {
        if (static_cast<unsigned char>(m_text[i]) < 0x20) {
          while (m_at <= i) advance();
          return fail("control character (\\u0000-\\u001F) found while parsing a string");
        }
      }
      out.append(m_text.substr(m_at, stop - m_at));
      m_column += stop - m_at;  // no newline in the run: it would have been a control character
      m_at = stop;
      if (at_end()) return fail("EOF while parsing a string");
      // The byte at `stop` is a quote or a backslash: the quote ends the string, anything else
      // here starts an escape.
      if (advance() == '"') return out;
      auto escaped = read_escape(out);
      if (!escaped) return std::unexpected(escaped.error());
    }
  }

  JsonResult<Value> read_array(int depth) {
    // Tested before any item is read; the bracket is stepped over so that the error points at it.
    if (depth >= MAX_DEPTH) return (advance(), fail("recursion limit exceeded"));
    advance();
    Value array{.kind = Value::Kind::Array};
    skip_space();
    // The empty array is settled before the loop, because the loop demands a value at the start of
    // each round.
    if (!at_end() && peek() == ']') {
      advance();
      array.end = here();
      return array;
    }
    for (;;) {
      skip_space();
      auto item = read_value(depth + 1);
      if (!item) return item;
      array.items.push_back(std::move(*item));
      skip_space();
      if (at_end()) return fail("EOF while parsing a list");
      const char c = advance();
      if (c == ']') break;
      if (c != ',') return fail("expected `,` or `]`");
      skip_space();
      // Caught here to name the comma as the fault; otherwise the next round would hand the
      // bracket to read_value and get "expected value".
      if (!at_end() && peek() == ']') return (advance(), fail("trailing comma"));
    }
    array.end = here();
    return array;
  }

  // Follows the same pattern as read_array, with a key and a colon before each value. Equal keys
  // are not compared here; they are all kept for the record reader to refuse.
  JsonResult<Value> read_object(int depth) {
    if (depth >= MAX_DEPTH) return (advance(), fail("recursion limit exceeded"));
    advance();
    Value object{.kind = Value::Kind::Object};
    skip_space();
    if (!at_end() && peek() == '}') {
      advance();
      object.end = here();
      return object;
    }
    for (;;) {
      skip_space();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != '"') return (advance(), fail("key must be a string"));
      auto key = read_string();
      if (!key) return std::unexpected(key.error());
      // The key's end is taken before the colon and the value are read, so a complaint about the
      // key can point at the key itself.
      Member member{.key = std::move(*key), .key_end = here()};
      skip_space();
      if (at_end()) return fail("EOF while parsing an object");
      if (advance() != ':') return fail("expected `:`");
      skip_space();
      auto value = read_value(depth + 1);
      if (!value) return value;
      member.value = std::move(*value);
      object.members.push_back(std::move(member));
      skip_space();
      if (at_end()) return fail("EOF while parsing an object");
      const char c = advance();
      if (c == '}') break;
      if (c != ',') return fail("expected `,` or `}`");
      skip_space();
      if (!at_end() && peek() == '}') return (advance(), fail("trailing comma"));
    }
    object.end = here();
    return object;
  }

  std::string_view m_text;
  std::size_t m_at = 0;
  std::size_t m_line = 1;
  std::size_t m_column = 0;
};

}  // namespace

JsonResult<Value> parse(std::string_view text) {
  if (!core::util::is_valid_utf8(text)) return std::unexpected(JsonError{"invalid unicode code point", {1, 0}});
  return Reader(text).document();
}

}  // namespace core::json::strict
