// A surface backend for the tests: one JSON-RPC request per stdin line, and the method says how
// to misbehave. Start-up flags: --banner (a line on stdout first), --stderr-banner, --no-read
// (never reads stdin), --ignore-term (only KILL ends it).
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

namespace {

using nlohmann::json;

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void answer(const json& id, const json& result) { say(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}.dump()); }

void sleep_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// {"id":ID,"result":"aaa..."} padded to exactly `size` bytes, with or without a line feed after;
// written in pieces, so the fake never holds the line itself.
void big(const json& id, std::size_t size, bool newline) {
  const std::string head = newline ? "{\"id\":" + id.dump() + ",\"result\":\"" : "";
  const std::string tail = newline ? "\"}\n" : "";
  const std::string chunk(1 << 20, 'a');
  std::fwrite(head.data(), 1, head.size(), stdout);
  for (std::size_t left = size - head.size() - (newline ? tail.size() - 1 : 0); left > 0;) {
    const auto part = std::min(left, chunk.size());
    std::fwrite(chunk.data(), 1, part, stdout);
    left -= part;
  }
  std::fwrite(tail.data(), 1, tail.size(), stdout);
  std::fflush(stdout);
  if (!newline) sleep_ms(60'000);
}

// Answers only once the child has written its marker: a loaded machine must not let the test
// read the marker before it exists. The child's end of the pipe closing is the signal.
void grandchild(const json& id, const std::string& marker) {
  int written[2];
  if (pipe(written) != 0) return answer(id, -1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(written[0]);
    std::ofstream(marker) << getpid();
    close(written[1]);
    for (;;) sleep_ms(1000);
  }
  close(written[1]);
  char byte = 0;
  while (read(written[0], &byte, 1) < 0 && errno == EINTR) {}
  close(written[0]);
  answer(id, pid);
}

// Exits while a child in a session of its own keeps its stdout open, so the pipe outlives it and
// a stop of its group does not reach the child. The child's pid goes to `marker` for the test to end.
void exit_leaving_child(const std::string& marker, int code) {
  int written[2];
  if (pipe(written) != 0) std::exit(99);
  if (fork() == 0) {
    close(written[0]);
    setsid();
    std::ofstream(marker) << getpid();
    close(written[1]);
    for (;;) sleep_ms(1000);
  }
  close(written[1]);
  char byte = 0;
  while (read(written[0], &byte, 1) < 0 && errno == EINTR) {}
  std::exit(code);
}

// After the answer, while no call waits: `lines` notifications, or as many lines that are not.
void answer_then_write(const json& id, int lines, bool notify) {
  answer(id, "flooded");
  for (int i = 0; i < lines; ++i) say(notify ? json{{"method", "tick"}, {"n", i}}.dump() : "junk " + std::to_string(i));
}

bool handle(const json& request, const std::vector<std::string>& args) {
  const auto id = request.value("id", json());
  const auto method = request.value("method", std::string());
  const auto params = request.value("params", json());
  if (method == "echo") answer(id, request.contains("params") ? params : json("no params"));
  else if (method == "request") answer(id, request);
  else if (method == "args") answer(id, args);
  else if (method == "cwd") answer(id, std::filesystem::current_path().string());
  else if (method == "pid") answer(id, getpid());
  else if (method == "sleep") { sleep_ms(params.value("ms", 0L)); answer(id, "slept"); }
  else if (method == "exit") std::exit(params.value("code", 0));
  else if (method == "close-stdout") { std::fclose(stdout); close(1); for (;;) sleep_ms(1000); }
  else if (method == "grandchild") grandchild(id, params.value("marker", std::string()));
  else if (method == "non-json") say("this is not json");
  else if (method == "blank") { say(""); answer(id, 1); }
  else if (method == "array") say("[1,2]");
  else if (method == "say") say(params.value("line", std::string()));
  else if (method == "notify") { say(R"({"jsonrpc":"2.0","method":"progress"})"); say("{}"); answer(id, "after notice"); }
  else if (method == "other-id") answer(id.get<std::uint64_t>() + 1, 1);
  else if (method == "text-id") answer(std::to_string(id.get<std::uint64_t>()), 1);
  else if (method == "twice") { answer(id, "first"); answer(id, "second"); }
  else if (method == "error") say(json{{"id", id}, {"error", params}}.dump());
  else if (method == "both") say(json{{"id", id}, {"result", 1}, {"error", {{"code", 1}, {"message", "both"}}}}.dump());
  else if (method == "neither") say(json{{"id", id}}.dump());
  else if (method == "null") answer(id, nullptr);
  else if (method == "stderr") { std::fprintf(stderr, "%s\n", params.value("text", std::string()).c_str()); answer(id, 1); }
  else if (method == "flood") {
    for (int i = 0; i < params.value("lines", 0); ++i) say(json{{"method", "tick"}, {"n", i}}.dump());
    answer(id, "flooded");
  }
  else if (method == "flood-after") answer_then_write(id, params.value("lines", 0), params.value("notify", false));
  else if (method == "chatter") for (;;) say(R"({"method":"tick"})");
  else if (method == "exit-leaving-child") exit_leaving_child(params.value("marker", std::string()), params.value("code", 0));
  else if (method == "big") big(id, params.value("size", std::size_t{0}), params.value("newline", true));
  else answer(id, method);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool read = true;
  for (const auto& arg : args) {
    if (arg == "--banner") say("backend ready");
    if (arg == "--stderr-banner") std::fprintf(stderr, "backend ready on stderr\n");
    if (arg == "--no-read") read = false;
    if (arg == "--ignore-term") signal(SIGTERM, SIG_IGN);
  }
  if (!read) for (;;) sleep_ms(1000);
  std::string line;
  while (std::getline(std::cin, line)) {
    auto request = json::parse(line, nullptr, false);
    if (request.is_discarded()) return 3;
    handle(request, args);
  }
  return 0;
}
