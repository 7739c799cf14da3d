// The command bridge's dispatcher: one pure function from a command name, its JSON arguments
// and the calling window's context to the answer the page receives. No WebKit here, so every
// command is testable with a recording shell.
#pragma once

#include "desktop_commands/args.h"
#include "desktop_commands/core_state.h"
#include "desktop_commands/shell.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace desktop_commands {

// What the window shell gives a command besides the page's arguments.
struct CommandContext {
  std::shared_ptr<Shell> shell = {};
  std::shared_ptr<CoreState> core = {};
  std::string window_label = {};  // the window that sent the message

  // The shared store; the command fails with this text when it cannot be opened.
  std::expected<StoreHandle, std::string> store() const;
};

// The result as JSON, or the one error text the page's call rejects with.
using Answer = std::expected<nlohmann::ordered_json, std::string>;

// Appends the result's compact JSON to `out`, or gives the error text.
using Writer = std::expected<void, std::string> (*)(CommandContext& context, const ArgReader& args, std::string& out);

// How a row answers, and the argument keys it reads in reading order, which a test holds to the
// page's command client. A row with a writer answers the bridge with it, in the answer's bytes.
struct Handler {
  Answer (*answer)(CommandContext& context, const ArgReader& args);
  std::vector<std::string> (*argument_keys)();
  Writer write = nullptr;
  // The row only reads, so the bridge may answer it from a worker thread (answer_message).
  bool on_worker = false;
  // The newest rows of its list answer, which a worker sends ahead of the answer when asked.
  Answer (*newest)(CommandContext& context, const ArgReader& args) = nullptr;
};

struct Command {
  std::string_view name;
  Handler handler;
};

// The rows of each group, defined beside their commands.
std::span<const Command> settings_commands();
std::span<const Command> chat_commands();
std::span<const Command> bridge_commands();
std::span<const Command> surface_commands();

// Runs the command of that exact name on the calling thread; an unknown name answers
// "Command {name} not found", a key that `args` repeats the "invalid args" refusal for it.
Answer dispatch(std::string_view name, const nlohmann::json& args, CommandContext& context);

// The text the page's script reads: {"ok": value} on success, {"error": text} on failure.
std::string reply_text(const Answer& answer);

// dispatch's answer as reply_text gives it, written straight from the operation's records where
// the row has a writer: a thread of thousands of messages is one text, not a tree and its copy.
std::string dispatch_reply(std::string_view name, const nlohmann::json& args, CommandContext& context);

// Runs a task on the loop a bridge message came from; callable from any thread.
using Post = std::function<void(std::function<void()>)>;
// Takes dispatch_reply's text, on the loop the message came from.
using Reply = std::function<void(const std::string& text)>;

// The event that carries a call's newest rows to its window: {"call": the page's number for the
// call, "rows": the rows}. The page's bridge script takes it; no page listener sees it.
inline constexpr std::string_view NEWEST_ROWS_EVENT = "vellumo-shell://newest-rows";

// Answers a bridge message with dispatch_reply's text. A row that runs on a worker is read and
// written there and its text handed back through `post`, so the window keeps drawing while a
// long thread is read; any other row, or one whose worker cannot start, is answered at once.
// With `newest_call`, a row that has newest rows sends them first as NEWEST_ROWS_EVENT to the
// calling window, so the page can show the newest turn of a long thread before the rest is read.
void answer_message(std::string name, nlohmann::json args, CommandContext context, const Post& post, Reply reply,
                    std::optional<std::uint64_t> newest_call = std::nullopt);

// Every row of every group, in table order.
std::vector<Command> commands();

}  // namespace desktop_commands
