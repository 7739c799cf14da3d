// Reading a command's arguments from its JSON object. Every refusal comes framed as
// "invalid args `{key}` for command `{command}`: {reason}", the reason worded as a JSON reader
// words a mismatch ("invalid type: null, expected a string").
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop_commands {

template <class T>
using Read = std::expected<T, std::string>;

// The message text as JSON. A key repeated inside one object is kept once under its own name
// (the first value) and once under a marker, so readers that refuse repeats can tell. Nesting
// deeper than 128 levels is refused ("nesting is deeper than 128 levels").
Read<nlohmann::json> parse_message(std::string_view text);

// The first key of `object` that the message repeated, if any.
std::optional<std::string> repeated_key(const nlohmann::json& object);

// A bridge message {token, cmd or op, args} as far as it reads: every value finished before a
// fault is kept, and a value the fault cut short is marked in the arguments, so the sender can be
// checked first and the arguments refused later, by the key that broke. Null when not even an
// object began.
nlohmann::json read_message_prefix(std::string_view text);

// How a JSON reader names a value it did not expect: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string unexpected_value(const nlohmann::json& value);

class ArgReader {
 public:
  // `args` is the message's argument object; anything else reads as an object without keys.
  ArgReader(std::string_view command, const nlohmann::json& args);

  Read<std::string> text(std::string_view key) const;
  // None when the key is missing or null.
  Read<std::optional<std::string>> optional_text(std::string_view key) const;
  Read<bool> flag(std::string_view key) const;
  // A whole number from 0 to 4294967295; fractions are refused, also 1.0.
  Read<std::uint32_t> u32(std::string_view key) const;
  Read<std::vector<std::string>> texts(std::string_view key) const;
  // Any value, null included; only a missing key is refused.
  Read<nlohmann::json> value(std::string_view key) const;

  // The framed refusal for `key` with a reason of the caller's (element readers use it).
  std::string invalid(std::string_view key, std::string_view reason) const;
  // The value of `key`, null when the message left it out, or the refusal when the message broke
  // in it (or broke before it, so it may have come later).
  Read<const nlohmann::json*> find(std::string_view key) const;
  // The present value of `key`, or the missing-key refusal.
  Read<const nlohmann::json*> required(std::string_view key) const;
  // The refusal when the message's arguments did not read to their end, for readers that take
  // their keys leniently.
  std::optional<std::string> unreadable() const;
  std::string_view command() const { return m_command; }

 private:
  std::string m_command;
  const nlohmann::json* m_args;
};

}  // namespace desktop_commands
