#include "llm/http/curl_library.h"

#include <dlfcn.h>

#include <fmt/format.h>

#include <mutex>

namespace llm::http {
namespace {

#if defined(__APPLE__)
constexpr const char* LIBRARY_FILE = "libcurl.4.dylib";
#else
constexpr const char* LIBRARY_FILE = "libcurl.so.4";
#endif

template <class Function>
bool bind(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

Result<const CurlLibrary*> load() {
  static CurlLibrary library;
  // Bound lazily: of the thousands of functions libcurl and its TLS libraries hold, a request
  // calls few, and binding them all up front took a tenth of a chat's start-up.
  void* handle = dlopen(LIBRARY_FILE, RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected(fmt::format("libcurl could not be loaded: {}", dlerror()));
  decltype(&::curl_global_init) global_init = nullptr;
  const bool bound = bind(handle, "curl_global_init", global_init) && bind(handle, "curl_easy_init", library.easy_init) &&
                     bind(handle, "curl_easy_setopt", library.easy_setopt) &&
                     bind(handle, "curl_easy_cleanup", library.easy_cleanup) &&
                     bind(handle, "curl_easy_strerror", library.easy_strerror) &&
                     bind(handle, "curl_easy_pause", library.easy_pause) &&
                     bind(handle, "curl_multi_init", library.multi_init) &&
                     bind(handle, "curl_multi_add_handle", library.multi_add_handle) &&
                     bind(handle, "curl_multi_remove_handle", library.multi_remove_handle) &&
                     bind(handle, "curl_multi_perform", library.multi_perform) &&
                     bind(handle, "curl_multi_info_read", library.multi_info_read) &&
                     bind(handle, "curl_multi_poll", library.multi_poll) &&
                     bind(handle, "curl_multi_cleanup", library.multi_cleanup) &&
                     bind(handle, "curl_multi_strerror", library.multi_strerror) &&
                     bind(handle, "curl_slist_append", library.slist_append) &&
                     bind(handle, "curl_slist_free_all", library.slist_free_all);
  if (!bound) return std::unexpected(fmt::format("libcurl could not be loaded: {}", dlerror()));
  if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
    return std::unexpected(fmt::format("libcurl could not be initialised: {}", library.easy_strerror(code)));
  return &library;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  // Loaded under the lock once; a failure is kept, since a second try would fail the same way.
  static std::once_flag once;
  static Result<const CurlLibrary*> loaded = std::unexpected(std::string());
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

}  // namespace llm::http
