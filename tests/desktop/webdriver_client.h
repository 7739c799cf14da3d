// A small W3C WebDriver client over plain HTTP, and the Xvfb display and WebKitWebDriver
// processes it talks through, for driving the real desktop program.
#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Moves this process, before it starts any thread or child, into a network of its own with just
// a loopback device, where the machine allows it (root); elsewhere it stays in the machine's.
// WebKitWebDriver picks its inspector port by binding a free one and letting it go before the
// program binds it: with cases in parallel, another case can take that port between the two, and
// one driver then steers another case's program. A private loopback has nobody else on it.
void take_own_network();

// A child process started without a shell; TERM, then KILL, when it goes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool started() const { return m_pid > 0; }

 private:
  pid_t m_pid = -1;
};

// Xvfb on the first free display, 1920 × 1080 so a 1440 × 900 window fits.
class VirtualDisplay {
 public:
  VirtualDisplay();
  // ":N", or empty when Xvfb could not start.
  const std::string& name() const { return m_name; }

 private:
  std::unique_ptr<Child> m_server;
  std::string m_name;
};

// The key under which WebDriver answers with an element's reference, fixed by the protocol.
constexpr std::string_view WEBDRIVER_ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

class WebDriver {
 public:
  // Starts WebKitWebDriver on a free loopback port with this environment for the program.
  explicit WebDriver(const std::map<std::string, std::string>& env);
  ~WebDriver();
  bool running() const { return m_port != 0; }

  // A session running `binary --automation`; retried once, as the driver sometimes answers the
  // first request with "invalid session id".
  std::expected<void, std::string> start_session(const std::filesystem::path& binary);
  // The command's "value", or the driver's error message.
  std::expected<nlohmann::json, std::string> command(const std::string& method, const std::string& path,
                                                     const nlohmann::json& body = nullptr);
  // Runs script in the current browsing context; a returned promise is awaited.
  std::expected<nlohmann::json, std::string> script(const std::string& source);
  void end_session();

 private:
  std::unique_ptr<Child> m_driver;
  int m_port = 0;
  std::string m_session;
};

}  // namespace test_support
