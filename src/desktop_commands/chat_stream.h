// The chat stream command: it checks one request, registers its cancel flag and hands the turn
// to a worker thread of its own, which reports only through events (numbered "chat://delta",
// "chat://tool-started" and "chat://tool" around each tool call, "surfaces://changed" after a
// tool changed the installed surfaces, and exactly
// one of "chat://done", "chat://failed", "chat://cancelled"). And the cancel that raises the flag.
#pragma once

#include "desktop_commands/args.h"
#include "desktop_commands/dispatch.h"

#include <string>
#include <vector>

namespace shellcmd::chat_stream {

struct ChatMessageInput {
  std::string role = {};
  std::string content = {};
};

// The turns of `key`: objects {"role", "content"} (a repeated key refused) or [role, content] pairs.
Read<std::vector<ChatMessageInput>> read_turns(const ArgReader& args, std::string_view key);

Answer llm_chat_stream(CommandContext& context, const ArgReader& args);
Answer llm_chat_cancel(CommandContext& context, const ArgReader& args);

}  // namespace shellcmd::chat_stream
