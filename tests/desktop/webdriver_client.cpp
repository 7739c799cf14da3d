/*
 * Drives a desktop program through WebKitWebDriver over loopback HTTP, on an X display started for
 * it. Child spawns and stops the helper processes that VirtualDisplay and WebDriver each own.
 * take_own_network has to run before a VirtualDisplay is built, because it leaves behind the
 * descriptor that sends Xvfb back to the machine's network. WebDriver waits for its driver to
 * answer, start_session stores the session id, and command then puts that id in front of each path
 * until end_session clears it.
 */
#include "desktop/webdriver_client.h"

#include <fcntl.h>
#include <httplib.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace test_support {
namespace {

// The machine's network, kept open once the process has left it; -1 while it has not.
int g_machine_network = -1;

// Binding with port 0 left in the address makes the kernel choose a free port, which getsockname
// reads back. The socket is closed before returning so that the driver can bind the port itself; 0
// means the bind or the lookup failed.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

}  // namespace

void take_own_network() {
  if (geteuid() != 0) return;
  // Opened before unshare, since afterwards the same path would name the new network.
  const int machine = open("/proc/self/ns/net", O_RDONLY);  // inherited: nsenter opens it by number
  if (machine < 0) return;
  if (unshare(CLONE_NEWNET) != 0) {
    close(machine);
    return;
  }
  // Set only once the move has succeeded, so VirtualDisplay uses nsenter only when there is
  // another network to return to.
  g_machine_network = machine;
  // A new network holds only a loopback device, and it starts down.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // SIOCSIFFLAGS replaces the whole flag set, so the current flags are read first and IFF_UP is
  // added to them.
  if (ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
    request.ifr_flags |= IFF_UP;
    ioctl(fd, SIOCSIFFLAGS, &request);
  }
  close(fd);
}

// The child gets this process's environment with the entries of `env` laid over it, so a key in
// both takes the value from `env`.
Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [key, value] : env) merged[key] = value;
  std::vector<std::string> env_text;
  for (const auto& [key, value] : merged) env_text.push_back(key + "=" + value);
  // These pointers refer into the strings of env_text and args, so both vectors must be complete
  // before data() is taken and must outlive the spawn.
  std::vector<char*> env_ptrs, argv_ptrs;
  for (auto& text : env_text) env_ptrs.push_back(text.data());
  env_ptrs.push_back(nullptr);
  std::vector<std::string> args = argv;
  for (auto& arg : args) argv_ptrs.push_back(arg.data());
  argv_ptrs.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its own group, stopped whole
  posix_spawnattr_setpgroup(&attributes, 0);
  if (posix_spawnp(&m_pid, argv_ptrs[0], nullptr, &attributes, argv_ptrs.data(), env_ptrs.data()) != 0) m_pid = -1;
  posix_spawnattr_destroy(&attributes);
}

// A negative pid signals the whole process group. The group leader gets about 1 s (50 tries, 20 ms
// apart) to end on TERM before KILL, and waitpid reaps it either way.
Child::~Child() {
  if (m_pid <= 0) return;
  kill(-m_pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-m_pid, SIGKILL);
  waitpid(m_pid, nullptr, 0);
}

VirtualDisplay::VirtualDisplay() {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return;
  std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", "1920x1080x24",
                                   "-nolisten", "tcp"};
  // Xvfb takes the first display whose abstract socket it can bind, and those sockets belong to
  // a network: in the machine's, it sees every other case's display. Clients in the case's own
  // network then reach it by its socket file.
  if (g_machine_network >= 0)
    argv.insert(argv.begin(), {"nsenter", "--net=/proc/self/fd/" + std::to_string(g_machine_network), "--"});
  m_server = std::make_unique<Child>(argv, std::map<std::string, std::string>{});
  // With this end still open here, the read below would never see end of file if Xvfb exited
  // without writing its number.
  close(pipe_fds[1]);
  std::string number;
  char c = 0;
  while (m_server->started() && read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipe_fds[0]);
  if (!number.empty()) m_name = ":" + number;
}

WebDriver::WebDriver(const std::map<std::string, std::string>& env) {
  const int port = free_port();
  m_driver = std::make_unique<Child>(std::vector<std::string>{"WebKitWebDriver", "--port=" + std::to_string(port)}, env);
  if (!m_driver->started()) return;
  httplib::Client client("127.0.0.1", port);
  // Any HTTP answer counts as up. After about 5 s of refused tries m_port stays 0, so running() is
  // false.
  for (int i = 0; i < 500; ++i) {
    if (client.Get("/status")) {
      m_port = port;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

WebDriver::~WebDriver() { end_session(); }

std::expected<nlohmann::json, std::string> WebDriver::command(const std::string& method, const std::string& path,
                                                              const nlohmann::json& body) {
  httplib::Client client("127.0.0.1", m_port);
  // Longer than the 25 s that a polling script may take to answer within a single request.
  client.set_read_timeout(60, 0);
  // With session "abc", "/element" becomes "/session/abc/element"; before a session exists the
  // path goes out unchanged, as creating one needs.
  const std::string full = m_session.empty() ? path : "/session/" + m_session + path;
  const std::string payload = body.is_null() ? "{}" : body.dump();
  auto result = method == "GET"      ? client.Get(full.c_str())
                : method == "DELETE" ? client.Delete(full.c_str())
                                     : client.Post(full.c_str(), payload, "application/json");
  if (!result) return std::unexpected("no answer from the driver: " + httplib::to_string(result.error()));
  // The false argument turns off exceptions, so a body that isn't JSON comes back as a discarded
  // value.
  auto answer = nlohmann::json::parse(result->body, nullptr, false);
  if (answer.is_discarded()) return std::unexpected("the driver answered " + result->body);
  const auto& value = answer["value"];
  if (result->status != 200) {
    const auto message = value.is_object() ? value.value("message", std::string()) : std::string();
    return std::unexpected(value.value("error", std::string("error")) + ": " + message);
  }
  return value;
}

std::expected<void, std::string> WebDriver::start_session(const std::filesystem::path& binary) {
  const nlohmann::json capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions", {{"binary", binary.string()}, {"args", nlohmann::json::array({"--automation"})}}}}}}}};
  std::string last_error;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto created = command("POST", "/session", capabilities);
    if (created && created->contains("sessionId")) {
      m_session = (*created)["sessionId"].get<std::string>();
      return {};
    }
    last_error = created ? created->dump() : created.error();
  }
  return std::unexpected(last_error);
}

std::expected<nlohmann::json, std::string> WebDriver::script(const std::string& source) {
  return command("POST", "/execute/sync", {{"script", source}, {"args", nlohmann::json::array()}});
}

// An empty path makes command address the session itself. The id is cleared only after that
// request, which needs it, and a second call then does nothing.
void WebDriver::end_session() {
  if (m_session.empty() || !m_port) return;
  (void)command("DELETE", "");
  m_session.clear();
}

}  // namespace test_support
