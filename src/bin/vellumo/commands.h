// The command table: one row per command word, holding its usage line and how it runs. Help,
// usage refusals and dispatch all read the same rows, so each usage text exists once.
//
// Most rows run as run<read<Request>, operate, print>: the reader turns the arguments into the
// driver operation's request as the row's option fields say (the first missing argument
// refuses), the operation answers a view or its message, and the printer writes the result. A
// word with two ways to run writes its handler by hand in the same three steps.
#pragma once

#include "args.h"
#include "core/json/view_json.h"
#include "driver/services.h"
#include "io.h"
#include "surface/backend/backends.h"

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace commands {

// How a text field of a row's request is given: the next positional argument, `--{option}` that
// must be given, `--{option}` that may be left out (the request's default stays), or
// "--{option} <…> | --{option}-stdin", which the row reads itself, because each such field has its
// own rules for the two forms.
enum class Offered { Positional, Required, Optional, WithStdin };

// A text field of the row's request, by its field name, that an option gives.
struct OptionField {
  std::string_view field = {};
  Offered offered = Offered::Required;
};

struct Context {
  const args::Args& args;
  driver::Services& services;
  std::string_view usage;                // the row's usage line
  std::span<const OptionField> options;  // the row's
  ::surface::backend::SurfaceBackends* backends = nullptr;  // the invocation's; only chat reaches it
};

// Success once the result is printed; otherwise the one message text, with stdout left empty.
using Outcome = std::expected<void, std::string>;
using Handler = Outcome (*)(const Context&);

// Where a row stands on the help screen.
enum class Section { Chat, Providers, Surfaces, Toolchain, Palettes };
// Whether a row's help notes start beside its usage or on the lines below it.
enum class Notes { Below, Beside };

struct Command {
  std::string_view word = {};
  std::string_view usage = {};  // the help line, and the text of "usage: vellumo {usage}"
  Section section = Section::Chat;
  std::string_view notes = {};  // help lines shown at column 22, separated by line feeds
  Notes notes_at = Notes::Below;
  OptionField options[4] = {};  // every other text field of the request is the next positional
  Handler handler = nullptr;    // nullptr: a known word whose subsystem is not in this build yet
};

// Every row, in help order.
[[nodiscard]] std::span<const Command> table();

// The row of a command word (exact, case-sensitive), or nullptr for a word that is no command.
[[nodiscard]] const Command* find(std::string_view word);

// Runs the row; a row without a handler answers that the word is not available yet.
[[nodiscard]] Outcome dispatch(const Command& command, const args::Args& args, driver::Services& services,
                               ::surface::backend::SurfaceBackends& backends);

// Prints the operation's view as pretty JSON.
struct PrintView {
  template <class Request, class View>
  [[nodiscard]] Outcome operator()(const Request&, const View& view) const {
    return io::print_json(view);
  }
};

template <class T>
inline constexpr bool is_expected = false;
template <class T, class E>
inline constexpr bool is_expected<std::expected<T, E>> = true;

template <auto read, auto operate, auto print = PrintView{}>
[[nodiscard]] Outcome run(const Context& context) {
  auto request = read(context);
  if (!request) return std::unexpected(std::move(request).error());
  auto result = [&] {
    if constexpr (std::is_invocable_v<decltype(operate), driver::Services&, const decltype(*request)&>)
      return operate(context.services, *request);
    else if constexpr (std::is_invocable_v<decltype(operate), const driver::DataPaths&, const decltype(*request)&>)
      return operate(context.services.paths, *request);
    else if constexpr (std::is_invocable_v<decltype(operate), const decltype(*request)&>)
      return operate(*request);
    else
      return operate(context.services);
  }();
  if constexpr (!is_expected<decltype(result)>) {
    return print(*request, result);  // an operation that cannot fail
  } else {
    if (!result) return std::unexpected(std::move(result).error());
    if constexpr (std::is_void_v<typename decltype(result)::value_type>) return print(*request);
    else return print(*request, *result);
  }
}

// A small result object built by a command itself: free-form, so its keys print in byte order
// while view values inside it keep their own field order.
[[nodiscard]] core::json::Ordered result_object(std::vector<std::pair<std::string, core::json::Ordered>> members);

}  // namespace commands
