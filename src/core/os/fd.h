// An owned file descriptor, closed through the OS table when it goes out of scope.
#pragma once

#include <utility>

namespace core::os {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return m_fd; }
  bool is_open() const { return m_fd >= 0; }
  void reset();

 private:
  int m_fd = -1;
};

}  // namespace core::os
