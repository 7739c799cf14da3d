#include "desktop_commands/args.h"

#include "core/json/parse.h"
#include "core/util/text.h"

#include <fmt/format.h>

#include <cmath>
#include <set>
#include <vector>

namespace desktop_commands {
namespace {

using nlohmann::json;

// A key no page can send (it starts with NUL), so it cannot collide with a real argument.
constexpr std::string_view REPEAT_MARKER = std::string_view("\0repeated", 9);

// Builds the document like the library's own DOM parser, but files a repeated key under the
// marker followed by its name instead of letting the last value win silently. Nesting is capped
// as for all outside JSON: copying a value recurses once per level.
class RepeatMarkingParser {
 public:
  explicit RepeatMarkingParser(json& root) : m_dom(root, false) {}

  bool null() { return m_dom.null(); }
  bool boolean(bool value) { return m_dom.boolean(value); }
  bool number_integer(json::number_integer_t value) { return m_dom.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return m_dom.number_unsigned(value); }
  bool number_float(json::number_float_t value, const json::string_t& text) { return m_dom.number_float(value, text); }
  bool string(json::string_t& value) { return m_dom.string(value); }
  bool binary(json::binary_t& value) { return m_dom.binary(value); }
  bool start_object(std::size_t size) {
    if (!enter()) return false;
    m_keys.emplace_back();
    return m_dom.start_object(size);
  }
  bool key(json::string_t& value) {
    if (m_keys.back().insert(value).second) return m_dom.key(value);
    json::string_t marked = json::string_t(REPEAT_MARKER) + value;
    return m_dom.key(marked);
  }
  bool end_object() {
    --m_depth;
    m_keys.pop_back();
    return m_dom.end_object();
  }
  bool start_array(std::size_t size) { return enter() && m_dom.start_array(size); }
  bool end_array() {
    --m_depth;
    return m_dom.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    m_error = error.what();
    return false;
  }

  const std::string& error() const { return m_error; }

 private:
  bool enter() {
    if (++m_depth <= core::json::MAX_DEPTH) return true;
    m_error = fmt::format("nesting is deeper than {} levels", core::json::MAX_DEPTH);
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<json> m_dom;
  std::size_t m_depth = 0;
  std::vector<std::set<std::string>> m_keys;
  std::string m_error;
};

// The shortest text that reads back as the same number, always with a decimal point.
std::string float_text(double value) {
  if (!std::isfinite(value)) return fmt::format("{}", value);
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

Read<std::string> as_text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::unexpected(fmt::format("invalid type: {}, expected a string", unexpected_value(value)));
}

}  // namespace

Read<json> parse_message(std::string_view text) {
  json root;
  RepeatMarkingParser parser(root);
  if (!json::sax_parse(text, &parser)) return std::unexpected(parser.error());
  return root;
}

std::optional<std::string> repeated_key(const json& object) {
  if (!object.is_object()) return std::nullopt;
  for (const auto& [key, value] : object.items())
    if (key.starts_with(REPEAT_MARKER)) return key.substr(REPEAT_MARKER.size());
  return std::nullopt;
}

std::string unexpected_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case json::value_t::string: return fmt::format("string {}", json(core::util::excerpt(value.get<std::string>())).dump());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

ArgReader::ArgReader(std::string_view command, const json& args) : m_command(command), m_args(&args) {}

std::string ArgReader::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, m_command, reason);
}

Read<const json*> ArgReader::required(std::string_view key) const {
  if (m_args->is_object()) {
    const auto found = m_args->find(key);
    if (found != m_args->end()) return &*found;
  }
  return std::unexpected(invalid(key, fmt::format("command {} missing required key {}", m_command, key)));
}

Read<std::string> ArgReader::text(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  auto read = as_text(**value);
  if (!read) return std::unexpected(invalid(key, read.error()));
  return read;
}

Read<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  auto value = required(key);
  if (!value || (*value)->is_null()) return std::optional<std::string>();
  auto read = as_text(**value);
  if (!read) return std::unexpected(invalid(key, read.error()));
  return std::optional<std::string>(std::move(*read));
}

Read<bool> ArgReader::flag(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  if ((*value)->is_boolean()) return (*value)->get<bool>();
  return std::unexpected(invalid(key, fmt::format("invalid type: {}, expected a boolean", unexpected_value(**value))));
}

Read<std::uint32_t> ArgReader::u32(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  const json& number = **value;
  if (number.is_number_unsigned() && number.get<std::uint64_t>() <= 4294967295u)
    return static_cast<std::uint32_t>(number.get<std::uint64_t>());
  if (number.is_number_integer())  // unsigned too large, or negative
    return std::unexpected(invalid(key, fmt::format("invalid value: {}, expected u32", unexpected_value(number))));
  return std::unexpected(invalid(key, fmt::format("invalid type: {}, expected u32", unexpected_value(number))));
}

Read<std::vector<std::string>> ArgReader::texts(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_array())
    return std::unexpected(invalid(key, fmt::format("invalid type: {}, expected a sequence", unexpected_value(**value))));
  std::vector<std::string> texts;
  for (const auto& item : **value) {
    auto read = as_text(item);
    if (!read) return std::unexpected(invalid(key, read.error()));
    texts.push_back(std::move(*read));
  }
  return texts;
}

Read<json> ArgReader::value(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  return **value;
}

}  // namespace desktop_commands
