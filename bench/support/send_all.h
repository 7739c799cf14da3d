// Writing a whole buffer to a socket, for the benchmarks' loopback servers.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <string_view>

namespace bench_support {

// False once the peer has gone; MSG_NOSIGNAL keeps the benchmark alive when it does.
inline bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace bench_support
