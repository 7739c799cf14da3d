// The one error of the provider layer. Each kind's display text is composed in `text()` and
// nowhere else; callers above pass that text on unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace llm {

struct LlmError {
  enum class Kind { Config, Credential, Transport, Http, Provider };

  Kind kind = Kind::Config;
  std::string message = {};
  std::uint16_t status = 0;  // Http only: the status the provider answered with

  [[nodiscard]] static LlmError config(std::string message);
  [[nodiscard]] static LlmError credential(std::string message);
  [[nodiscard]] static LlmError transport(std::string message);
  [[nodiscard]] static LlmError http(std::uint16_t status, std::string message);
  [[nodiscard]] static LlmError provider(std::string message);

  // The kind's prefix followed by the message, e.g. "credential problem: provider id must not be empty".
  [[nodiscard]] std::string text() const;

  bool operator==(const LlmError&) const = default;
};

template <class T>
using Result = std::expected<T, LlmError>;

}  // namespace llm
