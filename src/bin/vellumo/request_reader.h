// Reading a command's request from the command line: each field its `visit_fields` names, in
// that order. A text field among the row's option fields is given as that entry says, any other
// text field is the next positional argument; an optional text is always an option and a bool a
// switch. The first requirement that fails is the command's refusal.
#pragma once

#include "commands.h"
#include "surface/toolchain/tool_env.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace commands {

// The option a field is given by: its name with dashes, or the shorter word the table uses.
[[nodiscard]] std::string option_name(std::string_view field);

// The usage's refusal for the field, else the field read into `into`.
[[nodiscard]] std::expected<void, std::string> read_text(const Context& context, std::string_view field,
                                                         std::size_t& positional, std::string& into);
[[nodiscard]] std::expected<void, std::string> read_text(const Context& context, std::string_view field,
                                                         std::size_t& positional, std::optional<std::string>& into);
[[nodiscard]] std::expected<void, std::string> read_text(const Context& context, std::string_view field,
                                                         std::size_t& positional, bool& into);

template <class Request>
using Completion = std::expected<void, std::string> (*)(const Context&, Request&);

template <class Request>
std::expected<void, std::string> nothing_to_complete(const Context&, Request&) {
  return {};
}

// The request read field by field; a field of any other type is left to `complete`, which runs
// last. A request that takes the tool environment gets this process's.
template <class Request, Completion<Request> complete = nothing_to_complete<Request>>
[[nodiscard]] std::expected<Request, std::string> read(const Context& context) {
  Request request;
  std::size_t positional = 0;
  std::optional<std::string> refusal;
  visit_fields(request, [&]<class T>(std::string_view field, T& into) {
    if constexpr (requires { read_text(context, field, positional, into); }) {
      if (refusal) return;
      if (auto read = read_text(context, field, positional, into); !read) refusal = std::move(read).error();
    }
  });
  if (refusal) return std::unexpected(*std::move(refusal));
  if constexpr (requires { request.env; }) request.env = ::surface::toolchain::ToolEnv::from_environment();
  if (auto completed = complete(context, request); !completed) return std::unexpected(std::move(completed).error());
  return request;
}

// The request of a command that reads no arguments.
struct NoRequest {};
template <class F>
void visit_fields(NoRequest&, F&&) {}

}  // namespace commands
