// The shapes of a bridge table row: a command function of the request it reads, or a driver
// operation run with the shared store's services. Either way the row reads its request with
// read_request first, so a refused argument never reaches the store, and its argument keys are
// that request's fields.
#pragma once

#include "core/json/compact_writer.h"
#include "desktop_commands/answer.h"
#include "desktop_commands/dispatch.h"
#include "desktop_commands/request_reader.h"
#include "desktop_commands/services.h"

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace desktop_commands {

template <class F>
struct RowRequest;
template <class R>
struct RowRequest<Answer (*)(CommandContext&, const R&)> {
  using type = R;
};
template <class T, class R>
struct RowRequest<T (*)(driver::Services&, const R&)> {
  using type = R;
};
template <class T>
struct RowRequest<T (*)(driver::Services&)> {
  using type = NoArguments;
};

template <class T>
Answer answer_result(T&& result) {
  if constexpr (requires { result.has_value(); }) return answer(std::forward<T>(result));
  else return answer_value(result);
}

// The keys the bridge reads for Request, in reading order.
template <class Request>
std::vector<std::string> argument_keys() {
  std::vector<std::string> keys;
  Request request;
  visit_fields(request, [&](std::string_view name, const auto&) { keys.push_back(bridge_key(name)); });
  return keys;
}

template <auto command>
Answer read_and_run(CommandContext& context, const ArgReader& args) {
  auto request = read_request<typename RowRequest<decltype(command)>::type>(args);
  if (!request) return std::unexpected(std::move(request).error());
  return command(context, *request);
}

template <auto operation>
Answer read_and_store(CommandContext& context, const ArgReader& args) {
  using Request = typename RowRequest<decltype(operation)>::type;
  auto request = read_request<Request>(args);
  if (!request) return std::unexpected(std::move(request).error());
  return with_services(context, [&](driver::Services& services) {
    if constexpr (std::is_same_v<Request, NoArguments>) return answer_result(operation(services));
    else return answer_result(operation(services, *request));
  });
}

template <class T>
std::expected<void, std::string> write_result(T&& result, std::string& out) {
  if constexpr (requires { result.has_value(); }) {
    if (!result) return std::unexpected(std::forward<T>(result).error());
    if constexpr (std::is_void_v<typename std::remove_cvref_t<T>::value_type>) out.append("null");
    else core::json::write_compact(out, *result);
  } else {
    core::json::write_compact(out, result);
  }
  return {};
}

template <auto operation>
std::expected<void, std::string> read_and_write(CommandContext& context, const ArgReader& args, std::string& out) {
  using Request = typename RowRequest<decltype(operation)>::type;
  auto request = read_request<Request>(args);
  if (!request) return std::unexpected(std::move(request).error());
  return with_services(context, [&](driver::Services& services) {
    if constexpr (std::is_same_v<Request, NoArguments>) return write_result(operation(services), out);
    else return write_result(operation(services, *request), out);
  });
}

// Reads the command's request, then runs `command(context, request)`.
template <auto command>
inline constexpr Handler run{read_and_run<command>, argument_keys<typename RowRequest<decltype(command)>::type>};

// Reads the operation's request, then answers `operation(services, request)` with the store's services.
template <auto operation>
inline constexpr Handler stored{read_and_store<operation>,
                                argument_keys<typename RowRequest<decltype(operation)>::type>,
                                read_and_write<operation>};

// As `stored`, for an operation that only reads: answered from a worker thread, its newest rows
// read by `newest(services, request)` and sent first when the page asks.
template <auto operation, auto newest>
inline constexpr Handler stored_on_worker{read_and_store<operation>,
                                          argument_keys<typename RowRequest<decltype(operation)>::type>,
                                          read_and_write<operation>, true, read_and_store<newest>};

}  // namespace desktop_commands
