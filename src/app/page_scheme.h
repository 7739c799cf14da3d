// The private secure scheme that serves the embedded page: "vellumo-app://localhost/{path}".
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace app {

inline constexpr std::string_view PAGE_SCHEME = "vellumo-app";
inline constexpr std::string_view START_DOCUMENT = "vellumo-app://localhost/index.html";

// Registers the scheme on the context and marks it secure, so the page is a secure context.
void register_page_scheme(WebKitWebContext* context);

}  // namespace app
