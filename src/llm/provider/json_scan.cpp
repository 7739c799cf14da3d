// The stream-event JSON reader. Every branch that returns false hands the event to the full
// reader; none of them is an error by itself.
#include "llm/provider/json_scan.h"

#include "core/util/utf8.h"

#include <charconv>
#include <cstring>

namespace llm::provider::json_scan {

namespace {

// Bounds the recursion between value and container. The root sits at depth 0, so 64 nested arrays
// or objects are read and the 65th makes the parse return false.
constexpr std::uint32_t MAX_DEPTH = 64;

void skip_space(std::string_view text, std::size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) ++at;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bounds test comes first, so an escape cut off by the end of the text gives none instead of
// reading past it.
std::optional<std::uint32_t> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int digit = hex_digit(text[at + i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// True when one of the eight bytes is a quote, a backslash or a control character.
bool has_special_byte(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  // Subtracting one from a zero byte borrows into its top bit, and the ~x mask drops bytes whose
  // top bit was already set. A borrow can also flag the byte above, but only when a real zero lies
  // below it, so the yes-or-no answer stays exact.
  const auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
  // XOR turns the sought character into a zero byte. The last term finds bytes below 0x20: 0x1F -
  // 0x20 wraps to 0xFF and is flagged, 0x41 gives 0x21 and is not, and 0xC3 is masked out by
  // ~word, so UTF-8 bytes count as plain.
  return has_zero(word ^ (ones * '"')) || has_zero(word ^ (ones * '\\')) || ((word - ones * 0x20) & ~word & highs);
}

// Scans a string whose opening quote is at `at`; leaves `at` after the closing quote.
bool scan_string(std::string_view text, std::size_t& at, std::string_view& contents, bool& escaped) {
  const std::size_t start = ++at;
  escaped = false;
  while (at < text.size()) {
    // Plain text runs are skipped eight bytes at a time.
    while (text.size() - at >= 8) {
      std::uint64_t word;
      // memcpy allows a load from any alignment. Byte order does not matter, because the test asks
      // only whether a special byte is present; the single-byte steps below find where.
      std::memcpy(&word, text.data() + at, 8);
      if (has_special_byte(word)) break;
      at += 8;
    }
    if (at >= text.size()) break;
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '"') {
      contents = text.substr(start, at - start);
      ++at;
      return true;
    }
    if (c < 0x20) return false;
    if (c != '\\') {
      ++at;
      continue;
    }
    escaped = true;
    if (++at >= text.size()) return false;
    const char e = text[at];
    if (e == 'u') {
      const auto unit = hex4(text, at + 1);
      // A low surrogate with no high one before it encodes no character, so it is declined here.
      // string() relies on this when it decodes.
      if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF)) return false;
      // `at` stands on the 'u', so five steps pass it and its four digits. The low half below
      // takes six, for its backslash, 'u' and digits.
      at += 5;
      if (*unit >= 0xD800 && *unit <= 0xDBFF) {
        if (at + 1 >= text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
        const auto low = hex4(text, at + 2);
        if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
        at += 6;
      }
    } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
      ++at;
    } else {
      return false;
    }
  }
  return false;
}

// Integers only: a fraction or an exponent is left to the full reader.
bool scan_integer(std::string_view text, std::size_t& at, std::string_view& digits) {
  // The caller has already seen a '-' or a digit at `at`, so this first read is in bounds.
  const std::size_t start = at;
  if (text[at] == '-') ++at;
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
  // A leading zero ends the number. For "01" the digits are "0" and the '1' stays unread, which
  // the caller then rejects as neither a separator nor the end of the text.
  if (text[at] == '0') {
    ++at;
  } else {
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  }
  if (at < text.size() && (text[at] == '.' || text[at] == 'e' || text[at] == 'E')) return false;
  digits = text.substr(start, at - start);
  if (digits.size() > 19) return false;  // may not fit 64 bits: the full reader makes it a float
  return true;
}

// Writes one to four bytes by the size of the code point; 0xE9 becomes 0xC3 0xA9. Surrogate halves
// do not reach it, since scan_string accepts them only in pairs and string() joins each pair
// first.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

// Reuses the node storage of the previous parse. After a false return the nodes may describe only
// part of the text and must not be read.
bool Document::parse(std::string_view text) {
  m_nodes.clear();
  // Bytes outside ASCII are only checked as a whole here; the scanner then trusts them.
  if (!util::is_valid_utf8(text)) return false;
  std::size_t at = 0;
  skip_space(text, at);
  if (!value(text, at, {}, 0)) return false;
  skip_space(text, at);
  return at == text.size();
}

bool Document::value(std::string_view text, std::size_t& at, std::string_view key, std::uint32_t depth) {
  if (at >= text.size()) return false;
  // The node is added before its children, so the root is always index 0 and no child can be,
  // which lets 0 mean "none" in the links. It is held by index because adding children may
  // reallocate the vector and would leave a reference dangling.
  const auto self = static_cast<std::uint32_t>(m_nodes.size());
  m_nodes.push_back({.key = key});
  Node::Kind kind = Node::Kind::Null;
  const char c = text[at];
  if (c == '"') {
    std::string_view contents;
    bool escaped = false;
    if (!scan_string(text, at, contents, escaped)) return false;
    m_nodes[self].text = contents;
    m_nodes[self].escaped = escaped;
    kind = Node::Kind::String;
  } else if (c == '{' || c == '[') {
    m_nodes[self].kind = c == '{' ? Node::Kind::Object : Node::Kind::Array;
    return depth < MAX_DEPTH && container(text, at, self, depth + 1);
  } else if (c == '-' || (c >= '0' && c <= '9')) {
    std::string_view digits;
    if (!scan_integer(text, at, digits)) return false;
    m_nodes[self].text = digits;
    kind = Node::Kind::Integer;
  } else if (text.substr(at, 4) == "null") {
    at += 4;
  } else if (text.substr(at, 4) == "true") {
    at += 4;
    kind = Node::Kind::True;
  } else if (text.substr(at, 5) == "false") {
    at += 5;
    kind = Node::Kind::False;
  } else {
    return false;
  }
  m_nodes[self].kind = kind;
  return true;
}

bool Document::container(std::string_view text, std::size_t& at, std::uint32_t self, std::uint32_t depth) {
  const bool object = text[at] == '{';
  const char close = object ? '}' : ']';
  ++at;
  skip_space(text, at);
  if (at < text.size() && text[at] == close) {
    ++at;
    return true;
  }
  std::uint32_t previous = 0;
  for (;;) {
    std::string_view key;
    if (object) {
      bool escaped = false;
      // Keys with escapes are declined because member() compares raw bytes. This check also
      // catches a trailing comma in an object: after `{"a":1,` a '}' is not a quote.
      if (at >= text.size() || text[at] != '"' || !scan_string(text, at, key, escaped) || escaped) return false;
      skip_space(text, at);
      if (at >= text.size() || text[at] != ':') return false;
      ++at;
      skip_space(text, at);
    }
    const auto child = static_cast<std::uint32_t>(m_nodes.size());
    if (!value(text, at, key, depth)) return false;
    // Children are linked in text order: the first hangs from the parent, each later one from the
    // sibling before it.
    if (previous == 0) {
      m_nodes[self].first = child;
    } else {
      m_nodes[previous].next = child;
    }
    previous = child;
    skip_space(text, at);
    if (at >= text.size()) return false;
    if (text[at] == close) {
      ++at;
      return true;
    }
    if (text[at] != ',') return false;
    ++at;
    skip_space(text, at);
  }
}

// Walks the whole sibling chain without stopping at a match, so for `{"a":1,"a":2}` the node
// holding 2 is returned.
std::optional<std::uint32_t> Document::member(std::uint32_t object, std::string_view key) const {
  if (m_nodes[object].kind != Node::Kind::Object) return std::nullopt;
  std::optional<std::uint32_t> found;
  for (std::uint32_t child = m_nodes[object].first; child != 0; child = m_nodes[child].next) {
    if (m_nodes[child].key == key) found = child;
  }
  return found;
}

// Decodes without checking, so it must be given a node from a successful parse: scan_string has
// already proved every escape complete, which is why hex4 is dereferenced directly.
std::string Document::string(std::uint32_t index) const {
  const Node& n = m_nodes[index];
  if (!n.escaped) return std::string(n.text);
  std::string out;
  // Decoding never lengthens the text, since a six-byte escape yields at most three bytes and a
  // twelve-byte pair yields four, so one reservation is enough.
  out.reserve(n.text.size());
  for (std::size_t i = 0; i < n.text.size(); ++i) {
    if (n.text[i] != '\\') {
      out.push_back(n.text[i]);
      continue;
    }
    const char e = n.text[++i];
    switch (e) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        std::uint32_t code = *hex4(n.text, i + 1);
        i += 4;
        if (code >= 0xD800 && code <= 0xDBFF) {
          // `i` is on the last digit of the high half, so the low digits start three further on,
          // after the backslash and 'u'. For D83D and DE00 the sum is 0x10000 + 0xF400 + 0x200 =
          // 0x1F600.
          const std::uint32_t low = *hex4(n.text, i + 3);
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        append_utf8(out, code);
        break;
      }
      default: out.push_back(e);  // '"', '\\' and '/' stand for themselves
    }
  }
  return out;
}

std::optional<std::uint64_t> Document::non_negative(std::uint32_t index) const {
  const Node& n = m_nodes[index];
  if (n.kind != Node::Kind::Integer) return std::nullopt;
  if (n.text.front() == '-') {
    // "-0" is the one negative spelling of a non-negative integer.
    return n.text == "-0" ? std::optional<std::uint64_t>(0) : std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(n.text.data(), n.text.data() + n.text.size(), value);
  if (error != std::errc() || end != n.text.data() + n.text.size()) return std::nullopt;
  return value;
}

}  // namespace llm::provider::json_scan
