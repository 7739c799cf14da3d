// A loopback proxy that answers CONNECT as a company's HTTPS proxy does ("HTTP/1.1 200 Connection
// established", then its own blank line) and relays the tunnel's bytes both ways. While it lives,
// `https_proxy` names it and `no_proxy` is unset, so every HTTPS request of the process goes through it.
#pragma once

#include <memory>
#include <string>

namespace test_support {

class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // How many tunnels it has opened so far.
  int tunnels() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace test_support
