// The capped reader: nlohmann's own DOM builder behind a SAX filter that counts levels, so the
// values and fault texts are exactly those of nlohmann::json::parse for every accepted depth.
#include "core/json/parse.h"

#include "core/util/text.h"
#include "core/util/utf8.h"

#include <fmt/format.h>

#include <algorithm>

namespace core::json {
namespace {

// Receives the events of sax_parse and passes them to the builder, which fills the result. The
// only state of its own is the depth and the fault text. A handler that returns false stops the
// parse, so whoever returns false here must have set m_fault first.
class CappedReader {
 public:
  // The builder writes through `result`, and m_on_key is a reference too, so both must outlive the
  // reader.
  CappedReader(Sorted& result, const KeySeen& on_key) : m_builder(result, /*allow_exceptions=*/false), m_on_key(on_key) {}

  bool null() { return m_builder.null(); }
  bool boolean(bool value) { return m_builder.boolean(value); }
  bool number_integer(Sorted::number_integer_t value) { return m_builder.number_integer(value); }
  bool number_unsigned(Sorted::number_unsigned_t value) { return m_builder.number_unsigned(value); }
  bool number_float(Sorted::number_float_t value, const Sorted::string_t& text) {
    return m_builder.number_float(value, text);
  }
  bool string(Sorted::string_t& value) { return m_builder.string(value); }
  bool binary(Sorted::binary_t& value) { return m_builder.binary(value); }
  bool start_object(std::size_t size) { return enter() && m_builder.start_object(size); }
  bool key(Sorted::string_t& value) {
    // The object of this key has already been entered, so m_depth is 1 for a top-level key. An
    // empty function tests false and is skipped, since calling it would throw.
    if (m_on_key) m_on_key(m_depth, value);
    return m_builder.key(value);
  }
  bool end_object() {
    --m_depth;
    return m_builder.end_object();
  }
  bool start_array(std::size_t size) { return enter() && m_builder.start_array(size); }
  bool end_array() {
    --m_depth;
    return m_builder.end_array();
  }
  bool parse_error(std::size_t, const std::string& last_read, const nlohmann::detail::exception& error) {
    m_fault = fault_text(error.what(), last_read);
    return false;
  }

  std::string fault() const { return m_fault; }

 private:
  // Runs before the builder hears of the container: the 128th open level passes, the 129th is
  // refused with nothing built for it. Objects and arrays share the one count.
  bool enter() {
    if (++m_depth <= MAX_DEPTH) return true;
    m_fault = fmt::format("nesting is deeper than {} levels", MAX_DEPTH);
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<Sorted> m_builder;
  const KeySeen& m_on_key;
  std::size_t m_depth = 0;
  std::string m_fault;
};

}  // namespace

// The quoted token may be a character cut in two or megabytes of an unclosed string; the rest is
// nlohmann's own words.
std::string fault_text(std::string_view what, std::string_view last_read) {
  // Rebuilds the quoted piece byte for byte to find it in `what`. If it is not there, the whole
  // message is only made valid UTF-8, without a cut.
  const std::string quote = fmt::format("; last read: '{}'", last_read);
  const std::size_t at = what.find(quote);
  if (at == std::string_view::npos) return core::util::lossy_utf8(what);
  return fmt::format("{}; last read: '{}'{}", what.substr(0, at), core::util::excerpt(core::util::lossy_utf8(last_read)),
                     what.substr(at + quote.size()));
}

std::optional<std::string> nul_fault(std::string_view text) {
  const std::size_t at = text.find('\0');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view before = text.substr(0, at);
  const std::size_t line_start = before.rfind('\n') + 1;  // 0 on the first line
  return fmt::format("parse error at line {}, column {}: a NUL byte is not JSON text (a string writes it as \\u0000)",
                     std::ranges::count(before, '\n') + 1, at - line_start + 1);
}

std::expected<Sorted, std::string> parse(std::string_view text, const KeySeen& on_key) {
  if (auto fault = nul_fault(text)) return std::unexpected(std::move(*fault));
  Sorted result;
  CappedReader reader(result, on_key);
  if (!Sorted::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, /*strict=*/true)) {
    return std::unexpected(reader.fault());
  }
  return result;
}

}  // namespace core::json
