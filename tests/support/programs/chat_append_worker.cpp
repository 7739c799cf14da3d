// Appends turns to one thread of a store, for tests of two processes writing at once.
// Usage: chat_append_worker <database> <thread id> <tag> <count>; contents "{tag}-{i}".
#include "core/chat/message_store.h"
#include "core/store/store.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: chat_append_worker <database> <thread id> <tag> <count>\n");
    return 2;
  }
  auto store = core::store::Store::open(argv[1]);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().text().c_str());
    return 1;
  }
  const int count = std::stoi(argv[4]);
  for (int i = 0; i < count; ++i) {
    const std::string content = std::string(argv[3]) + "-" + std::to_string(i);
    auto row = core::chat::chat_message_append_with_meta(*store, argv[2], "user", content, 1, "");
    if (!row) {
      std::fprintf(stderr, "%s\n", row.error().text().c_str());
      return 1;
    }
  }
  return 0;
}
