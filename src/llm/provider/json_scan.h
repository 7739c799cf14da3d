// A small read-only JSON reader for stream events: it records where each value lies in the
// event's text instead of building objects, which is most of the cost of reading a reply.
// It is deliberately stricter than the full reader: whatever it is unsure of (floats, huge
// integers, escaped keys, deep nesting, any fault) it declines, and the caller falls back to
// nlohmann, which then decides — so both always agree on what an event means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace llm::provider::json_scan {

struct Node {
  enum class Kind : std::uint8_t { Null, False, True, Integer, String, Array, Object };
  Kind kind = Kind::Null;
  bool escaped = false;     // String: its text holds escapes to decode
  std::uint32_t next = 0;   // the next sibling; 0 for none (the root is never a sibling)
  std::uint32_t first = 0;  // Array, Object: the first child; 0 for none
  std::string_view key = {};   // a member of an object: its name, which never holds escapes
  std::string_view text = {};  // String: the text between the quotes; Integer: its digits
};

class Document {
 public:
  // True when the whole text is one JSON value this reader is sure of; the nodes then stay
  // valid as long as the text does.
  bool parse(std::string_view text);

  const Node& node(std::uint32_t index) const { return m_nodes[index]; }

  // The member of an object node, the last of that name as the full reader keeps; none when
  // the node is no object or has no such member.
  std::optional<std::uint32_t> member(std::uint32_t object, std::string_view key) const;

  // A String node's value.
  std::string string(std::uint32_t index) const;

  // An Integer node's value when it is a non-negative integer.
  std::optional<std::uint64_t> non_negative(std::uint32_t index) const;

 private:
  bool value(std::string_view text, std::size_t& at, std::string_view key, std::uint32_t depth);
  bool container(std::string_view text, std::size_t& at, std::uint32_t self, std::uint32_t depth);

  std::vector<Node> m_nodes = {};
};

}  // namespace llm::provider::json_scan
