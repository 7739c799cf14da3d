// The commands over stored chat threads: listing, search, messages, export, rename and delete.
#pragma once

#include "commands.h"

namespace commands::chat {

Outcome threads(const Context& context);
Outcome thread_search(const Context& context);
Outcome messages(const Context& context);
Outcome export_thread(const Context& context);
Outcome thread_rename(const Context& context);
Outcome thread_delete(const Context& context);

}  // namespace commands::chat
