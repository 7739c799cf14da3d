// The chat commands over threads and messages: each row reads its request, takes the store and
// calls one operation. The chat stream and its cancel live in chat_stream.cpp.
#include "desktop_commands/chat_stream.h"
#include "desktop_commands/rows.h"
#include "desktop_commands/services.h"
#include "driver/chat.h"
#include "driver/chat_messages.h"

namespace desktop_commands {
namespace {

namespace threads = driver::chat;
namespace messages = driver::chat_messages;

// Twice the rows a window shows of a thread.
constexpr std::uint32_t NEWEST_ROWS = 32;

// None for a thread they would hold whole: its answer comes as soon.
std::expected<std::vector<threads::ChatMessageView>, std::string> newest_messages(driver::Services& services,
                                                                                 const threads::ThreadRequest& request) {
  auto newest = messages::chat_thread_newest_messages(services, request, NEWEST_ROWS);
  if (newest && newest->size() < NEWEST_ROWS) newest->clear();
  return newest;
}

const Command CHAT_COMMANDS[] = {
    {"chat_threads_list", stored<threads::chat_threads>},
    {"chat_thread_create", stored<threads::chat_thread_create>},
    {"chat_thread_rename", stored<threads::chat_thread_rename>},
    {"chat_thread_update", stored<threads::chat_thread_update>},
    {"chat_thread_pin", stored<threads::chat_thread_pin>},
    {"chat_thread_delete", stored<messages::chat_thread_delete>},
    {"chat_thread_export", stored<messages::chat_thread_export>},
    {"chat_thread_messages", stored_on_worker<messages::chat_thread_messages, newest_messages>},
    {"chat_message_append", stored<messages::chat_message_append>},  // the page's own turn: no metadata
    {"chat_messages_truncate", stored<messages::chat_messages_truncate>},
    {"chat_threads_search", stored<threads::chat_threads_search>},
    {"llm_chat_stream", run<chat_stream::llm_chat_stream>},
    {"llm_chat_cancel", run<chat_stream::llm_chat_cancel>},
};

}  // namespace

std::span<const Command> chat_commands() { return CHAT_COMMANDS; }

}  // namespace desktop_commands
