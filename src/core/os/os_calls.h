// The file and process calls the library makes, behind one table a test can replace: "rename
// fails", "disk full" or "spawn fails" becomes one line of a fault table, not an untested branch.
// Code in src/ calls `core::os::os().rename(...)`, never `::rename` itself.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace core::os {

struct OsCalls {
  // Files and folders.
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int folder, const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* buffer, size_t size);
  int (*close)(int fd);
  int (*fsync)(int fd);
  int (*ftruncate)(int fd, off_t size);
  int (*rename)(const char* from, const char* to);
  int (*renameat)(int from_folder, const char* from, int to_folder, const char* to);
  int (*unlink)(const char* path);
  int (*unlinkat)(int folder, const char* path, int flags);
  int (*mkdir)(const char* path, mode_t mode);
  int (*mkdirat)(int folder, const char* path, mode_t mode);
  int (*rmdir)(const char* path);
  char* (*mkdtemp)(char* pattern);  // a private 0700 folder with a unique name
  int (*chmod)(const char* path, mode_t mode);
  int (*fchmod)(int fd, mode_t mode);
  int (*stat)(const char* path, struct stat* info);
  int (*fstat)(int fd, struct stat* info);
  int (*lstat)(const char* path, struct stat* info);
  int (*fstatat)(int folder, const char* path, struct stat* info, int flags);
  int (*flock)(int fd, int operation);
  ssize_t (*readlinkat)(int folder, const char* path, char* buffer, size_t size);
  int (*symlinkat)(const char* target, int folder, const char* path);
  // Walking a folder: open it with openat(O_DIRECTORY), then fdopendir takes the descriptor.
  DIR* (*fdopendir)(int fd);
  struct dirent* (*readdir)(DIR* folder);
  int (*closedir)(DIR* folder);
  // Processes. posix_spawn reports its failure as the return value, as POSIX has it.
  int (*posix_spawn)(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                     const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
  int (*posix_spawnp)(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                      const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
  pid_t (*waitpid)(pid_t pid, int* status, int options);
  int (*kill)(pid_t pid, int signal);
  int (*pipe2)(int fds[2], int flags);
  int (*dup2)(int from, int to);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeout_ms);
  // A descriptor that polls readable once the child has ended (Linux 5.3 and later).
  int (*pidfd_open)(pid_t pid, unsigned flags);
};

// The table the library calls through: the real calls unless a test swapped one.
OsCalls& os();

// The real calls, for a test's replacement to fall through to.
const OsCalls& real_os();

// Whether a process with this id runs, as kill(pid, 0) tells: one of another user counts.
bool process_runs(pid_t pid);

// The system's text for an errno value ("No such file or directory").
std::string error_text(int code);

// Creates the folder and its missing parents with `mode` (an existing folder, or a link to one,
// is fine), through the table; the errno of the failing step otherwise.
int make_directories(const std::filesystem::path& path, mode_t mode);

}  // namespace core::os
