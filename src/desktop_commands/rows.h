// The shapes of a bridge table row: a command function of the request it reads, or a driver
// operation run with the shared store's services. Either way the row reads its request with
// read_request first, so a refused argument never reaches the store.
#pragma once

#include "desktop_commands/answer.h"
#include "desktop_commands/dispatch.h"
#include "desktop_commands/request_reader.h"
#include "desktop_commands/services.h"

#include <type_traits>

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

// Reads the command's request, then runs `command(context, request)`.
template <auto command>
Answer run(CommandContext& context, const ArgReader& args) {
  auto request = read_request<typename RowRequest<decltype(command)>::type>(args);
  if (!request) return std::unexpected(std::move(request).error());
  return command(context, *request);
}

// Reads the operation's request, then answers `operation(services, request)` with the store's services.
template <auto operation>
Answer stored(CommandContext& context, const ArgReader& args) {
  using Request = typename RowRequest<decltype(operation)>::type;
  auto request = read_request<Request>(args);
  if (!request) return std::unexpected(std::move(request).error());
  return with_services(context, [&](driver::Services& services) {
    if constexpr (std::is_same_v<Request, NoArguments>) return answer_result(operation(services));
    else return answer_result(operation(services, *request));
  });
}

}  // namespace desktop_commands
