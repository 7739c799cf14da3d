// The benchmarks' fake providers read a whole request before answering, so the client's send
// never races the reply; what it asked is of no interest.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace bench_support {

inline void read_http_request(int client) {
  std::string data;
  char buffer[8192];
  std::size_t need = std::string::npos;
  while (need == std::string::npos || data.size() < need) {
    const ssize_t got = recv(client, buffer, sizeof(buffer), 0);
    if (got <= 0) return;
    data.append(buffer, static_cast<std::size_t>(got));
    const auto end = data.find("\r\n\r\n");
    if (end == std::string::npos || need != std::string::npos) continue;
    std::string lower = data.substr(0, end);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = lower.find("content-length:");
    need = end + 4 + (at == std::string::npos ? 0 : std::stoul(lower.substr(at + 15)));
  }
}

}  // namespace bench_support
