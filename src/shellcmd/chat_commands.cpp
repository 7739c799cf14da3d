// The chat commands over threads and messages, and the chat stream with its cancel.
#include "shellcmd/answer.h"
#include "shellcmd/dispatch.h"

namespace shellcmd {

std::span<const Command> chat_commands() { return {}; }

}  // namespace shellcmd
