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

// Keys no page can send (they start with NUL), so they cannot collide with a real argument.
constexpr std::string_view REPEAT_MARKER = std::string_view("\0repeated", 9);
// Under it, in an arguments object the message broke in: {"key": the argument the fault cut
// short, or null when it was in none, "reason": the reader's words}.
constexpr std::string_view UNREADABLE_MARKER = std::string_view("\0unreadable", 11);

// Builds the document like the library's own DOM parser, but files a repeated key under the
// marker followed by its name instead of letting the last value win silently. Nesting is capped
// as for all outside JSON: copying a value recurses once per level. It also keeps the key whose
// value each open object is reading, so a fault can say which argument it cut short.
class RepeatMarkingParser {
 public:
  explicit RepeatMarkingParser(json& root) : m_dom(root, false) {}

  bool null() { return finished(m_dom.null()); }
  bool boolean(bool value) { return finished(m_dom.boolean(value)); }
  bool number_integer(json::number_integer_t value) { return finished(m_dom.number_integer(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return finished(m_dom.number_unsigned(value)); }
  bool number_float(json::number_float_t value, const json::string_t& text) {
    return finished(m_dom.number_float(value, text));
  }
  bool string(json::string_t& value) { return finished(m_dom.string(value)); }
  bool binary(json::binary_t& value) { return finished(m_dom.binary(value)); }
  bool start_object(std::size_t size) {
    if (!enter()) return false;
    m_keys.emplace_back();
    return m_dom.start_object(size);
  }
  bool key(json::string_t& value) {
    m_reading.back() = value;
    if (m_keys.back().insert(value).second) return m_dom.key(value);
    json::string_t marked = json::string_t(REPEAT_MARKER) + value;
    return m_dom.key(marked);
  }
  bool end_object() {
    leave();
    m_keys.pop_back();
    return finished(m_dom.end_object());
  }
  bool start_array(std::size_t size) { return enter() && m_dom.start_array(size); }
  bool end_array() {
    leave();
    return finished(m_dom.end_array());
  }
  bool parse_error(std::size_t, const std::string& last_read, const nlohmann::detail::exception& error) {
    m_error = core::json::fault_text(error.what(), last_read);
    return false;
  }

  const std::string& error() const { return m_error; }

  // Where a message's fault fell: inside its arguments, or before they were read to their end.
  bool broke_in_args() const { return !m_args_read; }
  // The argument whose value the fault cut short, if it was in one.
  std::optional<std::string> broken_argument() const {
    if (m_reading.size() >= 2 && m_reading[0] == "args") return m_reading[1];
    return std::nullopt;
  }

 private:
  bool enter() {
    if (++m_depth > core::json::MAX_DEPTH) {
      m_error = fmt::format("nesting is deeper than {} levels", core::json::MAX_DEPTH);
      return false;
    }
    m_reading.emplace_back();
    return true;
  }
  void leave() {
    --m_depth;
    m_reading.pop_back();
  }
  // A value ended: its object reads no key until the next one.
  bool finished(bool ok) {
    if (m_reading.empty()) return ok;
    if (m_reading.size() == 1 && m_reading[0] == "args") m_args_read = true;
    m_reading.back().reset();
    return ok;
  }

  nlohmann::detail::json_sax_dom_parser<json> m_dom;
  std::size_t m_depth = 0;
  std::vector<std::set<std::string>> m_keys;
  std::vector<std::optional<std::string>> m_reading;  // per open container, the key being read
  bool m_args_read = false;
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
  if (auto fault = core::json::nul_fault(text)) return std::unexpected(std::move(*fault));
  json root;
  RepeatMarkingParser parser(root);
  if (!json::sax_parse(text, &parser)) return std::unexpected(parser.error());
  return root;
}

json read_message_prefix(std::string_view text) {
  json message;
  RepeatMarkingParser parser(message);
  if (json::sax_parse(text, &parser) || !message.is_object() || !parser.broke_in_args()) return message;
  json& args = message["args"];
  if (!args.is_object()) args = json::object();  // a cut-short list or scalar reads as no keys
  const auto broken = parser.broken_argument();
  args[std::string(UNREADABLE_MARKER)] = {{"key", broken ? json(*broken) : json(nullptr)}, {"reason", parser.error()}};
  return message;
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

Read<const json*> ArgReader::find(std::string_view key) const {
  if (!m_args->is_object()) return nullptr;
  const auto found = m_args->find(key);
  const json* value = found == m_args->end() ? nullptr : &*found;
  const auto fault = m_args->find(UNREADABLE_MARKER);
  if (fault == m_args->end()) return value;
  const json& broken = (*fault)["key"];
  const bool here = broken.is_string() && broken.get_ref<const std::string&>() == key;
  if (value && !here) return value;
  const auto& reason = (*fault)["reason"].get_ref<const std::string&>();
  return std::unexpected(invalid(broken.is_string() ? broken.get_ref<const std::string&>() : key, reason));
}

Read<const json*> ArgReader::required(std::string_view key) const {
  auto value = find(key);
  if (!value || *value) return value;
  return std::unexpected(invalid(key, fmt::format("command {} missing required key {}", m_command, key)));
}

std::optional<std::string> ArgReader::unreadable() const {
  if (!m_args->is_object() || !m_args->contains(UNREADABLE_MARKER)) return std::nullopt;
  const json& fault = (*m_args)[std::string(UNREADABLE_MARKER)];
  const auto& reason = fault["reason"].get_ref<const std::string&>();
  if (fault["key"].is_string()) return invalid(fault["key"].get_ref<const std::string&>(), reason);
  return fmt::format("invalid args for command `{}`: {}", m_command, reason);
}

Read<std::string> ArgReader::text(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  auto read = as_text(**value);
  if (!read) return std::unexpected(invalid(key, read.error()));
  return read;
}

Read<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  auto value = find(key);
  if (!value) return std::unexpected(value.error());
  if (!*value || (*value)->is_null()) return std::optional<std::string>();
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
