#include "desktop_commands/dispatch.h"

#include "core/json/compact_writer.h"
#include "desktop_commands/worker.h"

#include <fmt/format.h>

#include <initializer_list>
#include <optional>

namespace desktop_commands {

std::vector<Command> commands() {
  std::vector<Command> rows;
  for (const auto group : {settings_commands(), chat_commands(), bridge_commands(), surface_commands()})
    rows.insert(rows.end(), group.begin(), group.end());
  return rows;
}

std::expected<StoreHandle, std::string> CommandContext::store() const {
  return core->central_store([shell = shell] { return shell->app_data_dir(); });
}

namespace {

std::optional<Command> command_named(std::string_view name) {
  for (const auto& command : commands())
    if (command.name == name) return command;
  return std::nullopt;
}

std::string not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

// Readers take the first of two equal keys; the page never sends both, so refuse.
std::optional<std::string> repeated_refusal(const ArgReader& reader, const nlohmann::json& args) {
  if (auto repeated = repeated_key(args)) return reader.invalid(*repeated, fmt::format("duplicate field `{}`", *repeated));
  return std::nullopt;
}

std::string error_text(const std::string& error) {
  return core::json::compact(nlohmann::ordered_json{{"error", error}});
}

}  // namespace

Answer dispatch(std::string_view name, const nlohmann::json& args, CommandContext& context) {
  const auto command = command_named(name);
  if (!command) return std::unexpected(not_found(name));
  const ArgReader reader(name, args);
  if (auto refused = repeated_refusal(reader, args)) return std::unexpected(std::move(*refused));
  return command->handler.answer(context, reader);
}

std::string reply_text(const Answer& answer) {
  if (!answer) return error_text(answer.error());
  std::string text = "{\"ok\":";
  core::json::write_compact(text, *answer);
  text.push_back('}');
  return text;
}

std::string dispatch_reply(std::string_view name, const nlohmann::json& args, CommandContext& context) {
  const auto command = command_named(name);
  if (!command) return error_text(not_found(name));
  const ArgReader reader(name, args);
  if (auto refused = repeated_refusal(reader, args)) return error_text(*refused);
  if (!command->handler.write) return reply_text(command->handler.answer(context, reader));
  std::string text = "{\"ok\":";
  if (auto written = command->handler.write(context, reader, text); !written) return error_text(written.error());
  text.push_back('}');
  return text;
}

namespace {

// Sends the row's newest rows ahead of its answer; nothing when there are none or the arguments
// do not read, as the answer then says why.
void send_newest(const Command& command, const nlohmann::json& args, CommandContext& context, std::uint64_t call) {
  if (!command.handler.newest || repeated_key(args)) return;
  auto rows = command.handler.newest(context, ArgReader(command.name, args));
  if (rows && !rows->empty())
    context.shell->emit_to(context.window_label, NEWEST_ROWS_EVENT, {{"call", call}, {"rows", std::move(*rows)}});
}

}  // namespace

void answer_message(std::string name, nlohmann::json args, CommandContext context, const Post& post, Reply reply,
                    std::optional<std::uint64_t> newest_call) {
  const auto command = command_named(name);
  if (command && command->handler.on_worker) {
    // The worker hands its reply on with the text, so the last reference, and the answer it
    // gives, never leaves the loop's thread. The rows sent first are events, which `post` keeps
    // ahead of the answer.
    auto work = [command = *command, name, args, context, post, reply, newest_call]() mutable {
      if (newest_call) send_newest(command, args, context, *newest_call);
      auto text = std::make_shared<const std::string>(dispatch_reply(name, args, context));
      post([reply = std::move(reply), text] { reply(*text); });
    };
    if (start_worker(std::move(work))) return;
  }
  reply(dispatch_reply(name, args, context));
}

}  // namespace desktop_commands
