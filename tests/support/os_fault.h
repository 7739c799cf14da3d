// Makes one call of the OS table fail with a chosen errno, and puts the real call back when the
// fault goes out of scope, even when an assertion failed:
//   const auto fault = test_support::OsFault::fail<&core::os::OsCalls::rename>(EXDEV);
//   const auto fault = test_support::OsFault::fail<&core::os::OsCalls::write>(ENOSPC, {.skip = 2});
#pragma once

#include "core/os/os_calls.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace test_support {

struct FaultWhen {
  int skip = 0;               // calls that succeed before the one that fails
  std::string path_has = {};  // when set, only calls whose first path argument contains it count
  int times = 1;              // how many calls fail, once armed; -1: every one
};

namespace detail {

template <auto Member>
using CallType = std::remove_reference_t<decltype(std::declval<core::os::OsCalls&>().*Member)>;

struct FaultState {
  bool armed = false;
  int error = 0;
  FaultWhen when = {};
  int failed = 0;
  int seen = 0;  // calls that matched `path_has`, failed or not
};

inline bool path_matches(const FaultWhen& when, const char* path) {
  return when.path_has.empty() || (path != nullptr && std::strstr(path, when.path_has.c_str()) != nullptr);
}

// The first `const char*` argument: the path of every path-taking call in the table.
template <class First, class... Rest>
const char* first_path(First first, Rest... rest) {
  if constexpr (std::is_same_v<First, const char*>) return first;
  else if constexpr (sizeof...(Rest) > 0) return first_path(rest...);
  else return nullptr;
}

template <auto Member, class Call>
struct Failing;

template <auto Member, class R, class... A>
struct Failing<Member, R (*)(A...)> {
  static FaultState& state() {
    static FaultState s;
    return s;
  }
  static R call(A... args) {
    auto& s = state();
    const bool matches = s.armed && path_matches(s.when, first_path(args...));
    if (matches && s.seen++ >= s.when.skip && (s.when.times < 0 || s.failed < s.when.times)) {
      ++s.failed;
      if constexpr (std::is_same_v<R (*)(A...), decltype(core::os::OsCalls::posix_spawn)>) {
        return s.error;
      } else if constexpr (std::is_pointer_v<R>) {
        errno = s.error;
        return nullptr;
      } else {
        errno = s.error;
        return static_cast<R>(-1);
      }
    }
    return (core::os::real_os().*Member)(args...);
  }
};

}  // namespace detail

class OsFault {
 public:
  template <auto Member>
  [[nodiscard]] static OsFault fail(int error, FaultWhen when = {}) {
    using Failing = detail::Failing<Member, detail::CallType<Member>>;
    Failing::state() = {.armed = true, .error = error, .when = std::move(when)};
    core::os::os().*Member = &Failing::call;
    return OsFault([] {
      core::os::os().*Member = core::os::real_os().*Member;
      Failing::state() = {};
    }, [] { return Failing::state().failed; });
  }

  OsFault(OsFault&& other) noexcept
      : m_restore(std::exchange(other.m_restore, nullptr)), m_failed(std::move(other.m_failed)) {}
  OsFault(const OsFault&) = delete;
  OsFault& operator=(const OsFault&) = delete;
  OsFault& operator=(OsFault&&) = delete;
  ~OsFault() {
    if (m_restore) m_restore();
  }

  // How many calls this fault has failed so far: 0 means the code never reached the call.
  int failed() const { return m_failed(); }

 private:
  OsFault(void (*restore)(), int (*failed)()) : m_restore(restore), m_failed(failed) {}
  void (*m_restore)() = nullptr;
  int (*m_failed)() = nullptr;
};

}  // namespace test_support
