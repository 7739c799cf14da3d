/*
 * Runs one chat turn from the command line: the arguments become options, a provider and a thread
 * are settled, the thread's earlier messages are loaded, and the turn runs with a cancel flag tied
 * to signals. The thread has to be chosen before the history is read, because a thread made for
 * this turn has no id until then. In plain mode the reply reaches stdout while the turn runs; in
 * JSON mode the callbacks show nothing and one object is printed at the end. An error inside the
 * outcome is returned only after the output.
 */
#include "chat.h"

#include "commands.h"
#include "core/util/expected.h"
#include "core/util/text.h"
#include "driver/agent_host.h"
#include "driver/chat.h"
#include "driver/chat_messages.h"
#include "driver/surfaces.h"
#include "interrupt.h"
#include "io.h"
#include "request_reader.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace chat {
namespace {

// What `chat` reads besides the prompt, which comes last: the argument or all of stdin.
struct ChatOptions {
  std::optional<std::string> provider = {};  // none: the default provider
  std::optional<std::string> thread = {};
  std::optional<std::string> system = {};
  bool no_save = false;
  bool no_tools = false;
  bool json = false;
  std::string prompt = {};
};

// The prompt is not visited here; read_prompt, named beside the type in chat(), fills it.
template <class F>
void visit_fields(ChatOptions& r, F&& field) {
  field("provider", r.provider);
  field("thread", r.thread);
  field("system", r.system);
  field("no_save", r.no_save);
  field("no_tools", r.no_tools);
  field("json", r.json);
}

// The prompt without white space at its end; leading white space is the person's.
std::expected<void, std::string> read_prompt(const commands::Context& context, ChatOptions& options) {
  const auto& args = context.args;
  std::string prompt;
  // Stdin is read only when there is no positional at all, so an empty argument is refused below
  // instead of waiting for a pipe. Only the first positional counts: a prompt of several words has
  // to be quoted.
  if (!args.positionals().empty()) {
    prompt = args.positionals().front();
  } else {
    auto piped = io::read_stdin("prompt");
    if (!piped) return core::util::propagate(piped);
    prompt = *std::move(piped);
  }
  const std::string_view trimmed = core::util::trim(prompt);
  if (trimmed.empty()) return std::unexpected(std::string("a chat needs a prompt — pass it as an argument or on stdin"));
  // The trimmed view points into prompt, so its end minus prompt's start is the length to keep.
  // For "  hi \n" the view starts at 2 and is 2 long, so 4 characters stay: "  hi".
  prompt.resize(static_cast<std::size_t>(trimmed.data() + trimmed.size() - prompt.data()));
  options.prompt = std::move(prompt);
  return {};
}

struct ThreadChoice {
  std::optional<std::string> thread_id = {};
  std::string stored_system = {};
};

// A named thread must exist and is used even with --no-save. Without a name, saving creates a
// thread titled from the prompt, and not saving leaves the id empty.
std::expected<ThreadChoice, std::string> choose_thread(const ChatOptions& options, driver::Services& services,
                                                       bool saving, const std::string& prompt) {
  if (const auto& named = options.thread) {
    auto found = driver::chat::chat_thread_find(services.store, *named, "run `vellumo threads` to list them");
    if (!found) return core::util::propagate(found);
    return ThreadChoice{.thread_id = found->thread_id, .stored_system = found->system_prompt};
  }
  if (!saving) return ThreadChoice{};
  auto created = driver::chat::chat_thread_create(services, {.title = io::thread_title(prompt)});
  if (!created) return core::util::propagate(created);
  return ThreadChoice{.thread_id = created->thread_id};
}

// A --system text of white space only counts as not given and falls back to the thread's stored
// prompt. The chosen text is passed on untrimmed.
std::optional<std::string> system_prompt(const ChatOptions& options, const ThreadChoice& thread) {
  if (const auto& given = options.system; given && !core::util::trim(*given).empty()) return given;
  if (!core::util::trim(thread.stored_system).empty()) return thread.stored_system;
  return std::nullopt;
}

}  // namespace

