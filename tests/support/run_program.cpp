// fork/exec with three pipes driven by one poll loop, so a child that fills one pipe while the
// parent writes another cannot deadlock either side.
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

extern char** environ;

namespace test_support {
namespace {

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::abort();
}

std::vector<std::string> child_environment(const ProgramOptions& options) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : options.env) {
    if (value) variables[name] = *value;
    else variables.erase(name);
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Everything the child needs is built before fork: after it only async-signal-safe calls are made.
[[noreturn]] void exec_child(int in_fd, int out_fd, int err_fd, const std::string& program, char** argv, char** envp,
                             const std::filesystem::path& cwd) {
  signal(SIGPIPE, SIG_DFL);  // an ignored signal would stay ignored across exec
  if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(126);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  execve(program.c_str(), argv, envp);
  _exit(127);
}

void pump(int in_fd, const std::string& input, int out_fd, int err_fd, ProgramRun& run, pid_t pid,
          const ProgramOptions& options) {
  bool signalled = false;
  std::size_t written = 0;
  if (in_fd >= 0 && input.empty()) close(in_fd), in_fd = -1;
  char buffer[65536];
  while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    int* readers[2] = {&out_fd, &err_fd};
    std::string* sinks[2] = {&run.out, &run.err};
    for (int i = 0; i < 2; ++i) {
      if (*readers[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(*readers[i], buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
        if (i == 0 && !signalled && options.signal_after_out && run.out.find(*options.signal_after_out) != std::string::npos) {
          kill(pid, options.signal_number);
          if (options.signal_twice) usleep(20'000), kill(pid, options.signal_number);
          signalled = true;
        }
      } else if (n == 0 || errno != EINTR) close(*readers[i]), *readers[i] = -1;
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in_fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) close(in_fd), in_fd = -1;
    }
  }
}

}  // namespace

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const ProgramOptions& options) {
  signal(SIGPIPE, SIG_IGN);  // a child that exits without reading its input must not end the test
  std::vector<std::string> argv_texts = {program.string()};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = child_environment(options);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) fail("pipe2");
  if (options.stdin_text) {
    if (pipe2(in_pipe, O_CLOEXEC) != 0) fail("pipe2");
  } else {
    in_pipe[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    in_pipe[1] = -1;
    if (in_pipe[0] < 0) fail("open /dev/null");
  }
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  // The program's name as built before the fork: the child allocates nothing, since another
  // thread may have held the allocator's lock at the fork, and the child would wait on it forever.
  if (pid == 0) exec_child(in_pipe[0], out_pipe[1], err_pipe[1], argv_texts.front(), argv.data(), envp.data(), options.cwd);

  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProgramRun run;
  pump(in_pipe[1], options.stdin_text.value_or(""), out_pipe[0], err_pipe[0], run, pid, options);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace test_support
