// Reading a command's request from its JSON arguments: each field its `visit_fields` names, in
// that order, under the field's name in camelCase, by the reader the field's type asks for. The
// first field that cannot be read is the command's refusal; the operation is then not called.
#pragma once

#include "desktop_commands/args.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop_commands {

// The key the page sends for a field: "provider_id" → "providerId".
std::string bridge_key(std::string_view field);

// How a field of type T is read from its key. Types of one command specialise it beside that command.
template <class T>
struct FieldReader;

template <>
struct FieldReader<std::string> {
  static Read<std::string> read(const ArgReader& args, std::string_view key) { return args.text(key); }
};
template <>
struct FieldReader<std::optional<std::string>> {
  static Read<std::optional<std::string>> read(const ArgReader& args, std::string_view key) {
    return args.optional_text(key);
  }
};
template <>
struct FieldReader<bool> {
  static Read<bool> read(const ArgReader& args, std::string_view key) { return args.flag(key); }
};
template <>
struct FieldReader<std::uint32_t> {
  static Read<std::uint32_t> read(const ArgReader& args, std::string_view key) { return args.u32(key); }
};
template <>
struct FieldReader<std::vector<std::string>> {
  static Read<std::vector<std::string>> read(const ArgReader& args, std::string_view key) { return args.texts(key); }
};
template <>
struct FieldReader<nlohmann::json> {
  static Read<nlohmann::json> read(const ArgReader& args, std::string_view key) { return args.value(key); }
};

template <class Request>
Read<Request> read_request(const ArgReader& args) {
  Request request;
  std::optional<std::string> refusal;
  visit_fields(request, [&]<class T>(std::string_view name, T& field) {
    if (refusal) return;
    auto read = FieldReader<T>::read(args, bridge_key(name));
    if (read) field = *std::move(read);
    else refusal = std::move(read).error();
  });
  if (refusal) return std::unexpected(*std::move(refusal));
  return request;
}

// The request of a command that reads no arguments.
struct NoArguments {};
template <class F>
void visit_fields(NoArguments&, F&&) {}

}  // namespace desktop_commands
