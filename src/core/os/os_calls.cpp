// The real table: thin lambdas, since several of these are variadic or overloaded in the C library.
#include "core/os/os_calls.h"

#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace core::os {
namespace {

// Each lambda captures nothing, which is what lets it convert to the plain function pointer its
// slot holds. The designated initialisers must follow the declaration order in OsCalls, and a slot
// left out would be a null pointer that crashes on its first call. pidfd_open goes through the raw
// syscall, whose long result is narrowed to int; failure is still -1 with errno set.
const OsCalls REAL{
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .openat = [](int folder, const char* path, int flags, mode_t mode) { return ::openat(folder, path, flags, mode); },
    .read = [](int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); },
    .write = [](int fd, const void* buffer, size_t size) { return ::write(fd, buffer, size); },
    .close = [](int fd) { return ::close(fd); },
    .fsync = [](int fd) { return ::fsync(fd); },
    .ftruncate = [](int fd, off_t size) { return ::ftruncate(fd, size); },
    .rename = [](const char* from, const char* to) { return ::rename(from, to); },
    .renameat = [](int from_folder, const char* from, int to_folder, const char* to) {
      return ::renameat(from_folder, from, to_folder, to);
    },
    .unlink = [](const char* path) { return ::unlink(path); },
    .unlinkat = [](int folder, const char* path, int flags) { return ::unlinkat(folder, path, flags); },
    .mkdir = [](const char* path, mode_t mode) { return ::mkdir(path, mode); },
    .mkdirat = [](int folder, const char* path, mode_t mode) { return ::mkdirat(folder, path, mode); },
    .rmdir = [](const char* path) { return ::rmdir(path); },
    .mkdtemp = [](char* pattern) { return ::mkdtemp(pattern); },
    .chmod = [](const char* path, mode_t mode) { return ::chmod(path, mode); },
    .fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
    .stat = [](const char* path, struct stat* info) { return ::stat(path, info); },
    .fstat = [](int fd, struct stat* info) { return ::fstat(fd, info); },
    .lstat = [](const char* path, struct stat* info) { return ::lstat(path, info); },
    .fstatat = [](int folder, const char* path, struct stat* info, int flags) {
      return ::fstatat(folder, path, info, flags);
    },
    .flock = [](int fd, int operation) { return ::flock(fd, operation); },
    .readlinkat = [](int folder, const char* path, char* buffer, size_t size) {
      return ::readlinkat(folder, path, buffer, size);
    },
    .symlinkat = [](const char* target, int folder, const char* path) { return ::symlinkat(target, folder, path); },
    .fdopendir = [](int fd) { return ::fdopendir(fd); },
    .readdir = [](DIR* folder) { return ::readdir(folder); },
    .closedir = [](DIR* folder) { return ::closedir(folder); },
    .posix_spawn = [](pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                      const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
      return ::posix_spawn(pid, path, actions, attributes, argv, envp);
    },
    .posix_spawnp = [](pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                       const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
      return ::posix_spawnp(pid, file, actions, attributes, argv, envp);
    },
    .waitpid = [](pid_t pid, int* status, int options) { return ::waitpid(pid, status, options); },
    .kill = [](pid_t pid, int signal) { return ::kill(pid, signal); },
    .pipe2 = [](int fds[2], int flags) { return ::pipe2(fds, flags); },
    .dup2 = [](int from, int to) { return ::dup2(from, to); },
    .poll = [](struct pollfd* fds, nfds_t count, int timeout_ms) { return ::poll(fds, count, timeout_ms); },
    .pidfd_open = [](pid_t pid, unsigned flags) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, flags)); },
};

}  // namespace

// Hands out a mutable reference to one process-wide copy of REAL, made on the first call. Swapping
// an entry therefore changes it for all callers at once, and REAL stays intact to restore from.
// The entries are plain pointers without a lock, so swap them only while no other thread is
// calling through the table.
OsCalls& os() {
  static OsCalls table = REAL;
  return table;
}

const OsCalls& real_os() { return REAL; }

// Signal 0 delivers nothing and only runs the existence and permission checks, so EPERM still
// proves the process exists, while ESRCH gives false. The pid > 0 test must come first: kill reads
// 0 as the caller's own process group and negative values as groups or everyone, which would
// answer for the wrong processes. A zombie not yet reaped counts as running.
bool process_runs(pid_t pid) { return pid > 0 && (os().kill(pid, 0) == 0 || errno == EPERM); }

std::string error_text(int code) { return std::generic_category().message(code); }

// Grows a prefix one component at a time: "/a/b" tries "/", "/a", then "/a/b". An empty path makes
// no call and returns 0. Folders made before a failing step are left in place.
int make_directories(const std::filesystem::path& path, mode_t mode) {
  std::filesystem::path prefix;
  for (const auto& component : path) {
    prefix /= component;
    // Creating first and asking afterwards means a folder that another process makes in between
    // shows up as EEXIST and is accepted, not treated as a failure.
    if (os().mkdir(prefix.c_str(), mode) == 0) continue;
    // Saved at once, because the stat below may overwrite errno.
    const int error = errno;
    struct stat info{};
    if (error == EEXIST && os().stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    // EEXIST here means the name is taken by something that is not a folder, or by a link that
    // stat cannot follow. With a regular file at "/a/f", making "/a/f/b" stops at "/a/f" and
    // returns ENOTDIR.
    return error == EEXIST ? ENOTDIR : error;
  }
  return 0;
}

}  // namespace core::os
