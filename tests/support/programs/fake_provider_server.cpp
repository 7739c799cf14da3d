// The fake provider as a program, for tests of the built CLI. Prints its port on a line of its
// own, then serves until SIGTERM or SIGINT (or, with --until-stdin-closes, until stdin ends).
//   fake_provider_server [--script FILE] [--route "POST /v1/messages" --reply JSON]...
//                        [--record FILE] [--until-stdin-closes]
// --record appends every request as one JSON line (method, target, header_lines, body).
#include "support/fake_provider.h"
#include "support/fake_provider_script_file.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

int usage(const std::string& problem) {
  std::cerr << "fake_provider_server: " << problem << "\n";
  return 2;
}

nlohmann::json read_json_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::invalid_argument("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // before any thread starts

  std::mutex record_mutex;  // outlives the provider, whose threads log through it
  std::string record_path;
  test_support::FakeProvider provider;
  bool until_stdin_closes = false;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      const bool has_value = i + 1 < argc;
      if (arg == "--script" && has_value) {
        test_support::load_script(provider, read_json_file(argv[++i]));
      } else if (arg == "--route" && i + 3 < argc && std::string(argv[i + 2]) == "--reply") {
        std::istringstream route(argv[i + 1]);
        std::string method, path;
        route >> method >> path;
        provider.on(method, path, test_support::reply_from_json(nlohmann::json::parse(argv[i + 3])));
        i += 3;
      } else if (arg == "--record" && has_value) {
        record_path = argv[++i];
      } else if (arg == "--until-stdin-closes") {
        until_stdin_closes = true;
      } else {
        return usage("cannot use the argument '" + arg + "'");
      }
    }
  } catch (const std::exception& error) {
    return usage(error.what());
  }

  if (!record_path.empty()) {
    provider.set_request_observer([&](const test_support::RecordedRequest& request) {
      std::lock_guard lock(record_mutex);
      std::ofstream out(record_path, std::ios::app);
      out << test_support::request_to_json(request).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    });
  }

  std::cout << provider.port() << std::endl;
  if (until_stdin_closes) {
    std::thread([&] {
      char byte;
      while (::read(STDIN_FILENO, &byte, 1) > 0) {
      }
      ::kill(::getpid(), SIGTERM);
    }).detach();
  }
  int received = 0;
  sigwait(&stop_signals, &received);
  return 0;
}