std::expected<driver::chat_stream::ChatStreamOutcome, std::string> run_chat(
    driver::Services& services, surface::backend::SurfaceBackends& backends,
    driver::chat_stream::ChatTurnRequest request, JsonOutput json) {
  // Must be built before request is moved from below, since it reads request.cancel; host and turn
  // are given the same flag.
  driver::agent_host::HostContext host(services, {.surfaces_dir = driver::surface::default_surfaces_dir(services.paths),
                                                  .scope = surface::backend::BackendScope::main(),
                                                  .session = {},
                                                  .backends = &backends,
                                                  .stop = request.cancel});
  const bool plain = json == JsonOutput::No;
  // The pieces of one network read go out in one write, before the turn can wait on anything.
  std::string unshown;
  const auto on_delta = [plain, &unshown](std::string_view piece) {
    if (plain) unshown.append(piece);
    return true;
  };
  // Clearing after the write keeps a later batch from repeating earlier text. In JSON mode the
  // buffer stays empty, so stdout is left to the object.
  const auto on_batch_end = [&unshown] {
    io::write_stdout(unshown);
    unshown.clear();
  };
  // Goes to stderr so that a piped stdout holds only the reply.
  const auto on_activity = [plain](const agent::ToolActivity& activity) {
    if (!plain) return;
    const std::string line = fmt::format("{} {} — {}\n", activity.ok ? "·" : "!", activity.tool, activity.summary);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  };
  return driver::chat_stream::chat_stream_tool_turn(
      services, host, std::move(request),
      {.on_delta = on_delta, .on_activity = on_activity, .on_batch_end = on_batch_end});
}

std::expected<void, std::string> chat(const commands::Context& context) {
  auto options = commands::read<ChatOptions, read_prompt>(context);
  if (!options) return core::util::propagate(options);
  driver::Services& services = context.services;
  const std::string& prompt = options->prompt;
  const bool saving = !options->no_save;
  std::string provider_id;
  // The default is looked up only when no provider was named, so a failure to find one cannot stop
  // a chat that names its own.
  if (options->provider) {
    provider_id = *options->provider;
  } else {
    auto ready = io::default_provider(services);
    if (!ready) return core::util::propagate(ready);
    provider_id = *std::move(ready);
  }
  const JsonOutput json = options->json ? JsonOutput::Yes : JsonOutput::No;
  auto thread = choose_thread(*options, services, saving, prompt);
  if (!thread) return core::util::propagate(thread);

  std::vector<llm::ChatMessage> history;
  // History stays empty only with --no-save and no --thread. The new prompt travels separately in
  // the request.
  if (thread->thread_id) {
    auto read = driver::chat_messages::chat_history_messages(services, {.thread_id = *thread->thread_id});
    if (!read) return core::util::propagate(read);
    history = *std::move(read);
  }

  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::expected<driver::chat_stream::ChatStreamOutcome, std::string> turn;
  {
    // The inner block limits this guard to the turn; the result is declared outside so that it
    // outlives it.
    interrupt::CancelOnSignal on_signal(cancel);
    // The thread id is passed only when saving: --thread with --no-save answers from the stored
    // history without naming the thread to the turn.
    turn = run_chat(services, *context.backends,
                    {.provider_id = provider_id,
                     .thread_id = saving ? thread->thread_id : std::nullopt,
                     .system = system_prompt(*options, *thread),
                     .messages = std::move(history),
                     .prompt = prompt,
                     .tools = options->no_tools ? driver::chat_stream::ToolsEnabled::No
                                                : driver::chat_stream::ToolsEnabled::Yes,
                     .cancel = cancel},
                    json);
  }
  // The prompt was not stored and nothing was asked: the command fails with stdout left empty.
  if (!turn) return core::util::propagate(turn);
  const auto& outcome = *turn;

  if (json == JsonOutput::Yes) {
    // Printed for a turn with an error too: "failure" then holds the same text that is returned
    // below.
    auto printed = io::print_json(commands::result_object(
        {{"failure", outcome.error ? core::json::Ordered(*outcome.error) : core::json::Ordered(nullptr)},
         {"provider_id", provider_id},
         {"saved", saving},
         {"stopped", outcome.cancelled},
         {"text", outcome.text},
         {"thread_id", thread->thread_id ? core::json::Ordered(*thread->thread_id) : core::json::Ordered(nullptr)},
         {"tool_rounds", outcome.rounds},
         {"tools_unavailable", outcome.tools_dropped}}));
    if (!printed) return printed;
  } else {
    io::write_stdout("\n");
  }
  if (outcome.error) return std::unexpected(*outcome.error);
  return {};
}

}  // namespace chat
