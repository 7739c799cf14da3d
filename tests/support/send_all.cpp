/*
 * Sends a buffer piece by piece: what the socket took is cut from the view, an interrupted call is
 * repeated, and another failure ends it.
 */
#include "support/send_all.h"

#include <sys/socket.h>

#include <cerrno>

namespace test_support {

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace test_support
