#include "llm/provider/wide_integers.h"

namespace llm::provider::events {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits without their sign, compared with the widest integer of that sign, written out.
bool beyond_64_bits(std::string_view digits, bool negative) {
  const std::string_view widest = negative ? "9223372036854775808" : "18446744073709551615";
  return digits.size() > widest.size() || (digits.size() == widest.size() && digits > widest);
}

}  // namespace

std::optional<std::string> with_wide_integers_as_floats(std::string_view json) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = 0; at < json.size();) {
    const char c = json[at];
    if (c == '"') {
      // To the closing quote; an escape's second byte is never one.
      for (++at; at < json.size() && json[at] != '"'; ++at) at += json[at] == '\\';
      ++at;
      continue;
    }
    if (c != '-' && !is_digit(c)) {
      ++at;
      continue;
    }
    const std::size_t start = at + (c == '-');
    std::size_t end = start;
    while (end < json.size() && is_digit(json[end])) ++end;
    const bool fraction_or_exponent = end < json.size() && (json[end] == '.' || json[end] == 'e' || json[end] == 'E');
    if (!fraction_or_exponent && beyond_64_bits(json.substr(start, end - start), c == '-')) {
      out.append(json.substr(copied, end - copied)).append(".0");
      copied = end;
    }
    // Past the whole number: a fraction's or exponent's digits are not an integer of their own.
    at = end;
    while (at < json.size() && (is_digit(json[at]) || json[at] == '.' || json[at] == 'e' || json[at] == 'E' ||
                                json[at] == '+' || json[at] == '-'))
      ++at;
  }
  if (copied == 0) return std::nullopt;
  out.append(json.substr(copied));
  return out;
}

}  // namespace llm::provider::events
